#pragma once
// The editable tags of one open loop file. Every edit goes through here: it registers its
// inverse on the document's undo manager (with the file list's selection, restored first on
// undo), counts the file as edited, and announces the change with the document as object.
// Tags come from the file's parser; edited transients go back to it at once, so the preview
// plays the edited slices. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Application/ZTFileKey.h"
#include "Application/ZTFileStamp.h"
#include "Foundation/Notification.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Formats/IFileParser.h"

class AudioSource;
class ZTDocument;

class ZTTaggerSettings : public foundation::Object {
public:
    enum ContainerKind : std::int32_t { kAIFF = 0, kWAV = 1, kOtherContainer = 2 };
    enum ChangeType : std::int32_t { kChangeDone = 0, kChangeUndone = 1, kChangeCleared = 2 };
    static constexpr int kNumberOfStyles = 9;
    // Time-signature tags 0 to 4: 3/4, 4/4, 5/4, 6/8, 7/8.
    static constexpr int kNumberOfTimeSignatures = 5;
    // The twelve keys as the menus name them, C first.
    static constexpr const char* kKeyNames[12]
        = { "C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B" };

    struct Transient {
        std::int64_t sample = 0;
        std::int32_t type = 0;
        bool operator==(const Transient&) const = default;
    };

    // The two words of a descriptor pair: value 1, value -1.
    static const char* styleWord(int style, bool first);

    // Registers with the document and reads every tag, without undo or notifications.
    // Raises the platform exception when the file's tags cannot be read.
    static foundation::Ref<ZTTaggerSettings> initWithDocument(
        ZTDocument* document, AudioSource* audioSource, const std::string& path);
    ~ZTTaggerSettings() override;

    // Not owned: the document owns its taggers.
    ZTDocument* document() const { return m_document; }
    void setDocument(ZTDocument* document) { m_document = document; }
    foundation::UndoManager* undoManager() const;
    AudioSource* audioSource() const { return m_source.get(); }
    // Takes the source and reads every tag from it.
    void setAudioSource(AudioSource* source);
    const std::string& fileLocation() const { return m_filePath; }
    void setFileLocation(const std::string& path) { m_filePath = path; }
    ContainerKind containerKind() const;

    // Reads the file again, with every tag, and forgets this tagger's undo actions.
    void reset();
    void resetAttributesToSource(AudioSource* source);
    bool isEdited() const { return m_changeCount != 0 || m_savedStateUnreachable; }
    void updateChangeCount(ChangeType change);
    std::string description() const;

    // File information for display.
    std::string fileType() const;
    std::string fileLength() const;
    static std::string lengthText(double seconds);
    std::string fileBitDepth() const;
    std::string fileSampleRate() const;
    static std::string sampleRateText(double rate);
    std::string fileChannels() const;
    std::string fileLocationForDisplay() const;
    std::uint64_t lengthInFrames() const;
    std::int64_t beatsToTransientValue(double beats) const;
    double transientValueToBeats(std::int64_t value) const;
    std::int64_t secondsToTransientValue(double seconds) const;
    double transientValueToSeconds(std::int64_t value) const;

    // Tags. Getters of texts answer "" for none; setters are undoable and announce.
    const std::string& fileName() const { return m_fileName; }
    void setFileName(const std::string& name);
    const std::string& author() const { return m_author; }
    void setAuthor(const std::string& author);
    const std::string& copyright() const { return m_copyright; }
    void setCopyright(const std::string& copyright);
    const std::string& comment() const { return m_comment; }
    void setComment(const std::string& comment);
    std::int16_t keyType() const { return m_key; }
    void setKeyType(std::int16_t key);
    std::int16_t scale() const { return m_scale; }
    void setScale(std::int16_t scale);
    int timeSignatureTag() const;
    // A tag outside 0 to 4 counts as an edit but leaves the signature as it is.
    void setTimeSignatureTag(int tag);
    std::int16_t taggableFileType() const { return m_fileType; }
    void setTaggableFileType(std::int16_t type);
    bool isOneShot() const { return m_fileType == tagging::kFileTypeOneShot; }
    const std::string& genre() const { return m_genre; }
    void setGenre(const std::string& genre);
    // 0 for no genre, else 1 + the genre's place in the keyword dictionary's genres.
    int genreIndex() const;
    const std::string& instrument() const { return m_instrument; }
    void setInstrument(const std::string& instrument);
    const std::string& instrumentCategory() const { return m_category; }
    void setInstrumentCategory(const std::string& category);
    // Descriptor pair values: 1 the first word, -1 the second, 0 none; 0 outside 0 to 8.
    int valueForStyle(int style) const;
    void setValue(int value, int style);
    // The words of every pair with a value, in pair order.
    std::vector<std::string> descriptors() const;
    void setStylesFromVector(const std::vector<loop::IFileParser::DescriptorStruct>& records);
    // Descriptor words of the file that belong to no pair, kept so that saving writes them back.
    const std::vector<std::string>& otherDescriptors() const { return m_otherDescriptors; }
    // The descriptor words a save writes: the file's own, in its order, where the user changed no
    // pair of them; a changed pair's word takes the place of the pair's first word in the file, and
    // pairs the file did not have follow in pair order.
    std::vector<std::string> descriptorsToSave() const;
    std::int32_t transientDivision() const { return m_transientDivision; }
    void setTransientDivision(std::int32_t division);
    // The sensitivity in whole percent, as the slider shows it.
    std::int32_t transientDetectionPercent() const { return m_transientDetection; }
    void setTransientDetectionPercent(std::int32_t percent);
    // The sensitivity as the file holds it (62.5), until the user sets another.
    float transientDetectionPercentage() const { return m_transientDetectionPercentage; }
    std::int32_t numberOfBeats() const { return m_numberOfBeats; }
    void setNumberOfBeats(std::int32_t beats);

    // Plain accessors: no undo, no notification.
    std::int16_t timeSignatureTop() const { return m_timeSigTop; }
    void setTimeSignatureTop(std::int16_t top) { m_timeSigTop = top; }
    std::int16_t timeSignatureBottom() const { return m_timeSigBottom; }
    void setTimeSignatureBottom(std::int16_t bottom) { m_timeSigBottom = bottom; }
    bool transientSettingsHaveChanged() const { return m_transientSettingsHaveChanged; }
    void setTransientSettingsHaveChanged(bool changed) { m_transientSettingsHaveChanged = changed; }
    void setTransientDetectionPercentUndoEnabled(bool enabled) { m_transientUndoHackEnabled = !enabled; }

    // Transients, sorted by sample position except while an edit is under way.
    const std::vector<Transient>& transients() const { return m_transients; }
    std::size_t numberOfTransients() const { return m_transients.size(); }
    std::int64_t transientValueAtIndex(std::size_t index) const;
    std::int32_t transientTypeAtIndex(std::size_t index) const;
    void insertTransientValue(std::int64_t value, std::int32_t type);
    void removeTransientWithValue(std::int64_t value);
    void changeTransientWithValue(std::int64_t value, std::int64_t newValue);
    void setTransientValue(std::int64_t value, std::size_t index);
    void clearTransients();
    void sortTransients();
    void setTransientsFromVector(const std::vector<loop::IFileParser::TransientStruct>& records);
    // Derives the transients again from the audio when the settings changed.
    void updateTransients();
    // Sets the transient list into the parser as 24-byte records.
    void updateChangedTransients();
    std::vector<loop::IFileParser::TransientStruct> transientRecords() const;
    // The file was written where it lies: what the program read of it is read again from disk, so
    // that the next save and the preview start from the file as it is now. The tags, the undo
    // steps and the edited state stay as they are. written: the file as the save left it, taken
    // while no other save of the program could replace it.
    void fileWasRewritten(const ZTFileStamp& written);
    // The file its tags were read from or last written to, as it was then: what a save compares
    // the file at the tagger's place with (another program may have changed, replaced, moved or
    // deleted it since).
    const ZTFileStamp& readStamp() const { return m_readStamp; }

    // Undo support: the file list's selection is registered with every edit, and restored first
    // when the edit is undone.
    void saveFileSelectionState();
    void updateRowSelection(const std::vector<int>& rows);

    // What reading the file found damaged but read past (a cut-off chunk, a broken tag).
    std::vector<std::string> fileWarnings() const;

    // An untagged loop's beats or a loop's transients are still to be found from its audio, which
    // is done off the main thread (the parser keeps what was found).
    bool isDetectionPending() const { return m_detectionPending; }
    // Takes what was found as read from the file: the number of beats and the transients at the
    // file's settings, unless the user has set them meanwhile. Throws when the file cannot be read
    // for them, which leaves them still to be found.
    void finishDetection();
    // The file's tag parser; null without a source.
    loop::IFileParserRef parser() const;

private:
    ZTTaggerSettings(ZTDocument* document, const std::string& path);
    bool isUndoing() const;
    bool isUndoingOrRedoing() const;
    // Registers the inverse of an edit under the file's key: it runs on the file's tagger as it
    // is when undone (this one, or the file read again once this one has gone to rest), wherever
    // a save has moved the file.
    using Inverse = std::function<void(ZTTaggerSettings&)>;
    void registerInverse(Inverse inverse);
    void changeCountForEdit();
    // Posts at once, or queues to post soon coalesced by name; neither while loading.
    void announceNow(const char* name, foundation::UserInfo info);
    void announceSoon(const char* name, foundation::UserInfo info);
    void enqueueEngineUpdate();
    // Registers the setter with the old value as the inverse and stores the new one; false,
    // with nothing registered, when the value is unchanged.
    template <class T, class Argument> bool store(T& field, const T& value, void (ZTTaggerSettings::*setter)(Argument));
    // Counts the edit and announces it: at once, or queued and coalesced by name.
    void finishEdit(const char* notification, foundation::UserInfo info, bool postNow);
    // The sensitivity as a file holds it; the slider shows it rounded.
    void setTransientDetectionPercentage(float percentage);

    ZTDocument* m_document;
    std::string m_filePath;
    foundation::Ref<AudioSource> m_source;
    std::string m_fileName;
    std::string m_author;
    std::string m_copyright;
    std::string m_comment;
    std::string m_instrument;
    std::string m_category;
    std::string m_genre;
    std::array<int, kNumberOfStyles> m_styles {};
    std::vector<std::string> m_otherDescriptors;
    // The file's descriptor words in its order, and the pairs' values read with them.
    std::vector<std::string> m_readDescriptors;
    std::array<int, kNumberOfStyles> m_readStyles {};
    std::vector<Transient> m_transients;
    std::int32_t m_numberOfBeats = 0;
    std::int32_t m_transientDivision = 0;
    std::int32_t m_transientDetection = 0;
    float m_transientDetectionPercentage = 0.0f;
    std::int16_t m_timeSigTop = 4;
    std::int16_t m_timeSigBottom = 4;
    // Read from the file's first bytes when first asked: listing thousands of files opens none of
    // them again on the main thread.
    mutable ContainerKind m_type = kOtherContainer;
    mutable bool m_typeKnown = false;
    std::string m_typePath;
    std::int16_t m_key = 0;
    std::int16_t m_scale = 0;
    std::int16_t m_fileType = 0;
    // Wide enough that no run of edits wraps it back to "unedited".
    std::int32_t m_changeCount = 0;
    // Edited after undoing past the last save: only a save or a revert makes the tags clean again.
    bool m_savedStateUnreachable = false;
    bool m_isLoading = false;
    bool m_transientSettingsHaveChanged = false;
    bool m_transientUndoHackEnabled = false;
    bool m_detectionPending = false;
    foundation::ObserverToken m_engineUpdateObserver;
    foundation::ObserverToken m_didUndoObserver;
    foundation::ObserverToken m_didRedoObserver;
    // What the undo steps of this file's edits go by.
    ZTFileKeyRef m_fileKey;
    // The file as it was when the tags were read from it or written to it.
    ZTFileStamp m_readStamp;
};
