#include "host/ViewerHost.h"

#include "host/ResultText.h"

#include "platform/MessageBoxes.h"
#include "platform/SafeFiles.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <strings.h>

namespace tavrel::host {
namespace {

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string DefaultModulePath() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/TavrelPlugIn.so"))
        .toStdString();
}

// The button row under the control.
constexpr int kButtonRowHeight = 36;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr int kButtonMargin = 4;

void SetCheckedQuietly(QPushButton* button, bool checked) {
    if (!button)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// The folder an option names, or the user's standard folder of that kind,
// made when it does not exist yet (a fresh account may lack ~/Pictures).
std::string FolderOrDefault(const std::string& given, QStandardPaths::StandardLocation kind) {
    if (!given.empty())
        return given;
    const QString folder = QStandardPaths::writableLocation(kind);
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    return folder.toStdString();
}

} // namespace

ViewerHost::ViewerHost(HostOptions options) : m_options(std::move(options)) {}

ViewerHost::~ViewerHost() {
    Finish();
}

std::string ViewerHost::Start(const platform::PropertyBag& params) {
    ApplyEditorSize(m_options, params);
    const std::string path =
        m_options.modulePath.empty() ? DefaultModulePath() : m_options.modulePath;
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module)
        return "can't open the control module " + path + ": " + dlerror();
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(dlsym(m_module, "DllGetClassObject"));
    if (!getClassObject)
        return path + " is not a control module (no DllGetClassObject)";
    control::IControlFactory* factory = nullptr;
    if (getClassObject(control::kControlClassId, &factory) != control::kS_OK || !factory)
        return path + " does not hold the control class";

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("Tavrel Viewer"));
    m_window->setFixedSize(m_options.width, m_options.height + kButtonRowHeight);
    m_control = factory->CreateInstance(m_window.get());
    m_muteButton = new QPushButton(QStringLiteral("Mute"), m_window.get());
    m_talkButton = new QPushButton(QStringLiteral("Talk"), m_window.get());
    m_snapshotButton = new QPushButton(QStringLiteral("Snapshot"), m_window.get());
    m_recordButton = new QPushButton(QStringLiteral("Record"), m_window.get());
    m_fullButton = new QPushButton(QStringLiteral("Full"), m_window.get());
    m_zoomButton = new QPushButton(QStringLiteral("Zoom"), m_window.get());
    m_fitButton = new QPushButton(QStringLiteral("Fit"), m_window.get());
    int x = kButtonMargin;
    for (QPushButton* button : {m_muteButton, m_talkButton, m_snapshotButton, m_recordButton,
                                m_fullButton, m_zoomButton, m_fitButton}) {
        button->setCheckable(button != m_snapshotButton && button != m_fullButton &&
                             button != m_zoomButton);
        button->setGeometry(x, m_options.height + (kButtonRowHeight - kButtonHeight) / 2,
                            kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonMargin;
    }
    connect(m_snapshotButton, &QPushButton::clicked, this, [this] { TakeSnapshot(); });
    connect(m_muteButton, &QPushButton::clicked, this, [this] {
        // The button shows the window's state, which only a handled command changes.
        SetCheckedQuietly(m_muteButton, !m_muteButton->isChecked());
        SendWindowCommand(control::kCommandMute);
    });
    connect(m_talkButton, &QPushButton::clicked, this,
            [this](bool checked) { Call(checked ? "StartSpeak" : "StopSpeak"); });
    connect(m_recordButton, &QPushButton::clicked, this, [this] {
        // The button shows the control's state, which the call may not change
        // (a file that does not open); a new recording gets a time-stamped name.
        SetCheckedQuietly(m_recordButton, !m_recordButton->isChecked());
        Call("recordAVI " + platform::TimeStampedName("Record", ".avi"));
        FollowRecordingState();
    });
    // A recording can end without a call (a failed write): the button follows.
    auto* recordPoll = new QTimer(this);
    connect(recordPoll, &QTimer::timeout, this, [this] { FollowRecordingState(); });
    recordPoll->start(250);
    connect(m_fullButton, &QPushButton::clicked, this, [this] { Call("IsFullWindow"); });
    connect(m_zoomButton, &QPushButton::clicked, this, [this] { Call("IsZoom"); });
    connect(m_fitButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            Call("FitWindow w=" + std::to_string(m_window->width()) +
                 "&h=" + std::to_string(m_window->height()));
        Call(checked ? "IsFitWindow 1" : "IsFitWindow 0");
    });
    m_control->LoadProperties(params);
    m_control->SetObjectRects({0, 0, m_options.width, m_options.height},
                              {0, 0, m_options.width, m_options.height});
    // The folders are set as a page would set them, before any of its calls;
    // the page may set others.
    SetFolder(control::kSetRecordPath,
              FolderOrDefault(m_options.recordDir, QStandardPaths::MoviesLocation));
    SetFolder(control::kSetSnapshotPath,
              FolderOrDefault(m_options.snapshotDir, QStandardPaths::PicturesLocation));
    m_window->show();

    if (m_options.quitAfterSeconds)
        QTimer::singleShot(static_cast<int>(*m_options.quitAfterSeconds * 1000), this,
                           [this] { Quit(); });

    // Commands alone act on a started window.
    const bool anyMethod =
        std::any_of(m_options.calls.begin(), m_options.calls.end(), [](const std::string& line) {
            return ParseCallLine(line).method != kCommandLine;
        });
    if (m_options.scriptFile.empty() && !anyMethod)
        m_pending.push_back("StartRun");
    for (const std::string& call : m_options.calls)
        m_pending.push_back(call);
    if (m_options.scriptFile == "-") {
        m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdinNotifier, &QSocketNotifier::activated, this, [this] { ReadStdin(); });
    } else {
        if (!m_options.scriptFile.empty()) {
            std::ifstream script(m_options.scriptFile);
            if (!script)
                return "can't read the script " + m_options.scriptFile;
            for (std::string line; std::getline(script, line);)
                m_pending.push_back(line);
        }
        m_inputComplete = true;
    }
    // The calls run once the window is up, from the event loop.
    QTimer::singleShot(0, this, [this] { RunNext(); });
    return {};
}

void ViewerHost::ReadStdin() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
        m_stdinBuffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = m_stdinBuffer.find('\n')) != std::string::npos;) {
            m_pending.push_back(m_stdinBuffer.substr(0, nl));
            m_stdinBuffer.erase(0, nl + 1);
        }
    } else {
        m_stdinNotifier->setEnabled(false);
        if (!m_stdinBuffer.empty())
            m_pending.push_back(m_stdinBuffer);
        m_stdinBuffer.clear();
        m_inputComplete = true;
    }
    RunNext();
}

void ViewerHost::RunNext() {
    if (m_running || m_finished)
        return;
    while (!m_pending.empty()) {
        std::string line = m_pending.front();
        m_pending.pop_front();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const CallLine call = ParseCallLine(line);
        if (call.method.empty() || call.method[0] == '#')
            continue;
        if (call.method == "sleep") {
            const int ms = call.argument ? std::atoi(call.argument->c_str()) : 0;
            m_running = true;
            QTimer::singleShot(ms < 0 ? 0 : ms, this, [this] {
                m_running = false;
                RunNext();
            });
            return;
        }
        if (call.method == kCommandLine)
            SendWindowCommand(call.argument ? std::atoi(call.argument->c_str()) : 0);
        else
            Call(line);
        if (m_finished)
            return;
    }
    if (m_inputComplete)
        AllCallsQueued();
}

void ViewerHost::Call(const std::string& line) {
    const CallLine call = ParseCallLine(line);
    const control::MethodInfo* method = nullptr;
    for (const control::MethodInfo& m : m_control->Methods())
        if (strcasecmp(m.name, call.method.c_str()) == 0)
            method = &m;
    if (!method) {
        PrintLine(FormatError(call.method, "the control has no such method"));
        return;
    }
    // A method with a text argument takes the rest of the line ("" when there
    // is none); an argument given to a method without one reaches the control,
    // which refuses the call as a script engine would.
    std::vector<platform::Variant> args;
    if (method->argument == control::ArgumentKind::Text || call.argument)
        args.push_back(platform::Variant::FromText(platform::FromAnsi(call.argument.value_or(""))));
    m_running = true;
    const control::InvokeResult result = m_control->Invoke(method->id, args);
    m_running = false;
    if (!result.refused &&
        (method->id == control::kStartSpeak || method->id == control::kStopSpeak))
        SetCheckedQuietly(m_talkButton, method->id == control::kStartSpeak);
    PrintLine(FormatResult(*method, result));
}

void ViewerHost::FollowRecordingState() {
    if (m_control && !m_finished)
        SetCheckedQuietly(m_recordButton, m_control->RecordingState() == 1);
}

void ViewerHost::SetFolder(int32_t methodId, const std::string& folder) {
    if (!folder.empty())
        m_control->Invoke(methodId, {platform::Variant::FromText(platform::FromAnsi(folder))});
}

void ViewerHost::TakeSnapshot() {
    // The control appends .jpg or .bmp as the encoding gives. A name already
    // in the snapshot folder, or taken by a click earlier in the same second,
    // gets "_1", "_2", ...
    const std::string stamped = platform::TimeStampedName("Snapshot", "");
    const std::string folder =
        platform::ToAnsi(m_control->Invoke(control::kGetSnapshotPath, {}).value.ToText());
    const auto taken = [&](const std::string& name) {
        const QDir dir(QString::fromStdString(folder));
        return name == m_lastSnapshotName || dir.exists(QString::fromStdString(name + ".jpg")) ||
               dir.exists(QString::fromStdString(name + ".bmp"));
    };
    std::string name = stamped;
    for (int n = 1; taken(name) && n < 1000; ++n)
        name = stamped + "_" + std::to_string(n);
    m_lastSnapshotName = name;
    Call("saveSnapshot " + name);
}

void ViewerHost::SendWindowCommand(int32_t commandId) {
    if (!m_control || m_finished)
        return;
    const bool handled = m_control->SendCommand(commandId);
    if (handled && commandId == control::kCommandMute)
        SetCheckedQuietly(m_muteButton, !m_muteButton->isChecked());
    PrintLine(std::string(kCommandLine) + " " + std::to_string(commandId) + " -> " +
              (handled ? "1" : "0"));
}

void ViewerHost::AllCallsQueued() {
    // A headless viewer has nobody to close it: it ends with its calls, unless
    // told how long to stay.
    if (m_options.headless && !m_options.quitAfterSeconds)
        Quit();
}

void ViewerHost::Quit() {
    // Nobody is there to answer a box now: those open are dismissed, and those
    // the control shows while it closes (a recording's stop) are printed to
    // stderr and dismissed at once.
    platform::DismissMessageBoxes();
    // The policy replaced is kept until this object goes, so that it is
    // destroyed on the GUI thread, not by a worker leaving its last box.
    m_replacedBoxes =
        platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>(true));
    Finish();
    QCoreApplication::quit();
}

void ViewerHost::SaveScreenshot() {
    // On an X server the picture is read back from the server, so it holds
    // what is on the screen: a GL picture, and the video in full window (a
    // visible stay-on-top window over the whole screen), for which the whole
    // screen is taken. Without one (headless, offscreen) the control draws
    // itself.
    QPixmap shot;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!m_options.headless && screen && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        bool fullWindow = false;
        for (const QWidget* top : QApplication::topLevelWidgets())
            fullWindow |= top->isVisible() &&
                          top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                          top->geometry().contains(screen->geometry());
        QApplication::processEvents();
        if (fullWindow) {
            shot = screen->grabWindow(0);
        } else {
            const QWidget* control = m_control->Widget();
            const QPoint origin = control->mapToGlobal(QPoint(0, 0));
            shot =
                screen->grabWindow(0, origin.x(), origin.y(), control->width(), control->height());
        }
    } else {
        shot = m_control->Widget()->grab();
    }
    if (shot.save(QString::fromStdString(m_options.screenshotFile), "PNG"))
        std::fprintf(stderr, "tavrel-viewer: screenshot saved to %s\n",
                     m_options.screenshotFile.c_str());
    else
        std::fprintf(stderr, "tavrel-viewer: can't save the screenshot %s\n",
                     m_options.screenshotFile.c_str());
}

void ViewerHost::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_window && m_control && !m_options.screenshotFile.empty())
        SaveScreenshot();
    if (m_control) {
        m_control->Destroy();
        m_control = nullptr;
    }
    m_window.reset();
    // The module stays loaded: Qt may still hold metadata of its classes.
}

} // namespace tavrel::host
