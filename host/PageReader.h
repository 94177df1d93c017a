#pragma once
// Reads the object parameters of a camera page: the <param name=... value=...>
// tags of the first <object> element of an HTML text.
#include "platform/PropertyBag.h"

#include <optional>
#include <string_view>

namespace tavrel::host {

// The parameters of the first <object>, in page order; nothing when the page
// has no <object>. Names and values are decoded from UTF-8 and their character
// references (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;) resolved.
std::optional<platform::PropertyBag> ReadObjectParams(std::string_view html);

} // namespace tavrel::host
