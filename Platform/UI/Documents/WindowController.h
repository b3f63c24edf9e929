#pragma once
// Manages one document window: makes it when first asked (loadWindow, then windowDidLoad),
// puts the application's main menu on it, titles it after its document and marks it edited.
// The user's close request (the close button, "performClose:") asks the document first; a
// window without a document closes at once. Its next responder is its document.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QMainWindow>
#include <QPointer>

#include "UI/Events/Responder.h"

class QRect;
class QWidget;

namespace ui {

class Document;

class WindowController : public Responder {
public:
    WindowController();
    ~WindowController() override;

    QMainWindow* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    // Not owned: the document owns its window controllers.
    Document* document() const { return m_document; }
    void setDocument(Document* document);

    void showWindow();
    // Takes the window down for good, without asking anyone.
    void close();
    // The user asked to close the window: the document decides.
    void performClose();

    // Keeps the window's frame in the user defaults under "NSWindow Frame <name>" (WindowFrame::autosave).
    // An empty name stops it.
    void setFrameAutosaveName(const std::string& name);
    const std::string& frameAutosaveName() const { return m_frameAutosaveName; }
    // The stored text of a frame ("x y width height") and back; nothing for a malformed text or
    // an empty frame.
    static std::string stringFromFrame(const QRect& frame);
    static std::optional<QRect> frameFromString(const std::string& text);

    virtual void setDocumentEdited(bool edited);
    void synchronizeWindowTitleWithDocumentName();
    virtual std::string windowTitleForDocumentDisplayName(const std::string& displayName) { return displayName; }

    // The controller of a window, or null.
    static WindowController* controllerOfWindow(const QWidget* window);
    // The controller whose window was shown last and is still up, or null.
    static WindowController* lastShownController();

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

protected:
    // Makes the window; the default is an empty main window.
    virtual QMainWindow* loadWindow();
    virtual void windowDidLoad() { }
    virtual void windowWillClose() { }
    // The window became or stopped being the one that takes the keyboard.
    virtual void windowDidBecomeKey() { }
    virtual void windowDidResignKey() { }

private:
    class CloseInterceptor;

    QPointer<QMainWindow> m_window;
    std::unique_ptr<CloseInterceptor> m_interceptor;

    Document* m_document = nullptr;
    std::string m_frameAutosaveName;
    bool m_closing = false;
};

} // namespace ui
