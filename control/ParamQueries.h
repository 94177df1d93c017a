#pragma once
// Queries of the camera's parameter CGI: the viewer counts before anything is
// created, and the RTSP port and paths before an RTSP session. The requests are
// synchronous and block the calling thread (time-outs from Timing).
#include "net/CameraConnection.h"
#include "net/CameraCredentials.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::control {

struct ParamCgiReply {
    bool ok = false;  // false: the request failed (no connection, time-out)
    long status = 0;  // the HTTP status when ok; only the region exchange examines it
    std::string text; // the reply body, whatever the HTTP status
};

// "http://" + host + ":" + web port text + pathAndQuery, composed with
// libcurl's URL API. Empty when the host is not a host name or dotted IPv4
// address (net::IsValidCameraHost) or the port does not parse; a request of
// the empty URL fails before anything is sent.
std::u16string ComposeParamUrl(std::u16string_view host, std::u16string_view webPortText,
                               std::u16string_view pathAndQuery);

// One GET of a parameter-CGI URL; `credentials` null sends none. The empty
// URL (a refused host) fails at once.
ParamCgiReply RequestParamCgi(std::u16string_view url, const net::CameraCredentials* credentials);

inline constexpr int32_t kUsersFull = 0;       // no free viewer slot
inline constexpr int32_t kUsersOk = 1;         // go ahead
inline constexpr int32_t kUsersBadAccount = 2; // MaxUsers above 50 or negative

// The verdict on a Properties.VideoServer reply. A missing MaxUsers counts as
// 0 and a missing CurrentUsers as 0, so a reply without counts (the camera's
// 401 page) gives kUsersFull.
int32_t EvaluateUserCounts(std::string_view reply);

// Asks the camera for its viewer counts. On a failed request it shows the
// application box "CheckUser error" and returns the verdict on no counts at
// all, kUsersFull.
int32_t CheckUser(std::u16string_view userCountUrl, const net::CameraCredentials* credentials);

// The values of a Network.RTSP reply, read from its "Network.RTSP.Port=" on in
// the manner of sscanf with "Network.RTSP.Port=%s\r\nNetwork.RTSP.Path=%s\r\n
// Network.RTSP.H264Path=%s\r\n%s". Each value is cut to its field.
struct RtspScan {
    int fields = 0; // how many values were read, 0 to 4
    char port[net::kRtspPortBytes] = {};
    char mpeg4Path[net::kRtspPathBytes] = {};
    char h264Path[net::kRtspPathBytes] = {};
};
RtspScan ScanRtspParameters(std::string_view reply);

// Reads the RTSP port and the path of the stream kind into `connection`. Values
// the reply does not give leave the connection's (port "554", empty path).
// On a failed request shows "Getting RTSP CGI error" and returns false.
bool GetRtspParameters(std::u16string_view rtspUrl, const net::CameraCredentials* credentials,
                       int32_t encodingMode, net::CameraConnection& connection);

} // namespace tavrel::control
