#include "res/Menus.h"

namespace tavrel::res {
namespace {

// The texts are replaced by the page's language when the menu is loaded.
constexpr MenuItemTemplate kContextItems[] = {
    {kMuteCommand, u"Mute"},
    {kAboutCommand, u"About"},
};

constexpr PopupTemplate kContextPopups[] = {
    {u"Video", kContextItems},
};

constexpr MenuTemplate kMenus[] = {
    {kContextMenu, kContextPopups},
};

} // namespace

const MenuTemplate* FindMenuTemplate(int id) {
    for (const MenuTemplate& m : kMenus)
        if (m.id == id)
            return &m;
    return nullptr;
}

} // namespace tavrel::res
