// tavrel-viewer: shows a network camera through the Tavrel control.
#include "control/CredentialCode.h"
#include "host/HostOptions.h"
#include "host/ModuleLoader.h"
#include "host/PageFetch.h"
#include "host/PageReader.h"
#include "host/ViewerHost.h"
#include "platform/GuiMessageBoxes.h"
#include "platform/MessageBoxes.h"
#include "platform/RegistryStore.h"
#include "platform/Trace.h"
#include "platform/LeakCheck.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrel;

namespace {

// SIGINT, SIGTERM and SIGHUP reach the event loop through a socket pair: the
// handler only writes a byte, and the GUI thread quits as a closed window does.
int g_signalFds[2] = {-1, -1};

// Only write(), which is async-signal-safe, runs here. The result is ignored because the socket is
// nonblocking: if its buffer is full, earlier bytes already keep the read end readable.
void OnQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalFds[0], &byte, 1);
}

// The socket pair exists before any handler is installed, so the handler never writes to -1. If
// socketpair fails, the three signals keep their default action. SA_RESTART resumes system calls
// the signal interrupts.
bool CatchQuitSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace

// Usage and input errors (bad options, a credential too long, an unreadable page, a page without
// objects) exit with 2. A failed fetch or failed Start exits with 1. Help and --encode print and
// exit with 0 before Qt starts.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    host::ParseOutcome parsed = host::ParseHostOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "tavrel-viewer: %s\nTry 'tavrel-viewer --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    host::HostOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(host::HostUsage().c_str(), stdout);
        return 0;
    }
    if (options.encodeCode) {
        const auto code =
            control::EncodeCredentialCode(options.encodeCode->first, options.encodeCode->second);
        if (!code) {
            std::fprintf(stderr,
                         "tavrel-viewer: login and password must each be at most 63 bytes\n");
            return 2;
        }
        std::printf("%s\n", code->c_str());
        return 0;
    }

    if (options.registerModule || options.unregisterModule) {
        // The module beside the viewer (or --module) registers itself, not
        // whatever the store named before.
        const std::string path = options.modulePath.empty()
                                     ? host::ModuleBesideViewer(host::ViewerFolder())
                                     : options.modulePath;
        // Registration returns RunRegistration's status directly, so no page is read and no window
        // is made.
        return host::RunRegistration(path, options.registerModule
                                               ? host::RegistrationAction::Register
                                               : host::RegistrationAction::Unregister);
    }

    // The page's objects, each with its class and size.
    std::vector<host::PageObject> objects;
    if (host::IsPageUrl(options.pageFile)) {
        host::FetchedPage fetched = host::FetchPage(options.pageFile);
        if (!fetched.error.empty()) {
            std::fprintf(stderr, "tavrel-viewer: %s\n", fetched.error.c_str());
            return 1;
        }
        // Each fetched object that has no IP parameter gets every entry of pageHostParams
        // appended.
        objects = std::move(fetched.objects);
        // An object whose script would set the address takes the page's own.
        for (host::PageObject& object : objects)
            if (!object.params.Read(u"IP"))
                for (const auto& e : fetched.pageHostParams.Entries())
                    object.params.Add(e.name, e.value);
    } else if (!options.pageFile.empty()) {
        std::ifstream file(options.pageFile, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "tavrel-viewer: can't read the page %s\n",
                         options.pageFile.c_str());
            return 2;
        }
        std::stringstream html;
        html << file.rdbuf();
        objects = host::ReadPageObjects(html.str());
        if (objects.empty()) {
            std::fprintf(stderr, "tavrel-viewer: the page %s has no <object>\n",
                         options.pageFile.c_str());
            return 2;
        }
    }

    // One control per page object, or one for the command line's parameters
    // and first URL; then one per further camera URL.
    std::vector<host::ControlSpec> controls;
    // The lambda copies options so that ApplyEditorSize can change the width and height without
    // touching the shared options. A page object's own size then wins unless a size was given on
    // the command line. For example, with options at 640x480, sizeGiven false and an object of
    // width 320 with no height, the tile becomes 320x480.
    auto sized = [&options](host::ControlSpec tileSpec, const host::PageObject* object) {
        // Without a size of the page's or the command line's, a region editor
        // gets the client it lays out for.
        host::HostOptions sizing = options;
        host::ApplyEditorSize(sizing, tileSpec.params);
        tileSpec.width = sizing.width;
        tileSpec.height = sizing.height;
        if (object && !options.sizeGiven) {
            tileSpec.width = object->width.value_or(options.width);
            tileSpec.height = object->height.value_or(options.height);
        }
        return tileSpec;
    };
    if (objects.empty())
        controls.push_back(sized({host::ComposeParams(options, nullptr), {}}, nullptr));
    for (const host::PageObject& object : objects)
        controls.push_back(
            sized({host::ComposeParams(options, &object.params), object.classId}, &object));
    // Each further URL starts from default HostOptions. Only the shared params and that URL's
    // params reach ComposeParams.
    for (const platform::PropertyBag& url : options.moreUrlParams) {
        host::HostOptions one;
        one.params = options.params;
        one.urlParams = url;
        controls.push_back(sized({host::ComposeParams(one, nullptr), {}}, nullptr));
    }

    // The platform has to be set before QApplication is constructed, because the constructor picks
    // the platform plugin.
    if (options.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options.trace)
        platform::EnableTraceToStderr(true);

    platform::KeepGlDriverForLeakCheck();
    QApplication app(argc, argv);
    if (options.headless)
        platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>(true));
    else
        platform::SetMessageBoxPolicy(std::make_shared<platform::GuiMessageBoxes>());

    host::ViewerHost viewer(options);
    const std::string error = viewer.Start(controls);
    if (!error.empty()) {
        std::fprintf(stderr, "tavrel-viewer: %s\n", error.c_str());
        return 1;
    }
    // Signals are caught only after Start has succeeded.
    if (CatchQuitSignals()) {
        auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &viewer, [&viewer, notifier] {
            char bytes[16];
            // The loop drains every pending byte and ends on EAGAIN. Disabling the notifier keeps
            // further signals from calling Quit again.
            while (::read(g_signalFds[1], bytes, sizeof bytes) > 0) {
            }
            notifier->setEnabled(false);
            viewer.Quit();
        });
    }
    const int status = app.exec();
    // Finish runs however the event loop ended, whether by a closed window or by Quit. The exit
    // status is the one returned by exec.
    viewer.Finish();
    return status;
}
