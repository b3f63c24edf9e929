#pragma once
// What a LoopTypeAhead asks of the object whose items it searches.
#include <QStringList>

class LoopTypeAheadDataSource {
public:
    virtual ~LoopTypeAheadDataSource() = default;

    // One text per selectable item, in the data source's order.
    virtual QStringList typeAheadItems() = 0;
    // Selects and shows the item at that index of the list last given.
    virtual void selectItemAtTypeAheadIndex(int index) = 0;
};
