/*
 * Shows the whole video picture as a 160 x 120 preview with the zoom selection drawn over it in
 * green, and lets the pointer, the slider and the Enable box edit that selection. InitZoom must
 * run first: it makes the preview image and hands the selection to the presenter. Create then
 * builds the hidden controls, and ShowWindow sets `shown`, which is the only state in which
 * UpdatePreview accepts pictures. Mouse events and both controls change m_selection, and each
 * change goes through SelectionChanged. SelectionChanged brings the slider and the percent label
 * up to date, stores the selection in the presenter's zoomRect and repaints.
 */
#include "present/ZoomWnd.h"

#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/RectTracker.h"
#include "platform/Trace.h"
#include "platform/TrackerCursorShape.h"
#include "present/FramePainter.h"
#include "present/VideoPresenter.h"
#include "res/DialogBuilder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>

namespace tavrel::present_ui {
namespace {

using present::ZoomSelection;

// The preview's fixed size. UpdatePreview scales every picture into exactly this rectangle, and
// paintEvent draws the preview at ZoomSelection's preview origin.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;
const QColor kFrameColour(0, 255, 0);

// Maps the display depth to a preview format: 16 gives RGB16, 24 gives BGR888, and any other
// depth, 32 included, gives RGB32.
QImage::Format PreviewFormat(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 16:
        return QImage::Format_RGB16;
    case 24:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_RGB32;
    }
}

} // namespace

ZoomWnd::ZoomWnd() = default;
ZoomWnd::~ZoomWnd() = default;

bool ZoomWnd::InitZoom(uint32_t bitsPerPixel, int32_t videoWidth, int32_t videoHeight,
                       present::VideoPresenter* presenter, int32_t paintingMode) {
    m_presenter = presenter;
    m_videoWidth = videoWidth;
    m_videoHeight = videoHeight;
    m_paintingMode = paintingMode;
    // The preview is always 160 x 120: every painting mode reduces the
    // picture at its own size and pitch into it.
    if (!platform::FaultSwitchOn("create-zoom-image"))
        m_preview = QImage(kPreviewWidth, kPreviewHeight, PreviewFormat(bitsPerPixel));
    // The image is null both when allocation fails and when the fault switch skipped the
    // assignment, because a default QImage is null; either way the box is shown and InitZoom
    // fails.
    if (m_preview.isNull()) {
        platform::ShowWindowBox(nullptr, u"Can't create zoom image buffer.", u"Error");
        return false;
    }
    // The preview is black until the first UpdatePreview, so paintEvent never draws unset pixels.
    m_preview.fill(Qt::black);
    // The selection is published at once, so the presenter has a zoom rectangle before any control
    // or drag touches it. Nothing is published when the presenter is null.
    if (m_presenter)
        m_presenter->zoomRect.Store(m_selection.ForPresenter());
    return true;
}

bool ZoomWnd::Create() {
    const res::DialogTemplate* t = res::FindDialogTemplate(res::kZoomDialog);
    if (!t || platform::FaultSwitchOn("create-zoom-window"))
        return false;
    auto controls = res::ApplyDialogTemplate(*this, *t);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // These casts assume the zoom template gives these four IDs a slider, a label, a check box and
    // a label, in that order.
    m_slider = static_cast<QSlider*>(controls.at(res::kZoomSlider));
    m_percentLabel = static_cast<QLabel*>(controls.at(res::kZoomPercentLabel));
    m_enableBox = static_cast<QCheckBox*>(controls.at(res::kZoomEnableBox));
    m_factorLabel = static_cast<QLabel*>(controls.at(res::kZoomFactorLabel));

    // The slider runs from 100 to 400 with a tick every 50, and starts from the selection's own
    // slider value and enabled state.
    m_slider->setRange(100, 400);
    m_slider->setTickInterval(50);
    m_slider->setValue(m_selection.Slider());
    m_slider->setEnabled(m_selection.Enabled());
    m_enableBox->setChecked(m_selection.Enabled());
    m_enableBox->setText(QString::fromStdU16String(enableText));
    m_factorLabel->setText(QString::fromStdU16String(factorText));
    setWindowTitle(QString::fromStdU16String(captionText));
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);

    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // SelectionChanged sets this flag around its own setValue. Without the check, that
        // setValue would feed the slider value it just took from the selection back into
        // MoveSlider.
        if (m_settingSlider)
            return;
        m_selection.MoveSlider(value);
        SelectionChanged();
    });
    connect(m_enableBox, &QCheckBox::toggled, this, [this](bool checked) {
        // The slider is usable only while the box is checked. Programmatic setChecked calls also
        // arrive here, because toggled fires for them too.
        m_selection.SetEnabled(checked);
        m_slider->setEnabled(checked);
        SelectionChanged();
    });
    // `shown` stays false until ShowWindow, so pictures that arrive before then are dropped by
    // UpdatePreview.
    shown = false;
    created = true;
    return true;
}

void ZoomWnd::ShowWindow() {
    shown = true;
    show();
    // Placed after show(): a window manager may place a window when it maps it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect();
    // The window's top-left corner goes to the centre of the primary screen; for example, a 1920 x
    // 1080 screen at the origin gives (960, 540). With no screen, the empty QRect gives (0, 0).
    move(s.left() + s.width() / 2, s.top() + s.height() / 2);
    raise();
}

void ZoomWnd::HideWindow() {
    shown = false;
    hide();
}

void ZoomWnd::closeEvent(QCloseEvent* event) {
    // The close button only hides the window; the video window's own mark
    // stays, so its next toggle shows it again.
    event->ignore();
    HideWindow();
}

void ZoomWnd::SelectionChanged() {
    // The slider is rewritten only when it differs from the selection, for example after a drag
    // changes the factor. m_settingSlider keeps that setValue from looping back into MoveSlider.
    if (m_slider && m_slider->value() != m_selection.Slider()) {
        m_settingSlider = true;
        m_slider->setValue(m_selection.Slider());
        m_settingSlider = false;
    }
    if (m_percentLabel)
        m_percentLabel->setText(QString::number(m_selection.Label()));
    if (m_presenter)
        m_presenter->zoomRect.Store(m_selection.ForPresenter());
    update();
}

void ZoomWnd::UpdatePreview(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                            present::PixelFormat format) {
    // The frame is ignored while the window is hidden, for a null or empty picture, or when
    // InitZoom left no preview. The preview then keeps its last content.
    if (!shown || !pixels || width < 1 || height < 1 || m_preview.isNull())
        return;
    const QImage::Format qtFormat = present::QtImageFormat(format);
    if (qtFormat == QImage::Format_Invalid)
        return;
    // The picture at its own size and pitch, reduced without smoothing.
    const QImage picture(pixels, width, height, pitch, qtFormat);
    QPainter painter(&m_preview);
    painter.drawImage(QRect(0, 0, kPreviewWidth, kPreviewHeight), picture);
    painter.end();
    if (m_presenter)
        m_presenter->zoomRect.Store(m_selection.ForPresenter());
    // Only the preview plus a 1-pixel margin on each side is repainted, 162 x 122 pixels, so the
    // controls are not redrawn with every frame.
    update(ZoomSelection::kPreviewLeft - 1, ZoomSelection::kPreviewTop - 1, kPreviewWidth + 2,
           kPreviewHeight + 2);
}

void ZoomWnd::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (m_preview.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(ZoomSelection::kPreviewLeft, ZoomSelection::kPreviewTop), m_preview);
    const present::IntRect r = m_selection.Rect();
    // The frame's pixels run from left/top to right-1/bottom-1, as a 1-pixel
    // pen draws a rectangle's outline on the platform this comes from.
    painter.setPen(QPen(kFrameColour, 1));
    painter.setBrush(Qt::NoBrush);
    // For example, a selection with left 10 and width 40 gives drawRect width 39, which with a
    // 1-pixel pen covers pixels 10 to 49.
    painter.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
    // The four handles come from the selection and are filled solid in the frame colour.
    for (int32_t i = 0; i < 4; ++i) {
        const present::IntRect h = m_selection.Handle(i);
        painter.fillRect(h.left, h.top, h.Width(), h.Height(), kFrameColour);
    }
}

void ZoomWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // Only a left press starts a drag. Press decides from the point whether anything is grabbed,
    // and mouseMoveEvent checks Dragging before moving.
    m_selection.Press(p.x(), p.y());
}

void ZoomWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Mouse tracking was turned on in Create, so moves arrive without a button held. The selection
    // changes only during a drag, but the pointer shape is updated on every move.
    if (m_selection.Dragging()) {
        m_selection.Move(p.x(), p.y());
        SelectionChanged();
    }
    UpdatePointerShape(p.x(), p.y());
}

void ZoomWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_selection.Release();
}

void ZoomWnd::UpdatePointerShape(int32_t x, int32_t y) {
    // HitTest runs only while the selection is enabled; otherwise hit is -1.
    const int32_t hit = m_selection.Enabled() ? m_selection.HitTest(x, y) : -1;
    if (hit == ZoomSelection::kHitNothing)
        unsetCursor();
    else
        setCursor(platform::QtCursorShape(platform::CursorForHit(hit)));
}

} // namespace tavrel::present_ui
