/*
 * Fetches a camera page over plain http and turns its text into page objects. FetchPage checks the
 * URL's form and splits the authority from the path. It moves any user and password into request
 * credentials and sends one GET. Each failure (the size cap, transport, 401, another status)
 * becomes a message for the user, and a 200 body goes to ReadPageText. ReadPageText requires
 * markup at the start and gets the objects from ReadPageObjects.
 */
#include "host/PageFetch.h"

#include "host/HostOptions.h"
#include "platform/HttpRequest.h"
#include "platform/TextCodec.h"

namespace tavrel::host {
namespace {

constexpr std::string_view kHttp = "http://";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

} // namespace

bool IsPageUrl(const std::string& page) {
    return page.starts_with(kHttp) || page.starts_with("https://");
}

std::string ReadPageText(const std::string& html, std::vector<PageObject>& objects) {
    // A page is markup: after white space (and a byte-order mark) comes '<'.
    std::size_t start = html.starts_with("\xef\xbb\xbf") ? 3 : 0;
    // Leading white space is skipped after an optional 3-byte UTF-8 byte-order mark, so
    // "\xef\xbb\xbf  <html>" gives start 5.
    while (start < html.size() && IsSpace(html[start]))
        ++start;
    if (start >= html.size() || html[start] != '<')
        return "is not an HTML page";
    objects = ReadPageObjects(html);
    if (objects.empty())
        return "has no <object>";
    return {};
}

FetchedPage FetchPage(const std::string& url) {
    FetchedPage page;
    if (!url.starts_with(kHttp)) {
        page.error = "the page " + url + " is not an http:// URL";
        return page;
    }
    // The URL's user and password go to the request as credentials, never in
    // the URL itself, and become the page's fallback parameters.
    const std::string_view rest = std::string_view(url).substr(kHttp.size());
    // The authority ends at the first '/', '?' or '#': "u:p@cam:8080/live?x" gives authority
    // "u:p@cam:8080" and path "/live?x", and "cam" alone gives path "/".
    const std::size_t pathStart = rest.find_first_of("/?#");
    const std::string authority(rest.substr(0, pathStart));
    const std::string path =
        pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    const auto hostParams = ParamsFromCameraUrl(std::string(kHttp) + authority + "/");
    if (!hostParams || path.starts_with('#')) {
        page.error = "the page " + url + " is not of the form http://[USER:PASSWORD@]HOST[:PORT]/";
        return page;
    }
    page.pageHostParams = *hostParams;
    // The last '@' ends the credentials, so for "a:b@c@cam" the host is "cam"; the credentials
    // themselves come from the parsed Login and Password, not from this text.
    const std::size_t at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    std::optional<platform::HttpCredentials> credentials;
    if (at != std::string::npos)
        credentials = platform::HttpCredentials{
            platform::ToAnsi(hostParams->Read(u"Login").value_or(u"")),
            platform::ToAnsi(hostParams->Read(u"Password").value_or(u""))};
    // Every later message uses this form, so the password is never printed.
    const std::string shown = std::string(kHttp) + hostPort + path; // without the password

    const platform::HttpResult reply =
        platform::HttpGet(std::string(kHttp) + hostPort + path, credentials);
    if (reply.tooLarge) {
        page.error = "the page " + shown + " is larger than 4 MiB";
        return page;
    }
    if (!reply.ok) {
        page.error = "can't fetch the page " + shown + ": " + reply.error;
        return page;
    }
    // 401 is reported on its own so that the message can tell the user to add USER:PASSWORD@.
    if (reply.status == 401) {
        page.error = "the page " + shown + " needs a login (HTTP 401): give USER:PASSWORD@";
        return page;
    }
    if (reply.status != 200) {
        page.error = "the page " + shown + " answered HTTP " + std::to_string(reply.status);
        return page;
    }
    if (std::string why = ReadPageText(reply.body, page.objects); !why.empty())
        page.error = "the page " + shown + " " + why;
    return page;
}

} // namespace tavrel::host
