/*
 * Makes documents from registered types, holds the open ones and remembers the files they came
 * from. A file chosen in the open panel goes to openFile(), which offers it to the application
 * delegate first and otherwise builds a document, reads the file into it and adds it to the list.
 * The list's references keep open documents alive until Document::close() calls removeDocument().
 * Recent paths live only in the user defaults and are read and written back as a whole, newest
 * first. Closing everything asks one document at a time and stops at the first refusal.
 */
#include "UI/Documents/DocumentController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Foundation/MainThread.h"
#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UserDefaults.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/WindowController.h"

namespace ui {

namespace {

std::string lowercase(std::string text)
{
    // std::tolower() is defined only for unsigned char values and EOF, so bytes above 127 must not
    // reach it as negative numbers.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A recent path as the preferences keep it: as text where the file can hold it, else (bytes that
// are not UTF-8, control characters) as data of the path's own bytes.
foundation::PropertyList recentEntry(const std::string& path)
{
    foundation::PropertyList text(path);
    try {
        // The written result is thrown away; all that matters is whether writing throws.
        // recentDocuments() reads both forms back.
        foundation::PropertyListSerialization::write(text, foundation::PropertyListSerialization::Format::XML);
        return text;
    } catch (const foundation::PropertyListError&) {
        return foundation::PropertyList::data(path.data(), path.size());
    }
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    // Links and dot segments are resolved, so one file gets one spelling among the recent
    // documents. The file need not exist, and on an error the path stays as given.
    std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    return error ? path : absolute.string();
}

} // namespace

DocumentController& DocumentController::shared()
{
    MAIN_THREAD;
    // Never destroyed: documents may be released while the program ends.
    static auto* controller = new DocumentController;
    return *controller;
}

void DocumentController::registerDocumentType(
    const std::string& type, Factory factory, std::vector<std::string> extensions)
{
    MAIN_THREAD;
    // Extensions are compared in lower case and must be given without their dot, as typeForFile()
    // strips it from the path's.
    for (std::string& extension : extensions)
        extension = lowercase(extension);
    for (DocumentType& known : m_types)
        if (known.name == type) {
            // Replacing in place keeps the type's rank: the first type registered stays the
            // default and wins an extension that several types claim.
            known = { type, std::move(factory), std::move(extensions) };
            return;
        }
    m_types.push_back({ type, std::move(factory), std::move(extensions) });
}

const std::string& DocumentController::defaultType() const
{
    MAIN_THREAD;
    // The result is a reference, so the empty name has to outlive the call. A reference to a
    // type's name is good only until the next registration, which may move the list.
    static const std::string none;
    return m_types.empty() ? none : m_types.front().name;
}

std::string DocumentController::typeForFile(const std::string& path) const
{
    MAIN_THREAD;
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty())
        return {};
    // For "Take.LOOP" the path's extension is ".LOOP", which becomes "loop" here. A name such as
    // ".loop" has no extension by the library's rules and has already returned.
    extension = lowercase(extension.substr(1));
    for (const DocumentType& type : m_types)
        if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end())
            return type.name;
    return {};
}

Document* DocumentController::currentDocument() const
{
    MAIN_THREAD;
    if (Application* application = Application::shared())
        if (WindowController* key = application->keyWindowController(); key && key->document())
            return key->document();
    // Without a key window that has a document, the one added last stands in.
    return m_documents.empty() ? nullptr : m_documents.back().get();
}

bool DocumentController::hasEditedDocuments() const
{
    MAIN_THREAD;
    return std::any_of(
        m_documents.begin(), m_documents.end(), [](const auto& document) { return document->isDocumentEdited(); });
}

foundation::Ref<Document> DocumentController::makeUntitledDocumentOfType(const std::string& type)
{
    MAIN_THREAD;
    for (const DocumentType& known : m_types)
        if (known.name == type) {
            // A factory may give null, which is passed on. The document is not in the open list
            // yet; adding it is left to the caller.
            foundation::Ref<Document> document = known.factory();
            if (document)
                document->setFileType(type);
            return document;
        }
    return nullptr;
}

foundation::Ref<Document> DocumentController::openUntitledDocumentOfType(const std::string& type, bool display)
{
    MAIN_THREAD;
    foundation::Ref<Document> document = makeUntitledDocumentOfType(type);
    if (!document)
        return nullptr;
    // A new document joins the list before its windows are made; one read from a file joins only
    // after the read succeeds.
    addDocument(document.get());
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

foundation::Ref<Document> DocumentController::openDocumentWithContentsOfFile(const std::string& path, bool display)
{
    MAIN_THREAD;
    const std::string type = typeForFile(path);
    // A file whose extension no type claims is tried as the default type, and readFromFile()
    // decides whether it fits.
    foundation::Ref<Document> document = makeUntitledDocumentOfType(type.empty() ? defaultType() : type);
    if (!document)
        return nullptr;
    const std::string absolute = absolutePath(path);
    document->setFileName(absolute);
    if (display)
        document->makeWindowControllers();
    // The name is set and the window controllers exist by now, but no window is shown until the
    // read succeeds. A failed document never reaches the open list or the recent documents.
    if (!document->readFromFile(absolute, document->fileType())) {
        ActionBoundary::Failure failure;
        failure.action = "Open";
        failure.path = absolute;
        // The title names the file as the caller gave it, while the failure's path is the resolved
        // one; the two differ for a link.
        failure.title
            = "The document \u201c" + std::filesystem::path(path).filename().string() + "\u201d could not be opened.";
        ActionBoundary::reportModally(failure);
        return nullptr;
    }
    addDocument(document.get());
    noteNewRecentDocument(absolute);
    if (display)
        document->showWindows();
    return document;
}

void DocumentController::addDocument(Document* document)
{
    MAIN_THREAD;
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.emplace_back(document);
}

void DocumentController::removeDocument(Document* document)
{
    MAIN_THREAD;
    auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found == m_documents.end())
        return;
    // The list's reference is moved into an empty task on the main thread, so letting go of it
    // waits until after the current work. The document may still be running its own close() at
    // this point.
    foundation::Ref<Document> keep = std::move(*found);
    m_documents.erase(found);
    foundation::MainThread::post([keep = std::move(keep)] {});
}

void DocumentController::openDocument(QWidget* window)
{
    MAIN_THREAD;
    OpenPanelRequest request;
    request.allowsMultipleSelection = true;
    for (const DocumentType& type : m_types)
        request.fileTypes.insert(request.fileTypes.end(), type.extensions.begin(), type.extensions.end());
    // The panel answers later; capturing this is sound because the shared controller is never
    // destroyed.
    DialogService::current().beginOpenPanel(request, window, [this](int returnCode, std::vector<std::string> paths) {
        if (returnCode != kPanelOKButton)
            return;
        // Results are not looked at, so one file that fails to open does not keep the rest from
        // being tried.
        for (const std::string& path : paths)
            openFile(path);
    });
}

bool DocumentController::openFile(const std::string& path)
{
    MAIN_THREAD;
    ApplicationDelegate* delegate = Application::delegate();
    // A file the delegate takes gets no document here, only its entry among the recent ones;
    // openDocumentWithContentsOfFile() adds that entry itself.
    if (delegate && delegate->applicationOpenFile(path)) {
        noteNewRecentDocument(absolutePath(path));
        return true;
    }
    return static_cast<bool>(openDocumentWithContentsOfFile(path, true));
}

std::vector<std::string> DocumentController::recentDocuments() const
{
    MAIN_THREAD;
    std::vector<std::string> paths;
    for (const foundation::PropertyList& entry :
        foundation::UserDefaults::standardUserDefaults().arrayForKey(kRecentDocumentsKey)) {
        std::string path;
        if (entry.is(foundation::PropertyList::Type::String))
            path = entry.stringValue();
        else if (entry.is(foundation::PropertyList::Type::Data))
            path.assign(entry.dataValue().begin(), entry.dataValue().end());
        // Entries of other types leave the path empty and are skipped here too, as is a path with
        // a zero byte, which no file can have.
        if (path.empty() || path.find('\0') != std::string::npos)
            continue;
        if (std::find(paths.begin(), paths.end(), path) == paths.end() && paths.size() < kMaximumRecentDocumentCount)
            paths.push_back(path);
    }
    return paths;
}

void DocumentController::noteNewRecentDocument(const std::string& path)
{
    MAIN_THREAD;
    std::vector<std::string> paths = recentDocuments();
    // Removing before inserting moves a known path instead of doubling it: noting c in a, b, c
    // gives c, a, b. In a full list a new path pushes out the oldest.
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > kMaximumRecentDocumentCount)
        paths.resize(kMaximumRecentDocumentCount);
    std::vector<foundation::PropertyList> entries;
    for (const std::string& each : paths)
        entries.push_back(recentEntry(each));
    foundation::UserDefaults::standardUserDefaults().setObject(
        kRecentDocumentsKey, foundation::PropertyList::array(std::move(entries)));
}

void DocumentController::clearRecentDocuments()
{
    MAIN_THREAD;
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kRecentDocumentsKey);
}

void DocumentController::closeAllDocuments(std::function<void(bool)> completion)
{
    // The list is passed as a copy, since each close() removes its document from m_documents.
    // Documents opened in the meantime are not asked.
    closeNext(m_documents, std::move(completion));
}

void DocumentController::closeNext(
    std::vector<foundation::Ref<Document>> remaining, std::function<void(bool)> completion)
{
    if (remaining.empty()) {
        completion(true);
        return;
    }
    foundation::Ref<Document> document = remaining.front();
    remaining.erase(remaining.begin());
    // The rest of the walk travels inside the closure, so only one question is up at a time. With
    // A, B and C open, A unedited and B cancelled, A is closed, the completion gets false, and B
    // and C stay open.
    document->canCloseDocument([this, document, remaining = std::move(remaining), completion = std::move(completion)](
                                   bool shouldClose) mutable {
        if (!shouldClose) {
            completion(false);
            return;
        }
        document->close();
        // After an unedited document this call nests inside the previous one; after an alert it
        // starts from that alert's completion.
        closeNext(std::move(remaining), std::move(completion));
    });
}

} // namespace ui
