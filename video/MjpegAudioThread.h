#pragma once
// The Motion JPEG audio playback thread: every 10 ms it takes the oldest GSM
// frame of the audio ring, decodes it with the window's GSM decoder and queues
// the 160 samples on the sound output, when the output is open, not muted and
// a stream is open. A frame without the GSM signature is not played. It asks
// for above-normal priority first; a refusal is traced and it runs on at
// normal priority. Ends when the window's running flag clears.

namespace tavrel::video {

class MainWindow;

void MjpegAudioThread(MainWindow* window);

} // namespace tavrel::video
