/*
 * Turns the camera's command-line arguments into a CameraOptions value, reports help or the first
 * error through ParsedOptions, and supplies the usage text. ParseCameraOptions reads the arguments
 * in order. An argument starting with "--" may carry its value after '='. Names in the flags table
 * set a bool, and names in kValueOptions take a value from the same or the next argument. A chain
 * of name tests then checks and stores that value with ParseInteger, ParseSize, ParseSeconds or
 * IsValidPath. The first bad argument ends parsing at once, and user and password are held aside
 * until every argument is read.
 */
#include "camera/CameraOptions.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <limits>
#include <string_view>

namespace tavrel::camera {
namespace {

// Parses the whole text as a base-10 long long and accepts it only inside [low, high], both ends
// included. Trailing characters, blanks, a leading '+', empty text or a number beyond long long
// all fail. For example, "0080" gives 80, "-1" with low 0 fails, and "12a" fails because
// from_chars stops before the 'a'. The cast to T keeps the value exactly because every caller
// passes bounds that fit T.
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

// "WxH" with both sides from 8 to 4096.
bool ParseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const auto w = ParseInteger<int>(text.substr(0, x), 8, 4096);
    const auto h = ParseInteger<int>(text.substr(x + 1), 8, 4096);
    if (!w || !h)
        return false;
    width = *w;
    height = *h;
    return true;
}

// Seconds with up to three decimals ("2", "0.25"), at most a day.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3))
        return std::nullopt;
    const auto seconds = ParseInteger<int>(whole, 0, 86400);
    std::string padded(fraction);
    // Without a dot the fraction is empty and pads to "000", which reads as 0 ms; a sign in the
    // fraction is caught by the 0 to 999 range.
    padded.resize(3, '0');
    const auto ms = ParseInteger<int>(padded, 0, 999);
    // 86400 seconds is allowed only with a zero fraction, so "86400.0" passes and "86400.5" fails.
    if (!seconds || !ms || (*seconds == 86400 && *ms > 0))
        return std::nullopt;
    // 1000LL keeps the product in long long; the largest result is 86400000 ms.
    return std::chrono::milliseconds(*seconds * 1000LL + *ms);
}

} // namespace

// A single literal that is not derived from the option tables below, so it changes only when it is
// edited here.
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
           "  --size WxH          test picture size, 8 to 4096 each way (default 640x480)\n"
           "  --fps N             Motion JPEG pictures and RTSP video frames per second,\n"
           "                      1 to 1000 (default 15)\n"
           "  --quality Q         JPEG quality, 1 to 100 (default 80)\n"
           "  --key-interval N    RTSP video: a key frame every N frames (default 30)\n"
           "  --kbits N           RTSP video: a mean bit rate of N kbit/s, 1 to 100000\n"
           "                      (default: the codec's quality-based rate control)\n"
           "  --noise             lay texture and sensor noise over the test picture (RTSP\n"
           "                      video and Motion JPEG), so that it codes as a real scene\n"
           "                      does\n"
           "  --replay SECONDS    encode this much RTSP video and Motion JPEG once at start\n"
           "                      and loop it in every stream, so that many streams cost\n"
           "                      little (1 to 600; the clock text then repeats)\n"
           "  --no-audio          send no sound: the RTSP audio track is set up but\n"
           "                      carries no packets, the GSM audio route answers 404\n"
           "  --talk-wav FILE     write the sound uploaded to transmit.cgi to FILE\n"
           "                      (WAV, 16-bit mono, 8 kHz; every upload appended)\n"
           "  --log               print each request line, each audio connection's\n"
           "                      open and close, and each fault that fires to stdout\n"
           "  --help              print this text\n"
           "\n"
           "Fault switches (each fault that fires prints a \"fault: \" line with --log):\n"
           "  --refuse-login      answer every media request with 401, whatever the\n"
           "                      credentials\n"
           "  --refuse-connections S\n"
           "                      reset every connection accepted in the first S\n"
           "                      seconds after the start (decimals allowed)\n"
           "  --max-connections N serve at most N HTTP connections at once; close\n"
           "                      further ones at once (default 64)\n"
           "  --close-after N     close each picture stream after N pictures\n"
           "  --silent-after N    send nothing after N pictures, but keep the connection\n"
           "  --close-mid-picture close in the middle of the fault picture's bytes\n"
           "  --zero-length       announce the fault picture with Content-Length: 0 and\n"
           "                      send no bytes for it; the stream goes on\n"
           "  --huge-length N     announce the fault picture with N bytes and send N bytes\n"
           "                      (the JPEG, zero-padded or cut); the stream goes on\n"
           "  --fault-picture K   the picture the three switches above (and, on RTSP,\n"
           "                      --rtp-pause-mid-payload) hit (default 1)\n"
           "  --extra-header      a header line between each part's length line and\n"
           "                      its empty line\n"
           "  --garbage-lines     garbage lines (some over 126 bytes) before each part\n"
           "  --audio-cut-frame N send GSM audio frame N cut to its first 16 bytes; the\n"
           "                      frames go on after it (out of step from there)\n"
           "  --audio-close-after N\n"
           "                      close the GSM audio connection after N frames (with\n"
           "                      --audio-cut-frame N: in the middle of frame N)\n"
           "  --faulty-requests M only the first M requests of each media route (the first\n"
           "                      M RTSP sessions) get the faults (default: all)\n"
           "  --clean-requests N  serve the first N requests of each HTTP media route\n"
           "                      clean; --faulty-requests counts from the next\n"
           "  --lying-length N    announce the still picture with N bytes, send its real\n"
           "                      bytes, then close\n"
           "  --trickle-ms N      send the still picture one byte every N ms\n"
           "\n"
           "Motion-detection regions (MD1.Config to MD3.Config):\n"
           "  --md-list compact|spaced\n"
           "                      list values as stored (1,150,60,300,200,70) or spaced\n"
           "                      (1, 150, 60, 300, 200, 70; the default)\n"
           "  --md NAME=VALUE     start with this region value (repeatable)\n"
           "Updates out of range (enable 0/1, 0 <= left < right <= 640, 0 <= top < bottom\n"
           "<= 480, sides of 8 or more, sensitivity 10, 20, ... 100) are refused whole,\n"
           "logged as \"update refused\" and counted. Region request faults:\n"
           "  --update-status S   answer region updates with 401, 404 or 500, unstored\n"
           "  --cgi-stall         hold region requests unanswered\n"
           "  --cgi-garbage       answer region lists with binary bytes, overlong lines\n"
           "                      and no key\n"
           "  --cgi-oversize N    answer region lists with N filler bytes, the keys last\n"
           "  --cgi-skip N        serve the first N region requests clean (default 0)\n"
           "  --cgi-faulty M      then give the faults to M requests (default: all)\n"
           "\n"
           "On RTSP, refuse-login answers DESCRIBE with 401, the connection switches act\n"
           "at its accept, and the picture switches count video frames: close-after and\n"
           "silent-after (a stall: no media, the connection held), close-mid-picture (cut\n"
           "inside the frame's packets) and huge-length (the frame zero-padded or cut to\n"
           "N bytes, e.g. 983041 for a frame larger than the viewer's buffer). RTSP only:\n"
           "  --describe-404 K    answer 404 to the first K DESCRIBEs of each session\n"
           "  --rtsp-406 METHOD   answer every METHOD request (SETUP, DESCRIBE, PLAY, ...)\n"
           "                      with 406 Not Acceptable\n"
           "  --no-sprop          leave sprop-parameter-sets out of the H.264 description\n"
           "  --drop-first-key    encode but never send each session's first video frame\n"
           "                      (its key frame): the stream starts with predicted frames\n"
           "  --resize-after N WxH\n"
           "                      after N video frames, go on at WxH (8 to 4096 each way)\n"
           "  --rtp-pause-mid-payload MS\n"
           "                      send the fault frame up to the middle of its first\n"
           "                      packet's payload, pause MS milliseconds (1 to 600000),\n"
           "                      then send the rest and go on\n"
           "\n"
           "The first line on stdout is \"tavrel-camera listening http=PORT rtsp=PORT\".\n"
           "SIGINT or SIGTERM stops the camera.\n";
}

// An option given more than once keeps its last value, except --md, whose seeds accumulate in
// order. --help does not stop the loop: the remaining arguments are still checked, and an error
// after it turns the outcome into Error.
ParsedOptions ParseCameraOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    // Returns a copy of parsed marked as Error; options read before the error remain set in it.
    auto fail = [&parsed](std::string error) {
        parsed.outcome = ParsedOptions::Outcome::Error;
        parsed.error = std::move(error);
        return parsed;
    };
    // Kept out of options until the loop ends, so the credentials are built once from both values,
    // whatever order they came in.
    std::optional<std::string> user;
    std::optional<std::string> password;
    CameraOptions& options = parsed.options;
    constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
    // Enough to overrun any picture buffer, small enough to build in memory.
    constexpr uint32_t kMaxHugeLength = 64u << 20;
    FaultSwitches& faults = options.faults;
    // Options without a value, and what each one sets (--help: none).
    const struct {
        std::string_view name;
        bool* flag;
    } flags[] = {
        {"--help", nullptr},
        {"--log", &options.log},
        {"--refuse-login", &faults.refuseLogin},
        {"--close-mid-picture", &faults.closeMidPicture},
        {"--zero-length", &faults.zeroLength},
        {"--extra-header", &faults.extraHeader},
        {"--garbage-lines", &faults.garbageLines},
        {"--no-sprop", &faults.noSprop},
        {"--drop-first-key", &faults.dropFirstKey},
        {"--noise", &options.noise},
        {"--no-audio", &options.noAudio},
        {"--cgi-stall", &faults.cgiStall},
        {"--cgi-garbage", &faults.cgiGarbage},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split, at the first '=': "--port=8081" gives the
        // name "--port" and the value "8081", and "--md=MD1.Config=x" keeps the second '=' in the
        // value. Other arguments stay whole and are later refused as unexpected.
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto flag = std::find_if(std::begin(flags), std::end(flags),
                                       [&name](const auto& f) { return f.name == name; });
        if (flag != std::end(flags)) {
            // Flags take no value, so "--log=1" is an error rather than a way to set or clear the
            // flag.
            if (inlineValue)
                return fail(name + " takes no value");
            if (flag->flag)
                *flag->flag = true;
            else
                parsed.outcome = ParsedOptions::Outcome::Help;
            continue;
        }
        // Every name listed here needs a branch in the chain below. A listed name without one
        // would take its value and then be ignored, and a branch for an unlisted name is never
        // reached because that name is refused first.
        static constexpr std::string_view kValueOptions[] = {"--port",
                                                             "--rtsp-port",
                                                             "--user",
                                                             "--password",
                                                             "--auth",
                                                             "--max-users",
                                                             "--current-users",
                                                             "--rtsp-path",
                                                             "--h264-path",
                                                             "--size",
                                                             "--fps",
                                                             "--quality",
                                                             "--close-after",
                                                             "--silent-after",
                                                             "--huge-length",
                                                             "--fault-picture",
                                                             "--faulty-requests",
                                                             "--refuse-connections",
                                                             "--max-connections",
                                                             "--key-interval",
                                                             "--replay",
                                                             "--kbits",
                                                             "--describe-404",
                                                             "--rtsp-406",
                                                             "--resize-after",
                                                             "--rtp-pause-mid-payload",
                                                             "--talk-wav",
                                                             "--audio-cut-frame",
                                                             "--audio-close-after",
                                                             "--md-list",
                                                             "--md",
                                                             "--update-status",
                                                             "--cgi-oversize",
                                                             "--cgi-skip",
                                                             "--cgi-faulty",
                                                             "--lying-length",
                                                             "--trickle-ms",
                                                             "--clean-requests"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
            std::end(kValueOptions))
            return fail(name.rfind("--", 0) == 0 ? "unknown option '" + name + "'"
                                                 : "unexpected argument '" + name + "'");
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // The next argument becomes the value whatever it looks like, so "--user --log" sets
            // the user to "--log".
            if (i + 1 == args.size())
                return fail(name + " needs a value");
            value = args[++i];
        }
        if (name == "--port" || name == "--rtsp-port") {
            // The bounds 0 to 65535 cover every uint16_t port, and 0 is stored as given.
            const auto port = ParseInteger<uint16_t>(value, 0, 65535);
            if (!port)
                return fail(name + ": '" + value + "' is not a port number (0 to 65535)");
            (name == "--port" ? options.httpPort : options.rtspPort) = *port;
        } else if (name == "--max-users" || name == "--current-users") {
            // Any 32-bit value, negative ones included, is stored; the two counts are not checked
            // against each other.
            const auto count = ParseInteger<int32_t>(value, kIntMin, kIntMax);
            if (!count)
                return fail(name + ": '" + value + "' is not a 32-bit integer");
            (name == "--max-users" ? options.maxUsers : options.currentUsers) = *count;
        } else if (name == "--user") {
            user = value;
        } else if (name == "--password") {
            password = value;
        } else if (name == "--auth") {
            // Matched case-sensitively, so "Digest" or "BASIC" is refused.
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
        } else if (name == "--size") {
            if (!ParseSize(value, options.pictureWidth, options.pictureHeight))
                return fail("--size: '" + value + "' is not WxH with sides from 8 to 4096");
        } else if (name == "--fps" || name == "--quality") {
            const bool fps = name == "--fps";
            // The upper bound depends on the option: 1000 for --fps and 100 for --quality.
            const auto number = ParseInteger<int>(value, 1, fps ? 1000 : 100);
            if (!number)
                return fail(name + ": '" + value + "' is not a number from 1 to " +
                            (fps ? "1000" : "100"));
            (fps ? options.fps : options.jpegQuality) = *number;
        } else if (name == "--close-after" || name == "--silent-after" ||
                   name == "--faulty-requests") {
            // These three counts accept zero.
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail(name + ": '" + value + "' is not a count (0 or more)");
            (name == "--close-after"    ? faults.closeAfter
             : name == "--silent-after" ? faults.silentAfter
                                        : faults.faultyRequests) = *count;
        } else if (name == "--md-list") {
            if (value != "compact" && value != "spaced")
                return fail("--md-list: '" + value + "' is neither compact nor spaced");
            // Any value other than the two words has already been refused, so false here means
            // "spaced".
            options.mdListCompact = value == "compact";
        } else if (name == "--md") {
            // Splits at the first '=' only, so the region value may itself hold '=' or be empty:
            // "MD2.Config=" stores an empty value. The key must match one of the three names
            // exactly, case included, and the value is not checked here.
            const std::size_t eq = value.find('=');
            const std::string key = value.substr(0, eq);
            if (eq == std::string::npos ||
                (key != "MD1.Config" && key != "MD2.Config" && key != "MD3.Config"))
                return fail("--md: '" + value + "' is not MDn.Config=VALUE with n 1 to 3");
            options.mdSeeds.emplace_back(key, value.substr(eq + 1));
        } else if (name == "--update-status") {
            if (value != "401" && value != "404" && value != "500")
                return fail("--update-status: '" + value + "' is not 401, 404 or 500");
            // std::stoi cannot fail here because value is already one of the three literals.
            faults.updateStatus = std::stoi(value);
        } else if (name == "--cgi-oversize" || name == "--lying-length") {
            // The upper bound is 64 << 20, that is 67108864 bytes, and zero is refused.
            const auto length = ParseInteger<uint32_t>(value, 1, kMaxHugeLength);
            if (!length)
                return fail(name + ": '" + value + "' is not a length from 1 to " +
                            std::to_string(kMaxHugeLength));
            (name == "--cgi-oversize" ? faults.cgiOversize : faults.lyingLength) = *length;
        } else if (name == "--cgi-skip" || name == "--cgi-faulty") {
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail(name + ": '" + value + "' is not a count (0 or more)");
            if (name == "--cgi-skip")
                faults.cgiSkip = *count;
            else
                faults.cgiFaulty = *count;
        } else if (name == "--clean-requests") {
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail("--clean-requests: '" + value + "' is not a count (0 or more)");
            faults.cleanRequests = *count;
        } else if (name == "--trickle-ms") {
            // Milliseconds from 1 to 60000, so a trickle of one byte per minute is the slowest
            // allowed.
            const auto ms = ParseInteger<int>(value, 1, 60000);
            if (!ms)
                return fail("--trickle-ms: '" + value + "' is not a number from 1 to 60000");
            faults.trickleMs = *ms;
        } else if (name == "--talk-wav") {
            // Only emptiness is checked; the file is not opened while parsing.
            if (value.empty())
                return fail("--talk-wav needs a file name");
            options.talkWav = value;
        } else if (name == "--audio-cut-frame") {
            // Frame numbers count from 1, so 0 is refused here, while --audio-close-after below
            // accepts 0.
            const auto number = ParseInteger<int>(value, 1, kIntMax);
            if (!number)
                return fail("--audio-cut-frame: '" + value + "' is not a frame number (1 or more)");
            faults.audioCutFrame = *number;
        } else if (name == "--audio-close-after") {
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail("--audio-close-after: '" + value + "' is not a count (0 or more)");
            faults.audioCloseAfter = *count;
        } else if (name == "--fault-picture") {
            // Pictures count from 1, so 0 is refused.
            const auto number = ParseInteger<int>(value, 1, kIntMax);
            if (!number)
                return fail("--fault-picture: '" + value + "' is not a picture number (1 or more)");
            faults.faultPicture = *number;
        } else if (name == "--huge-length") {
            const auto length = ParseInteger<uint32_t>(value, 1, kMaxHugeLength);
            if (!length)
                return fail("--huge-length: '" + value + "' is not a length from 1 to " +
                            std::to_string(kMaxHugeLength));
            faults.hugeLength = *length;
        } else if (name == "--max-connections") {
            // Bounded to 1 to 1024 before the cast, so std::size_t never receives a negative
            // value.
            const auto count = ParseInteger<int>(value, 1, 1024);
            if (!count)
                return fail("--max-connections: '" + value + "' is not a number from 1 to 1024");
            faults.maxConnections = static_cast<std::size_t>(*count);
        } else if (name == "--kbits") {
            const auto kbits = ParseInteger<int>(value, 1, 100000);
            if (!kbits)
                return fail("--kbits: '" + value + "' is not a number from 1 to 100000");
            options.videoKbits = *kbits;
        } else if (name == "--replay") {
            const auto seconds = ParseInteger<int>(value, 1, 600);
            if (!seconds)
                return fail("--replay: '" + value + "' is not a number of seconds from 1 to 600");
            options.replaySeconds = *seconds;
        } else if (name == "--key-interval") {
            const auto count = ParseInteger<int>(value, 1, 100000);
            if (!count)
                return fail("--key-interval: '" + value + "' is not a number from 1 to 100000");
            options.keyInterval = *count;
        } else if (name == "--describe-404") {
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail("--describe-404: '" + value + "' is not a count (0 or more)");
            faults.describe404 = *count;
        } else if (name == "--rtsp-406") {
            // Only upper-case ASCII letters and '_' are allowed: "PLAY" and "GET_PARAMETER" pass,
            // while "play" and "SET-UP" fail. The name is not compared with a list of known
            // methods.
            const bool token =
                !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || c == '_';
                });
            if (!token)
                return fail("--rtsp-406: '" + value + "' is not a method name (SETUP, PLAY, ...)");
            faults.rtsp406Method = value;
        } else if (name == "--resize-after") {
            // --resize-after takes two values: the count, from "=N" or the next argument, and the
            // size, always from the argument after that. "--resize-after 100 320x240" sets count
            // 100 and size 320x240.
            const auto count = ParseInteger<int>(value, 0, kIntMax);
            if (!count)
                return fail("--resize-after: '" + value + "' is not a count (0 or more)");
            if (i + 1 == args.size() ||
                !ParseSize(args[i + 1], faults.resizeWidth, faults.resizeHeight))
                return fail("--resize-after N needs a size WxH with sides from 8 to 4096 after N");
            // Steps past the size argument so the loop does not read it as an option.
            ++i;
            faults.resizeAfter = *count;
        } else if (name == "--rtp-pause-mid-payload") {
            const auto ms = ParseInteger<int>(value, 1, 600000);
            if (!ms)
                return fail("--rtp-pause-mid-payload: '" + value +
                            "' is not a number of milliseconds from 1 to 600000");
            faults.rtpPauseMidPayloadMs = *ms;
        } else if (name == "--refuse-connections") {
            // ParseSeconds turns "1.5" into 1500 ms and "0" into no refusal period.
            const auto seconds = ParseSeconds(value);
            if (!seconds)
                return fail("--refuse-connections: '" + value +
                            "' is not a number of seconds (0 to 86400, up to 3 decimals)");
            faults.refuseConnectionsFor = *seconds;
        }
    }
    // Checked after the loop, so "--password p --user u" passes; a password with no user is
    // refused.
    if (password && !user)
        return fail("--password needs --user");
    // A user given without --password gets an empty password.
    if (user)
        options.credentials = CameraCredentials{*user, password.value_or("")};
    return parsed;
}

} // namespace tavrel::camera
