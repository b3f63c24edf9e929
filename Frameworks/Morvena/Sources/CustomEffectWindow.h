#pragma once
// The floating window that shows an effect's own editor view, kept above the other windows of the
// program. The effect holds it as its custom window while it is open; closing it (by the user, or
// through the effect) tells the effect's editor binding, which lets go of the view, its listeners
// and the window. Main thread only.
#include <functional>

#include <QPointer>

#include "Foundation/Rect.h"
#include "Foundation/Ref.h"
#include "Foundation/Window.h"

class QWidget;

class CustomEffectWindow : public foundation::Window {
public:
    // willClose runs once, when the window closes for any reason.
    static foundation::Ref<CustomEffectWindow> create(std::function<void()> willClose);
    ~CustomEffectWindow() override;

    // The window itself, and the control the editor view is made in; null once the window went.
    QWidget* widget() const;
    QWidget* rootControl() const;
    void setTitle(const std::string& title);
    // The content's size in whole pixels.
    void setContentSize(float width, float height);
    // The content takes the size of the control's bounds.
    void fitContentTo(QWidget* control);
    // Frame on the screen, title bar excluded.
    foundation::Rect frame() const override;
    void setFrame(const foundation::Rect& frame);

    void close() override;
    void orderOut(const foundation::Object* sender) override;
    void orderFront(const foundation::Object* sender) override;
    // Centred on the screen of the window given (the main screen without one), shown and made key.
    void centerAndMakeKey(QWidget* near);
    // Shown where it is without taking the keyboard, behind the window given when there is one.
    void orderBelow(QWidget* window);
    void makeKeyAndOrderFront();
    // The views are drawn again.
    void display();
    bool isVisible() const;

private:
    class Widget;
    explicit CustomEffectWindow(std::function<void()> willClose);
    void widgetWillClose();

    QPointer<Widget> m_widget;
    std::function<void()> m_willClose;
};
