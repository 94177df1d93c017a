#pragma once
// Reads the object parameters of a camera page: the <param name=... value=...>
// tags of the first <object> element of an HTML text.
#include "platform/PropertyBag.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::host {

// The parameters of the first <object>, in page order; nothing when the page
// has no <object>. Names and values are decoded from UTF-8 and their character
// references (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;) resolved.
std::optional<platform::PropertyBag> ReadObjectParams(std::string_view html);

struct PageObject {
    std::string classId; // the classid attribute, decoded ("" when absent)
    // The width and height attributes in pixels ("320" or "320px"); nothing
    // when absent or not such a number (a percentage, say).
    std::optional<int> width, height;
    platform::PropertyBag params;
};

// Every <object> of the page, in page order, each with the <param> tags up to
// its </object> (or the next <object> when one is not closed).
std::vector<PageObject> ReadPageObjects(std::string_view html);

} // namespace tavrel::host
