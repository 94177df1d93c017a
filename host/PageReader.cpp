/*
 * Scans HTML text loosely, with no tree, for <object> elements and their <param> tags. FindTag
 * finds a tag by name without regard to case. ReadAttributes reads one tag's attributes, resolving
 * references through DecodeReferences, and ReadPixels turns a width or height into pixels.
 * ReadPageObjects drives them: for each <object> it reads the attributes, bounds the body by
 * </object> or the next <object>, and gathers the name/value pairs of its params. ReadObjectParams
 * keeps the first object's params.
 */
#include "host/PageReader.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavrel::host {
namespace {

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined negative range. Only
// the text side is lowered, so tag names passed to FindTag must be lowercase.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position of the tag <name (followed by space, '/' or '>') at or after from.
std::size_t FindTag(std::string_view html, std::string_view name, std::size_t from) {
    while (true) {
        const std::size_t lt = html.find('<', from);
        if (lt == std::string_view::npos)
            return lt;
        std::size_t k = 0;
        while (k < name.size() && lt + 1 + k < html.size() && Lower(html[lt + 1 + k]) == name[k])
            ++k;
        const std::size_t after = lt + 1 + k;
        // The name must be followed by white space, '>', '/' or the end of the text, so "<objects"
        // never matches "object"; "/object" carries its slash, so "</OBJECT>" matches.
        if (k == name.size() && (after >= html.size() || IsSpace(html[after]) ||
                                 html[after] == '>' || html[after] == '/'))
            return lt;
        // A failed match resumes one byte after its '<', so a '<' inside the partly matched text
        // is still found.
        from = lt + 1;
    }
}

void AppendCodePoint(std::string& out, unsigned long cp) {
    // Zero, values beyond U+10FFFF and lone surrogate values all become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    std::u16string wide;
    if (cp < 0x10000) {
        wide += static_cast<char16_t>(cp);
    } else {
        // Above the BMP the code point becomes a UTF-16 pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    out += platform::ToAnsi(wide);
}

std::string DecodeReferences(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // An '&' with no ';' within 10 bytes is kept as a literal, and the loop goes on with the
        // next byte; "&#x1F600;" spans 8 bytes and is read.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view ref = text.substr(i + 1, semi - i - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // ref.size() > 1 makes ref[1] safe to read; "&#;" falls to the literal branch.
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string digits(ref.substr(hex ? 2 : 1));
            // "&#x;" or "&#12a;" fails here, and the '&' and the rest are copied as plain text.
            if (digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                    std::string::npos) {
                out += '&';
                continue;
            }
            // At most 8 digits (the reference is short), so no overflow.
            unsigned long cp = 0;
            for (char d : digits)
                cp = cp * (hex ? 16 : 10) +
                     static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(d))
                                                    ? d - '0'
                                                    : Lower(d) - 'a' + 10);
            AppendCodePoint(out, cp);
        } else {
            out += '&';
            continue;
        }
        // Jumping to the ';' lets the loop's increment step past the whole reference.
        i = semi;
    }
    return out;
}

// Each field is set only by the first occurrence of its attribute in a tag; later duplicates are
// ignored.
struct Attributes {
    std::optional<std::string> name, value;            // of <param>
    std::optional<std::string> classId, width, height; // of <object>
};

// "320" or "320px" as pixels, between 1 and 16384.
std::optional<int> ReadPixels(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string_view digits = *text;
    // Only trailing white space is trimmed: " 320" is refused, "320px " gives 320, "50%" and "px"
    // are refused.
    while (!digits.empty() && IsSpace(digits.back()))
        digits.remove_suffix(1);
    if (digits.size() > 2 && Lower(digits[digits.size() - 2]) == 'p' && Lower(digits.back()) == 'x')
        digits.remove_suffix(2);
    // The limit of five digits keeps the int from overflowing; 99999 then fails the 16384 check.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    for (char d : digits)
        value = value * 10 + (d - '0');
    if (value < 1 || value > 16384)
        return std::nullopt;
    return value;
}

// Reads the attributes of the tag starting at `lt`; returns the position after
// its '>' (or the end of the text).
std::size_t ReadAttributes(std::string_view html, std::size_t lt, Attributes& attrs) {
    // Skips the tag's own name before the attributes.
    std::size_t i = lt + 1;
    while (i < html.size() && !IsSpace(html[i]) && html[i] != '>' && html[i] != '/')
        ++i;
    while (i < html.size()) {
        // A '/' counts as a separator, so "<param name=a/>" ends cleanly at its '>'.
        while (i < html.size() && (IsSpace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            break;
        if (html[i] == '>')
            return i + 1;
        std::string key;
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/')
            key += Lower(html[i++]);
        while (i < html.size() && IsSpace(html[i]))
            ++i;
        std::string value;
        bool hasValue = false;
        if (i < html.size() && html[i] == '=') {
            hasValue = true;
            ++i;
            while (i < html.size() && IsSpace(html[i]))
                ++i;
            // A quoted value may hold spaces and '>'; a quote never closed takes the rest of the
            // text.
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const std::size_t end = html.find(quote, i);
                const std::size_t stop = end == std::string_view::npos ? html.size() : end;
                value = std::string(html.substr(i, stop - i));
                i = end == std::string_view::npos ? html.size() : end + 1;
            } else {
                // An unquoted value stops at white space or '>', but not at '/', so value=a/b
                // stays "a/b".
                while (i < html.size() && !IsSpace(html[i]) && html[i] != '>')
                    value += html[i++];
            }
        }
        // The key is empty when the scan stops on '=', as in "= x"; skipping one byte keeps the
        // loop moving.
        if (key.empty()) {
            ++i; // a stray character: skip it
            continue;
        }
        // Only values are decoded; keys are just lowered, so "NAME" matches name.
        const std::string decoded = hasValue ? DecodeReferences(value) : std::string();
        if (key == "name" && !attrs.name)
            attrs.name = decoded;
        else if (key == "value" && !attrs.value)
            attrs.value = decoded;
        else if (key == "classid" && !attrs.classId)
            attrs.classId = decoded;
        else if (key == "width" && !attrs.width)
            attrs.width = decoded;
        else if (key == "height" && !attrs.height)
            attrs.height = decoded;
    }
    // A tag with no closing '>' consumes the rest of the text.
    return html.size();
}

} // namespace

std::vector<PageObject> ReadPageObjects(std::string_view html) {
    std::vector<PageObject> objects;
    std::size_t object = FindTag(html, "object", 0);
    while (object != std::string_view::npos) {
        Attributes attrs;
        const std::size_t pos = ReadAttributes(html, object, attrs);
        // The next object is searched from after this tag, so its position also bounds this
        // object's body.
        const std::size_t next = FindTag(html, "object", pos);
        // Looked for before the next object only, so that a page of unclosed
        // objects is read in one pass.
        const std::size_t end =
            FindTag(next == std::string_view::npos ? html : html.substr(0, next), "/object", pos);
        // The body ends at </object>, or else at the next <object>, or else at the end of the
        // text.
        const std::size_t stop = end != std::string_view::npos ? end : next;
        const std::string_view body =
            html.substr(pos, stop == std::string_view::npos ? html.npos : stop - pos);

        PageObject page;
        page.classId = attrs.classId.value_or("");
        page.width = ReadPixels(attrs.width);
        page.height = ReadPixels(attrs.height);
        std::size_t at = 0;
        // Params are searched within the body only, with positions relative to it. A param without
        // a name is dropped, and one without a value gets "".
        while ((at = FindTag(body, "param", at)) != std::string_view::npos) {
            Attributes param;
            at = ReadAttributes(body, at, param);
            if (param.name)
                page.params.Add(platform::FromAnsi(*param.name),
                                platform::FromAnsi(param.value.value_or("")));
        }
        objects.push_back(std::move(page));
        object = next;
    }
    return objects;
}

std::optional<platform::PropertyBag> ReadObjectParams(std::string_view html) {
    std::vector<PageObject> objects = ReadPageObjects(html);
    if (objects.empty())
        return std::nullopt;
    // The first object's params are moved out of the local vector.
    return std::move(objects.front().params);
}

} // namespace tavrel::host
