#include "camera/CameraOptions.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

namespace tavrel::camera {
namespace {

template <typename T> std::optional<T> ParseInteger(std::string_view text, T low, T high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return static_cast<T>(value);
}

// The viewer reads each path as one run of non-blank characters of at most 127.
bool IsValidPath(std::string_view path) {
    if (path.empty() || path.size() > 127)
        return false;
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::string CameraUsage() {
    return "Usage: tavrel-camera [options]\n"
           "A network camera for the Tavrel viewer, listening on 127.0.0.1.\n"
           "\n"
           "  --port N            HTTP port (default 8080; 0 picks a free port)\n"
           "  --rtsp-port N       RTSP port (default 0: a free port)\n"
           "  --rtsp-path P       MPEG-4 stream path listed as Network.RTSP.Path\n"
           "                      (default mpeg4/media.amp)\n"
           "  --h264-path P       H.264 stream path listed as Network.RTSP.H264Path\n"
           "                      (default h264/media.amp)\n"
           "  --user U            require this user on every HTTP request\n"
           "  --password P        the user's password (default empty)\n"
           "  --auth basic|digest challenge scheme (default basic; digest also\n"
           "                      accepts Basic credentials)\n"
           "  --max-users N       Properties.VideoServer.MaxUsers (default 10)\n"
           "  --current-users M   Properties.VideoServer.CurrentUsers (default 0)\n"
           "  --log               print each request line received to stdout\n"
           "  --help              print this text\n"
           "\n"
           "The first line on stdout is \"tavrel-camera listening http=PORT rtsp=PORT\".\n"
           "SIGINT or SIGTERM stops the camera.\n";
}

ParsedOptions ParseCameraOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    auto fail = [&parsed](std::string error) {
        parsed.outcome = ParsedOptions::Outcome::Error;
        parsed.error = std::move(error);
        return parsed;
    };
    std::optional<std::string> user;
    std::optional<std::string> password;
    CameraOptions& options = parsed.options;
    constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "--log") {
            if (inlineValue)
                return fail(name + " takes no value");
            if (name == "--help")
                parsed.outcome = ParsedOptions::Outcome::Help;
            else
                options.log = true;
            continue;
        }
        static constexpr std::string_view kValueOptions[] = {
            "--port",      "--rtsp-port",     "--user",      "--password", "--auth",
            "--max-users", "--current-users", "--rtsp-path", "--h264-path"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
            std::end(kValueOptions))
            return fail(name.rfind("--", 0) == 0 ? "unknown option '" + name + "'"
                                                 : "unexpected argument '" + name + "'");
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 == args.size())
                return fail(name + " needs a value");
            value = args[++i];
        }
        if (name == "--port" || name == "--rtsp-port") {
            const auto port = ParseInteger<uint16_t>(value, 0, 65535);
            if (!port)
                return fail(name + ": '" + value + "' is not a port number (0 to 65535)");
            (name == "--port" ? options.httpPort : options.rtspPort) = *port;
        } else if (name == "--max-users" || name == "--current-users") {
            const auto count = ParseInteger<int32_t>(value, kIntMin, kIntMax);
            if (!count)
                return fail(name + ": '" + value + "' is not a 32-bit integer");
            (name == "--max-users" ? options.maxUsers : options.currentUsers) = *count;
        } else if (name == "--user") {
            user = value;
        } else if (name == "--password") {
            password = value;
        } else if (name == "--auth") {
            if (value == "basic")
                options.authScheme = AuthScheme::Basic;
            else if (value == "digest")
                options.authScheme = AuthScheme::Digest;
            else
                return fail("--auth: '" + value + "' is neither basic nor digest");
        } else if (name == "--rtsp-path" || name == "--h264-path") {
            if (!IsValidPath(value))
                return fail(name + ": a path is 1 to 127 characters without blanks");
            (name == "--rtsp-path" ? options.rtspPath : options.h264Path) = value;
        }
    }
    if (password && !user)
        return fail("--password needs --user");
    if (user)
        options.credentials = CameraCredentials{*user, password.value_or("")};
    return parsed;
}

} // namespace tavrel::camera
