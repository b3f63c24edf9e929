#pragma once
// Turns typed characters into the selection of a matching item. Characters typed within half a
// second of each other build up one search; a longer pause starts a new one (and reads the
// items afresh). The search lands on the first item equal to what was typed (in any letter
// case), else on the smallest item that sorts after it, so typing always reaches the nearest
// following item; when every item sorts before it, the selection stays.
#include <optional>

#include <QString>
#include <QStringList>

#include "Foundation/Object.h"
#include "UI/Events/Event.h"
#include "Verdanel/LoopTypeAheadDataSource.h"

class LoopTypeAhead : public foundation::Object {
public:
    // The index of an item not found.
    static constexpr int kNotFound = 2147483647;
    // Longer pauses between characters start a new search, in seconds.
    static constexpr double kTypingPause = 0.5;

    // Not owned.
    LoopTypeAheadDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(LoopTypeAheadDataSource* dataSource) { m_dataSource = dataSource; }

    // Drops the cached items and asks the data source for them again.
    void rebuildTypeAheadItems();
    // Feeds one character of the key event being handled, which must be a key-down event, to a
    // type-ahead with a data source; anything else is a programming error (a parameter
    // assertion), and the character is not processed.
    void processCharacter(char16_t character, const ui::Event* currentEvent);

    // The index of the item the search string lands on among the items, or kNotFound.
    static int indexOfItemForSearchString(const QStringList& items, const QString& searchString);
    const QString& searchString() const { return m_searchString; }

private:
    LoopTypeAheadDataSource* m_dataSource = nullptr;
    std::optional<QStringList> m_selectionItems;
    QString m_searchString;
    bool m_hasSearch = false;
    double m_typeAheadTimestamp = 0.0;
};
