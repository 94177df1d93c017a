#include "control/CTavrelPlugInCtrl.h"

#include "control/PageParameters.h"
#include "control/ParamQueries.h"
#include "control/ScriptingMethods.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "regions/TrackerWindow.h"
#include "video/MainWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPainter>

namespace tavrel::control {
namespace {

constexpr std::u16string_view kUserCountPath =
    u"/camera-cgi/admin/param.cgi?action=list&group=Properties.VideoServer";
constexpr std::u16string_view kRtspQueryPath =
    u"/camera-cgi/admin/param.cgi?action=list&group=Network.RTSP";
constexpr std::u16string_view kRegionUpdatePath = u"/camera-cgi/admin/param.cgi?action=update";
constexpr std::u16string_view kRegionListPath = u"/camera-cgi/admin/param.cgi?action=list&group=";

constexpr std::u16string_view kTooManyPeople =
    u"There are too many people accessing the IP camera at this time. Please try it later.\r\n";

std::u16string ComposeUrl(std::u16string_view host, std::u16string_view webPortText,
                          std::u16string_view path) {
    return ComposeParamUrl(host, webPortText, path);
}

} // namespace

CTavrelPlugInCtrl::CTavrelPlugInCtrl(QWidget* container)
    : QWidget(container), m_MainWindow(std::make_unique<video::MainWindow>()),
      m_TrackerWindow(std::make_unique<regions::TrackerWindow>()) {
    platform::SetApplicationTitle(u"VORevuro");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTavrelPlugInCtrl::~CTavrelPlugInCtrl() {
    // The windows are stopped before QWidget's destructor deletes children.
    OnDestroy();
}

void CTavrelPlugInCtrl::Destroy() {
    delete this;
}

std::span<const char* const> CTavrelPlugInCtrl::GetPropPageIDs() {
    static constexpr const char* kPages[] = {kPropertyPageClassId};
    return kPages;
}

std::span<const MethodInfo> CTavrelPlugInCtrl::Methods() const {
    return ScriptingMethodInfos();
}

// Every scripting call comes through here: the argument count is checked and
// the argument converted once, and a method runs only when what it needs
// exists. Page text reaches traces only as an argument, never as a format.
InvokeResult CTavrelPlugInCtrl::Invoke(int32_t dispatchId,
                                       const std::vector<platform::Variant>& args) {
    const ScriptingMethod* method = FindScriptingMethod(dispatchId);
    if (!method)
        return {};
    const MethodInfo& info = method->info;
    const std::size_t expected = info.argument == ArgumentKind::Text ? 1 : 0;
    if (args.size() != expected) {
        platform::TraceF("control", "%s takes %zu argument(s), not %zu: refused", info.name,
                         expected, args.size());
        return {true, true, {}};
    }
    const bool allowed = info.needs == MethodNeeds::Nothing ||
                         (info.needs == MethodNeeds::VideoWindow && m_MainWindow) ||
                         (info.needs == MethodNeeds::StartedPipeline && m_MainWindow &&
                          m_MDMode == 0 && m_MainWindow->PipelineStarted());
    if (!allowed) {
        platform::TraceF("control", "%s: %s", info.name,
                         m_MainWindow ? "the video is not running" : "no video window");
        return {true, false, EmptyResult(info)};
    }
    const std::string argument = expected ? ArgumentText(info, args.front()) : std::string();
    // The argument as the handler sees it, so a trace and a result show the
    // same text. A cut at a byte limit may split a character; the trace shows
    // that as U+FFFD, as results show every invalid byte.
    if (expected && platform::TraceEnabled())
        platform::Trace("control", std::string(info.name) + "(" +
                                       platform::ToAnsi(platform::FromAnsi(argument)) + ")");
    return {true, false, method->handler(*this, argument)};
}

bool CTavrelPlugInCtrl::SendCommand(int32_t commandId) {
    if (m_MainWindow && m_MDMode == 0)
        return m_MainWindow->OnCommand(commandId);
    platform::TraceF("control", "command %d: no video window", commandId);
    return false;
}

// Only the switch: the talk thread looks at it with each captured block.
void CTavrelPlugInCtrl::StartSpeak() {
    if (m_MainWindow)
        m_MainWindow->Pipeline().talkOn = true;
}

int32_t CTavrelPlugInCtrl::recordAVI(const std::string& name) {
    // Before StartRun, in editor mode or after a failed start nothing would
    // ever write or close the file.
    if (!m_MainWindow || !m_MainWindow->PipelineStarted())
        return -1;
    if (m_MainWindow->Recording())
        return m_MainWindow->StopRecording();
    m_MainWindow->Pipeline().saveTargets.SetRecordName(name);
    return m_MainWindow->StartRecording();
}

int32_t CTavrelPlugInCtrl::RecordingState() const {
    return m_MainWindow && m_MainWindow->Recording() ? 1 : 0;
}

void CTavrelPlugInCtrl::StopSpeak() {
    if (m_MainWindow)
        m_MainWindow->Pipeline().talkOn = false;
}

void CTavrelPlugInCtrl::DoPropExchange(const platform::PropertyBag& bag) {
    if (m_parametersRead)
        return;
    if (!m_MainWindow && m_TrackerWindow)
        return;
    ConnectionSettings settings;
    if (ReadPageParameters(bag, settings) == PageReadResult::RequiredMissing) {
        platform::ShowApplicationBox(u"Reading parameters from html was failed");
        m_MainWindow.reset();
        return;
    }
    m_MainWindow->ApplySettings(settings);
    m_MDMode = settings.mdMode;
    if (m_MDMode != 0)
        m_TrackerWindow->ApplySettings(settings);
    m_parametersRead = true;
}

void CTavrelPlugInCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    // The text's top-left corner is at this point, as a text-out call places it.
    const int x = (w - 130) / 2;
    const int y = (h - 20) / 2;
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()),
                     QStringLiteral("Please wait for camera."));
}

bool CTavrelPlugInCtrl::OnSetObjectRects(const ControlRect& position, const ControlRect&) {
    // The clip rectangle is ignored: the control is never clipped or shrunk.
    setGeometry(position.left, position.top, position.right - position.left,
                position.bottom - position.top);
    return true;
}

std::u16string CTavrelPlugInCtrl::StartRun() {
    if (m_startRunCalled) {
        platform::Trace("control", "StartRun called again: ignored");
        return u"0";
    }
    m_startRunCalled = true;
    if (!m_MainWindow)
        return u"0";

    const auto& settings = m_MainWindow->Settings();
    m_MainWindow->userCountUrl = ComposeUrl(settings.host, settings.webPortText, kUserCountPath);
    m_MainWindow->rtspQueryUrl = ComposeUrl(settings.host, settings.webPortText, kRtspQueryPath);
    if (m_TrackerWindow) {
        m_TrackerWindow->regionUpdateUrl =
            ComposeUrl(m_TrackerWindow->host, m_TrackerWindow->webPortText, kRegionUpdatePath);
        m_TrackerWindow->regionListUrl =
            ComposeUrl(m_TrackerWindow->host, m_TrackerWindow->webPortText, kRegionListPath);
    }

    const int32_t users = m_MainWindow->CheckUser();
    std::u16string result = u"0";
    const QRect client = rect();
    if (users == kUsersOk && m_MDMode != 0) {
        if (!m_TrackerWindow)
            return u"0";
        m_TrackerWindow->SelectEditorTexts();
        if (!m_TrackerWindow->Create(this)) {
            platform::ShowApplicationBox(u"Creating m_TrackerWindow failed!");
            m_TrackerWindow.reset();
            return u"0";
        }
        m_TrackerWindow->setGeometry(client);
        // The connecting text is moved out of sight: zero size at the centre.
        m_TrackerWindow->ConnectingText()->setGeometry(client.width() / 2, client.height() / 2, 0,
                                                       0);
        m_TrackerWindow->show();
        // The regions load right after the showing, before the picture is
        // fetched; a child of a hidden control gets no show event to do it.
        // A box of the load or the fetch runs an event loop, in which the page
        // may tear the control down.
        const QPointer<CTavrelPlugInCtrl> self(this);
        m_TrackerWindow->LoadRegionConfig();
        if (!self)
            return u"0";
        if (m_TrackerWindow && m_TrackerWindow->StartEditor() != 0)
            result = u"1";
    } else if (users == kUsersOk) {
        if (!m_MainWindow->Create(this)) {
            platform::ShowApplicationBox(u"Creating m_MainWindow failed!");
            m_MainWindow.reset();
            return u"0";
        }
        m_MainWindow->setGeometry(client);
        m_MainWindow->Pipeline().windowClientWidth = client.width();
        m_MainWindow->Pipeline().windowClientHeight = client.height();
        m_MainWindow->ConnectingText()->setGeometry((client.width() - 250) / 2,
                                                    (client.height() - 50) / 2, 250, 50);
        m_MainWindow->show();
        if (m_MainWindow->StartPipeline() != 0)
            result = u"1";
    } else if (users == kUsersFull) {
        platform::ShowApplicationBox(kTooManyPeople);
    } else if (users == kUsersBadAccount) {
        platform::ShowApplicationBox(u"Account or Password is wrong");
    }
    return result;
}

void CTavrelPlugInCtrl::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_MainWindow && m_MDMode == 0) {
        m_MainWindow->DestroyZoomWindow();
        m_MainWindow->StopPipeline();
        m_MainWindow.reset();
    }
    // Every non-zero MDMode opened the editor, so every one tears it down.
    if (m_TrackerWindow && m_MDMode != 0) {
        m_TrackerWindow->StopEditor();
        m_TrackerWindow.reset();
    }
}

} // namespace tavrel::control
