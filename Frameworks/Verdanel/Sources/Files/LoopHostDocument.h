#pragma once
// What the browser, search and recording interfaces ask of the host's documents: of the current
// document (the document controller's currentDocument) and of a song's document (what its
// LoopModel answers to document()). The host's document class takes these messages; a document
// that does not is simply not asked. Main thread only.
#include <string>

#include "Foundation/Object.h"

class AudioSource;
class Configuration;
class LoopModel;
class LoopPattern;

namespace foundation {
class UndoManager;
} // namespace foundation

class LoopHostDocument {
public:
    virtual ~LoopHostDocument() = default;

    // The document when it takes these messages, else null.
    static LoopHostDocument* of(foundation::Object* document) { return dynamic_cast<LoopHostDocument*>(document); }

    // The current document.
    // Its own browser when the host keeps one per document; null in the global arrangement.
    virtual foundation::Object* fileBrowser() = 0;
    virtual foundation::UndoManager* undoManager() = 0;
    virtual LoopModel* model() const = 0;
    virtual bool haveSelectedAudioSections() const = 0;
    // Replaces every selected section by one of the source at its place, as one undoable edit.
    virtual void performReplaceSelectedAudioSectionsWithSource(AudioSource* source) = 0;

    // The song's document.
    virtual std::string displayName() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double playhead() const = 0;
    virtual void setPlayhead(double beats) = 0;
    virtual void startTransport(foundation::Object* sender) = 0;
    virtual void stopTransport(foundation::Object* sender) = 0;
    virtual Configuration* configuration() = 0;
    virtual LoopPattern* selectedPattern() const = 0;
};
