#pragma once
// The sender of an action sent by a menu item: responders read the item's tag and title from it.
#include "Foundation/Object.h"
#include "UI/Events/MenuItem.h"

namespace ui {

class MenuItemSender : public foundation::Object {
public:
    explicit MenuItemSender(MenuItem item)
        : m_item(std::move(item))
    {
    }
    const MenuItem& item() const { return m_item; }
    int tag() const { return m_item.tag(); }

private:
    MenuItem m_item;
};

} // namespace ui
