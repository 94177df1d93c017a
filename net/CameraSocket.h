#pragma once
// One TCP connection to the camera, and the byte source its protocol readers
// read from. Every read of the connection goes through the socket's own
// buffer, so ReadLine's byte-by-byte reads cost no system call each; a read
// of at least a buffer's worth with the buffer empty goes straight into the
// caller's memory.
//
// The descriptor is non-blocking; every wait is a poll() on it and on the
// connection's AbortSignal, bounded by a time-out:
//   - Connect: the connect time-out (the kernel's own would be minutes);
//   - Receive and Send: the receive time-out for each wait (the role that
//     SO_RCVTIMEO has on a blocking socket), 15 s in the viewer.
// Raising the abort signal makes every one of them fail at once, and every
// later call fail until the signal is reset.
//
// Threads: one thread owns the socket at a time and is the only one that
// calls its methods, Close included. Other threads stop it by raising the
// abort signal, never by closing it, so a descriptor number is never closed
// (and reused by the system) under a thread that still reads it.
#include "net/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <netinet/in.h>

namespace tavrel::net {

class AbortSignal;

class CameraSocket final : public ByteSource {
  public:
    static constexpr int kBufferBytes = 16384;

    // `abort` (may be null) must outlive the socket.
    explicit CameraSocket(const AbortSignal* abort = nullptr);
    ~CameraSocket() override;
    CameraSocket(const CameraSocket&) = delete;
    CameraSocket& operator=(const CameraSocket&) = delete;

    // Closes what the socket held and connects to `address` (IPv4). Returns 0
    // when connected, else an errno value: ETIMEDOUT when connectTimeoutMs
    // passed, ECANCELED when the abort signal is raised, or the system's
    // reason. A failed attempt leaves the socket closed.
    int Connect(const sockaddr_in& address, int32_t connectTimeoutMs, int32_t receiveTimeoutMs);

    // Closes what the socket held and creates an unconnected TCP socket. False
    // when the system refuses one.
    bool Create();

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Sends all `length` bytes. False on an error, an abort, a closed socket,
    // or when the peer takes nothing for a whole receive time-out.
    bool Send(const void* data, std::size_t length);

    // ByteSource: > 0 bytes, 0 when the peer closed, -1 on an error, a
    // time-out, an abort or a closed socket.
    int Receive(uint8_t* buffer, int count) override;

    // Waits until a Receive would not block: bytes are buffered, or data, a
    // close or an error is waiting on the descriptor. Returns 0 then,
    // ETIMEDOUT when `timeoutMs` passed, ECANCELED when the abort signal is
    // (or gets) raised, or poll's error. A closed socket waits out the whole
    // time-out. This wait replaces the receive time-out where a reader wants a
    // longer one of its own (the RTP receiver's stall wait).
    int WaitReadable(int32_t timeoutMs) const;

    // Closes the descriptor and drops any buffered bytes. Safe when closed.
    void Close();

  private:
    bool Aborted() const;
    // Waits until `events` are ready on the descriptor; false on time-out,
    // abort or error.
    bool WaitReady(short events, int32_t timeoutMs) const;
    // One recv into `into`, waiting for data as needed.
    int ReceiveSome(uint8_t* into, int count);

    const AbortSignal* m_abort;
    int m_fd = -1;
    int32_t m_receiveTimeoutMs = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_begin = 0; // next unread byte of m_buffer
    int m_end = 0;   // end of the bytes received into m_buffer
};

} // namespace tavrel::net
