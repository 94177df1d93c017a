#pragma once
// Reading the page's object parameters into ConnectionSettings.
#include "control/ConnectionSettings.h"
#include "platform/PropertyBag.h"

namespace tavrel::control {

enum class PageReadResult {
    Read,            // every parameter read, defaults filled in
    RequiredMissing, // "IP" or "Port" absent: nothing else was read
};

// Fills `settings` from `bag`: the defaults of absent parameters, the numbers
// parsed as strtol does (PaintingMode outside 0..3 becomes 0), the credentials
// from Code (Encryption non-zero) or from Login and Password cut to 63 bytes,
// and the web port ("80" when WebPort is empty or "0"). Pure: the caller shows
// the message for RequiredMissing.
PageReadResult ReadPageParameters(const platform::PropertyBag& bag, ConnectionSettings& settings);

} // namespace tavrel::control
