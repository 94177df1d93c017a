#include "net/CameraConnection.h"

#include <cstring>

namespace tavrel::net {

// 554 is the RTSP default port, kept when the camera's reply has no port.
CameraConnection::CameraConnection() { std::memcpy(rtspPort, "554", 4); }

} // namespace tavrel::net
