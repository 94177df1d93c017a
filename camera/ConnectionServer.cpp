/*
 * Runs an accept loop on its own thread and one thread per admitted connection; each connection
 * thread runs the handler, closes gracefully, then marks its Worker done. Workers sit in a
 * std::list guarded by m_workersMutex, and the accept thread reaps finished ones whenever a new
 * connection arrives. Stop wakes the listener, joins the accept thread, shuts every open
 * connection down and joins their threads.
 */
#include "camera/ConnectionServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::camera {
namespace {

// How long a finished connection waits for the peer to close before closing itself.
constexpr int kLingerMs = 1000;

// Closes with a reset rather than a FIN, so the peer's next read or write fails.
void Reset(int fd) {
    // A linger that is on with zero seconds makes close send a reset instead of a FIN.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

} // namespace

ConnectionServer::ConnectionServer(ConnectionServerSettings settings, LogSink log, Handler handler)
    : m_settings(std::move(settings)), m_log(std::move(log)), m_handler(std::move(handler)) {}

ConnectionServer::~ConnectionServer() {
    Stop();
}

void ConnectionServer::Start() {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void ConnectionServer::Stop() {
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
        // splice moves the list nodes without copying them, so each worker thread's reference to
        // its Worker stays valid while the threads are joined outside the lock.
        workers.splice(workers.end(), m_workers);
    }
    for (Worker& worker : workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

void ConnectionServer::ReapFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // done is stored only after CloseGracefully has returned, so this join does not wait on a
        // lingering close.
        if (it->done.load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void ConnectionServer::AcceptLoop() {
    pthread_setname_np(pthread_self(), m_settings.acceptThreadName.c_str());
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
                      ": closed a new " + m_settings.connectionNoun);
            continue;
        }
        // Counted only after the admit check and the cap, so a rejected connection takes no number
        // and the first one served gets 1.
        const int number = ++m_accepted;
        Worker& worker = m_workers.emplace_back();
        worker.connection =
            std::make_shared<Connection>(fd, m_settings.receiveTimeoutMs, m_settings.sendTimeoutMs);
        // The thread holds a reference to its list element; std::list nodes keep their address
        // while other workers are added or erased.
        worker.thread = std::thread([this, &worker, number] {
            pthread_setname_np(pthread_self(), m_settings.connectionThreadName.c_str());
            m_handler(*worker.connection, number);
            worker.connection->CloseGracefully(kLingerMs);
            worker.done.store(true);
        });
    }
}

} // namespace tavrel::camera
