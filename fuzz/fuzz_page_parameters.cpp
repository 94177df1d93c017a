// Reading the page's object parameters into the connection settings, from a
// property bag built of the input's "name=value" lines.
#include "control/PageParameters.h"
#include "fuzz/FuzzCheck.h"
#include "platform/PropertyBag.h"
#include "platform/TextCodec.h"

#include <cstdint>
#include <string_view>

using namespace tavrel;
using tavrel::fuzz::Terminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One parameter per line, name up to the first '=', both read as UTF-8 (bad
    // bytes become U+FFFD, as a page's text would reach the control).
    platform::PropertyBag bag;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            bag.Add(platform::FromAnsi(line), u"");
        else
            bag.Add(platform::FromAnsi(line.substr(0, eq)),
                    platform::FromAnsi(line.substr(eq + 1)));
    }

    control::ConnectionSettings settings;
    const control::PageReadResult result = control::ReadPageParameters(bag, settings);
    const bool required = bag.Read(u"IP") && bag.Read(u"Port");
    FUZZ_CHECK((result == control::PageReadResult::Read) == required);
    if (result != control::PageReadResult::Read)
        return 0;

    FUZZ_CHECK(settings.paintingMode >= 0 && settings.paintingMode <= 3);
    FUZZ_CHECK(Terminated(settings.credentials.login, net::kCredentialFieldBytes));
    FUZZ_CHECK(Terminated(settings.credentials.password, net::kCredentialFieldBytes));
    // An empty or "0" web port has been replaced by the default.
    FUZZ_CHECK(!settings.webPortText.empty() && settings.webPortText != u"0");
    return 0;
}
