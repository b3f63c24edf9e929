#pragma once
// What the search asks of the host's current document: its song (whose key keeps a search close
// to it), whether sections of it are selected, and the replacement of those sections by a loop.
class AudioSource;
class LoopModel;

class SearchHostDocument {
public:
    virtual ~SearchHostDocument() = default;

    // The song, whose key lies within 0 to 12; null when the document has none.
    virtual LoopModel* model() const = 0;
    virtual bool haveSelectedAudioSections() const = 0;
    // Replaces the selected sections with the source (loaded by the media manager).
    virtual void performReplaceSelectedAudioSectionsWithSource(AudioSource* source) = 0;
};
