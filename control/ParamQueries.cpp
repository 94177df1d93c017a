/*
 * Builds parameter-CGI URLs with libcurl's URL API, fetches them through a blocking HTTP GET, and
 * parses the 8-bit replies. One parser reads key=value counts for the viewer check; a sscanf-like
 * scan reads the RTSP port and paths. An empty URL from ComposeParamUrl makes RequestParamCgi fail
 * before sending. CheckUser and GetRtspParameters each pair one request with its parser and show a
 * message box when the request fails.
 */
#include "control/ParamQueries.h"

#include "control/ConnectionSettings.h"
#include "net/CameraHost.h"
#include "platform/HttpRequest.h"
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

#include <cstring>
#include <memory>

#include <curl/curl.h>

namespace tavrel::control {
namespace {

constexpr std::string_view kMaxUsersKey = "Properties.VideoServer.MaxUsers=";
constexpr std::string_view kCurrentUsersKey = "Properties.VideoServer.CurrentUsers=";
constexpr std::string_view kRtspPortKey = "Network.RTSP.Port=";

// The integer after the first occurrence of key, or `missing` without the key.
int32_t ValueAfter(std::string_view text, std::string_view key, int32_t missing) {
    // Only the first occurrence counts; for example, "MaxUsers=8\r\n" after the key gives 8.
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return missing;
    return platform::ParseAtoi(text.substr(at + key.size()));
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A small sscanf: literals match exactly, white space matches any run of white
// space, and a value is one run of non-white-space after skipping white space.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool Literal(std::string_view literal) {
        // substr clamps at the end of the text, so a literal running past the end compares unequal
        // instead of throwing.
        if (m_text.substr(m_pos, literal.size()) != literal)
            return false;
        m_pos += literal.size();
        return true;
    }
    void SkipSpace() {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
    }
    // Reads one token into field, keeping its first maxBytes bytes and a
    // terminator. False at the end of the text.
    bool Token(char* field, std::size_t maxBytes) {
        SkipSpace();
        const std::size_t start = m_pos;
        // A zero byte ends the token just as white space does, but SkipSpace does not skip it, so
        // the next Token call stops there and returns false.
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos]) && m_text[m_pos] != '\0')
            ++m_pos;
        if (m_pos == start)
            return false;
        // At most maxBytes bytes are copied, so field must hold maxBytes plus one byte for the
        // terminator.
        platform::CopyTruncated(m_text.substr(start, m_pos - start), field, maxBytes);
        return true;
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string ToUrl(std::u16string_view url) {
    return platform::ToAnsi(url);
}

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

} // namespace

std::u16string ComposeParamUrl(std::u16string_view host, std::u16string_view webPortText,
                               std::u16string_view pathAndQuery) {
    const std::string hostText = platform::ToAnsi(host);
    if (!net::IsValidCameraHost(hostText)) {
        platform::Trace("param", "refused camera host: not a host name or IPv4 address");
        return {};
    }
    const std::string target = platform::ToAnsi(pathAndQuery);
    const auto question = target.find('?');
    // Without a '?', find gives npos, so the whole target becomes the path and the query stays
    // empty.
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    const std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
    // Each part is set in turn, and any rejected part, such as a non-numeric port, stops the chain
    // so no partial URL is returned; an empty query is never set.
    if (!u || curl_url_set(u.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_HOST, hostText.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_PORT, platform::ToAnsi(webPortText).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        (!query.empty() && curl_url_set(u.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)) {
        platform::Trace("param", "can't compose a parameter URL from the page's host and port");
        return {};
    }
    char* text = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        return {};
    // curl_url_get allocates the text, which is widened into the UTF-16 string one byte per unit
    // and then released with curl_free.
    std::u16string url(text, text + std::strlen(text));
    curl_free(text);
    return url;
}

ParamCgiReply RequestParamCgi(std::u16string_view url, const net::CameraCredentials* credentials) {
    if (url.empty()) {
        platform::Trace("param", "request refused: no valid URL");
        return {};
    }
    std::optional<platform::HttpCredentials> auth;
    // Without credentials, auth stays empty and the request carries no authentication.
    if (credentials)
        auth = platform::HttpCredentials{credentials->login, credentials->password};
    platform::HttpResult result = platform::HttpGet(ToUrl(url), auth);
    ParamCgiReply reply;
    reply.ok = result.ok;
    reply.status = result.status;
    // On failure, ok is false and the text stays empty, but the status is still copied as the
    // request gave it.
    if (!result.ok) {
        platform::Trace("param", "request failed: " + result.error);
        return reply;
    }
    // The reply is 8-bit text; a zero byte ends it, as it ends the wide text
    // the browser's object would hand back.
    reply.text = std::move(result.body);
    if (auto nul = reply.text.find('\0'); nul != std::string::npos)
        reply.text.resize(nul);
    return reply;
}

int32_t EvaluateUserCounts(std::string_view reply) {
    // For example, MaxUsers=10 with CurrentUsers=10 gives kUsersFull, and with CurrentUsers=9
    // gives kUsersOk. MaxUsers=-1 becomes 4294967295 as unsigned and gives kUsersBadAccount
    // without CurrentUsers being read.
    const int32_t maxUsers = ValueAfter(reply, kMaxUsersKey, 0);
    // Unsigned comparison: a negative MaxUsers is above 50 as well.
    if (static_cast<uint32_t>(maxUsers) > 50u)
        return kUsersBadAccount;
    const int32_t currentUsers = ValueAfter(reply, kCurrentUsersKey, 0);
    return maxUsers > currentUsers ? kUsersOk : kUsersFull;
}

int32_t CheckUser(std::u16string_view userCountUrl, const net::CameraCredentials* credentials) {
    const ParamCgiReply reply = RequestParamCgi(userCountUrl, credentials);
    if (!reply.ok) {
        platform::ShowApplicationBox(u"CheckUser error");
        // No counts were read: both stand at 0, which is no free slot.
        return EvaluateUserCounts({});
    }
    return EvaluateUserCounts(reply.text);
}

RtspScan ScanRtspParameters(std::string_view reply) {
    RtspScan scan;
    // Scanning starts wherever the port key first appears, so any text before it is ignored;
    // without the key, fields stays 0.
    const auto at = reply.find(kRtspPortKey);
    if (at == std::string_view::npos)
        return scan;
    Scanner s(reply.substr(at));
    // The fourth value is read only so that it can be counted; at most 63 bytes of it land here
    // and are then dropped.
    char discarded[64] = {};
    // The port keeps at most kRtspPortBytes - 1 bytes, which leaves room for the terminator in
    // scan.port.
    if (!s.Literal(kRtspPortKey) || !s.Token(scan.port, net::kRtspPortBytes - 1))
        return scan;
    scan.fields = 1;
    // Each SkipSpace stands for the \r\n of the sscanf format, after which the next literal must
    // match at once.
    s.SkipSpace();
    if (!s.Literal("Network.RTSP.Path=") || !s.Token(scan.mpeg4Path, net::kRtspPathMaxChars))
        return scan;
    scan.fields = 2;
    s.SkipSpace();
    if (!s.Literal("Network.RTSP.H264Path=") || !s.Token(scan.h264Path, net::kRtspPathMaxChars))
        return scan;
    scan.fields = 3;
    s.SkipSpace();
    if (!s.Token(discarded, sizeof discarded - 1))
        return scan;
    scan.fields = 4;
    return scan;
}

bool GetRtspParameters(std::u16string_view rtspUrl, const net::CameraCredentials* credentials,
                       int32_t encodingMode, net::CameraConnection& connection) {
    const ParamCgiReply reply = RequestParamCgi(rtspUrl, credentials);
    if (!reply.ok) {
        platform::ShowApplicationBox(u"Getting RTSP CGI error");
        return false;
    }
    const RtspScan scan = ScanRtspParameters(reply.text);
    // Values are counted in order, so fields >= 2 means both the port and the MPEG-4 path were
    // read.
    if (scan.fields >= 1)
        std::memcpy(connection.rtspPort, scan.port, sizeof connection.rtspPort);
    // Any encodingMode other than kEncodingMpeg4 takes the H.264 path, which needs all three
    // values to have been read.
    if (encodingMode == kEncodingMpeg4 && scan.fields >= 2)
        std::memcpy(connection.rtspPath, scan.mpeg4Path, sizeof connection.rtspPath);
    else if (encodingMode != kEncodingMpeg4 && scan.fields >= 3)
        std::memcpy(connection.rtspPath, scan.h264Path, sizeof connection.rtspPath);
    // A reply that yields no values still returns true and leaves the connection as it was.
    return true;
}

} // namespace tavrel::control
