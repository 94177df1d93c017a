/*
 * Holds one constant row of interface texts for each of the ten languages and hands them out by
 * language number. InterfaceTextsFor checks the number and returns a pointer into the table.
 * SelectWindowTexts and SelectEditorTexts copy the fields their windows need into strings the
 * caller owns. The about texts are built at compile time by MakeAboutInfo into static arrays, so
 * every row points only at storage that lives as long as the module. A language number outside the
 * table makes both Select functions return without touching their target.
 */
#include "ui/InterfaceTexts.h"

#include <array>
#include <cstddef>

namespace tavrel::ui {
namespace {

// An about text: Lead1 spaces, the title, CR LF CR LF, Lead2 spaces and the
// version caption, as one null-terminated array built at compile time so that
// the space counts stay readable.
template <std::size_t Lead1, std::size_t Lead2, std::size_t TitleSize, std::size_t CaptionSize>
constexpr auto MakeAboutInfo(const char16_t (&title)[TitleSize],
                             const char16_t (&caption)[CaptionSize]) {
    // The blank line between the title line and the version-caption line; its four code units are
    // counted into the array size below.
    constexpr std::u16string_view kBreak = u"\r\n\r\n";
    // Size = leading spaces + title without its 0 + 4 + leading spaces + caption with its 0, so
    // exactly one element is left for the terminator. For kAboutInfo5 that is 13 + 36 + 4 + 17 +
    // 26 = 96 elements. The {} value-initialises every element to 0.
    std::array<char16_t, Lead1 + (TitleSize - 1) + kBreak.size() + Lead2 + CaptionSize> text{};
    // Write position; after the last append it points at the final element, which is never
    // written.
    std::size_t at = 0;
    // Copies code units one by one so the function stays usable in a constant expression.
    const auto append = [&](std::u16string_view part) {
        for (char16_t c : part)
            text[at++] = c;
    };
    const auto indent = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            text[at++] = u' ';
    };
    // The indent and append calls must run in this order: the array size above assumes exactly
    // this sequence.
    indent(Lead1);
    // The title is passed without its terminating 0 (TitleSize - 1), so the break follows its last
    // character directly.
    append({title, TitleSize - 1});
    append(kBreak);
    indent(Lead2);
    // The caption is also passed without its 0: the only terminator is the last array element that
    // text{} already zeroed.
    append({caption, CaptionSize - 1});
    return text; // the last element stays 0
}

// The English and Spanish titles end with a space; the others end with their
// last letter.
constexpr auto kAboutInfo0 =
    MakeAboutInfo<12, 18>(u"Internet Camera Software Information ", u"ActiveX Plugin Version: V");
// The two Chinese rows share their space counts and caption; they differ only in the script of the
// title.
constexpr auto kAboutInfo1 =
    MakeAboutInfo<24, 21>(u"數位監控影像軟體資訊", u"ActiveX Plugin 版本: V");
constexpr auto kAboutInfo2 =
    MakeAboutInfo<24, 21>(u"数位监控影像软体资讯", u"ActiveX Plugin 版本: V");
constexpr auto kAboutInfo3 =
    MakeAboutInfo<14, 18>(u"Internet-Kamera Software Information", u"ActiveX Plugin Version: V");
// The Spanish title line gets no indent; only its caption line is led by spaces.
constexpr auto kAboutInfo4 = MakeAboutInfo<0, 12>(
    u"Información sobre el software de cámara de Internet ", u"ActiveX Plugin versión: V");
constexpr auto kAboutInfo5 =
    MakeAboutInfo<13, 17>(u"Internet Camera Software Information", u"ActiveX Plugin version: V");
constexpr auto kAboutInfo6 =
    MakeAboutInfo<14, 18>(u"Internet Camera Software Information", u"ActiveX Plugin wersja: V");
constexpr auto kAboutInfo7 = MakeAboutInfo<5, 16>(
    u"Интернет-камеры Информация о программном обеспечении", u"ActiveX Plugin версия: V");
constexpr auto kAboutInfo8 = MakeAboutInfo<24, 16>(u"ZEDur ข้อมูลซอฟท์แว", u"ActiveX เวอร์ชั่น: V");
constexpr auto kAboutInfo9 =
    MakeAboutInfo<19, 16>(u"Kamera Internet Informasi Software", u"ActiveX Plugin Versi: V");

// Two texts hold no-break spaces (U+00A0): the Indonesian saved-snapshot text and
// the Thai zoom factor. They are written as escapes so they stay visible.
constexpr InterfaceTextRow kRows[kLanguageCount] = {
    {
        // 0: English
        .muteItem = u"Mute",
        .aboutItem = u"About",
        .snapshotSaved = u"Snapshot has been saved as ",
        .recordingStopped = u"Recording has been stopped.",
        .zoomEnable = u"Enable",
        .zoomFactor = u"Zoom Factor",
        .digitalZoom = u"Digital Zoom",
        .aboutInfo = kAboutInfo0.data(),
        .sensitivity = u"Sensitivity",
        .regionLabel = u"Region",
        .refreshButton = u"Refresh",
        .saveButton = u"Save",
    },
    {
        // 1: Chinese, traditional script
        .muteItem = u"靜音",
        .aboutItem = u"關於",
        .snapshotSaved = u"影像已儲存於 ",
        .recordingStopped = u"錄影停止",
        .zoomEnable = u"有效",
        .zoomFactor = u"放大倍率",
        .digitalZoom = u"數位變焦",
        .aboutInfo = kAboutInfo1.data(),
        .sensitivity = u"感度",
        .regionLabel = u"範圍",
        .refreshButton = u"更新",
        .saveButton = u"儲存",
    },
    {
        // 2: Chinese, simplified script
        .muteItem = u"静音",
        .aboutItem = u"关于",
        .snapshotSaved = u"影像已储存于 ",
        .recordingStopped = u"录影停止",
        .zoomEnable = u"有效",
        .zoomFactor = u"放大倍率",
        .digitalZoom = u"数位变焦",
        .aboutInfo = kAboutInfo2.data(),
        .sensitivity = u"感度",
        .regionLabel = u"范围",
        .refreshButton = u"更新",
        .saveButton = u"保存",
    },
    {
        // 3: German
        .muteItem = u"Stumm",
        .aboutItem = u"Über",
        .snapshotSaved = u"Bilder gespeichert wurden in ",
        .recordingStopped = u"Aufnahme wurde angehalten.",
        .zoomEnable = u"aktivieren",
        .zoomFactor = u"Zoomfaktor",
        .digitalZoom = u"Digitalzoom",
        .aboutInfo = kAboutInfo3.data(),
        .sensitivity = u"Empfindlichkeit",
        .regionLabel = u"Region",
        .refreshButton = u"aktualisieren",
        .saveButton = u"Speichern",
    },
    {
        // 4: Spanish
        .muteItem = u"Silencio",
        .aboutItem = u"Acerca de",
        .snapshotSaved = u"Las imágenes se han almacenado en ",
        .recordingStopped = u"La grabación se ha detenido.",
        .zoomEnable = u"posibilitar",
        .zoomFactor = u"factor de zoom",
        .digitalZoom = u"zoom digital",
        .aboutInfo = kAboutInfo4.data(),
        .sensitivity = u"Carácter",
        .regionLabel = u"Región",
        .refreshButton = u"Actualizar",
        .saveButton = u"Guardar",
    },
    {
        // 5: French
        .muteItem = u"Muet",
        .aboutItem = u"A propos",
        .snapshotSaved = u"Des photos ont été stockées dans ",
        .recordingStopped = u"Enregistrement a été arrêté.",
        .zoomEnable = u"activer",
        .zoomFactor = u"facteur de zoom",
        .digitalZoom = u"zoom numérique",
        .aboutInfo = kAboutInfo5.data(),
        .sensitivity = u"Sensibilité",
        .regionLabel = u"Région",
        .refreshButton = u"Actualiser",
        .saveButton = u"Sauvegarder",
    },
    {
        // 6: Polish
        .muteItem = u"Wycisz",
        .aboutItem = u"O",
        .snapshotSaved = u"Obrazów zapisanych w ",
        .recordingStopped = u"Zapisu został zatrzymany.",
        .zoomEnable = u"włączyć",
        .zoomFactor = u"współczynnik powiększenia",
        .digitalZoom = u"zoom cyfrowy",
        .aboutInfo = kAboutInfo6.data(),
        .sensitivity = u"Czułość",
        .regionLabel = u"Obszar",
        .refreshButton = u"Odśwież",
        .saveButton = u"Zapisz",
    },
    {
        // 7: Russian
        .muteItem = u"Пауза",
        .aboutItem = u"О программе",
        .snapshotSaved = u"Изображения были сохранены в ",
        .recordingStopped = u"Запіс была спыненая.",
        .zoomEnable = u"Включить",
        .zoomFactor = u"Коэффициент увеличения",
        .digitalZoom = u"Увеличить",
        .aboutInfo = kAboutInfo7.data(),
        .sensitivity = u"Чувствительность",
        .regionLabel = u"Регион",
        .refreshButton = u"Обновить",
        .saveButton = u"Сохранить",
    },
    {
        // 8: Thai
        .muteItem = u"ปิด",
        .aboutItem = u"เกี่ยวกับ",
        .snapshotSaved = u"จับภาพแล้วบันทึกไว้เป็น ",
        .recordingStopped = u"บันทึกที่ได้ถูกหยุด",
        .zoomEnable = u"เปิดใช้งาน",
        .zoomFactor = u"ปัจจัยที่มี\u00A0zoom",
        .digitalZoom = u"ซูมดิจิตอล",
        .aboutInfo = kAboutInfo8.data(),
        .sensitivity = u"ความไวแสง",
        .regionLabel = u"ภูมิภาค",
        .refreshButton = u"รีเฟรช",
        .saveButton = u"ประหยัด",
    },
    {
        // 9: Indonesian
        .muteItem = u"Bisu",
        .aboutItem = u"tentang",
        .snapshotSaved = u"Snapshot\u00A0telah disimpan\u00A0sebagai ",
        .recordingStopped = u"Rekaman telah dihentikan",
        .zoomEnable = u"memungkinkan",
        .zoomFactor = u"Zoom Factors",
        .digitalZoom = u"digital Zoom",
        .aboutInfo = kAboutInfo9.data(),
        .sensitivity = u"kepekaan",
        .regionLabel = u"daerah",
        .refreshButton = u"menyegarkan",
        .saveButton = u"menyimpan",
    },
};

} // namespace

// The index equals the language number from the header list: 3 gives the German row, while -1 or
// 10 gives null. The pointer aims at a constant table, so callers may keep it for the module's
// lifetime.
const InterfaceTextRow* InterfaceTextsFor(int32_t lang) {
    // Both ends are checked because lang is signed. kRows is sized by kLanguageCount, so every
    // index that passes has a row.
    if (lang < 0 || lang >= kLanguageCount)
        return nullptr;
    return &kRows[lang];
}

// Each assignment copies the null-terminated literal into an owned std::u16string, so later
// changes to `texts` never touch the table.
void SelectWindowTexts(int32_t lang, WindowTexts& texts) {
    const InterfaceTextRow* row = InterfaceTextsFor(lang);
    // Returning early keeps whatever `texts` held before. A window that already had a language
    // keeps showing it after an invalid number.
    if (row == nullptr)
        return;
    texts.mute = row->muteItem;
    texts.about = row->aboutItem;
    texts.snapshotSaved = row->snapshotSaved;
    texts.stopRecording = row->recordingStopped;
    texts.zoomEnable = row->zoomEnable;
    texts.zoomFactor = row->zoomFactor;
    texts.digitalZoom = row->digitalZoom;
    // The text ends in "V"; the about window puts the version text straight after it.
    texts.aboutInfo = row->aboutInfo;
    // The caption reuses the menu item, so the menu and the about window's title bar show the same
    // word, for example "Über" in German.
    texts.aboutCaption = row->aboutItem;
}

// Same pattern as SelectWindowTexts, limited to the four region-editor fields.
void SelectEditorTexts(int32_t lang, EditorTexts& texts) {
    const InterfaceTextRow* row = InterfaceTextsFor(lang);
    if (row == nullptr)
        return;
    texts.sensitivity = row->sensitivity;
    texts.region = row->regionLabel;
    texts.refresh = row->refreshButton;
    texts.save = row->saveButton;
}

} // namespace tavrel::ui
