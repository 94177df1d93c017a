#include "camera/RtspServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::camera {
namespace {

constexpr int kLingerMs = 1000;

void Reset(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

} // namespace

RtspServer::RtspServer(const CameraOptions& options, LogSink log, RtspServerSettings settings)
    : m_options(options), m_log(log), m_settings(std::move(settings)),
      m_media(options, std::move(log)) {}

RtspServer::~RtspServer() {
    Stop();
}

void RtspServer::Start() {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void RtspServer::Stop() {
    m_listener.Wake();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_listener.Close();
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

void RtspServer::ReapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void RtspServer::AcceptLoop() {
    pthread_setname_np(pthread_self(), "rtsp-accept");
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
            if (m_log)
                m_log("fault: max-connections " + std::to_string(m_settings.maxConnections) +
                      ": closed a new RTSP connection");
            continue;
        }
        static const FaultSwitches kClean;
        const int number = m_sessions.fetch_add(1) + 1;
        const std::optional<int>& limit = m_options.faults.faultyRequests;
        const FaultSwitches& faults = !limit || number <= *limit ? m_options.faults : kClean;
        Worker& worker = m_workers.emplace_back();
        // Reads are waited for with a poll, so only writes need a time-out.
        worker.connection = std::make_shared<Connection>(fd, 0, m_settings.sendTimeoutMs);
        worker.thread = std::thread([this, &worker, &faults] {
            pthread_setname_np(pthread_self(), "rtsp-conn");
            RtspSession(m_media, faults, m_settings, *worker.connection).Run();
            worker.connection->CloseGracefully(kLingerMs);
            worker.done.store(true);
        });
    }
}

} // namespace tavrel::camera
