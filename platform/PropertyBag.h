#pragma once
// The page's object parameters: name -> wide text. Names compare without regard
// to ASCII case, as the browser's property bag compares them. When a name is
// given twice, the first value counts (as with <param> tags).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

class PropertyBag {
  public:
    void Add(std::u16string_view name, std::u16string_view value);
    // The value, or nothing when the parameter is absent.
    std::optional<std::u16string> Read(std::u16string_view name) const;
    bool Empty() const { return m_entries.empty(); }

    struct Entry {
        std::u16string name;
        std::u16string value;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

  private:
    std::vector<Entry> m_entries;
};

} // namespace tavrel::platform
