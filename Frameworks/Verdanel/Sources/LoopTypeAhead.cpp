/*
 * Keeps one search string and one cached item list between key events. Each character extends or
 * replaces the string by its time stamp, the string is looked up in the cached items, and the data
 * source is told the index found.
 */
#include "Verdanel/LoopTypeAhead.h"

#include "Foundation/ParameterAssertion.h"

void LoopTypeAhead::rebuildTypeAheadItems()
{
    m_selectionItems.reset();
    if (m_dataSource)
        m_selectionItems = m_dataSource->typeAheadItems();
}

int LoopTypeAhead::indexOfItemForSearchString(const QStringList& items, const QString& searchString)
{
    int found = kNotFound;
    for (int i = 0; i < items.size(); ++i) {
        // With Bass, Drums and Clap, typing c skips Bass, notes Drums, then prefers Clap, so the
        // items need not be sorted.
        const int order = items[i].compare(searchString, Qt::CaseInsensitive);
        if (order == 0)
            return i;
        if (order > 0 && (found == kNotFound || items[i].compare(items[found], Qt::CaseInsensitive) < 0))
            found = i;
    }
    return found;
}

void LoopTypeAhead::processCharacter(char16_t character, const ui::Event* currentEvent)
{
    FOUNDATION_REQUIRE(m_dataSource != nullptr);
    FOUNDATION_REQUIRE(currentEvent != nullptr && currentEvent->type() == ui::Event::Type::KeyDown);

    const double now = currentEvent->timestamp();
    if (!m_hasSearch || now - m_typeAheadTimestamp > kTypingPause) {
        rebuildTypeAheadItems();
        m_searchString = QString(QChar(character));
        m_hasSearch = true;
    } else {
        m_searchString += QChar(character);
    }
    if (!m_selectionItems)
        rebuildTypeAheadItems();
    const int index = m_selectionItems ? indexOfItemForSearchString(*m_selectionItems, m_searchString) : kNotFound;
    if (index != kNotFound)
        m_dataSource->selectItemAtTypeAheadIndex(index);
    // Set even when nothing matched, so the pause runs from the last character typed.
    m_typeAheadTimestamp = now;
}
