#pragma once
// The H.264 decoding thread: takes NAL units from the video ring, rebuilds
// FU-A headers into Annex B units under the ring lock, decodes them after
// leaving it, and from the first IDR unit (header byte exactly 0x65) on
// converts each picture straight into the presenter's back surface and hands
// it over. Ends when the pipeline's running flag clears.

namespace tavrel::video {

class LivePipeline;

void H264DecodeThread(LivePipeline* pipeline);

} // namespace tavrel::video
