#pragma once
// What a responder validates: the action a menu item (or button) sends, its tag and title.
// A QAction carries its action name as its object name and its tag as its data.
#include <string>

class QAction;

namespace ui {

class MenuItem {
public:
    MenuItem() = default;
    explicit MenuItem(std::string action, int tag = 0, std::string title = {})
        : m_action(std::move(action))
        , m_tag(tag)
        , m_title(std::move(title))
    {
    }
    static MenuItem fromAction(const QAction& action);

    const std::string& action() const { return m_action; }
    int tag() const { return m_tag; }
    const std::string& title() const { return m_title; }

private:
    std::string m_action;
    int m_tag = 0;
    std::string m_title;
};

} // namespace ui
