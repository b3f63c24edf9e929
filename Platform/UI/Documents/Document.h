#pragma once
// A document: what one window (or a few) shows and edits, with its undo manager and its edited
// state. It owns its window controllers; they and the document form one responder chain
// (window controller, document, application delegate), so actions the window does not handle
// reach the document. Closing asks first whether unsaved edits may go (canCloseDocument); only
// close() takes the windows down. Main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Ref.h"
#include "Foundation/UndoManager.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Events/Responder.h"

class QWidget;

namespace ui {

class WindowController;

// Posted after a document took another file name (a save under a new name, an open); object: the document.
inline constexpr const char* DocumentDidChangeFileNameNotification = "Document Did Change File Name";

class Document : public Responder {
public:
    enum ChangeType { kChangeDone = 0, kChangeUndone = 1, kChangeCleared = 2 };
    using CloseCompletion = std::function<void(bool shouldClose)>;

    Document();
    ~Document() override;

    foundation::UndoManager* undoManager();
    const std::string& fileType() const { return m_fileType; }
    void setFileType(std::string type) { m_fileType = std::move(type); }
    // The file the document stands for; empty while untitled.
    const std::string& fileName() const { return m_fileName; }
    // The windows take the new name at once, and DocumentDidChangeFileNameNotification is posted.
    void setFileName(std::string path);
    // The file's name, or "Untitled".
    virtual std::string displayName() const;

    // Makes the windows the document shows itself in; documents opened for display get them.
    virtual void makeWindowControllers() { }
    void addWindowController(WindowController* controller);
    void removeWindowController(WindowController* controller);
    const std::vector<foundation::Ref<WindowController>>& windowControllers() const { return m_windowControllers; }
    void showWindows();

    virtual bool isDocumentEdited() const { return m_changeCount != 0; }
    // Counts edits, undos and saves, and shows the edited state in the windows.
    virtual void updateChangeCount(ChangeType change);

    // Reads a file into the document; false when it cannot.
    virtual bool readFromFile(const std::string& path, const std::string& type) { return false; }

    // Answers, once and possibly later, whether the document may close. An unedited document may
    // at once; an edited one asks the user to save, not to save or to cancel.
    virtual void canCloseDocument(CloseCompletion completion);
    // The question it asks of a document of that name: Save, Don't Save, Cancel.
    static AlertRequest savePrompt(const std::string& displayName);
    // Takes the windows down for good and leaves the document controller.
    virtual void close();
    bool isClosed() const { return m_closed; }

    // The chain: "undo:" and "redo:".
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;
    bool validateMenuItem(const MenuItem& item) override;
    std::string titleForMenuItem(const MenuItem& item) override;

protected:
    // Asked by the default close prompt; answers whether everything was saved.
    virtual bool saveDocument() { return false; }
    // The window a sheet of the document belongs to: its first window, or null.
    QWidget* windowForSheet() const;

private:
    foundation::Ref<foundation::UndoManager> m_undoManager;
    std::vector<foundation::Ref<WindowController>> m_windowControllers;
    std::string m_fileType;
    std::string m_fileName;
    int m_changeCount = 0;
    bool m_closed = false;
};

} // namespace ui
