#pragma once
// The Motion JPEG audio playback thread: every 10 ms it takes the oldest GSM
// frame of the audio ring, decodes it with the pipeline's GSM decoder and queues
// the 160 samples on the sound output, when the output is open, not muted and
// a stream is open. A frame without the GSM signature is not played. It asks
// for above-normal priority first; a refusal is traced and it runs on at
// normal priority. Ends when the pipeline's running flag clears.

namespace tavrel::video {

class LivePipeline;

void MjpegAudioThread(LivePipeline* pipeline);

} // namespace tavrel::video
