// The registry store's reader: any file reads back byte for byte, every entry
// it takes survives writing, and an entry set and removed again leaves the
// text as it was.
#include "fuzz/FuzzCheck.h"
#include "platform/RegistryStore.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace tavrel::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegistryContents contents = RegistryContents::Parse(text);
    const std::string formatted = contents.Format();
    FUZZ_CHECK(formatted == text);

    for (const RegistryLine& line : contents.Lines()) {
        if (!line.readable)
            continue;
        FUZZ_CHECK(UnescapeRegistryField(EscapeRegistryField(line.value)) == line.value);
        FUZZ_CHECK(contents.Get(line.key, line.name).has_value());
    }

    // A key of our own, below one of the text's if it has any, comes and goes
    // without a trace.
    std::string key = "\x01tavrel-fuzz";
    for (const RegistryLine& line : contents.Lines())
        if (line.readable) {
            key = line.key + "/\x01tavrel-fuzz";
            break;
        }
    if (contents.HasKey(key))
        return 0;
    contents.Set(key, "n\tame", text.substr(0, 64));
    FUZZ_CHECK(RegistryContents::Parse(contents.Format()).Get(key, "n\tame") ==
               std::string(text.substr(0, 64)));
    FUZZ_CHECK(contents.RemoveTree(key) == 1);
    FUZZ_CHECK(contents.Format() == text);
    return 0;
}
