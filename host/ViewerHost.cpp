#include "host/ViewerHost.h"

#include "host/ResultText.h"

#include "platform/MessageBoxes.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace tavrel::host {
namespace {

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

} // namespace

ViewerHost::ViewerHost(HostOptions options) : m_options(std::move(options)) {}

ViewerHost::~ViewerHost() {
    Finish();
}

std::string ViewerHost::Start(const platform::PropertyBag& params, const std::string& classId) {
    const ModuleChoice choice =
        ChooseModule(m_options.modulePath, classId, platform::RegistryPath(), ViewerFolder());
    if (!choice.error.empty())
        return choice.error;
    const std::string& path = choice.path;
    if (std::string error = m_module.Open(path); !error.empty())
        return error;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(m_module.Symbol("DllGetClassObject"));
    if (!getClassObject)
        return path + " is not a control module (no DllGetClassObject)";
    control::IControlFactory* factory = nullptr;
    if (getClassObject(choice.classId.c_str(), &factory) != control::kS_OK || !factory)
        return path + " does not hold the class " + choice.classId;

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("Tavrel Viewer"));
    m_window->setFixedSize(m_options.width, m_options.height + kButtonRowHeight);
    m_control = factory->CreateInstance(m_window.get());
    if (!m_control)
        return "the class " + choice.classId + " of " + path + " is not a control";
    m_muteButton = new QPushButton(QStringLiteral("Mute"), m_window.get());
    m_talkButton = new QPushButton(QStringLiteral("Talk"), m_window.get());
    int x = kButtonMargin;
    for (QPushButton* button : {m_muteButton, m_talkButton}) {
        button->setCheckable(true);
        button->setGeometry(x, m_options.height + (kButtonRowHeight - kButtonHeight) / 2,
                            kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonMargin;
    }
    connect(m_muteButton, &QPushButton::clicked, this, [this] {
        // The button shows the window's state, which only a handled command changes.
        SetCheckedQuietly(m_muteButton, !m_muteButton->isChecked());
        SendWindowCommand(control::kCommandMute);
    });
    connect(m_talkButton, &QPushButton::clicked, this,
            [this](bool checked) { Call(checked ? "StartSpeak" : "StopSpeak"); });
    m_control->LoadProperties(params);
    m_control->SetObjectRects({0, 0, m_options.width, m_options.height},
                              {0, 0, m_options.width, m_options.height});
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
    platform::DismissMessageBoxes();
    Finish();
    QCoreApplication::quit();
}

void ViewerHost::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_window && m_control && !m_options.screenshotFile.empty()) {
        const QPixmap shot = m_control->Widget()->grab();
        if (shot.save(QString::fromStdString(m_options.screenshotFile), "PNG"))
            std::fprintf(stderr, "tavrel-viewer: screenshot saved to %s\n",
                         m_options.screenshotFile.c_str());
        else
            std::fprintf(stderr, "tavrel-viewer: can't save the screenshot %s\n",
                         m_options.screenshotFile.c_str());
    }
    if (m_control) {
        m_control->Destroy();
        m_control = nullptr;
    }
    m_window.reset();
    // Unmapped only when nothing it made lives; its code stays mapped anyway
    // (RTLD_NODELETE), since Qt may still hold metadata of its classes.
    m_module.Close();
}

} // namespace tavrel::host
