/*
 * Answers one request per connection: it reads the head, answers 431 to an oversized head and 400
 * to one that does not parse, checks credentials, then hands the request to the route's handler.
 * Each step that answers returns at once, and the connection thread closes the connection
 * gracefully after Serve.
 */
#include "camera/HttpServer.h"

#include "camera/Request.h"

namespace tavrel::camera {

// The settings' admit function is moved into ConnectionServer, and the handler ignores the
// connection number.
HttpServer::HttpServer(const Router& router, const Authenticator& authenticator, LogSink log,
                       HttpServerSettings settings)
    : m_router(router), m_authenticator(authenticator), m_log(log),
      m_server(ConnectionServerSettings{"http-accept", "http-conn", "connection",
                                        settings.receiveTimeoutMs, settings.sendTimeoutMs,
                                        settings.maxConnections, std::move(settings.admit)},
               log, [this](Connection& connection, int) { Serve(connection); }) {}

HttpServer::~HttpServer() {
    Stop();
}

void HttpServer::Log(std::string_view line) const {
    if (m_log)
        m_log(line);
}

void HttpServer::Serve(Connection& connection) {
    const HeadRead read = connection.ReadHead(kMaxHeadBytes);
    if (read.status == HeadStatus::TooLarge) {
        Log("http: head too large: " + PrintableFirstLine(read.head));
        connection.Send(Response::Error(431, "Request Header Fields Too Large"));
        return;
    }
    // A closed or timed-out head gets no answer; it is logged only when some bytes arrived.
    if (read.status != HeadStatus::Complete) {
        if (!read.head.empty())
            Log("http: incomplete head: " + PrintableFirstLine(read.head));
        return;
    }
    const std::optional<Request> request = ParseRequestHead(read.head);
    if (!request) {
        Log("http: bad request: " + PrintableFirstLine(read.head));
        connection.Send(Response::Error(400, "Bad Request"));
        return;
    }
    Log("http: " + PrintableFirstLine(read.head));
    // Credentials are checked before routing, so an unauthorized client asking for an unknown path
    // gets the challenge, not 404.
    if (!m_authenticator.Allows(*request)) {
        connection.Send(m_authenticator.Challenge());
        return;
    }
    const Router::Match match = m_router.Find(request->method, request->path);
    if (!match.handler) {
        connection.Send(match.status == 405 ? Response::Error(405, "Method Not Allowed")
                                            : Response::Error(404, "Not Found"));
        return;
    }
    (*match.handler)(*request, connection);
}

} // namespace tavrel::camera
