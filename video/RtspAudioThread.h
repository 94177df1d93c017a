#pragma once
// The RTSP audio playback thread (RTSP modes): every 10 ms it takes the oldest
// A-law block of the audio ring and, unless muted and while the session plays,
// queues it on the sound output. Ends when the pipeline's running flag clears;
// the window closes the output only after this thread has ended.

namespace tavrel::video {

class LivePipeline;

void RtspAudioThread(LivePipeline* pipeline);

} // namespace tavrel::video
