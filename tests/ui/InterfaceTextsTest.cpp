/*
 * Tests the per-language text table and the two functions that copy from it. InterfaceTextsFor
 * must give a row for each language from 0 to kLanguageCount - 1 and null for any other. The rows
 * are checked for completeness, for chosen values and for the layout of their about text.
 * SelectWindowTexts and SelectEditorTexts copy one row's texts into a struct, and they must leave
 * that struct untouched for a language with no row. Key is a pointer to a member of
 * InterfaceTextRow, so one loop can read any text field of a row.
 */
#include "ui/InterfaceTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tavrel::ui {
namespace {

using Key = const char16_t* InterfaceTextRow::*;

// Values on both sides of the valid range, and the two ends of int32_t, so the range check must
// hold for negative numbers and for extremes alike.
constexpr int32_t kOutOfRange[] = {-1, 10, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};

// Builds the runs of leading spaces used by the about-text shapes below.
std::u16string Spaces(std::size_t count) {
    return std::u16string(count, u' ');
}

TEST(InterfaceTexts, RowsExistOnlyForTheTenLanguages) {
    // Every index from 0 up to kLanguageCount - 1 must have a row.
    for (int32_t lang = 0; lang < kLanguageCount; ++lang)
        EXPECT_NE(InterfaceTextsFor(lang), nullptr) << "lang " << lang;
    for (int32_t lang : kOutOfRange)
        EXPECT_EQ(InterfaceTextsFor(lang), nullptr) << "lang " << lang;
}

TEST(InterfaceTexts, EveryLanguageHasEveryText) {
    // Only fields listed here are checked; a text added to InterfaceTextRow needs a key added here
    // as well.
    const Key keys[] = {
        &InterfaceTextRow::muteItem,      &InterfaceTextRow::aboutItem,
        &InterfaceTextRow::snapshotSaved, &InterfaceTextRow::recordingStopped,
        &InterfaceTextRow::zoomEnable,    &InterfaceTextRow::zoomFactor,
        &InterfaceTextRow::digitalZoom,   &InterfaceTextRow::aboutInfo,
        &InterfaceTextRow::sensitivity,   &InterfaceTextRow::regionLabel,
        &InterfaceTextRow::refreshButton, &InterfaceTextRow::saveButton,
    };
    for (int32_t lang = 0; lang < kLanguageCount; ++lang) {
        const InterfaceTextRow& row = *InterfaceTextsFor(lang);
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            // ASSERT ends the test on a null field before the string view below reads through it.
            ASSERT_NE(row.*keys[k], nullptr) << "lang " << lang << " key " << k;
            EXPECT_FALSE(std::u16string_view(row.*keys[k]).empty())
                << "lang " << lang << " key " << k;
        }
        // The file path is appended directly, so each language leaves the space.
        EXPECT_TRUE(std::u16string_view(row.snapshotSaved).ends_with(u' ')) << "lang " << lang;
    }
}

// Texts from the language tables. Every language and every key appears; rows that
// look alike are told apart (traditional against simplified Chinese), and texts
// with a trap are included: no-break spaces (Thai zoom factor, Indonesian
// snapshot text), the Ukrainian letter in the Russian stop message, the missing
// full stop of the Indonesian one.
TEST(InterfaceTexts, SpotChecksFromTheLanguageTables) {
    // One table lookup: the language, the field read through the member pointer and the exact
    // expected text.
    struct Case {
        int32_t lang;
        Key key;
        const char16_t* expected;
    };
    const Case cases[] = {
        // The template's zoom label has a trailing colon; the text does not.
        {0, &InterfaceTextRow::zoomFactor, u"Zoom Factor"},
        {1, &InterfaceTextRow::muteItem, u"靜音"},
        {1, &InterfaceTextRow::aboutItem, u"關於"},
        {1, &InterfaceTextRow::snapshotSaved, u"影像已儲存於 "},
        {1, &InterfaceTextRow::saveButton, u"儲存"},
        {2, &InterfaceTextRow::saveButton, u"保存"},
        {2, &InterfaceTextRow::regionLabel, u"范围"},
        {2, &InterfaceTextRow::digitalZoom, u"数位变焦"},
        {3, &InterfaceTextRow::snapshotSaved, u"Bilder gespeichert wurden in "},
        {3, &InterfaceTextRow::aboutItem, u"Über"},
        {3, &InterfaceTextRow::zoomEnable, u"aktivieren"},
        {3, &InterfaceTextRow::regionLabel, u"Region"},
        {4, &InterfaceTextRow::sensitivity, u"Carácter"},
        {4, &InterfaceTextRow::recordingStopped, u"La grabación se ha detenido."},
        {4, &InterfaceTextRow::aboutItem, u"Acerca de"},
        {5, &InterfaceTextRow::aboutItem, u"A propos"},
        {5, &InterfaceTextRow::digitalZoom, u"zoom numérique"},
        {5, &InterfaceTextRow::recordingStopped, u"Enregistrement a été arrêté."},
        {6, &InterfaceTextRow::aboutItem, u"O"},
        {6, &InterfaceTextRow::zoomFactor, u"współczynnik powiększenia"},
        {6, &InterfaceTextRow::refreshButton, u"Odśwież"},
        {7, &InterfaceTextRow::recordingStopped, u"Запіс была спыненая."},
        {7, &InterfaceTextRow::aboutItem, u"О программе"},
        {7, &InterfaceTextRow::muteItem, u"Пауза"},
        {8, &InterfaceTextRow::zoomFactor, u"ปัจจัยที่มี\u00A0zoom"},
        {8, &InterfaceTextRow::saveButton, u"ประหยัด"},
        {8, &InterfaceTextRow::muteItem, u"ปิด"},
        {9, &InterfaceTextRow::snapshotSaved, u"Snapshot\u00A0telah disimpan\u00A0sebagai "},
        {9, &InterfaceTextRow::zoomFactor, u"Zoom Factors"},
        {9, &InterfaceTextRow::recordingStopped, u"Rekaman telah dihentikan"},
        {9, &InterfaceTextRow::digitalZoom, u"digital Zoom"},
    };
    for (const Case& c : cases) {
        // &c - cases is the case's index in the array, so the fourth case reports "case 3".
        SCOPED_TRACE(testing::Message() << "lang " << c.lang << " case " << (&c - cases));
        // The whole strings are compared, so a plain space where the table has U+00A0 fails.
        EXPECT_EQ(std::u16string(InterfaceTextsFor(c.lang)->*c.key), c.expected);
    }
}

// Each about text: spaces, title, CR LF CR LF, spaces, version caption ending in
// "V". Only the English and Spanish titles end with a space.
TEST(InterfaceTexts, AboutInfoOfEveryLanguageHasItsShape) {
    // The about text is built from these parts: leading spaces, a title, CR LF CR LF, more spaces
    // and a caption.
    struct Shape {
        std::size_t titleSpaces;
        const char16_t* title;
        std::size_t captionSpaces;
        const char16_t* caption;
    };
    // One entry per language, indexed by the language number.
    const Shape shapes[kLanguageCount] = {
        {12, u"Internet Camera Software Information ", 18, u"ActiveX Plugin Version: V"},
        {24, u"數位監控影像軟體資訊", 21, u"ActiveX Plugin 版本: V"},
        {24, u"数位监控影像软体资讯", 21, u"ActiveX Plugin 版本: V"},
        {14, u"Internet-Kamera Software Information", 18, u"ActiveX Plugin Version: V"},
        {0, u"Información sobre el software de cámara de Internet ", 12,
         u"ActiveX Plugin versión: V"},
        {13, u"Internet Camera Software Information", 17, u"ActiveX Plugin version: V"},
        {14, u"Internet Camera Software Information", 18, u"ActiveX Plugin wersja: V"},
        {5, u"Интернет-камеры Информация о программном обеспечении", 16,
         u"ActiveX Plugin версия: V"},
        {24, u"ZEDur ข้อมูลซอฟท์แว", 16, u"ActiveX เวอร์ชั่น: V"},
        {19, u"Kamera Internet Informasi Software", 16, u"ActiveX Plugin Versi: V"},
    };
    for (int32_t lang = 0; lang < kLanguageCount; ++lang) {
        const Shape& s = shapes[lang];
        // For English this gives 12 spaces, the title, CR LF CR LF, 18 spaces and "ActiveX Plugin
        // Version: V".
        EXPECT_EQ(std::u16string(InterfaceTextsFor(lang)->aboutInfo),
                  Spaces(s.titleSpaces) + s.title + u"\r\n\r\n" + Spaces(s.captionSpaces) +
                      s.caption)
            << "lang " << lang;
    }
    // English spelled out as one literal, independently of the shape table.
    EXPECT_EQ(std::u16string(InterfaceTextsFor(0)->aboutInfo),
              u"            Internet Camera Software Information \r\n\r\n"
              u"                  ActiveX Plugin Version: V");
}

TEST(SelectWindowTexts, CopiesEachKeyToItsWindowText) {
    // Starts from a default WindowTexts.
    WindowTexts texts;
    SelectWindowTexts(0, texts);
    EXPECT_EQ(texts.mute, u"Mute");
    EXPECT_EQ(texts.about, u"About");
    EXPECT_EQ(texts.snapshotSaved, u"Snapshot has been saved as ");
    EXPECT_EQ(texts.stopRecording, u"Recording has been stopped.");
    EXPECT_EQ(texts.zoomEnable, u"Enable");
    EXPECT_EQ(texts.zoomFactor, u"Zoom Factor");
    EXPECT_EQ(texts.digitalZoom, u"Digital Zoom");
    // aboutInfo is compared with the table entry itself, and aboutCaption with the same text as
    // about.
    EXPECT_EQ(texts.aboutInfo, InterfaceTextsFor(0)->aboutInfo);
    EXPECT_EQ(texts.aboutCaption, u"About");

    // A later language replaces every text: the context menu in traditional
    // Chinese, the German snapshot message followed by its path.
    SelectWindowTexts(1, texts);
    // Selecting over filled texts overwrites each of them.
    EXPECT_EQ(texts.mute, u"靜音");
    EXPECT_EQ(texts.about, u"關於");
    EXPECT_EQ(texts.aboutCaption, u"關於");
    SelectWindowTexts(3, texts);
    // snapshotSaved ends in a space, so appending the path directly reads correctly.
    EXPECT_EQ(texts.snapshotSaved + u"/home/user/snap.jpg",
              u"Bilder gespeichert wurden in /home/user/snap.jpg");
    EXPECT_EQ(texts.aboutInfo, InterfaceTextsFor(3)->aboutInfo);
}

TEST(SelectEditorTexts, CopiesTheEditorTexts) {
    EditorTexts texts;
    SelectEditorTexts(0, texts);
    EXPECT_EQ(texts.sensitivity, u"Sensitivity");
    EXPECT_EQ(texts.region, u"Region");
    EXPECT_EQ(texts.refresh, u"Refresh");
    EXPECT_EQ(texts.save, u"Save");
    SelectEditorTexts(2, texts);
    EXPECT_EQ(texts.sensitivity, u"感度");
    EXPECT_EQ(texts.region, u"范围");
    EXPECT_EQ(texts.refresh, u"更新");
    EXPECT_EQ(texts.save, u"保存");
}

TEST(SelectTexts, LanguageOutOfRangeCopiesNothing) {
    for (int32_t lang : kOutOfRange) {
        SCOPED_TRACE(testing::Message() << "lang " << lang);
        WindowTexts window;
        // On a default struct, an empty concatenation shows that every field stayed empty.
        SelectWindowTexts(lang, window);
        EXPECT_EQ(window.mute + window.about + window.snapshotSaved + window.stopRecording +
                      window.zoomEnable + window.zoomFactor + window.digitalZoom +
                      window.aboutInfo + window.aboutCaption,
                  u"");
        EditorTexts editor;
        SelectEditorTexts(lang, editor);
        EXPECT_EQ(editor.sensitivity + editor.refresh + editor.save, u"");
        // The region check boxes then read only their numbers.
        EXPECT_EQ(editor.region + u"1", u"1");

        // Texts already there are left as they are.
        SelectWindowTexts(1, window);
        // Filled first with language 1; an out-of-range language must then leave those texts as
        // they were.
        SelectWindowTexts(lang, window);
        EXPECT_EQ(window.mute, u"靜音");
        EXPECT_EQ(window.aboutInfo, InterfaceTextsFor(1)->aboutInfo);
        SelectEditorTexts(1, editor);
        // The same rule for the editor texts.
        SelectEditorTexts(lang, editor);
        EXPECT_EQ(editor.save, u"儲存");
    }
}

} // namespace
} // namespace tavrel::ui
