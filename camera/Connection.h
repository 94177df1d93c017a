#pragma once
// One accepted TCP connection. Its own thread reads and writes it; any other
// thread may only Shutdown it, which wakes a blocked read or write so that the
// server can stop.
//
// Every read goes through the connection's buffer (bytes read past the head stay
// there for the handler), and WriteAll puts bytes on the wire exactly as given,
// so that a handler has byte-level control of what the peer receives: a stream
// without length, a picture cut short, or garbage.
#include "camera/Response.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrel::camera {

enum class HeadStatus {
    Complete, // head holds the bytes up to and including the empty line
    Closed,   // the peer closed, or the connection was shut down, before the end
    TimedOut, // nothing more arrived within the receive time-out
    TooLarge, // more than the allowed bytes without an empty line
};

struct HeadRead {
    HeadStatus status = HeadStatus::Closed;
    std::string head; // on Complete; otherwise the bytes received so far
};

class Connection {
  public:
    // Takes ownership of a connected socket. `receiveTimeoutMs` and
    // `sendTimeoutMs` bound each single read and write (0 = no limit).
    Connection(int fd, int receiveTimeoutMs, int sendTimeoutMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads until an empty line (CR LF CR LF or LF LF) ends a head of at most
    // `maxBytes`. Bytes after the head stay buffered for Read.
    HeadRead ReadHead(std::size_t maxBytes);
    // Up to `size` bytes: buffered bytes first, then one receive. 0 at the end of
    // the stream, -1 on a time-out, error or shutdown.
    ssize_t Read(char* out, std::size_t size);

    // Writes all bytes; false when the peer is gone, a write timed out or the
    // connection was shut down.
    bool WriteAll(std::string_view bytes);
    bool Send(const Response& response) { return WriteAll(response.Serialize()); }

    // For handlers that only write: waits until `deadline` (time_point::max():
    // for ever), reading and dropping whatever the peer sends meanwhile. True when
    // the deadline came; false, as soon as it happens, when the peer closes its
    // side, the connection fails, or it is shut down.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    enum class Wait { Due, Readable, Ended };
    // For handlers that both read and write: waits until `deadline` (Due) or until
    // bytes, or the peer's close, wait to be read (Readable; buffered bytes count),
    // without reading them. Ended when the connection fails or is shut down.
    // Bytes waiting win over a deadline that has passed, and over an error or
    // reset that came after them (the bytes are still read first), so a peer's
    // last request is not lost behind media that is due or behind its reset.
    Wait WaitReadable(std::chrono::steady_clock::time_point deadline);

    // For handlers that write a long stream while requests may arrive: as
    // WriteAll, but while the socket takes no more, whatever the peer sends is
    // read and appended to `received` (after the peer's close of its sending
    // side the writing goes on). So a request is read even while the peer
    // holds the write up, and it is in `received` if the write then fails.
    // Each wait for room is bounded by the send time-out.
    bool WriteAllReading(std::string_view bytes, std::string& received);
    // Waits until `deadline`, appending whatever the peer sends to `received`.
    // True when the deadline came; false as soon as the peer closes its side,
    // the connection fails or it is shut down.
    bool WaitReading(std::chrono::steady_clock::time_point deadline, std::string& received);
    // Appends the bytes that can be read without waiting (buffered first) to
    // `received`: after a failed write, the requests the peer sent before its
    // reset are still there to read.
    void ReadAvailable(std::string& received);

    // Closes the socket (owning thread). Later reads and writes fail.
    void Close();
    // Ends the sending side, then reads and drops what the peer still sends until it
    // closes, for at most `lingerMs`, then closes. Closing with unread bytes would
    // reset the connection, and the peer could lose the answer it has not read yet.
    void CloseGracefully(int lingerMs);

    // Any thread: shuts the socket down in both directions, so that the owning
    // thread's read or write returns at once. The socket stays open until Close.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown.load(); }

  private:
    // One receive without waiting into `received`: > 0 bytes, 0 at the peer's
    // close, -1 when nothing is waiting or on an error (errno tells).
    ssize_t ReceiveNow(std::string& received);

    int m_sendTimeoutMs = 0; // each wait for room in WriteAllReading (0: no limit)
    std::mutex m_fdMutex;    // guards changes of m_fd against Shutdown on another thread
    int m_fd = -1;           // written under m_fdMutex by Close; read freely by the owning thread
    std::atomic<bool> m_shutDown{false}; // written by Shutdown, read by any thread
    std::string m_buffer;                // owning thread only: received bytes not yet handed out
};

} // namespace tavrel::camera
