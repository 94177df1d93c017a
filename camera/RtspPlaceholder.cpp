/*
 * Accepts each connection on the held port and closes it at once, on one thread that Stop ends by
 * waking the listener.
 */
#include "camera/RtspPlaceholder.h"

#include <pthread.h>
#include <unistd.h>

namespace tavrel::camera {

RtspPlaceholder::~RtspPlaceholder() {
    Stop();
}

void RtspPlaceholder::Start() {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "rtsp-accept");
        for (int fd = m_listener.Accept(); fd >= 0; fd = m_listener.Accept())
            ::close(fd);
    });
}

void RtspPlaceholder::Stop() {
    // Wake comes before the join, because the thread ends only when Accept returns a negative
    // value.
    m_listener.Wake();
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
}

} // namespace tavrel::camera
