#pragma once
// The RTP receive thread (RTSP modes): the one producer of both rings. It
// reads the interleaved packets of the RTSP connection, reassembles video
// frames and audio blocks into the rings under the ring lock, and restarts the
// session after a stall, retrying each reconnect interval. Ends when the
// pipeline's running flag clears or the stop aborts the connection.

namespace tavrel::video {

class LivePipeline;

void RtpReceiveThread(LivePipeline* pipeline);

} // namespace tavrel::video
