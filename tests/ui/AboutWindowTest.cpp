#include "ui/AboutWindow.h"

#include "ui/InterfaceTexts.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tavrel::ui {
namespace {

// An about window as the video window makes it: texts of `lang`, created hidden.
std::unique_ptr<AboutWindow> CreateAboutWindow(int32_t lang) {
    WindowTexts texts;
    SelectWindowTexts(lang, texts);
    auto window = std::make_unique<AboutWindow>();
    window->setInformationText(texts.aboutInfo);
    window->setCaptionText(texts.aboutCaption);
    EXPECT_TRUE(window->Create());
    return window;
}

void ShowAndWait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

QLabel* Label(AboutWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("ctl240"));
}

TEST(AboutWindow, IsCreatedHiddenWithoutParent) {
    auto window = CreateAboutWindow(0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->versionText(), u"1.0.0.16");
}

// Caption and label for every language and for languages the table lacks: the
// caption is the About item or empty, never the template's placeholder, and the
// label is the about text with the version directly after its final "V".
TEST(AboutWindow, ShowsTheTextsOfItsLanguage) {
    for (int32_t lang = -1; lang <= kLanguageCount; ++lang) {
        SCOPED_TRACE(testing::Message() << "lang " << lang);
        auto window = CreateAboutWindow(lang);
        ShowAndWait(*window);
        const InterfaceTextRow* row = InterfaceTextsFor(lang);
        const QString caption = window->windowTitle();
        EXPECT_NE(caption, QStringLiteral("Morvane"));
        EXPECT_EQ(caption.toStdU16String(), row ? row->aboutItem : u"");
        QLabel* label = Label(*window);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text().toStdU16String(),
                  std::u16string(row ? row->aboutInfo : u"") + window->versionText());
    }
}

TEST(AboutWindow, LabelTextsOfEnglishGermanAndNoLanguage) {
    auto english = CreateAboutWindow(0);
    EXPECT_EQ(Label(*english)->text().toStdU16String(),
              u"            Internet Camera Software Information \r\n\r\n"
              u"                  ActiveX Plugin Version: V1.0.0.16");

    auto german = CreateAboutWindow(3);
    EXPECT_EQ(german->windowTitle(), QStringLiteral("Über"));
    const QStringList lines = Label(*german)->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(lines[2], QString(18, u' ') + QStringLiteral("ActiveX Plugin Version: V1.0.0.16"));

    auto none = CreateAboutWindow(10);
    EXPECT_EQ(none->windowTitle(), QString());
    EXPECT_EQ(Label(*none)->text(), QStringLiteral("1.0.0.16"));
}

TEST(AboutWindow, Is400By130CentredOnThePrimaryScreen) {
    auto window = CreateAboutWindow(0);
    ShowAndWait(*window);
    EXPECT_EQ(window->size(), QSize(400, 130));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = window->geometry().center() - area.center();
    EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
}

TEST(AboutWindow, EscLeavesItOpenAndClosingHidesIt) {
    // A plain dialog hides itself on Esc, so the key press below does reach it.
    QDialog plain;
    ShowAndWait(plain);
    QTest::keyClick(&plain, Qt::Key_Escape);
    ASSERT_FALSE(plain.isVisible());

    auto window = CreateAboutWindow(1);
    QPointer<AboutWindow> alive(window.get());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ShowAndWait(*window);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());

        // The title bar's close button arrives as the window system's close event.
        window->windowHandle()->close();
        EXPECT_FALSE(window->isVisible());
        ASSERT_FALSE(alive.isNull());
    }
    ShowAndWait(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("關於"));
    EXPECT_EQ(window->size(), QSize(400, 130));
}

} // namespace
} // namespace tavrel::ui
