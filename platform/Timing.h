#pragma once
// Every wait the viewer makes, in one record. The defaults are the system's own
// values; tests shorten them before they create the objects that read them.
#include <cstdint>

namespace tavrel::platform {

struct Timing {
    int32_t receiveTimeoutMs = 15000; // SO_RCVTIMEO of every camera socket
    int32_t reconnectMs = 10000;      // wait before reconnecting a lost stream
    int32_t stallMs = 45000;          // RTP stream without data: restart the session
    int32_t describeRetryMs = 500;    // DESCRIBE repeated while the camera answers 404
    // Ours: at most this many repeats per session start (10 s). The first start
    // runs on the window's thread, which nothing else could free; a restart
    // that gives up is tried again after reconnectMs.
    int32_t describeRetries = 20;
    int32_t joinMs = 2000;      // stop waits this long for each worker thread
    int32_t talkStartMs = 1000; // talk thread waits before opening the microphone
    int32_t recordStopMs = 100; // pause at the end of a recording
    int32_t clickMs = 200;      // single click against double click
    int32_t hoverMs = 2000;     // cursor hides after hovering this long
    int32_t refreshMs = 600;    // region editor refresh interval
    // Ours: the whole of one still-picture fetch of the region editor. Each
    // read has its receive time-out, but a camera trickling bytes would hold
    // the editor's thread for ever.
    int32_t stillFetchMs = 15000;
    int32_t editorStopMs = 500; // the region editor's pause before it closes the network
    int32_t idleMs = 10;        // idle loops of the worker threads
    // Parameter-CGI requests. Ours: a camera that accepts and then stays silent
    // must not hold the window's thread for ever.
    int32_t httpConnectTimeoutMs = 5000;
    int32_t httpTotalTimeoutMs = 15000;
    // Camera TCP connects. Ours: a connect to a host that never answers would
    // otherwise wait out the kernel's SYN retries, over two minutes on Linux
    // (Windows gives up after about 21 s).
    int32_t connectTimeoutMs = 15000;
    // Ours: after TEARDOWN the close reads and drops what the camera still
    // sends, until it closes or this long. Closing at once, with its media
    // unread, would reset the connection, and a camera busy writing media could
    // lose the request unread. Part of every stop of an RTSP window, so short.
    int32_t teardownDrainMs = 300;
    // Ours: a recording rewrites its file's header at most this often, so
    // that after a crash the file describes every chunk older than this.
    int32_t recordCheckpointMs = 2000;
};

// Sizes the viewer keeps under, in one record beside Timing; tests lower them.
struct Limits {
    // A recording past this many bytes goes on in a new file.
    int64_t recordRollOverBytes = 1800000000;
};

// Read by the recording threads while they run, and lowered by tests, so the
// record is kept in atomics and handed out by value.
Limits CurrentLimits();
void SetLimits(const Limits& limits);

// The process-wide record. Set it before the objects that read it are created;
// it is not meant to change while worker threads run.
const Timing& CurrentTiming();
void SetTiming(const Timing& timing);

} // namespace tavrel::platform
