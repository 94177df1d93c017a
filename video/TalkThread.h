#pragma once
// The talk thread (every encoding mode): after Timing's talk start wait it
// opens the microphone (16-bit stereo, 640-byte blocks of 20 ms) into the
// pipeline's capture queue and takes one block at a time. While the talk switch
// is on, the first full block opens the upload connection and each full block
// is sent as one GSM frame of its right channel; the first block after the
// switch turns off closes the connection. Blocks shorter than 640 bytes are
// not sent. A microphone that can't be opened ends the thread (traced only).
// Ends when the pipeline's running flag clears; the window's stop wakes its
// waits (the start wait through the connection's abort, the block wait by
// stopping the capture queue).

namespace tavrel::video {

class LivePipeline;

void TalkThread(LivePipeline* pipeline);

} // namespace tavrel::video
