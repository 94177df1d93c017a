// The viewer's call lines and its typed result lines, for any input: a line
// parses into a method and an argument, and a text result prints as one line
// that reads back as the text.
#include "fuzz/FuzzCheck.h"
#include "host/HostOptions.h"
#include "host/ResultText.h"
#include "host/ScriptLines.h"
#include "platform/TextCodec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Reverses QuoteText; false when the text is not one quoted line.
bool Unquote(std::string_view quoted, std::string& out) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    for (size_t k = 1; k + 1 < quoted.size(); ++k) {
        const char c = quoted[k];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++k + 1 >= quoted.size())
            return false;
        switch (quoted[k]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            if (k + 3 >= quoted.size())
                return false;
            out += static_cast<char>(std::stoi(std::string(quoted.substr(k + 1, 2)), nullptr, 16));
            k += 2;
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const tavrel::host::CallLine call = tavrel::host::ParseCallLine(input);
    FUZZ_CHECK(call.method.size() + (call.argument ? call.argument->size() : 0) <= input.size());

    // The script reader: every line is one of its kinds, its numbers in range,
    // and the whole input cut into lines hands on at most 64 KiB a line.
    const tavrel::host::ScriptLine script = tavrel::host::ReadScriptLine(input);
    FUZZ_CHECK(script.target >= 1);
    if (script.kind == tavrel::host::ScriptLine::Kind::Sleep)
        FUZZ_CHECK(script.number >= 0);
    if (script.kind == tavrel::host::ScriptLine::Kind::Call)
        FUZZ_CHECK(!script.method.empty() && script.method.front() != '#');
    if (script.kind == tavrel::host::ScriptLine::Kind::Refused)
        FUZZ_CHECK(!script.error.empty());
    std::size_t handed = 0;
    tavrel::host::ScriptLineSplitter splitter([&](std::string_view piece, bool tooLong) {
        FUZZ_CHECK(piece.size() <= tavrel::host::kMaxScriptLineBytes);
        FUZZ_CHECK(!tooLong || piece.empty());
        handed += piece.size() + 1;
    });
    splitter.Feed(input.substr(0, input.size() / 2));
    splitter.Feed(input.substr(input.size() / 2));
    splitter.Finish();
    FUZZ_CHECK(handed <= input.size() + 1);

    // The text as a method result: page text reaches results as 8-bit text
    // through the same conversion as the control's.
    const std::string text = tavrel::platform::ToAnsi(tavrel::platform::FromAnsi(input));
    const tavrel::control::MethodInfo method{15, "StartRun", tavrel::control::ArgumentKind::None,
                                             tavrel::control::ResultKind::String};
    const tavrel::control::InvokeResult result{
        true, false, tavrel::platform::Variant::FromText(tavrel::platform::FromAnsi(text))};
    const std::string line = tavrel::host::FormatResult(method, result);
    for (const char c : line)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    const std::string_view prefix = "StartRun -> ";
    FUZZ_CHECK(line.compare(0, prefix.size(), prefix) == 0);
    std::string back;
    FUZZ_CHECK(Unquote(std::string_view(line).substr(prefix.size()), back));
    FUZZ_CHECK(back == text);
    return 0;
}
