#pragma once
// A menu item as a value: the action it sends, its tag, its title and picture, or a separator.
// Responders validate items by these. A QAction carries its action name as its object name and
// its tag as its data.
#include <string>

#include <QImage>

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
    // The line between groups of items.
    static MenuItem separatorItem();

    const std::string& action() const { return m_action; }
    int tag() const { return m_tag; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    // Null when the item shows no picture.
    const QImage& image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    bool isSeparatorItem() const { return m_separator; }

private:
    std::string m_action;
    int m_tag = 0;
    std::string m_title;
    QImage m_image;
    bool m_separator = false;
};

} // namespace ui
