#pragma once
// The host program's document: one song, read from and written to a song archive file. It is
// the song's document for the frameworks it hosts: it performs the effect editing interface's
// edits of effects as undoable edits, keeping the song and the engine in step, answers what the
// browser, search and recording interfaces ask of the current document and of a song's document
// (under the names they ask by), and carries out the transport messages the Middleman sends it.
// Main thread only.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/Notification.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Host/HostSong.h"
#include "Middleman/TransportHostDocument.h"
#include "Morvena/EffectHostDocument.h"
#include "UI/Documents/Document.h"
#include "Verdanel/LoopHostApplication.h"

class AudioSection;
class RowInstance;

class AudioSource;
class LoopPattern;

class HostDocument : public ui::Document,
                     public EffectHostDocument,
                     public TransportHostDocument,
                     public LoopHostDocument,
                     public LoopSongDocument,
                     public HostSong {
public:
    static constexpr const char* kDocumentType = "Song";
    static constexpr const char* kExtension = "tsong";
    static constexpr int kUntitledRowCount = 4;

    // Untitled: a new song with a main pattern and a few rows.
    HostDocument();
    ~HostDocument() override;

    // Reads the song; raises with the reason when the file cannot be read as a song. A path that
    // is a symbolic link reads, and names the document after, the file the link names.
    void readSong(const std::string& path);
    // Writes the song to the file, whole or not at all; raises with the reason on failure. Through
    // a symbolic link, the file the link names is written and is the document's file from then on.
    void writeSong(const std::string& path);
    // How the song's file changed on disk since this document last read or wrote it: other bytes
    // (another program or window saved it, or another file was put at its name), or no file there
    // any more (moved or deleted). Saving it asks first (Escape is Cancel).
    enum class DiskChange { None, Changed, Gone };
    DiskChange diskChange();
    // The question a save asks first of a file that changed on disk: Cancel (also Escape and the
    // close button) or write the song all the same.
    static ui::AlertRequest diskChangePrompt(const std::string& fileName, DiskChange change);

    void makeWindowControllers() override;
    void close() override;

    bool respondsToAction(std::string_view action) const override;
    // Besides saving: "togglePlaying:" plays the song from the playhead, or stops it where it is.
    void performAction(std::string_view action, foundation::Object* sender) override;
    // "Play" or "Stop", as the song does now.
    std::string titleForMenuItem(const ui::MenuItem& item) override;

    // The effect editing interface's edits.
    void performAddEffect(LoopEffect* effect, LoopRow* row, int index) override;
    void performRemoveEffects(const std::vector<foundation::Ref<LoopEffect>>& effects, LoopRow* row) override;
    void performMoveEffect(LoopEffect* effect, LoopRow* row, int index) override;
    void performChangeEffectParameter(LoopParameter* parameter, float value) override;
    void performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset) override;
    void performAutomateEffectParameter(LoopEffect* effect, LoopParameter* parameter, float tempo) override;
    void performUnautomateEffectParameter(LoopEffect* effect, LoopParameter* parameter) override;
    void startResetEffects(LoopModel* model) override;
    void endResetEffects(LoopModel* model) override;
    foundation::UndoManager* undoManager() override { return ui::Document::undoManager(); }
    Configuration* configuration() override;
    std::string displayName() const override { return ui::Document::displayName(); }
    QWidget* mainWindow() const override;

    // What the browser, search and recording interfaces ask of the current document.
    // The program keeps one shared browser: a document has none of its own.
    foundation::Object* fileBrowser() override { return nullptr; }
    LoopModel* model() const override { return m_model.get(); }
    bool haveSelectedAudioSections() const override;
    // Replaces every selected section of the chosen pattern by one of the source, as one undoable edit.
    void performReplaceSelectedAudioSectionsWithSource(AudioSource* source) override;
    // A recorded file placed at the position in beats: a section of the whole file in the first
    // selected row (the first row when none is), selected, as one undoable edit.
    void performAddRecordedSource(AudioSource* source, double beats);
    // Sound files dropped on a row: a section of each, one after the other from the position in
    // beats, selected, as one undoable edit. Answers every file that cannot be read as a sound
    // file (gone, a folder, no sound), each with its reason, and then places none.
    std::vector<std::pair<std::string, std::string>> performAddDroppedFiles(
        const std::vector<std::string>& paths, LoopRow* row, double beats) override;
    // What they ask of a song's document.
    bool isPlaying() const override;
    double playhead() const override;
    void setPlayhead(double beats) override;
    void startTransport(foundation::Object* sender) override;
    void stopTransport(foundation::Object* sender) override;
    void setPlayheadWithObject(double beats) override { setPlayhead(beats); }
    LoopPattern* selectedPattern() const override;

    // The song plays through the engine from now on (the Configuration's current song). Its loops
    // whose files changed since they were read are read again first (see reloadChangedLoops).
    void makeCurrent();
    // Its window became key: it plays through the engine, and the host's panels follow it.
    void becomeKey() override;
    // The host shows the song's effect panel (a row was activated in its window).
    void showEffects();
    bool isCurrent() const;

protected:
    bool saveDocument() override;

private:
    struct SectionSwap {
        foundation::Ref<RowInstance> rowInstance;
        foundation::Ref<AudioSection> old;
        foundation::Ref<AudioSection> made;
    };

    // How strongly an edit names the gesture it belongs to: a stronger name replaces a weaker one.
    enum : int { kParameterStrength = 1, kEditStrength = 2, kResetStrength = 3 };
    // One undoable edit: what it does, the gesture's name and its change count kept. An edit that
    // fails takes back what it did, and leaves the song as edited as it was.
    void edit(const std::string& actionKey, int strength, const std::function<void()>& body);
    // Answers whether it counted the gesture as a change.
    bool nameGesture(const std::string& actionKey, int strength);
    // The song's sound stopped by itself (its output went away): told once, where it stopped kept.
    void soundOutputStopped(const foundation::Notification& notification);
    // A section of the whole source from the position on, lasting as long as its sound at the song's tempo.
    foundation::Ref<AudioSection> sectionOfWholeSource(AudioSource* source, double start) const;
    double beatsOfWholeSource(AudioSource* source, double start) const;
    // Each loop whose file changed on disk since it was read is read again as opening the song
    // reads it (the media manager's load): a file that is no sound file any more makes the loop
    // offline, as it is in the song opened now, so that the engine never plays what it cannot read.
    // Answers the files of the loops read again.
    std::vector<std::string> reloadChangedLoops();
    // The song's effects changed under the interface: the host's windows follow.
    void postEffectsChanged(const char* notification, foundation::Object* about = nullptr);
    void removeEffect(LoopEffect* effect, LoopRow* row);
    void saveAs();
    // Puts the new sections in place of the old ones (forward) or back.
    void swapSections(const std::vector<SectionSwap>& swaps, bool forward);
    // Adds the section to the row instance (forward) or takes it out again.
    void placeSection(
        const foundation::Ref<AudioSection>& section, const foundation::Ref<RowInstance>& rowInstance, bool forward);

    // Asks, when the song's file changed on disk since it was read or written, whether to write
    // over it; true when nothing changed or the user chose to.
    bool mayWriteOverDisk();

    // The song's file as this document last read or wrote it.
    struct DiskState {
        std::string path;
        dev_t device;
        ino_t inode;
        off_t size;
        struct timespec modified;
        std::uint64_t digest;
    };

    foundation::Ref<LoopModel> m_model;
    std::optional<DiskState> m_diskState;
    foundation::ObserverToken m_undoObserver;
    foundation::ObserverToken m_redoObserver;
    foundation::ObserverToken m_soundObserver;
    // The strength of the current gesture's name; 0 between gestures.
    int m_gestureStrength = 0;
    // The undo count at which a caller's open group was counted as a gesture; -1 for none.
    std::int64_t m_countedGroup = -1;
    // Where the song stands while it does not play, in beats: set by the user, by a stop and when
    // another song stops it by becoming current.
    double m_playhead = 0.0;
};
