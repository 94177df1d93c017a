#pragma once
// The MPEG-4 decoding thread: takes MPEG-4 part 2 frames from the video ring,
// decodes them with xvidcore straight into the display's pixel format, and
// from the first frame that starts with a VO, VOS or GOV start code on copies
// each picture row by row into the presenter's back surface and hands it
// over. Ends when the pipeline's running flag clears.

namespace tavrel::video {

class LivePipeline;

void Mpeg4DecodeThread(LivePipeline* pipeline);

} // namespace tavrel::video
