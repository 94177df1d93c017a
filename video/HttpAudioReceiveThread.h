#pragma once
// The HTTP audio receive thread (Motion JPEG mode): while the camera
// connection lends it the audio receive socket (a stream is open), it reads
// 33-byte GSM frames back to back and appends each to the audio ring under the
// ring lock (a full ring drops the new frame). A frame cut short by a close or
// a failed receive leaves the connection out of step for good, so it is given
// up until the display thread's next reconnect; idle passes sleep 10 ms. Ends
// when the pipeline's running flag clears.

namespace tavrel::video {

class LivePipeline;

void HttpAudioReceiveThread(LivePipeline* pipeline);

} // namespace tavrel::video
