#pragma once
// The contextual menu of a table of files, made ready for a row: each item the controller names
// (found by its action, not by its place or title) takes the controller's title, when it gives
// one, and enabled state. A missing menu or item is a programming error.
#include <QAction>
#include <QMenu>
#include <QString>

#include "Foundation/ParameterAssertion.h"

template <class Items> QMenu* prepareFileMenu(QMenu* menu, const Items& items)
{
    FOUNDATION_REQUIRE_DESCRIBED(menu, "m_contextualMenu");
    for (const auto& item : items) {
        QAction* action = nullptr;
        for (QAction* candidate : menu->actions())
            if (candidate->objectName().toStdString() == item.action)
                action = candidate;
        FOUNDATION_REQUIRE_DESCRIBED(action, "item");
        if (!item.title.empty())
            action->setText(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
    }
    return menu;
}
