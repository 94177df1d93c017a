#include "ui/AboutWindow.h"

#include "res/DialogBuilder.h"
#include "res/DialogTemplates.h"
#include "ui/InterfaceTexts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include <map>

namespace tavrel::ui {

AboutWindow::AboutWindow() : QDialog(nullptr), m_versionText(kVersionText) {}

bool AboutWindow::Create() {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(res::kAboutDialog);
    if (dialogTemplate == nullptr)
        return false;
    const std::map<int, QWidget*> controls = res::ApplyDialogTemplate(*this, *dialogTemplate);
    const auto found = controls.find(res::kAboutLabel);
    auto* label = found == controls.end() ? nullptr : qobject_cast<QLabel*>(found->second);
    if (label == nullptr)
        return false;
    InitDialog(*label);
    return true;
}

void AboutWindow::InitDialog(QLabel& label) {
    m_label = &label;
    // The template's caption is only a placeholder; a shown window carries the
    // caption of the page's language, or none.
    setWindowTitle(QString::fromStdU16String(m_captionText));
    m_label->setText(QString::fromStdU16String(m_informationText + m_versionText));
    m_label->show();

    setGeometry(0, 0, kWidthPixels, kHeightPixels);
    // Without a parent the window is centred on the desktop's work area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - kWidthPixels) / 2,
             area.y() + (area.height() - kHeightPixels) / 2);
    }
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject (and so hide) itself on Esc; this window only closes
    // from its title bar.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tavrel::ui
