#pragma once
// A device pop-up menu as plain data: items with a title, an enabled flag, an integer tag and
// an attached device description, and separators. The recording windows show it in a pop-up
// button; the device catalogue fills it (RecordingManager::updateMenu).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

class RecordingDeviceMenu {
public:
    struct Item {
        std::string title;
        bool enabled = true;
        int tag = 0;
        // The device description the item stands for, if any.
        std::optional<foundation::PropertyList> representedObject;
        bool separator = false;
    };

    // Appends an enabled item without a description; answers its index.
    std::size_t addItem(std::string title, int tag = 0);
    void addSeparator();
    void removeAllItems() { m_items.clear(); }

    std::size_t count() const { return m_items.size(); }
    Item& item(std::size_t index) { return m_items.at(index); }
    const Item& item(std::size_t index) const { return m_items.at(index); }
    const std::vector<Item>& items() const { return m_items; }
    // The first item of that title.
    std::optional<std::size_t> indexOfItemWithTitle(const std::string& title) const;

    // Whether the menu enables its items itself (the catalogue's menus do not).
    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool autoenables) { m_autoenables = autoenables; }

private:
    std::vector<Item> m_items;
    bool m_autoenables = true;
};
