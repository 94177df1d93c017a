/*
 * Builds the camera from its options. The constructor wires the authenticator, media routes and
 * the HTTP and RTSP servers, puts the connection fault switches into their settings, and registers
 * the routes. Open binds RTSP, then HTTP, and only then fills the parameter store, so the listed
 * RTSP port is the bound one; media opens last. Serve records the start time that Admit measures
 * refuse-connections from, then starts both servers. Parameter-CGI requests go through
 * ServeRegionFault first, which counts region requests and may answer with a stalled, failing,
 * garbage or oversized reply instead of the normal handler.
 */
#include "camera/CameraServer.h"

#include "camera/PageRoutes.h"

#include "camera/QueryString.h"
#include "camera/RegionValue.h"

#include <algorithm>

namespace tavrel::camera {
namespace {

// An update's value: six integers in range, stored in the listing's form.
ValueCheck RegionCheck(bool compact) {
    // The check returns the text to store, not a yes or no. A parsed, in-range region is
    // reformatted in the listing's form, and std::nullopt refuses the update.
    return [compact](std::string_view value) -> std::optional<std::string> {
        const std::optional<RegionValue> region = RegionValue::Parse(value);
        if (!region || !region->InRange())
            return std::nullopt;
        return region->Format(compact);
    };
}

// Three regions side by side, off, sensitivity 50.
RegionValue DefaultRegion(int index) {
    // Index 0 gives left 50, right 120; index 1 gives 150 and 220; index 2 gives 250 and 320. All
    // three span top 50 to bottom 120.
    RegionValue region;
    region.left = 50 + 100 * index;
    region.top = 50;
    region.right = region.left + 70;
    region.bottom = 120;
    region.sensitivity = 50;
    return region;
}

} // namespace

// The Add calls fix the listing order. MaxUsers is printed as a plain decimal, so -1 lists as
// "-1".
void AddCameraParameters(ParameterStore& store, const CameraOptions& options, uint16_t rtspPort) {
    store.Add("Properties.VideoServer.MaxUsers", std::to_string(options.maxUsers));
    store.Add("Properties.VideoServer.CurrentUsers", std::to_string(options.currentUsers));
    // The viewer scans these three in this order, one per line.
    store.Add("Network.RTSP.Port", std::to_string(rtspPort));
    store.Add("Network.RTSP.Path", options.rtspPath);
    store.Add("Network.RTSP.H264Path", options.h264Path);
    for (int i = 0; i < 3; ++i)
        store.Add("MD" + std::to_string(i + 1) + ".Config",
                  DefaultRegion(i).Format(options.mdListCompact),
                  RegionCheck(options.mdListCompact));
    // Seeds may lie out of range (a camera set up by other means), but must
    // parse; an unparsable one is stored as given.
    for (const auto& [name, value] : options.mdSeeds) {
        const std::optional<RegionValue> region = RegionValue::Parse(value);
        // Set skips RegionCheck, so a parsable out-of-range seed keeps its numbers and is only
        // reformatted.
        store.Set(name, region ? region->Format(options.mdListCompact) : value);
    }
}

// The initializers read m_options, not the moved-from `options`; m_options is declared first, so
// it is already built. With options.log off, m_log is empty, and every later `if (m_log)` relies
// on that.
CameraServer::CameraServer(CameraOptions options, LogSink log, HttpServerSettings settings,
                           RtspServerSettings rtspSettings)
    : m_options(std::move(options)), m_log(m_options.log ? std::move(log) : LogSink()),
      m_authenticator(m_options.credentials, m_options.authScheme),
      m_media(m_options, m_authenticator, m_log),
      m_http(m_router, m_authenticator, m_log, WithFaults(settings)),
      m_rtsp(m_options, m_log, WithFaults(std::move(rtspSettings))) {
    AddRoutes();
}

// maxConnections replaces the caller's value. The admit hook is set only for a positive
// refuse-connections time; otherwise the caller's admit stays.
HttpServerSettings CameraServer::WithFaults(HttpServerSettings settings) {
    if (m_options.faults.maxConnections)
        settings.maxConnections = *m_options.faults.maxConnections;
    if (m_options.faults.refuseConnectionsFor.count() > 0)
        settings.admit = [this] { return Admit(); };
    return settings;
}

RtspServerSettings CameraServer::WithFaults(RtspServerSettings settings) {
    if (m_options.faults.maxConnections)
        settings.maxConnections = *m_options.faults.maxConnections;
    if (m_options.faults.refuseConnectionsFor.count() > 0)
        settings.admit = [this] { return Admit(); };
    return settings;
}

// With refuse-connections at 5 s, a connection 1.2 s after Serve gets left = 3800 ms, is refused
// and logged. From 5 s on it is admitted.
bool CameraServer::Admit() const {
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(
        m_servingSince + m_options.faults.refuseConnectionsFor - steady_clock::now());
    if (left.count() <= 0)
        return true;
    if (m_log)
        m_log("fault: refuse-connections: reset a new connection (" + std::to_string(left.count()) +
              " ms left)");
    return false;
}

// Stop stops and joins both servers before the members their handlers use are destroyed.
CameraServer::~CameraServer() {
    Stop();
}

// On failure the server's message gets a prefix naming the port, e.g. "HTTP port: " followed by
// the original error.
bool CameraServer::Open(std::string& error) {
    if (!m_rtsp.Open(m_options.rtspPort, error)) {
        error = "RTSP port: " + error;
        return false;
    }
    if (!m_http.Open(m_options.httpPort, error)) {
        error = "HTTP port: " + error;
        return false;
    }
    // Filled only after both binds, so a requested RTSP port of 0 lists the port actually bound.
    AddCameraParameters(m_parameters, m_options, m_rtsp.Port());
    return m_media.Open(error);
}

void CameraServer::Serve() {
    m_servingSince = std::chrono::steady_clock::now();
    m_rtsp.Start();
    m_http.Start();
}

bool CameraServer::Start(std::string& error) {
    if (!Open(error))
        return false;
    Serve();
    return true;
}

void CameraServer::Stop() {
    m_http.Stop();
    m_rtsp.Stop();
}

// Every query naming MD and .Config advances the count, including those the switches then pass
// over. With cgiSkip 2 and cgiFaulty 3, requests 1–2 are served normally, 3–5 are faulted and 6
// onward are normal again. Without cgiFaulty, every request after the skip is faulted.
bool CameraServer::ServeRegionFault(const Request& request, Connection& connection) {
    const std::string_view query = request.query;
    if (query.find("MD") == std::string_view::npos ||
        query.find(".Config") == std::string_view::npos)
        return false;
    const FaultSwitches& faults = m_options.faults;
    const int number = ++m_regionRequests;
    if (number <= faults.cgiSkip ||
        (faults.cgiFaulty && number > faults.cgiSkip + *faults.cgiFaulty))
        return false;
    const bool update = query.find("action=update") != std::string_view::npos;
    const std::string which = "region request " + std::to_string(number);
    auto log = [this](const std::string& line) {
        if (m_log)
            m_log(line);
    };
    // The stall comes before the other switches and holds lists and updates alike. WaitUntil with
    // no deadline returns only when the peer closes or the connection is shut down.
    if (faults.cgiStall) {
        log("fault: cgi-stall: holding " + which);
        connection.WaitUntil(std::chrono::steady_clock::time_point::max());
        return true;
    }
    // Any status other than 401 or 404 is sent with the reason "Internal Server Error".
    if (faults.updateStatus && update) {
        const int status = *faults.updateStatus;
        log("fault: update-status " + std::to_string(status) + ": " + which + " not stored");
        connection.Send(Response::Error(status, status == 401   ? "Unauthorized"
                                                : status == 404 ? "Not Found"
                                                                : "Internal Server Error"));
        return true;
    }
    // Updates the update-status switch leaves alone reach ParamCgi; garbage and oversize answer
    // only lists.
    if (update)
        return false;
    if (faults.cgiGarbage) {
        // Binary bytes (a zero byte among them), a line far over any buffer,
        // and lines with no key the viewer looks for.
        static constexpr char kBinary[] = "\x01\xff\xfe\x80MD\x7f.Conf\r\n";
        static constexpr char kHidden[] = "\0MD1.Config=1,100,100,300,300,50\r\n";
        std::string body(kBinary, sizeof kBinary - 1);
        body += std::string(2000, 'g') + "\r\n";
        // Near-miss keys: one lacks the dot, one has a space instead of '=', and one is lower case
        // with four numbers.
        body += "MD1Config=1,2,3,4,5,6\r\nMD2.Config 1,150,60,300,200,70\r\nmd3.config=1,1,1,1\r\n";
        body.append(kHidden, sizeof kHidden - 1); // after a zero byte: unseen
        log("fault: cgi-garbage: " + std::to_string(body.size()) + " bytes of garbage for " +
            which);
        connection.Send(Response::Text(std::move(body)));
        return true;
    }
    if (faults.cgiOversize) {
        const QueryPairs pairs = ParseQuery(query);
        std::string group;
        for (const auto& [name, value] : pairs)
            if (name == "group")
                group = value;
        std::string body;
        body.reserve(*faults.cgiOversize + 64);
        // For cgiOversize 100 this writes 78 '#' plus CRLF (80 bytes), then 20 '#' plus CRLF, 102
        // in all. The real listing follows.
        while (body.size() < *faults.cgiOversize) {
            const std::size_t line = std::min<std::size_t>(78, *faults.cgiOversize - body.size());
            body.append(line, '#');
            body += "\r\n";
        }
        // The last "group" pair wins; with none, the group is empty. A listing that returns
        // nothing adds no bytes.
        body += m_parameters.List(group).value_or("");
        log("fault: cgi-oversize: " + std::to_string(body.size()) + " bytes for " + which);
        connection.Send(Response::Text(std::move(body)));
        return true;
    }
    return false;
}

void CameraServer::AddRoutes() {
    // The fault check runs first; otherwise ParamCgi answers. A refusal is logged with its reply's
    // first line.
    m_router.Add("GET", kParamCgiPath, [this](const Request& request, Connection& connection) {
        if (ServeRegionFault(request, connection))
            return;
        bool refused = false;
        const Response response = m_paramCgi.Handle(request.query, &refused);
        if (refused && m_log)
            m_log("update refused: " + response.body.substr(0, response.body.find('\r')) +
                  " (refused updates: " + std::to_string(m_paramCgi.RefusedUpdates()) + ")");
        connection.Send(response);
    });
    m_media.AddTo(m_router);
    // The HTTP port is read through a lambda because routes are added in the constructor, before
    // Open binds it.
    AddPageRoutes(m_router, m_options, [this] { return m_http.Port(); });
}

} // namespace tavrel::camera
