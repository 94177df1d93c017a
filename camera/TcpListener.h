#pragma once
// A listening TCP socket on 127.0.0.1 whose blocking Accept can be woken from
// another thread, so that an accept loop stops cleanly.
#include <cstdint>
#include <string>

namespace tavrel::camera {

class TcpListener {
  public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds 127.0.0.1:port (0 = a free port chosen by the system) and listens.
    // On failure returns false with the reason in `error`. Call once, before Accept.
    bool Open(uint16_t port, std::string& error);
    // The bound port, once open.
    uint16_t Port() const { return m_port; }

    // Blocks until a client connects and returns its socket (close-on-exec), or
    // returns -1 once Wake has been called. Accept thread only.
    int Accept();
    // Any thread: makes the current and every later Accept return -1.
    void Wake();
    // Stops listening (new clients are refused); after the accept thread has ended.
    void Close();

  private:
    int m_fd = -1;     // set by Open before the accept thread starts, closed by Close after it ends
    int m_wakeFd = -1; // eventfd; written by Wake, polled by Accept
    uint16_t m_port = 0;
};

} // namespace tavrel::camera
