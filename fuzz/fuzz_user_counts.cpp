// The verdict on the camera's viewer-count reply, for any reply text.
#include "control/ParamQueries.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string_view>

using namespace tavrel::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t verdict = EvaluateUserCounts({reinterpret_cast<const char*>(data), size});
    FUZZ_CHECK(verdict == kUsersFull || verdict == kUsersOk || verdict == kUsersBadAccount);
    return 0;
}
