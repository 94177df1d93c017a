/*
 * Turns a control call's outcome into one printed line. FormatResult checks "not found" and then
 * "refused" before it looks at the value, so an error always wins. A method whose result kind is
 * None prints the bare head whatever came back. Text values are converted by ToAnsi and then
 * quoted by QuoteText.
 */
#include "host/ResultText.h"

#include "platform/TextCodec.h"

#include <cstdio>

namespace tavrel::host {

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    // Two bytes for the quotes; escapes can only make the text longer.
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other control bytes and DEL become four characters, such as 0x1B giving "\x1B",
            // which with the NUL fill escaped[5]; bytes from 0x80 pass through as they are.
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string FormatError(std::string_view method, std::string_view reason) {
    return std::string(method) + " -> error: " + std::string(reason);
}

std::string FormatResult(const control::MethodInfo& method, const control::InvokeResult& result) {
    if (!result.found)
        return FormatError(method.name, "no such method");
    if (result.refused)
        return FormatError(method.name, "wrong number of arguments");
    const std::string head = std::string(method.name) + " ->";
    if (method.result == control::ResultKind::None)
        return head;
    switch (result.value.kind) {
    case platform::Variant::Kind::Empty:
        return head + " empty";
    case platform::Variant::Kind::Integer:
        return head + " " + std::to_string(result.value.integer);
    case platform::Variant::Kind::Text:
        return head + " " + QuoteText(platform::ToAnsi(result.value.text));
    }
    // Reached only by a value kind other than the three handled above.
    return head;
}

} // namespace tavrel::host
