// Scanning the camera's RTSP parameters: whatever the reply, every value stays
// inside its fixed field, terminated, and only the values read are filled in.
#include "control/ParamQueries.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <string_view>

using namespace tavrel;
using tavrel::fuzz::Terminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const control::RtspScan scan =
        control::ScanRtspParameters({reinterpret_cast<const char*>(data), size});
    FUZZ_CHECK(scan.fields >= 0 && scan.fields <= 4);
    FUZZ_CHECK(Terminated(scan.port, sizeof scan.port));
    FUZZ_CHECK(Terminated(scan.mpeg4Path, sizeof scan.mpeg4Path));
    FUZZ_CHECK(Terminated(scan.h264Path, sizeof scan.h264Path));
    FUZZ_CHECK(std::strlen(scan.port) <= 5);
    FUZZ_CHECK(std::strlen(scan.mpeg4Path) <= net::kRtspPathMaxChars);
    FUZZ_CHECK(std::strlen(scan.h264Path) <= net::kRtspPathMaxChars);
    FUZZ_CHECK(scan.fields >= 1 || scan.port[0] == '\0');
    FUZZ_CHECK(scan.fields >= 2 || scan.mpeg4Path[0] == '\0');
    FUZZ_CHECK(scan.fields >= 3 || scan.h264Path[0] == '\0');
    return 0;
}
