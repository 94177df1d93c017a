#pragma once
// The viewer's command line. Qt-free so that it can be tested and fuzzed alone.
#include "platform/PropertyBag.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::host {

struct HostOptions {
    // Object parameters from --param and --encoding; they win over the page's
    // and the URL's (the first value of a name counts).
    platform::PropertyBag params;
    platform::PropertyBag urlParams; // from the camera URL
    // From each further camera URL: one more control each, in a grid.
    std::vector<platform::PropertyBag> moreUrlParams;
    std::string pageFile;
    int width = 640;
    int height = 480;
    bool sizeGiven = false; // --size: every control at that size, whatever the page says
    // "Method [argument]" or "command ID" (from --command), run in order.
    std::vector<std::string> calls;
    std::string scriptFile; // "-" for standard input
    bool headless = false;
    bool trace = false;
    std::optional<double> quitAfterSeconds;
    std::string screenshotFile;
    // The folders set with setRecordPath and setSnapshotPath before the
    // page's calls; empty: the user's videos and pictures folders.
    std::string recordDir;
    std::string snapshotDir;
    std::string modulePath; // empty: TavrelPlugIn.so next to the viewer
    std::optional<std::pair<std::string, std::string>> encodeCode; // login, password
    bool help = false;
    bool registerModule = false;   // --register: run the module's DllRegisterServer
    bool unregisterModule = false; // --unregister: its DllUnregisterServer
};

struct ParseOutcome {
    std::optional<HostOptions> options; // set when the command line is valid
    std::string error;                  // why not, for the user
};

ParseOutcome ParseHostOptions(const std::vector<std::string>& args);

// Without --size, a page that opens the region editor (MDMode non-zero) gets
// the 640 x 680 client the editor lays out for: a 640 x 480 picture and its
// 200-pixel band.
void ApplyEditorSize(HostOptions& options, const platform::PropertyBag& params);

// The object parameters in the order that makes --param win, then the page's
// (when given), then the URL's.
platform::PropertyBag ComposeParams(const HostOptions& options, const platform::PropertyBag* page);

std::string HostUsage();

// The call line that sends a window command: "command ID".
inline constexpr const char* kCommandLine = "command";

// A camera URL http://[USER:PASSWORD@]HOST[:PORT]/ as object parameters:
// IP, Port, WebPort, Login, Password and Encryption 0. Nothing when the text is
// not such a URL. User and password may be percent-encoded.
std::optional<platform::PropertyBag> ParamsFromCameraUrl(const std::string& url);

// One call line: the method name and, after the first space, its argument.
struct CallLine {
    std::string method;
    std::optional<std::string> argument;
};
CallLine ParseCallLine(const std::string& line);

} // namespace tavrel::host
