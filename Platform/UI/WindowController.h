#pragma once
// Manages one document window: makes it when first asked (loadWindow, then windowDidLoad),
// puts the application's main menu on it, titles it after its document and marks it edited.
// The user's close request (the close button, "performClose:") asks the document first; a
// window without a document closes at once. Its next responder is its document.
#include <memory>
#include <string>
#include <string_view>

#include <QMainWindow>
#include <QPointer>

#include "UI/Responder.h"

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

private:
    class CloseInterceptor;

    QPointer<QMainWindow> m_window;
    std::unique_ptr<CloseInterceptor> m_interceptor;
    Document* m_document = nullptr;
    bool m_closing = false;
};

} // namespace ui
