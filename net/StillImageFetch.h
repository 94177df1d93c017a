#pragma once
// The region editor's fetch of one still picture: connect, read one picture,
// close. Runs on the editor's thread; blocks until done.
#include "net/CameraConnection.h"

#include <functional>
#include <optional>
#include <string_view>

namespace tavrel::net {

// Connects the video socket with the still-picture request; when that worked,
// calls `onConnected` (the editor hides its connecting text) and reads one
// picture into `buffer` with ReadImagePart, whose result it returns (a
// negative one is traced as "len%d \r\n"). Nothing when the connection failed
// (traced; the next refresh tries again). The stream sockets are closed in
// every case.
std::optional<int> FetchStillImage(CameraConnection& camera, std::u16string_view host,
                                   uint16_t port, uint8_t* buffer, int capacity,
                                   const std::function<void()>& onConnected);

} // namespace tavrel::net
