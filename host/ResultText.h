#pragma once
// How the viewer prints a call's outcome, one line each, typed so that a
// script can tell a text from a number and an empty result from no result:
//   Method -> "text"        a text, with ", \ and control bytes escaped
//   Method -> 42            an integer
//   Method -> empty         an empty result of a method that has one
//   Method ->               a method without a result
//   Method -> error: WHY    the call did not run
#include "control/TavrelControl.h"

#include <string>
#include <string_view>

namespace tavrel::host {

// The text in double quotes: " and \ get a backslash, \n \r \t their letters,
// other bytes under 0x20 and 0x7F become \xHH. Other bytes (UTF-8) pass as
// they are.
std::string QuoteText(std::string_view text);

std::string FormatResult(const control::MethodInfo& method, const control::InvokeResult& result);

// A call that could not run: "Method -> error: REASON".
std::string FormatError(std::string_view method, std::string_view reason);

} // namespace tavrel::host
