// The region editor's reading of a parameter-CGI reply: each of MD1 to MD3
// read from the input, then the regions normalised and written as Save writes
// them. What Save writes must read back as the same values.
#include "fuzz/FuzzCheck.h"
#include "regions/RegionConfig.h"

#include <cstdint>
#include <string_view>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    regions::RegionModel model;
    for (int i = 0; i < regions::kRegionCount; ++i) {
        const auto value = regions::ReadRegionValue(reply, i + 1);
        const int32_t position = value ? model.ApplyLoaded(i, *value) : model.ApplyDefault(i);
        FUZZ_CHECK(position >= 1 && position <= 10);
    }
    model.NormaliseRegions();
    const auto values = model.Values();
    const std::string tail = regions::RegionUpdateTail(values);
    for (int i = 0; i < regions::kRegionCount; ++i) {
        const auto& r = values[i].rect;
        FUZZ_CHECK(r.left >= 0 && r.top >= 0 && r.right <= 640 && r.bottom <= 480);
        FUZZ_CHECK(r.right - r.left >= 8 && r.bottom - r.top >= 8);
        FUZZ_CHECK(values[i].sensitivity >= 10 && values[i].sensitivity <= 100);
        const std::string key = "MD" + std::to_string(i + 1) + ".Config=";
        const auto at = tail.find(key);
        FUZZ_CHECK(at != std::string::npos);
        const std::string listed = tail.substr(at, tail.find('&', at) - at);
        FUZZ_CHECK(regions::ReadRegionValue(listed, i + 1) == values[i]);
    }
    return 0;
}
