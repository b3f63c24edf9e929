#pragma once
// The floating window that shows an effect's own editor view, kept above the other windows of the
// program. The effect holds it as its custom window while it is open; closing it (by the user, or
// through the effect) tells the effect's editor binding, which lets go of the view, its listeners
// and the window. Main thread only.
#include <functional>
#include <memory>

#include <QPointer>

#include "Foundation/Rect.h"
#include "Foundation/Ref.h"
#include "Foundation/WeakReferenceable.h"
#include "Foundation/Window.h"

class QWidget;

class CustomEffectWindow : public foundation::Window, public foundation::WeakReferenceable {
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
    // From now on the frame is kept under the name whenever the window moves or closes, and the
    // one kept there (by an earlier window of that name) is taken now: answers whether there was one.
    bool keepFrameAs(const std::string& name);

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

    // Told when the user begins and ends a move in the window: a press of the mouse until its
    // release (wherever that happens), or one turn of the wheel or one key. The end is told once
    // the view has handled the event that ends the move; a window closing in a move ends it too.
    void setGestureHandlers(std::function<void()> began, std::function<void()> ended);
    bool isInGesture() const { return m_inGesture; }
    // What the window's Undo and Redo keys do; a move under way ends first, so it is undone whole.
    void setUndoHandlers(std::function<void()> undo, std::function<void()> redo);

private:
    class Widget;
    class GestureFilter;
    explicit CustomEffectWindow(std::function<void()> willClose);
    void widgetWillClose();
    void beginGesture();
    // The move ends after the events queued now were handled.
    void endGestureLater();
    void endGesture();

    QPointer<Widget> m_widget;
    std::function<void()> m_willClose;
    std::function<void()> m_gestureBegan;
    std::function<void()> m_gestureEnded;
    std::unique_ptr<GestureFilter> m_gestureFilter;
    bool m_inGesture = false;
};
