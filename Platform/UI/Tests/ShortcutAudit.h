#pragma once
// Every key of a window does one thing: the keys that two of a window's actions hold where both
// answer at once (its menus, its widgets' actions and shortcuts, the mnemonics of its buttons,
// labels and tabs), or that one action holds twice (Qt then calls the key ambiguous and does
// nothing). A key held only inside a widget (a list's own shortcut) counts where that widget or
// one around it holds it too; what is hidden does not answer and does not count.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QWidget>

namespace uitest {

namespace detail {

struct KeyHolder {
    std::string name;
    // Null: the whole window.
    const QWidget* scope = nullptr;
};

inline void collectActions(QAction* action, std::set<QAction*>& actions)
{
    if (!action || !actions.insert(action).second)
        return;
    if (QMenu* menu = action->menu())
        for (QAction* item : menu->actions())
            collectActions(item, actions);
}

inline std::string nameOf(const QAction& action)
{
    const QString name = action.text().isEmpty() ? action.objectName() : action.text();
    return name.isEmpty() ? std::string("(an action without a name)") : name.toStdString();
}

inline const QWidget* scopeOf(Qt::ShortcutContext context, const QWidget* widget)
{
    return context == Qt::WidgetShortcut || context == Qt::WidgetWithChildrenShortcut ? widget : nullptr;
}

inline bool overlap(const KeyHolder& a, const KeyHolder& b)
{
    return !a.scope || !b.scope || a.scope == b.scope || a.scope->isAncestorOf(b.scope)
        || b.scope->isAncestorOf(a.scope);
}

} // namespace detail

// "Ctrl+Shift+Z: Redo, Redo" for each key held twice where both answer; empty when every key does
// one thing.
inline std::vector<std::string> duplicateShortcuts(QWidget& window)
{
    using detail::KeyHolder;
    std::map<std::string, std::vector<KeyHolder>> holders;
    const auto hold = [&](const QKeySequence& key, std::string name, const QWidget* scope) {
        if (!key.isEmpty())
            holders[key.toString(QKeySequence::PortableText).toStdString()].push_back({ std::move(name), scope });
    };

    // The menu bar's items answer in the whole window.
    std::set<QAction*> menuActions;
    if (auto* main = qobject_cast<QMainWindow*>(&window); main && main->menuWidget())
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget()))
            for (QAction* action : bar->actions())
                detail::collectActions(action, menuActions);
    // Other actions answer through a shown widget that holds them.
    std::map<QAction*, const QWidget*> widgetActions;
    std::vector<QWidget*> widgets { &window };
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->window() == &window && child->isVisibleTo(&window))
            widgets.push_back(child);
    for (QWidget* widget : widgets)
        for (QAction* action : widget->actions())
            if (!menuActions.count(action) && !widgetActions.count(action))
                widgetActions[action] = widget;
    for (QAction* action : menuActions)
        for (const QKeySequence& key : action->shortcuts())
            hold(key, detail::nameOf(*action), nullptr);
    for (const auto& [action, widget] : widgetActions)
        for (const QKeySequence& key : action->shortcuts())
            hold(key, detail::nameOf(*action), detail::scopeOf(action->shortcutContext(), widget));

    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        auto* parent = qobject_cast<QWidget*>(shortcut->parent());
        if (!shortcut->isEnabled() || (parent && !parent->isVisibleTo(&window) && parent != &window))
            continue;
        const std::string name
            = shortcut->objectName().isEmpty() ? std::string("(a shortcut)") : shortcut->objectName().toStdString();
        for (const QKeySequence& key : shortcut->keys())
            hold(key, name, detail::scopeOf(shortcut->context(), parent));
    }
    for (QWidget* widget : widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            hold(button->shortcut(), button->text().toStdString(), nullptr);
        else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            hold(QKeySequence::mnemonic(label->text()), label->text().toStdString(), nullptr);
        else if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int tab = 0; tab < tabs->count(); ++tab)
                hold(QKeySequence::mnemonic(tabs->tabText(tab)), tabs->tabText(tab).toStdString(), nullptr);
    }

    std::vector<std::string> duplicates;
    for (const auto& [key, held] : holders) {
        bool clash = false;
        for (std::size_t a = 0; a < held.size(); ++a)
            for (std::size_t b = a + 1; b < held.size(); ++b)
                clash = clash || detail::overlap(held[a], held[b]);
        if (!clash)
            continue;
        std::string line = key + ":";
        for (std::size_t i = 0; i < held.size(); ++i)
            line += (i ? ", " : " ") + held[i].name;
        duplicates.push_back(line);
    }
    return duplicates;
}

// Triggers the one action of the window that holds the key, as the key would; false when none
// or more than one holds it, or it is disabled.
inline bool triggerShortcut(QWidget& window, const QKeySequence& key)
{
    std::set<QAction*> actions;
    for (QAction* action : window.findChildren<QAction*>())
        detail::collectActions(action, actions);
    for (QAction* action : window.actions())
        detail::collectActions(action, actions);
    QAction* holder = nullptr;
    int holders = 0;
    for (QAction* action : actions)
        for (const QKeySequence& held : action->shortcuts())
            if (held == key) {
                holder = action;
                ++holders;
            }
    if (holders != 1 || !holder->isEnabled())
        return false;
    holder->trigger();
    return true;
}

} // namespace uitest
