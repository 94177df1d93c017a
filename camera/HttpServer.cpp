#include "camera/HttpServer.h"

#include "camera/Request.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::camera {
namespace {

// How long a finished connection waits for the peer to close before closing itself.
constexpr int kLingerMs = 1000;

// Closes with a reset rather than a FIN, so the peer's next read or write fails.
void Reset(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

} // namespace

HttpServer::HttpServer(const Router& router, const Authenticator& authenticator, LogSink log,
                       HttpServerSettings settings)
    : m_router(router), m_authenticator(authenticator), m_log(std::move(log)),
      m_settings(settings) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Open(uint16_t port, std::string& error) {
    return m_listener.Open(port, error);
}

void HttpServer::Start() {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void HttpServer::Stop() {
    m_listener.Wake();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_listener.Close();
    // The accept thread has ended, so no worker is added from here on.
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        m_stopping = true;
        for (Worker& worker : m_workers)
            worker.connection->Shutdown();
        workers.splice(workers.end(), m_workers);
    }
    for (Worker& worker : workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

void HttpServer::Log(std::string_view line) const {
    if (m_log)
        m_log(line);
}

void HttpServer::ReapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpServer::AcceptLoop() {
    pthread_setname_np(pthread_self(), "http-accept");
    for (;;) {
        const int fd = m_listener.Accept();
        if (fd < 0)
            return;
        if (m_settings.admit && !m_settings.admit()) {
            Reset(fd);
            continue;
        }
        std::lock_guard lock(m_workersMutex);
        ReapFinished();
        if (m_stopping) {
            ::close(fd);
            continue;
        }
        if (m_workers.size() >= m_settings.maxConnections) {
            ::close(fd);
            Log("fault: max-connections " + std::to_string(m_settings.maxConnections) +
                ": closed a new connection");
            continue;
        }
        Worker& worker = m_workers.emplace_back();
        worker.connection =
            std::make_shared<Connection>(fd, m_settings.receiveTimeoutMs, m_settings.sendTimeoutMs);
        worker.thread = std::thread([this, &worker] {
            pthread_setname_np(pthread_self(), "http-conn");
            Serve(*worker.connection);
            worker.connection->CloseGracefully(kLingerMs);
            worker.done.store(true);
        });
    }
}

void HttpServer::Serve(Connection& connection) {
    const HeadRead read = connection.ReadHead(kMaxHeadBytes);
    if (read.status == HeadStatus::TooLarge) {
        Log("http: head too large: " + PrintableFirstLine(read.head));
        connection.Send(Response::Error(431, "Request Header Fields Too Large"));
        return;
    }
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
