/*
 * Ties a document to its window controllers, its undo manager and a count of unsaved changes. The
 * document holds references to its controllers and tells each which document it belongs to, so
 * adding, removing and closing change both sides. A new file name or change count is passed on to
 * the windows. Closing takes two steps: canCloseDocument() only finds an answer, and the caller
 * calls close() once that answer is true.
 */
#include "UI/Documents/Document.h"

#include <algorithm>
#include <filesystem>

#include <QMainWindow>

#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowController.h"

namespace ui {

Document::Document() = default;

Document::~Document()
{
    // A controller that someone else still holds outlives the document, so its link is cleared
    // here.
    for (const auto& controller : m_windowControllers)
        controller->setDocument(nullptr);
}

foundation::UndoManager* Document::undoManager()
{
    MAIN_THREAD;
    if (!m_undoManager)
        m_undoManager = foundation::make<foundation::UndoManager>();
    return m_undoManager.get();
}

void Document::setFileName(std::string path)
{
    if (path == m_fileName)
        return;
    m_fileName = std::move(path);
    for (const foundation::Ref<WindowController>& controller : m_windowControllers)
        if (controller->isWindowLoaded())
            controller->synchronizeWindowTitleWithDocumentName();
    foundation::NotificationCenter::defaultCenter().post(DocumentDidChangeFileNameNotification, this);
}

std::string Document::displayName() const
{
    MAIN_THREAD;
    if (m_fileName.empty())
        return "Untitled";
    return std::filesystem::path(m_fileName).filename().string();
}

void Document::addWindowController(WindowController* controller)
{
    MAIN_THREAD;
    if (!controller
        || std::find(m_windowControllers.begin(), m_windowControllers.end(), controller) != m_windowControllers.end())
        return;
    m_windowControllers.emplace_back(controller);
    controller->setDocument(this);
}

void Document::removeWindowController(WindowController* controller)
{
    MAIN_THREAD;
    auto found = std::find(m_windowControllers.begin(), m_windowControllers.end(), controller);
    if (found == m_windowControllers.end())
        return;
    // This reference keeps the controller alive past the erase, which may drop the last other one,
    // until its link is cleared.
    foundation::Ref<WindowController> keep = *found;
    m_windowControllers.erase(found);
    keep->setDocument(nullptr);
}

void Document::showWindows()
{
    MAIN_THREAD;
    for (const auto& controller : m_windowControllers)
        controller->showWindow();
}

void Document::updateChangeCount(ChangeType change)
{
    MAIN_THREAD;
    switch (change) {
    case kChangeDone:
        ++m_changeCount;
        break;
    case kChangeUndone:
        // An undo just after the count was cleared takes it to -1, which still counts as edited; a
        // following kChangeDone brings it back to 0.
        --m_changeCount;
        break;
    case kChangeCleared:
        m_changeCount = 0;
        break;
    }
    for (const auto& controller : m_windowControllers)
        controller->setDocumentEdited(isDocumentEdited());
}

// Controllers whose window is not loaded are passed over. With null, the desktop's alert blocks
// the whole application instead of one window.
QWidget* Document::windowForSheet() const
{
    for (const auto& controller : m_windowControllers)
        if (controller->isWindowLoaded())
            return controller->window();
    return nullptr;
}

void Document::canCloseDocument(CloseCompletion completion)
{
    MAIN_THREAD;
    if (!isDocumentEdited()) {
        // An unedited document answers before this call returns, so callers must be ready for the
        // completion to run inside it.
        completion(true);
        return;
    }
    foundation::Ref<Document> keep(this);
    DialogService::current().beginAlertSheet(
        savePrompt(displayName()), windowForSheet(), [keep, completion = std::move(completion)](int answer) {
            // Save lets the document close only if saveDocument() reports success; Don't Save lets
            // it close; any other answer, Cancel included, keeps it open.
            if (answer == kAlertDefaultReturn)
                completion(keep->saveDocument());
            else
                completion(answer == kAlertAlternateReturn);
        });
}

AlertRequest Document::savePrompt(const std::string& displayName)
{
    AlertRequest prompt;
    prompt.title = "Do you want to save the changes made to \u201c" + displayName + "\u201d?";
    prompt.message = "Your changes will be lost if you don't save them.";
    prompt.defaultButton = "Save";
    prompt.alternateButton = "Don't Save";
    prompt.otherButton = "Cancel";
    prompt.cancelReturn = kAlertOtherReturn;
    return prompt;
}

void Document::close()
{
    MAIN_THREAD;
    if (m_closed)
        return;
    // Set first, so that a close() coming back through a controller returns at once.
    m_closed = true;
    foundation::Ref<Document> keep(this);
    // The loop walks a copy, because a closing controller may call removeWindowController(), which
    // erases from the member list.
    const auto controllers = m_windowControllers;
    for (const auto& controller : controllers)
        controller->close();
    m_windowControllers.clear();
    for (const auto& controller : controllers)
        controller->setDocument(nullptr);
    // This gives up the document list's reference; keep holds the document until the method
    // returns.
    DocumentController::shared().removeDocument(this);
}

bool Document::respondsToAction(std::string_view action) const { return action == "undo:" || action == "redo:"; }

void Document::performAction(std::string_view action, foundation::Object*)
{
    MAIN_THREAD;
    if (action == "undo:")
        undoManager()->undo();
    else if (action == "redo:")
        undoManager()->redo();
}

bool Document::validateMenuItem(const MenuItem& item)
{
    MAIN_THREAD;
    if (item.action() == "undo:")
        return undoManager()->canUndo();
    if (item.action() == "redo:")
        return undoManager()->canRedo();
    return true;
}

std::string Document::titleForMenuItem(const MenuItem& item)
{
    MAIN_THREAD;
    if (item.action() == "undo:")
        return undoManager()->undoMenuItemTitle();
    if (item.action() == "redo:")
        return undoManager()->redoMenuItemTitle();
    return {};
}

} // namespace ui
