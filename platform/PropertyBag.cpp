/*
 * Keeps parameters in insertion order and looks names up by a linear scan, so the first matching
 * entry is returned.
 */
#include "platform/PropertyBag.h"

namespace tavrel::platform {
namespace {

// Folds only A to Z, so any other character must match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void PropertyBag::Add(std::u16string_view name, std::u16string_view value) {
    // Duplicates are kept, but Read never reaches the later ones.
    m_entries.push_back({std::u16string(name), std::u16string(value)});
}

std::optional<std::u16string> PropertyBag::Read(std::u16string_view name) const {
    for (const Entry& e : m_entries)
        if (EqualNoCase(e.name, name))
            return e.value;
    return std::nullopt;
}

} // namespace tavrel::platform
