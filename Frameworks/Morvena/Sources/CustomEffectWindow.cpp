/*
 * Runs a floating tool window around an effect's editor and reports the user's moves in it as
 * begin and end pairs. The Qt widget deletes itself on closing, so it is held through a QPointer
 * and the methods that use it test it first. Closing goes through the widget's closeEvent into
 * widgetWillClose, which ends an open move, stops the watch and then runs willClose. A
 * program-wide event filter starts and ends moves through beginGesture, endGestureLater and
 * endGesture, which share the m_inGesture flag. Undo and redo commands end an open move before
 * they run.
 */
#include "Morvena/CustomEffectWindow.h"

#include "Foundation/ThreadKind.h"
#include "Foundation/WeakRef.h"
#include "Morvena/UndoActions.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Documents/WindowFrame.h"

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

// The window: a tool window above the program's others, released when it closes.
class CustomEffectWindow::Widget : public QWidget {
public:
    explicit Widget(CustomEffectWindow* owner)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
        , m_owner(owner)
        , m_root(new QWidget(this))
    {
        setObjectName("customEffectWindow");
        setAttribute(Qt::WA_DeleteOnClose);
        m_root->setObjectName("rootControl");
        m_root->setAutoFillBackground(true);
    }

    QWidget* root() const { return m_root; }
    void forgetOwner() { m_owner = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The owner is cleared before the call, so a second close event does not report again. The
        // call may release the last reference to the owner, so nothing after it uses the owner.
        if (CustomEffectWindow* owner = std::exchange(m_owner, nullptr))
            owner->widgetWillClose();
        QWidget::closeEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The root control has no layout; this keeps it filling the window whenever the size
        // changes.
        m_root->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

private:
    CustomEffectWindow* m_owner;
    QWidget* m_root;
};

// Watches the program's input for the moves the user makes in the window. The view takes the
// events itself (often through a filter of its own), so the watch is on the whole program.
class CustomEffectWindow::GestureFilter : public QObject {
public:
    explicit GestureFilter(CustomEffectWindow* owner)
        : m_owner(owner)
    {
        // Installed on the application object, the filter sees events before the widgets do, even
        // those a widget later consumes.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~GestureFilter() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The result is false on every path, so the filter watches and never takes an event from the
    // view. A double click is listed beside a press because Qt sends it in place of the second
    // press.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (inWindow(watched))
                m_owner->beginGesture();
            break;
        case QEvent::MouseButtonRelease:
            // A release anywhere ends the move: a menu the view opened may take it.
            if (m_owner->m_inGesture && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
                m_owner->endGestureLater();
            break;
        // Shift is not among the modifiers tested, so Shift with an arrow key still counts as a
        // move.
        case QEvent::KeyPress:
            // The program's commands (undo among them) are no moves of the view.
            if (static_cast<QKeyEvent*>(event)->modifiers()
                & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                break;
            [[fallthrough]];
        case QEvent::Wheel:
            // A wheel turn or key during a held mouse button belongs to the move already open. The
            // flag also stays set until the queued end, so the same event passed on to a parent
            // widget starts no second move.
            if (inWindow(watched) && !m_owner->m_inGesture) {
                m_owner->beginGesture();
                m_owner->endGestureLater();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Objects that are not widgets are ruled out by the cast. A popup menu is a top-level window
    // of its own, so a press inside it does not begin a move.
    bool inWindow(QObject* watched) const
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && m_owner->m_widget && widget->window() == m_owner->m_widget.data();
    }

    CustomEffectWindow* m_owner;
};

foundation::Ref<CustomEffectWindow> CustomEffectWindow::create(std::function<void()> willClose)
{
    MAIN_THREAD;
    return foundation::Ref<CustomEffectWindow>(new CustomEffectWindow(std::move(willClose)));
}

CustomEffectWindow::CustomEffectWindow(std::function<void()> willClose)
    : m_widget(new Widget(this))
    , m_willClose(std::move(willClose))
{
}

// The filter goes first because it holds a bare pointer to this object. forgetOwner comes before
// close, or closeEvent would call widgetWillClose on an object being destroyed.
CustomEffectWindow::~CustomEffectWindow()
{
    m_gestureFilter.reset();
    if (Widget* widget = m_widget.data()) {
        widget->forgetOwner();
        widget->close();
    }
}

QWidget* CustomEffectWindow::widget() const { return m_widget.data(); }

QWidget* CustomEffectWindow::rootControl() const { return m_widget ? m_widget->root() : nullptr; }

void CustomEffectWindow::setTitle(const std::string& title)
{
    MAIN_THREAD;
    if (m_widget)
        m_widget->setWindowTitle(QString::fromStdString(title));
}

void CustomEffectWindow::setContentSize(float width, float height)
{
    MAIN_THREAD;
    // A fixed size also keeps the user from resizing the window. Halves round away from zero:
    // 300.5 becomes 301.
    if (m_widget)
        m_widget->setFixedSize(int(std::lround(width)), int(std::lround(height)));
}

void CustomEffectWindow::fitContentTo(QWidget* control)
{
    MAIN_THREAD;
    if (control)
        setContentSize(float(control->width()), float(control->height()));
}

foundation::Rect CustomEffectWindow::frame() const
{
    MAIN_THREAD;
    if (!m_widget)
        return {};
    const QRect frame = ui::WindowFrame::of(*m_widget);
    return { float(frame.x()), float(frame.y()), float(frame.width()), float(frame.height()) };
}

void CustomEffectWindow::setFrame(const foundation::Rect& frame)
{
    MAIN_THREAD;
    // An empty frame is ignored, so the zero rectangle that frame() gives once the widget is gone
    // does no harm when passed back.
    if (m_widget && frame.width > 0.0f && frame.height > 0.0f)
        ui::WindowFrame::restore(*m_widget,
            QRect(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
                int(std::lround(frame.height))));
}

bool CustomEffectWindow::keepFrameAs(const std::string& name)
{
    MAIN_THREAD;
    return m_widget && ui::WindowFrame::autosave(*m_widget, name);
}

void CustomEffectWindow::setGestureHandlers(std::function<void()> began, std::function<void()> ended)
{
    MAIN_THREAD;
    m_gestureBegan = std::move(began);
    m_gestureEnded = std::move(ended);
    // The watch starts with the first call; later calls replace the handlers and keep the one
    // filter.
    if (!m_gestureFilter)
        m_gestureFilter = std::make_unique<GestureFilter>(this);
}

void CustomEffectWindow::setUndoHandlers(std::function<void()> undo, std::function<void()> redo)
{
    MAIN_THREAD;
    if (!m_widget)
        return;
    // The widget's actions hold the handlers, and the widget may outlive the window by a turn.
    auto finishing
        = [kept = foundation::WeakRef<CustomEffectWindow>(this)](const char* action, std::function<void()> command) {
              // The action name is captured as a bare pointer, so it must outlive the widget's
              // actions; the string literals passed below do.
              return [kept, action, command = std::move(command)] {
                  CustomEffectWindow* window = kept.get();
                  if (!window)
                      return;
                  // Ending the move first lets its end handler run before the command, so the
                  // command meets a finished move.
                  window->endGesture();
                  ui::ActionBoundary::perform(action, window->widget(), command);
              };
          };
    UndoActions::install(*m_widget, finishing("Undo", std::move(undo)), finishing("Redo", std::move(redo)));
}

void CustomEffectWindow::beginGesture()
{
    // A move whose end never came (a release the program did not see) ends before the next.
    if (m_inGesture)
        endGesture();
    m_inGesture = true;
    if (m_gestureBegan)
        m_gestureBegan();
}

void CustomEffectWindow::endGestureLater()
{
    if (!m_widget) {
        endGesture();
        return;
    }
    // The queued call runs after the current event has been delivered, so the view has applied its
    // last change by then. The captured reference keeps this object alive until the call has run
    // or been dropped; if the widget is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(
        m_widget.data(), [kept = foundation::Ref<CustomEffectWindow>(this)] { kept->endGesture(); },
        Qt::QueuedConnection);
}

void CustomEffectWindow::endGesture()
{
    // The flag is cleared before the handler runs, so a queued end that comes after the move was
    // already ended, or a call from within the handler, does nothing.
    if (!std::exchange(m_inGesture, false))
        return;
    if (m_gestureEnded)
        m_gestureEnded();
}

void CustomEffectWindow::widgetWillClose()
{
    // The order counts: the end handler must run while the effect's binding is still in place, as
    // willClose may take it down. Moving willClose into a local makes it run once and keeps the
    // function alive even if it releases this object.
    endGesture();
    m_gestureFilter.reset();
    if (std::function<void()> willClose = std::exchange(m_willClose, nullptr))
        willClose();
}

void CustomEffectWindow::close()
{
    MAIN_THREAD;
    if (Widget* widget = m_widget.data())
        widget->close();
}

// Hiding sends no close event, so the widget lives on, willClose does not run and orderFront can
// show it again.
void CustomEffectWindow::orderOut(const foundation::Object*)
{
    MAIN_THREAD;
    if (m_widget)
        m_widget->hide();
}

void CustomEffectWindow::orderFront(const foundation::Object*)
{
    MAIN_THREAD;
    if (m_widget) {
        m_widget->show();
        m_widget->raise();
    }
}

void CustomEffectWindow::centerAndMakeKey(QWidget* near)
{
    MAIN_THREAD;
    if (!m_widget)
        return;
    QRect area;
    QScreen* screen = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    if (screen)
        area = screen->availableGeometry();
    // On an available area of 1000 by 800 at the origin, a 400 by 200 window lands at (300, 300).
    // Without a usable screen it is shown where it stands.
    if (area.isValid()) {
        QRect placed(QPoint(0, 0), m_widget->size());
        placed.moveCenter(area.center());
        m_widget->move(placed.topLeft());
    }
    makeKeyAndOrderFront();
}

void CustomEffectWindow::orderBelow(QWidget* window)
{
    MAIN_THREAD;
    if (!m_widget)
        return;
    // The attribute is set just for this show and cleared again, so a later show can activate the
    // window as usual.
    m_widget->setAttribute(Qt::WA_ShowWithoutActivating);
    m_widget->show();
    m_widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (window && window->isVisible())
        window->raise();
}

void CustomEffectWindow::makeKeyAndOrderFront()
{
    MAIN_THREAD;
    if (!m_widget)
        return;
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

void CustomEffectWindow::display()
{
    MAIN_THREAD;
    // update schedules a repaint for the event loop, so several calls in a row may end in one
    // drawing.
    if (m_widget)
        m_widget->update();
}

bool CustomEffectWindow::isVisible() const { return m_widget && m_widget->isVisible(); }
