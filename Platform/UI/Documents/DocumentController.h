#pragma once
// The program's documents: the types it can make (one factory each, with the file-name
// extensions it reads), untitled and opened documents with their windows, the open panel, the
// recent documents (kept in the user defaults) and asking every document before the program
// quits. Main thread only.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/Ref.h"
#include "UI/Documents/Document.h"

class QWidget;

namespace ui {

class DocumentController {
public:
    using Factory = std::function<foundation::Ref<Document>()>;

    static constexpr std::size_t kMaximumRecentDocumentCount = 10;
    static constexpr const char* kRecentDocumentsKey = "RecentDocuments";

    static DocumentController& shared();

    // The first type registered is the default one.
    void registerDocumentType(const std::string& type, Factory factory, std::vector<std::string> extensions = {});
    const std::string& defaultType() const;
    // The type that reads files with the path's extension (case-insensitive), else empty.
    std::string typeForFile(const std::string& path) const;

    const std::vector<foundation::Ref<Document>>& documents() const { return m_documents; }
    // The document of the key window, else the document added last; null when there is none.
    Document* currentDocument() const;
    bool hasEditedDocuments() const;

    // Null for a type nobody registered.
    foundation::Ref<Document> makeUntitledDocumentOfType(const std::string& type);
    // The same, added and, with display, given its windows and shown.
    foundation::Ref<Document> openUntitledDocumentOfType(const std::string& type, bool display);
    // A new document read from the file, noted as recent; null, after an alert, when it cannot be read.
    foundation::Ref<Document> openDocumentWithContentsOfFile(const std::string& path, bool display);
    void addDocument(Document* document);
    // The document stays alive until the main thread's current work is done: the window that
    // asked for the close may still be handling its event.
    void removeDocument(Document* document);

    // The open panel for the registered extensions, as a sheet on the window (or on its own);
    // each chosen file is opened as the program's delegate or a new document.
    void openDocument(QWidget* window);
    // Opens a file as the command line would: through the delegate, else as a new document.
    bool openFile(const std::string& path);

    // Most recent first, without duplicates, at most kMaximumRecentDocumentCount. A path is kept at
    // its own bytes: as text, or as data where it is not text the preferences can hold.
    std::vector<std::string> recentDocuments() const;
    void noteNewRecentDocument(const std::string& path);
    void clearRecentDocuments();

    // Asks each edited document in turn whether it may close and closes it; completion(false)
    // as soon as one refuses, completion(true) once every document is closed.
    void closeAllDocuments(std::function<void(bool)> completion);

private:
    struct DocumentType {
        std::string name;
        Factory factory;
        std::vector<std::string> extensions;
    };
    void closeNext(std::vector<foundation::Ref<Document>> remaining, std::function<void(bool)> completion);

    std::vector<DocumentType> m_types;
    std::vector<foundation::Ref<Document>> m_documents;
};

} // namespace ui
