#pragma once
// The query of a request target, "a=1&b=x%20y", split into decoded pairs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::camera {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes and '+' (a space in form encoding). A '%' not followed by
// two hex digits stays as it is.
std::string UrlDecode(std::string_view text);

// Splits at '&' into name=value pairs, in order, both decoded. A part without '='
// is a name with an empty value; empty parts are skipped.
QueryPairs ParseQuery(std::string_view query);

} // namespace tavrel::camera
