/*
 * Builds items as detached copies, so later changes to the QAction do not reach them.
 */
#include "UI/Events/MenuItem.h"

#include <QAction>

namespace ui {

MenuItem MenuItem::fromAction(const QAction& action)
{
    return MenuItem(action.objectName().toStdString(), action.data().toInt(), action.text().toStdString());
}

MenuItem MenuItem::separatorItem()
{
    MenuItem item;
    item.m_separator = true;
    return item;
}

} // namespace ui
