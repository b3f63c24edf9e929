/*
 * Keeps items and separators in one list, so an index counts both, and addItem answers the
 * position the new item took at the end.
 */
#include "Verdanel/Recording/RecordingDeviceMenu.h"

std::size_t RecordingDeviceMenu::addItem(std::string title, int tag)
{
    Item item;
    item.title = std::move(title);
    item.tag = tag;
    m_items.push_back(std::move(item));
    return m_items.size() - 1;
}

void RecordingDeviceMenu::addSeparator()
{
    Item item;
    item.enabled = false;
    item.separator = true;
    m_items.push_back(std::move(item));
}

std::optional<std::size_t> RecordingDeviceMenu::indexOfItemWithTitle(const std::string& title) const
{
    // Separators have an empty title and are skipped, or a search for one would match.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].separator && m_items[i].title == title)
            return i;
    return std::nullopt;
}
