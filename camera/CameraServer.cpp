#include "camera/CameraServer.h"

#include "camera/PageRoutes.h"

#include "camera/RegionValue.h"

namespace tavrel::camera {
namespace {

std::optional<std::string> CheckRegionValue(std::string_view value) {
    const std::optional<RegionValue> region = RegionValue::Parse(value);
    if (!region)
        return std::nullopt;
    return region->Format();
}

// Three regions side by side, off, sensitivity 50.
RegionValue DefaultRegion(int index) {
    RegionValue region;
    region.left = 50 + 100 * index;
    region.top = 50;
    region.right = region.left + 70;
    region.bottom = 120;
    region.sensitivity = 50;
    return region;
}

} // namespace

void AddCameraParameters(ParameterStore& store, const CameraOptions& options, uint16_t rtspPort) {
    store.Add("Properties.VideoServer.MaxUsers", std::to_string(options.maxUsers));
    store.Add("Properties.VideoServer.CurrentUsers", std::to_string(options.currentUsers));
    // The viewer scans these three in this order, one per line.
    store.Add("Network.RTSP.Port", std::to_string(rtspPort));
    store.Add("Network.RTSP.Path", options.rtspPath);
    store.Add("Network.RTSP.H264Path", options.h264Path);
    for (int i = 0; i < 3; ++i)
        store.Add("MD" + std::to_string(i + 1) + ".Config", DefaultRegion(i).Format(),
                  CheckRegionValue);
}

CameraServer::CameraServer(CameraOptions options, LogSink log, HttpServerSettings settings,
                           RtspServerSettings rtspSettings)
    : m_options(std::move(options)), m_log(m_options.log ? std::move(log) : LogSink()),
      m_authenticator(m_options.credentials, m_options.authScheme),
      m_media(m_options, m_authenticator, m_log),
      m_http(m_router, m_authenticator, m_log, WithFaults(settings)),
      m_rtsp(m_options, m_log, WithFaults(std::move(rtspSettings))) {
    AddRoutes();
}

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

CameraServer::~CameraServer() {
    Stop();
}

bool CameraServer::Open(std::string& error) {
    if (!m_rtsp.Open(m_options.rtspPort, error)) {
        error = "RTSP port: " + error;
        return false;
    }
    if (!m_http.Open(m_options.httpPort, error)) {
        error = "HTTP port: " + error;
        return false;
    }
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

void CameraServer::AddRoutes() {
    m_router.Add("GET", kParamCgiPath, [this](const Request& request, Connection& connection) {
        connection.Send(m_paramCgi.Handle(request.query));
    });
    m_media.AddTo(m_router);
    AddPageRoutes(m_router, m_options, [this] { return m_http.Port(); });
}

} // namespace tavrel::camera
