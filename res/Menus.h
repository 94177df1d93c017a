#pragma once
// The menu templates of the module: popups of items, each a command id and
// its text. The video window loads menu 203 as its context menu and puts the
// page's language into its items.
#include <cstdint>
#include <span>

namespace tavrel::res {

struct MenuItemTemplate {
    int32_t command = 0;
    const char16_t* text = u"";
};

struct PopupTemplate {
    const char16_t* text = u"";
    std::span<const MenuItemTemplate> items;
};

struct MenuTemplate {
    int id = 0;
    std::span<const PopupTemplate> popups;
};

inline constexpr int kContextMenu = 203;
inline constexpr int32_t kMuteCommand = 32769;
inline constexpr int32_t kAboutCommand = 32770;

// The menu with this id; null for an id the module does not hold.
const MenuTemplate* FindMenuTemplate(int id);

} // namespace tavrel::res
