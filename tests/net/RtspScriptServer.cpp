/*
 * Serves scripted RTSP replies on the PollServer thread. Accepted adds per-connection slots, and
 * ReceivedBytes cuts each request head at its empty line, records it with its arrival time and
 * sends the matching script reply. The recorded heads and the unparsed tail are copied into
 * m_requests and m_pending under m_mutex, with m_changed notified each time. Test threads read
 * them through Requests, Pending and WaitForRequests, while m_clients is touched only by the
 * server thread.
 */
#include "tests/net/RtspScriptServer.h"

#include <algorithm>

namespace tavrel::test {

// m_server is initialised last because it is declared last, so m_options and the vectors exist
// before its callbacks, which capture this, can run.
RtspScriptServer::RtspScriptServer(Options options)
    : m_options(std::move(options)),
      m_server("test-rtsp", {.accepted = [this](std::size_t c) { Accepted(c); },
                             .received =
                                 [this](std::size_t c, int fd, std::string_view bytes) {
                                     return ReceivedBytes(c, fd, bytes);
                                 }}) {}

// The connection number is ignored: each accept appends one slot to m_clients, m_requests and
// m_pending, so slot i serves the i-th accepted connection. m_clients needs no lock because only
// the server thread uses it.
void RtspScriptServer::Accepted(std::size_t) {
    m_clients.emplace_back();
    std::lock_guard lock(m_mutex);
    m_requests.emplace_back();
    m_pending.emplace_back();
    m_changed.notify_all();
}

bool RtspScriptServer::ReceivedBytes(std::size_t connection, int fd, std::string_view bytes) {
    Client& client = m_clients[connection];
    client.pending.append(bytes);
    const std::vector<std::string>* script = nullptr;
    if (!m_options.scripts.empty())
        script = &m_options.scripts[std::min(connection, m_options.scripts.size() - 1)];
    bool open = true;
    // Handles every complete head in the received bytes, one at a time. Once open turns false,
    // heads still buffered behind it are neither recorded nor answered.
    for (std::size_t end; open && (end = client.pending.find("\r\n\r\n")) != std::string::npos;) {
        const std::string request = client.pending.substr(0, end + 4);
        client.pending.erase(0, end + 4);
        {
            std::lock_guard lock(m_mutex);
            m_requests[connection].push_back({request, Clock::now()});
            // The tail is published before the notify, so a waiter woken for this request also
            // sees a Pending that matches it.
            m_pending[connection] = client.pending;
            m_changed.notify_all();
        }
        // Every head advances the counter, even with no script, so the reply index always equals
        // the request's position on its connection.
        const std::size_t k = client.answered++;
        if (!script || script->empty())
            continue;
        if (k < script->size())
            SendAll(fd, (*script)[k]);
        else if (m_options.repeatLast)
            SendAll(fd, script->back());
        // With closeAfterScript, the reply to the script's last request ends the loop and makes
        // the call return false. Later heads in the same bytes stay in pending.
        open = !(m_options.closeAfterScript && k + 1 == script->size());
    }
    // Also runs when no complete head arrived, so Pending shows a partly sent request as it grows.
    std::lock_guard lock(m_mutex);
    m_pending[connection] = client.pending;
    return open;
}

std::vector<std::vector<RtspScriptServer::Request>> RtspScriptServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string RtspScriptServer::Pending(std::size_t connection) const {
    std::lock_guard lock(m_mutex);
    return connection < m_pending.size() ? m_pending[connection] : std::string();
}

// Returns false if the time runs out first. The predicate is checked under m_mutex, and it also
// covers a connection that has not yet been accepted.
bool RtspScriptServer::WaitForRequests(std::size_t connection, std::size_t count,
                                       int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return connection < m_requests.size() && m_requests[connection].size() >= count;
    });
}

} // namespace tavrel::test
