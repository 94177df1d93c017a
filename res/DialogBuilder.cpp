/*
 * Turns a dialog template into Qt widgets. ApplyDialogTemplate sets the dialog's font, window
 * flags, caption and pixel size, then has MakeControl build one widget per control template,
 * parented to the dialog, which it names, places and returns by id.
 */
#include "res/DialogBuilder.h"

#include "res/DialogUnits.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace tavrel::res {
namespace {

QWidget* MakeControl(const ControlTemplate& c, QDialog& parent) {
    const QString text = QString::fromUtf16(c.text);
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::CenteredStatic: {
        auto* label = new QLabel(text, &parent);
        // Only CenteredStatic is centred horizontally; both static kinds stay top-aligned and wrap
        // their text.
        label->setAlignment(
            (c.kind == ControlKind::CenteredStatic ? Qt::AlignHCenter : Qt::AlignLeft) |
            Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, &parent);
    case ControlKind::Trackbar: {
        auto* slider = new QSlider(Qt::Horizontal, &parent);
        slider->setTickPosition(QSlider::TicksAbove);
        return slider;
    }
    case ControlKind::PushButton:
        return new QPushButton(text, &parent);
    }
    return nullptr;
}

} // namespace

std::map<int, QWidget*> ApplyDialogTemplate(QDialog& dialog, const DialogTemplate& t) {
    QFont font(QString::fromLatin1(kDialogFontFamily));
    font.setPixelSize(kDialogFontPixels);
    dialog.setFont(font);
    if (t.style == DialogStyle::Child) {
        dialog.setWindowFlags(Qt::Widget);
        // A child dialog paints its own face, covering what its parent drew.
        dialog.setAutoFillBackground(true);
    } else {
        // Popup templates become top-level dialogs with a title bar, system menu and close button.
        dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint);
    }
    dialog.setWindowTitle(QString::fromUtf16(t.caption));
    // The tracker's 369 x 329 dialog units give 646 x 576 pixels: 369 * 7 / 4 = 645.75 and 329 *
    // 14 / 8 = 575.75, both rounded up.
    dialog.resize(DluToPixelsX(t.cx), DluToPixelsY(t.cy));

    std::map<int, QWidget*> controls;
    for (const ControlTemplate& c : t.controls) {
        QWidget* w = MakeControl(c, dialog);
        w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        w->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx),
                       DluToPixelsY(c.cy));
        // A repeated id keeps only the later widget in the map, though both stay on the dialog.
        controls[c.id] = w;
    }
    return controls;
}

} // namespace tavrel::res
