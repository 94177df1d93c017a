#pragma once
// The Motion JPEG display thread: keeps the camera's picture stream open, reads
// one JPEG picture at a time, decodes it straight into the presenter's back
// surface and hands it over. Started by StartPipeline in Motion JPEG mode; ends
// when the pipeline's running flag clears, or after the camera refused the login.

namespace tavrel::video {

class LivePipeline;

void MjpegDisplayThread(LivePipeline* pipeline);

} // namespace tavrel::video
