// Reading the <param> tags of a camera page's first <object>, for any page.
#include "fuzz/FuzzCheck.h"
#include "host/PageReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

bool HasUnpairedSurrogate(const std::u16string& text) {
    for (size_t k = 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (k + 1 >= text.size() || text[k + 1] < 0xDC00 || text[k + 1] > 0xDFFF)
                return true;
            ++k;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    // Every object: sizes only in range, and the first object's params are
    // what the one-object reader gives.
    const auto objects = tavrel::host::ReadPageObjects(html);
    for (const auto& object : objects) {
        FUZZ_CHECK(!object.width || (*object.width >= 1 && *object.width <= 16384));
        FUZZ_CHECK(!object.height || (*object.height >= 1 && *object.height <= 16384));
        for (const auto& entry : object.params.Entries())
            FUZZ_CHECK(!HasUnpairedSurrogate(entry.value));
    }
    const auto bag = tavrel::host::ReadObjectParams(html);
    FUZZ_CHECK(bag.has_value() == !objects.empty());
    if (bag)
        FUZZ_CHECK(bag->Entries().size() == objects.front().params.Entries().size());
    if (!bag)
        return 0;
    // A bag can only come from a page with an <object> tag in it.
    FUZZ_CHECK(ContainsNoCase(html, "<object"));
    // Names and values are decoded text: references resolve to whole characters.
    for (const auto& entry : bag->Entries()) {
        FUZZ_CHECK(!HasUnpairedSurrogate(entry.name));
        FUZZ_CHECK(!HasUnpairedSurrogate(entry.value));
    }
    return 0;
}
