#pragma once
// The interface texts of the control's own windows (context menu, about window,
// zoom window, region editor) in the ten languages the page can choose with its
// "Lang" parameter:
//   0 English, 1 Chinese (traditional), 2 Chinese (simplified), 3 German,
//   4 Spanish, 5 French, 6 Polish, 7 Russian, 8 Thai, 9 Indonesian.
// The table is constant for the life of the module and may be read from any
// thread. Every other message of the control is English only.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::ui {

inline constexpr int32_t kLanguageCount = 10;

// The control's version: the about window shows it straight after the "V" that
// ends each aboutInfo text, and getVersion returns it.
inline constexpr std::u16string_view kVersionText = u"1.0.0.16";

// One language's texts, each a null-terminated UTF-16 literal.
struct InterfaceTextRow {
    const char16_t* muteItem = u"";         // context menu, first item (command 32769)
    const char16_t* aboutItem = u"";        // context menu, second item (32770); about caption
    const char16_t* snapshotSaved = u"";    // start of the saved-snapshot message; path follows
    const char16_t* recordingStopped = u""; // shown when the video window stops while recording
    const char16_t* zoomEnable = u"";       // zoom window check box 243
    const char16_t* zoomFactor = u"";       // zoom window label 253
    const char16_t* digitalZoom = u"";      // zoom window caption
    // About window label: a title line and a version-caption line, each led by
    // the spaces that centre it, joined by CR LF CR LF and ending in "V".
    const char16_t* aboutInfo = u"";
    const char16_t* sensitivity = u"";   // region editor label 240
    const char16_t* regionLabel = u"";   // region editor check boxes 242-244, then "1"-"3"
    const char16_t* refreshButton = u""; // region editor button 223
    const char16_t* saveButton = u"";    // region editor button 224
};

// The row of language `lang`; null for a lang outside 0..9, for which the
// windows show their texts empty.
const InterfaceTextRow* InterfaceTextsFor(int32_t lang);

// The texts the video window copies for itself and the windows it owns. Empty
// until SelectWindowTexts copies a language into them.
struct WindowTexts {
    // MainWindow: context-menu items, saved-snapshot message start, stop message.
    std::u16string mute, about, snapshotSaved, stopRecording;
    // ZoomWnd: check box, factor label, caption.
    std::u16string zoomEnable, zoomFactor, digitalZoom;
    // AboutWindow: label text (the version follows it), caption.
    std::u16string aboutInfo, aboutCaption;
};

// Copies language `lang` into `texts`. For a lang outside 0..9 nothing is
// copied: `texts` is left exactly as it was.
void SelectWindowTexts(int32_t lang, WindowTexts& texts);

// The texts of the region editor, empty until SelectEditorTexts copies them.
struct EditorTexts {
    std::u16string sensitivity, region, refresh, save;
};

// Copies language `lang` into `texts`; for a lang outside 0..9 nothing is copied.
void SelectEditorTexts(int32_t lang, EditorTexts& texts);

} // namespace tavrel::ui
