#include "host/HostOptions.h"

#include "platform/Numbers.h"
#include "platform/TextCodec.h"

#include <cstdlib>

namespace tavrel::host {
namespace {

std::u16string Wide(const std::string& text) {
    return platform::FromAnsi(text);
}

bool ParseSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size())
        return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    if (w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos || w.size() > 5 || h.size() > 5)
        return false;
    width = std::atoi(w.c_str());
    height = std::atoi(h.c_str());
    return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && seconds >= 0 && seconds < 1e6;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::optional<platform::PropertyBag> ParamsFromCameraUrl(const std::string& url) {
    constexpr std::string_view kScheme = "http://";
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return std::nullopt;
    std::string_view rest = std::string_view(url).substr(kScheme.size());
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos && rest.substr(slash) != "/")
        return std::nullopt; // a camera URL names the camera, not a page on it
    std::string user, password;
    bool hasUser = false;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const auto colon = info.find(':');
        user = PercentDecode(info.substr(0, colon));
        if (colon != std::string_view::npos)
            password = PercentDecode(info.substr(colon + 1));
        hasUser = true;
        authority = authority.substr(at + 1);
    }
    std::string host(authority), port = "80";
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = std::string(authority.substr(0, colon));
        port = std::string(authority.substr(colon + 1));
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(port.c_str()) > 65535)
            return std::nullopt;
    }
    if (host.empty() || host.find_first_of(" /?#[]") != std::string::npos)
        return std::nullopt;
    platform::PropertyBag bag;
    bag.Add(u"IP", Wide(host));
    bag.Add(u"Port", Wide(port));
    bag.Add(u"WebPort", Wide(port));
    bag.Add(u"Login", Wide(hasUser ? user : ""));
    bag.Add(u"Password", Wide(password));
    bag.Add(u"Encryption", u"0");
    return bag;
}

CallLine ParseCallLine(const std::string& line) {
    CallLine call;
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return call;
    const std::size_t space = line.find(' ', start);
    call.method =
        line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (space != std::string::npos)
        call.argument = line.substr(space + 1);
    return call;
}

ParseOutcome ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions o;
    platform::PropertyBag explicitParams;
    std::optional<platform::PropertyBag> urlParams;
    std::optional<std::string> encoding;
    auto fail = [](std::string why) { return ParseOutcome{std::nullopt, std::move(why)}; };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--register") {
            o.registerModule = true;
        } else if (a == "--unregister") {
            o.unregisterModule = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--param") {
            if (!value(v))
                return fail("--param needs NAME=VALUE");
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return fail("--param needs NAME=VALUE, got '" + v + "'");
            explicitParams.Add(Wide(v.substr(0, eq)), Wide(v.substr(eq + 1)));
        } else if (a == "--page") {
            if (!value(o.pageFile))
                return fail("--page needs a file or a URL");
        } else if (a == "--size") {
            if (!value(v) || !ParseSize(v, o.width, o.height))
                return fail("--size needs WxH, such as 640x480");
            o.sizeGiven = true;
        } else if (a == "--call") {
            if (!value(v) || ParseCallLine(v).method.empty())
                return fail("--call needs 'Method [argument]'");
            o.calls.push_back(v);
        } else if (a == "--command") {
            if (!value(v) || v.empty() || v.size() > 10 ||
                v.find_first_not_of("0123456789") != std::string::npos)
                return fail("--command needs a command id, such as 32769");
            o.calls.push_back(std::string(kCommandLine) + " " + v);
        } else if (a == "--script") {
            if (!value(o.scriptFile))
                return fail("--script needs a file or -");
        } else if (a == "--quit-after") {
            double seconds = 0;
            if (!value(v) || !ParseSeconds(v, seconds))
                return fail("--quit-after needs a number of seconds");
            o.quitAfterSeconds = seconds;
        } else if (a == "--screenshot") {
            if (!value(o.screenshotFile))
                return fail("--screenshot needs a file");
        } else if (a == "--record-dir") {
            if (!value(o.recordDir) || o.recordDir.empty())
                return fail("--record-dir needs a folder");
        } else if (a == "--snapshot-dir") {
            if (!value(o.snapshotDir) || o.snapshotDir.empty())
                return fail("--snapshot-dir needs a folder");
        } else if (a == "--module") {
            if (!value(o.modulePath))
                return fail("--module needs a path");
        } else if (a == "--encoding") {
            if (!value(v) || (v != "mjpeg" && v != "mpeg4" && v != "h264"))
                return fail("--encoding needs mjpeg, mpeg4 or h264");
            encoding = v;
        } else if (a == "--encode-code") {
            if (i + 2 >= args.size())
                return fail("--encode-code needs LOGIN and PASSWORD");
            o.encodeCode = std::make_pair(args[i + 1], args[i + 2]);
            i += 2;
        } else if (a.rfind("--", 0) == 0 || a.rfind("-", 0) == 0) {
            return fail("unknown option " + a);
        } else {
            auto params = ParamsFromCameraUrl(a);
            if (!params)
                return fail(
                    "'" + a +
                    "' is not a camera URL of the form http://[USER:PASSWORD@]HOST[:PORT]/");
            if (!urlParams)
                urlParams = std::move(params);
            else
                o.moreUrlParams.push_back(std::move(*params));
        }
    }

    if (o.registerModule && o.unregisterModule)
        return fail("--register and --unregister exclude each other");
    for (const auto& e : explicitParams.Entries())
        o.params.Add(e.name, e.value);
    if (encoding)
        o.params.Add(u"EncodingMode", *encoding == "mpeg4"  ? u"1"
                                      : *encoding == "h264" ? u"2"
                                                            : u"0");
    // --page entries are added by the caller, which reads the file; the URL's
    // come last so that both others win.
    if (urlParams)
        for (const auto& e : urlParams->Entries())
            o.urlParams.Add(e.name, e.value);
    return {std::move(o), {}};
}

platform::PropertyBag ComposeParams(const HostOptions& options, const platform::PropertyBag* page) {
    platform::PropertyBag bag;
    for (const auto& e : options.params.Entries())
        bag.Add(e.name, e.value);
    if (page)
        for (const auto& e : page->Entries())
            bag.Add(e.name, e.value);
    for (const auto& e : options.urlParams.Entries())
        bag.Add(e.name, e.value);
    return bag;
}

void ApplyEditorSize(HostOptions& options, const platform::PropertyBag& params) {
    if (options.sizeGiven)
        return;
    const auto mdMode = params.Read(u"MDMode");
    // The control reads MDMode as strtol does; any non-zero value opens the editor.
    if (mdMode && platform::ParseAtoi(platform::ToAnsi(*mdMode)) != 0) {
        options.width = 640;
        options.height = 680;
    }
}

} // namespace tavrel::host
