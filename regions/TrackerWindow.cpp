#include "regions/TrackerWindow.h"

#include "control/ParamQueries.h"
#include "net/StillImageFetch.h"
#include "platform/FaultSwitches.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "platform/TrackerCursorShape.h"
#include "regions/FetchDeadline.h"
#include "regions/RegionConfig.h"
#include "res/DialogBuilder.h"
#include "res/DialogUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace tavrel::regions {
namespace {

constexpr int kBandHeight = 200;
// The band's controls sit this far below the picture area. Their template
// places them from y 270 dialog units, which in our font's units would reach
// into a 480-pixel picture; so the band moves down as one.
constexpr int kBandMargin = 12;
constexpr int kBandTemplateTop = 270;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QColor RegionColour(int i) {
    const uint32_t c = kRegionColours[i]; // 0x00BBGGRR
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The wait cursor for a blocking request, put back on every way out.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Restore() {
        if (m_active)
            QApplication::restoreOverrideCursor();
        m_active = false;
    }

  private:
    bool m_active = true;
};

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

ParamRequest RequestWith(std::shared_ptr<net::CameraConnection> connection) {
    return [connection](const std::u16string& url) {
        return control::RequestParamCgi(url, &connection->credentials);
    };
}

} // namespace

TrackerWindow::TrackerWindow()
    : m_connection(std::make_shared<net::CameraConnection>()),
      m_image(std::make_shared<std::vector<uint8_t>>(net::kImageBufferBytes)) {}

TrackerWindow::~TrackerWindow() = default;

void TrackerWindow::ApplySettings(const control::ConnectionSettings& settings) {
    host = settings.host;
    codeText = settings.codeText;
    webPortText = settings.webPortText;
    webPort = settings.webPort;
    encryption = settings.encryption;
    lang = settings.lang;
    m_connection->credentials = settings.credentials;
}

bool TrackerWindow::Create(QWidget* parent) {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(res::kTrackerDialog);
    if (!dialogTemplate || platform::FaultSwitchOn("create-tracker-window"))
        return false;
    setParent(parent);
    auto controls = res::ApplyDialogTemplate(*this, *dialogTemplate);
    m_connectingText = static_cast<QLabel*>(controls.at(res::kTrackerConnectingText));
    m_sensitivityText = static_cast<QLabel*>(controls.at(res::kTrackerSensitivityText));
    m_refresh = static_cast<QPushButton*>(controls.at(res::kTrackerRefreshButton));
    m_save = static_cast<QPushButton*>(controls.at(res::kTrackerSaveButton));
    for (int i = 0; i < kRegionCount; ++i) {
        m_checks[i] = static_cast<QCheckBox*>(controls.at(res::kTrackerRegionCheck1 + i));
        m_sliders[i] = static_cast<QSlider*>(controls.at(res::kTrackerSlider1 + i));
        m_values[i] = static_cast<QLabel*>(controls.at(res::kTrackerSliderValue1 + i));
    }
    for (const auto& [id, widget] : controls)
        if (id != res::kTrackerConnectingText)
            m_band.emplace_back(widget, widget->geometry());

    // The picture area is drawn whole by every paint and the band is filled
    // by it too, so nothing is erased first (no flicker over the picture).
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);

    for (int i = 0; i < kRegionCount; ++i) {
        m_sliders[i]->setRange(1, 10);
        m_sliders[i]->setTickInterval(1);
        m_sliders[i]->setPageStep(1);
        m_checks[i]->setText(QString::fromStdU16String(m_texts.region + char16_t(u'1' + i)));
        // clicked, not toggled: a load's setChecked is no user change.
        connect(m_checks[i], &QCheckBox::clicked, this, [this, i] { OnRegionCheck(i); });
        connect(m_sliders[i], &QSlider::valueChanged, this, [this, i] { OnSensitivityDraw(i); });
    }
    m_save->setEnabled(false);
    m_save->setText(QString::fromStdU16String(m_texts.save));
    m_sensitivityText->setText(QString::fromStdU16String(m_texts.sensitivity));
    m_refresh->setText(QString::fromStdU16String(m_texts.refresh));
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveRegionConfig(); });
    PlaceBand();
    return true;
}

void TrackerWindow::SelectEditorTexts() {
    ui::SelectEditorTexts(lang, m_texts);
}

QRect TrackerWindow::PictureArea() const {
    return QRect(0, 0, width(), std::max(0, height() - kBandHeight));
}

void TrackerWindow::PlaceBand() {
    const int dy = PictureArea().height() + kBandMargin - res::DluToPixelsY(kBandTemplateTop);
    for (const auto& [widget, place] : m_band)
        widget->setGeometry(place.translated(0, dy));
}

QPoint TrackerWindow::ToModel(QPoint p) const {
    const QRect area = PictureArea();
    return QPoint(static_cast<int>(std::floor(double(p.x()) * kAreaWidth / area.width())),
                  static_cast<int>(std::floor(double(p.y()) * kAreaHeight / area.height())));
}

QRect TrackerWindow::ToWidget(const platform::TrackerRect& r) const {
    const QRect area = PictureArea();
    const auto x = [&](int32_t v) {
        return int(std::lround(double(v) * area.width() / kAreaWidth));
    };
    const auto y = [&](int32_t v) {
        return int(std::lround(double(v) * area.height() / kAreaHeight));
    };
    return QRect(QPoint(x(r.left), y(r.top)), QPoint(x(r.right) - 1, y(r.bottom) - 1));
}

void TrackerWindow::CancelDrag() {
    if (m_model.Dragging()) {
        m_model.OnRegionCancel();
        update();
    }
}

// --- The camera exchange -------------------------------------------------------

void TrackerWindow::LoadRegionConfig() {
    if (m_stopped || !m_save)
        return;
    CancelDrag();
    WaitCursor wait;
    const RegionLoad load = LoadRegionValues(regionListUrl, RequestWith(m_connection));
    std::array<int32_t, kRegionCount> positions{};
    for (int i = 0; i < kRegionCount; ++i) {
        positions[i] =
            load.values[i] ? m_model.ApplyLoaded(i, *load.values[i]) : m_model.ApplyDefault(i);
        // A loaded 0 unchecks the box, so a region the camera has off never
        // stays on from an earlier load.
        m_checks[i]->setChecked(m_model.enabled[i] != 0);
    }
    m_model.NormaliseRegions();
    for (int i = 0; i < kRegionCount; ++i) {
        m_sliders[i]->setValue(positions[i]);
        // valueChanged skips an unchanged position; the label follows anyway.
        OnSensitivityDraw(i);
    }
    if (!load.failed)
        m_save->setEnabled(false);
    update();
    wait.Restore();
    if (load.failed)
        platform::ShowApplicationBox(u"Loading region CGI error");
}

void TrackerWindow::SaveRegionConfig() {
    if (m_stopped || !m_save)
        return;
    CancelDrag();
    m_save->setEnabled(false);
    WaitCursor wait;
    m_model.NormaliseRegions();
    const bool saved =
        SaveRegionValues(regionUpdateUrl, m_model.Values(), RequestWith(m_connection));
    // Only what the camera accepted counts as saved.
    if (saved)
        m_model.MarkSaved();
    update();
    wait.Restore();
    if (saved)
        return;
    QPointer<TrackerWindow> self(this);
    platform::ShowApplicationBox(u"Saving region CGI error");
    if (!self || m_stopped)
        return;
    m_save->setEnabled(true);
}

// --- The still picture ---------------------------------------------------------

int32_t TrackerWindow::StartEditor() {
    if (m_stopped)
        return 0;
    if (!m_connection->OpenNetwork()) {
        platform::ShowWindowBox(this, u"Can't initialize network connection.", u"Error");
        return 0;
    }
    m_networkOpen = true;
    QPointer<TrackerWindow> self(this);
    FetchStillImage();
    if (self && !m_stopped)
        update();
    return 1;
}

void TrackerWindow::FetchStillImage() {
    if (m_stopped || !m_networkOpen)
        return;
    // Copies: a box raised inside the fetch (a refused login) runs an event
    // loop, in which the control may delete this window.
    const std::shared_ptr<net::CameraConnection> connection = m_connection;
    const std::shared_ptr<std::vector<uint8_t>> image = m_image;
    const std::u16string fetchHost = host;
    const auto port = static_cast<uint16_t>(webPort);
    QPointer<TrackerWindow> self(this);
    std::optional<int> result;
    bool outOfTime = false;
    {
        FetchDeadline deadline(*connection, platform::CurrentTiming().stillFetchMs);
        result = net::FetchStillImage(*connection, fetchHost, port, image->data(),
                                      static_cast<int>(image->size()), [self] {
                                          if (self && self->m_connectingText)
                                              self->m_connectingText->hide();
                                      });
        outOfTime = deadline.Fired();
    }
    if (!self || m_stopped)
        return;
    if (outOfTime)
        connection->ResetAbort();
    // A failed connect keeps the last length, so the last picture stays.
    if (result) {
        m_imageLength = *result;
        ++m_fetchCount;
    }
}

void TrackerWindow::OnRefresh() {
    if (m_stopped)
        return;
    // "More than refreshMs" since the end of the last accepted fetch. The time
    // is taken when the fetch ends, so clicks queued while it blocked are
    // dropped rather than fetching again one after the other.
    if (m_refreshedOnce && SteadyMs() - m_lastRefreshMs <= platform::CurrentTiming().refreshMs)
        return;
    m_refreshedOnce = true;
    QPointer<TrackerWindow> self(this);
    FetchStillImage();
    if (!self || m_stopped)
        return;
    m_lastRefreshMs = SteadyMs();
    update();
}

void TrackerWindow::StopEditor() {
    if (m_stopped)
        return;
    m_stopped = true;
    platform::Trace("regions", "StopEditor: closing the camera connection");
    m_model.OnRegionCancel();
    if (m_networkOpen) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(platform::CurrentTiming().editorStopMs));
        m_connection->Abort();
        m_connection->CloseNetwork();
        m_networkOpen = false;
    }
}

// --- Check boxes and sliders ---------------------------------------------------

void TrackerWindow::OnRegionCheck(int i) {
    if (m_stopped)
        return;
    m_save->setEnabled(true);
    m_model.OnRegionCheck(i, m_checks[i]->isChecked());
    update();
}

void TrackerWindow::OnSensitivityDraw(int i) {
    if (m_stopped)
        return;
    if (m_model.OnSensitivityDraw(i, m_sliders[i]->value()))
        m_save->setEnabled(true);
    m_values[i]->setText(QString::number(m_model.sensitivity[i]));
}

// --- Drawing -------------------------------------------------------------------

void TrackerWindow::DecodeIfNew() {
    if (m_decodedFetch == m_fetchCount)
        return;
    m_decodedFetch = m_fetchCount; // one decode per fetch, good or bad
    const std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    const auto* jpeg = m_image->data();
    const auto size = static_cast<unsigned long>(m_imageLength);
    if (!tj || tjDecompressHeader3(tj.get(), jpeg, size, &w, &h, &subsampling, &colourspace) != 0 ||
        w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        platform::Trace("regions", "Could not load image (hr failure.)\r\n");
        return;
    }
    QImage picture(w, h, QImage::Format_RGB888);
    if (picture.isNull() ||
        tjDecompress2(tj.get(), jpeg, size, picture.bits(), w,
                      static_cast<int>(picture.bytesPerLine()), h, TJPF_RGB, 0) != 0) {
        platform::Trace("regions", "Could not load image (hr failure.)\r\n");
        return;
    }
    m_picture = std::move(picture);
}

void TrackerWindow::OnEditorPaint() {
    QPainter painter(this);
    if (m_stopped) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (m_model.RegionsChanged())
        m_save->setEnabled(true);

    const QRect area = PictureArea();
    if (static_cast<uint32_t>(m_imageLength) > static_cast<uint32_t>(net::kImageBufferBytes))
        platform::Trace("regions", "Receing data for MJPEG is wrong.\r\n");
    else
        DecodeIfNew();
    // The last picture that decoded, black before the first, so that moved
    // frames leave no trails.
    if (!area.isEmpty()) {
        if (m_picture.isNull())
            painter.fillRect(area, Qt::black);
        else
            painter.drawImage(area, m_picture);
    }

    // The band, in the button face colour (the controls draw themselves).
    const QRect band(0, area.height(), width(), height() - area.height());
    painter.fillRect(band, palette().color(QPalette::Button));

    m_model.NormaliseRegions();
    if (!area.isEmpty()) {
        painter.setClipRect(area);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < kRegionCount; ++i) {
            if (!m_model.enabled[i])
                continue;
            const QColor colour = RegionColour(i);
            const QRect frame = ToWidget(m_model.trackers[i].rect);
            painter.setPen(QPen(colour, 1));
            painter.drawRect(frame.adjusted(0, 0, -1, -1));
            const platform::TrackerRect mapped{frame.left(), frame.top(), frame.right() + 1,
                                               frame.bottom() + 1};
            for (int h = 0; h < 8; ++h) {
                const platform::TrackerRect s =
                    platform::HandleRect(h, platform::kHandleSize, mapped);
                painter.fillRect(QRect(s.left, s.top, s.Width(), s.Height()), colour);
            }
            const QRect label = ToWidget(
                {m_model.labelX[i], m_model.labelY[i], m_model.labelX[i], m_model.labelY[i]});
            painter.drawText(QRect(label.topLeft(), QSize(200, 40)), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromStdU16String(m_texts.region + char16_t(u'1' + i)));
        }
        painter.setClipping(false);
    }
    // The frame of the control band, under the picture area.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(0, area.height(), width() - 1, kBandHeight - 1).adjusted(0, 0, -1, -1));
}

// --- Events --------------------------------------------------------------------

void TrackerWindow::paintEvent(QPaintEvent*) {
    OnEditorPaint();
}

void TrackerWindow::mousePressEvent(QMouseEvent* event) {
    if (m_stopped || event->button() != Qt::LeftButton || PictureArea().isEmpty())
        return;
    const QPoint p = ToModel(event->position().toPoint());
    if (m_model.OnRegionClick(p.x(), p.y()) >= 0)
        update();
}

void TrackerWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_stopped || PictureArea().isEmpty())
        return;
    const QPoint p = ToModel(event->position().toPoint());
    if (m_model.Dragging()) {
        m_model.OnRegionMove(p.x(), p.y());
        update();
        return;
    }
    const platform::TrackerCursor cursor = m_model.OnRegionCursor(p.x(), p.y());
    if (cursor == platform::TrackerCursor::Default)
        unsetCursor();
    else
        setCursor(platform::QtCursorShape(cursor));
}

void TrackerWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_stopped || event->button() != Qt::LeftButton || !m_model.Dragging())
        return;
    const QPoint p = ToModel(event->position().toPoint());
    m_model.OnRegionRelease(p.x(), p.y());
    update();
}

void TrackerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_model.Dragging()) {
        CancelDrag();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TrackerWindow::event(QEvent* event) {
    // A drag whose window loses the pointer to another window ends as Esc
    // ends it.
    if (event->type() == QEvent::WindowDeactivate)
        CancelDrag();
    return QDialog::event(event);
}

void TrackerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Loads when the editor itself is shown again; the first load comes from
    // the start-up, and a parent that is shown is no new showing of the editor.
    if (!event->spontaneous() && m_hiddenItself && !m_stopped) {
        m_hiddenItself = false;
        // Queued: the load may raise a box, and the window must not be torn
        // down inside its own show.
        QTimer::singleShot(0, this, [this] { LoadRegionConfig(); });
    }
}

void TrackerWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous() && isHidden())
        m_hiddenItself = true;
    CancelDrag();
}

void TrackerWindow::closeEvent(QCloseEvent* event) {
    StopEditor();
    QDialog::closeEvent(event);
}

void TrackerWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceBand();
}

} // namespace tavrel::regions
