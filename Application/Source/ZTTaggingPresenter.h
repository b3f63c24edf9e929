#pragma once
// The rules of the tagging window, without a widget: which files the selection edits and how
// they are shown (one file, or several compared), the batch flags, each tag edit with its undo
// name over every selected file as one undo step, the preview's tempo, gain and key and the
// binding of the selected loop to the engine, which follows every change of the file's beats,
// signature and transients. A ZTTaggingView shows what it decides.
//
// Every user action runs through perform(): one undo step under its name, the file it works on
// named for the alert, and a failure part-way taken back before the exception goes on to the
// action boundary of the window (ui::ActionBoundary), which shows it. So a failed action leaves
// the document and its edits as they were. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Application/ZTTaggingView.h"
#include "Foundation/Notification.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"

class AudioSection;
class Configuration;
class LoopModel;
class TimelineMarker;
class ZTDocument;
class ZTTaggerSettings;
class ZTTransientDetection;
struct ZTTag;
struct ZTTagValue;

class ZTTaggingPresenter : public foundation::Object {
public:
    // Files whose beats and transients are still being found in the background (tests, benchmarks).
    std::size_t pendingDetections() const;
    // Tests: holds the background finding before its next file, until let go.
    void holdDetections(bool hold);
    // A tagger took the beats and transients found for its file (a save finds those of the loops
    // it writes): the window shows them, and the preview plays them, when the file is the one shown.
    void beatsWereFound(ZTTaggerSettings* tagger);

    // What sent a preview setting: the control decides how its value is taken and shown.
    enum class ValueSender { kSlider, kTextField, kPopUp, kNumber, kOther };

    // Tempo limits a number of beats must give with the file's length, in beats per minute.
    static constexpr double kMinimumTempo = 30.0;
    static constexpr double kMaximumTempo = 300.0;
    static constexpr int kDefaultDivision = 16;
    // The playback key that leaves every file in its own key.
    static constexpr int kFilesOwnKey = 12;

    ZTTaggingPresenter(ZTDocument& document, ZTTaggingView& view);
    ~ZTTaggingPresenter() override;

    ZTDocument& document() const { return *m_document; }
    // The preview song: one row and one pattern, both "Main".
    LoopModel* model() const { return m_model.get(); }
    AudioSection* currentSection() const { return m_currentSection.get(); }
    // Starts following the tag model's and the file list's notifications (the list posts the
    // selection with itself as object).
    void observe(const void* fileList);
    void stopObserving();

    // Runs a user action as one undo step named by the localized key (none: no name); a
    // failure takes back what the action did, then goes on to the caller.
    void perform(const char* undoKey, const std::function<void()>& body);

    // Long work over count items, one step each (a step answers the file it worked on). It runs
    // in slices between which the window stays drawn; once it has taken a while the view shows
    // how far it is, with a Cancel. Answers how many steps ran: fewer than count once cancelled.
    std::size_t runLongWork(ZTTaggingView::Work work, const std::string& title, std::size_t count,
        const std::function<std::string(std::size_t)>& step);
    // The Cancel of the progress: the long work under way stops after its current step.
    void cancelLongWork() { m_longWorkCancelled = true; }
    bool isDoingLongWork() const { return m_longWorkDepth > 0; }
    // How long work may run before its progress shows, and how long a slice between two turns
    // of the window's event loop lasts.
    static constexpr double kProgressDelaySeconds = 0.4;
    static constexpr double kSliceSeconds = 0.02;
    // Tests: both times (0 shows the progress from the first step and turns after every step);
    // negative values give the usual ones back.
    static void setLongWorkTimes(double progressDelay, double slice);

    // Selection.
    std::vector<ZTTaggerSettings*> selectedTaggers() const;
    ZTTaggerSettings* firstTagger() const;
    bool isEditing() const;
    bool isCurrentlyEditing() const;
    void noFileSelected();
    void oneFileSelected(const std::string& path);
    void multipleFilesSelected(const std::vector<std::string>& paths);
    void fileStatusChanged();
    // Null path: no file.
    void bindToFile(const std::string* path);
    // Reads every file into its tag model and compares them; false when the user cancelled,
    // which leaves no file selected.
    bool bindToFiles(const std::vector<std::string>& paths);
    void showTaggerValues(ZTTaggerSettings* tagger, bool enabled);
    // The files' tags as they are on disk, each tagger's undo forgotten; the edits of a file
    // that cannot be read again stay.
    void revertDocumentToSaved();
    // Files changed by other programs while the window was away are read again (the media
    // manager's, and the selected files' own sources), and the one file shown shows them.
    void readChangedFilesAgain();

    // Categories and instruments of the keyword dictionary.
    const std::vector<std::string>& sortedCategoryKeys() const { return m_sortedCategoryKeys; }
    std::vector<std::string> instrumentsOfCategory(const std::string& category) const;
    const std::string& currentInstrumentCategory() const { return m_currentInstrumentCategory; }
    void setCurrentInstrumentCategory(const std::string& category) { m_currentInstrumentCategory = category; }
    // Rows of the names among the sorted categories and that category's instruments; -1 for
    // none (an empty or unknown name).
    void index(
        int* instrumentIndex, const std::string& instrument, int* categoryIndex, const std::string& category) const;

    // Edits of every selected file, each one undo step: the tag's row says which files it may
    // edit (the file name only that of one file selected alone).
    void changeTag(const ZTTag& tag, const ZTTagValue& value);
    void changeAuthor(const std::string& author);
    void changeComment(const std::string& comment);
    void changeKey(int tag);
    void changeScale(int tag);
    void changeTimeSignature(int tag);
    void changeInstrument(int row);
    void changeInstrumentCategory(int row);
    void changeGenre(int tag);
    void changeStyle(int pair, int value);
    void rotateStyle(int pair);
    void changeNumberBeats(double beats);
    // Whether the number of beats gives a tempo within the limits over a file of that length;
    // a number or length that is not finite gives none.
    static bool isAcceptableNumberOfBeats(double beats, double seconds);
    // Transient settings of the one selected file.
    void changeTransientDivision(int division);
    // From a control: a value that is not a pop-up's or a number's choice gives the default.
    void changeTransientDivision(ValueSender sender, int division);
    void changeTransientDetection(int percent);
    // The sensitivity of the one selected file, delta percent up or down.
    void changeTransientSensitivity(int delta);
    // A drag of the sensitivity slider is one undo step: its moves are not undone one by one,
    // and its end sets the value once, from where the drag began.
    void beginTransientDetectionDrag();
    void endTransientDetectionDrag(int percent);

    // Batch flags.
    void setBatchAll(bool flag);
    // Alone: the alternate key held turns every other flag the other way first.
    void batchTag(int tag, bool state, bool alone = false);
    void changeBatchAll(int tag);
    void updateBatch(int tag, bool state);

    // Preview settings.
    void changeTempo(ValueSender sender, double value);
    void changeGain(ValueSender sender, double value);
    void changePlaybackKey(ValueSender sender, int value);
    void switchPlaybackSettings();
    // The preview's transport. Play pauses a playing preview where it is heard, and a paused one
    // goes on from there; stop (also asked by a stop notification from anywhere) and the start
    // go back to the beginning.
    void play();
    void stop();
    void toggleStartStop();
    void setPlayhead(double beats);
    void playheadToBeginning();
    // Back to the start; with andPlay, a preview that is not playing starts from there.
    void returnToStart(bool andPlay);
    bool isPlaying() const { return m_playing; }
    double pausedPlayhead() const { return m_pausedPlayhead; }
    float userSetTempo() const { return m_userSetTempo; }
    int userSetKey() const { return m_userSetKey; }
    void setUserSetKey(int key) { m_userSetKey = key; }
    // The preview's section and its binding to the engine.
    void makePreviewCurrent();
    foundation::Ref<AudioSection> previewSectionForTagger(ZTTaggerSettings* tagger);
    void setCurrentSection(AudioSection* section);
    void updatePreviewForBeatsAndSignature();
    void updatePreviewForFileType();
    // The playing loop takes the file's transients, beats and signature as they are now: the
    // tagger's list goes to the parser and the engine builds the loop's feeder again from it.
    void refeedPreview();
    // Whether a re-feed is waiting for the main thread's current work to end.
    bool isRefeedPending() const { return m_refeedPending; }

    // The timeline's markers are the one selected file's transients, in beats over the preview's
    // section: the first transient is the start marker, at beat 0, where it stays; the others
    // follow in order, one marker per place. Markers made, moved and removed on the timeline
    // edit the transients, each one undo step.
    bool oneFileSelectedForTransients() const;
    void reloadTransients();
    // A marker of that type at that place, unless one is there.
    void addMarker(int type, double beats);
    bool shouldCreateMarker() const;
    void didCreateMarker(TimelineMarker* marker);
    bool shouldRemoveMarker() const;
    void didRemoveMarker(TimelineMarker* marker);

    static Configuration* playbackConfiguration();
    // A bottom of 0 or less would give no length at all: it counts as 4.
    static std::int16_t signatureBottom(const ZTTaggerSettings* tagger);

private:
    bool mayEdit(int batchTag) const;
    // The file's tag model, made when the file has none yet; a new one that had to read past
    // damage is noted in damaged.
    ZTTaggerSettings* taggerForPath(const std::string& path,
        std::vector<std::pair<std::string, std::string>>* damaged = nullptr, bool shown = false);
    // A new tagger of the file for an undo step; null, once the user is told why, when the file
    // cannot be read.
    ZTTaggerSettings* readTaggerForUndo(const std::string& path);
    // The beats and transients of a file were found in the background: its tagger takes them.
    void detectionDidFinish(const std::string& path);
    // Each selected file gets the edit; the undo step is named by the key.
    void editEach(int batchTag, const char* undoKey, const std::function<void(ZTTaggerSettings&)>& edit);
    void createPreviewSong();
    // The sound output went away under the preview (its server stopped): the transport shows it
    // stopped, and the words under it say what happened and what to do.
    void soundOutputStopped(const foundation::Notification& notification);
    // Starts the preview's transport, once more when the sound output refuses; false, with the
    // user told why, when it refuses again.
    bool startPreview();
    // The section's length changed: the view and the markers follow it.
    void previewLengthChanged(double beats);
    void rebuildMarkers(ZTTaggerSettings* tagger);
    void rebuildMarkersUnlessShown(ZTTaggerSettings* tagger);
    void transientAdded(const foundation::Notification& notification);
    void transientRemoved(const foundation::Notification& notification);
    void transientChanged(const foundation::Notification& notification);
    void markerChanged(const foundation::Notification& notification);
    void refeedSoon();
    void observeTagChanges();
    void observePreviewChanges();

    ZTDocument* m_document;
    ZTTaggingView* m_view;
    std::vector<std::string> m_sortedCategoryKeys;
    std::string m_currentInstrumentCategory;
    bool m_bindingFiles = false;
    foundation::Ref<LoopModel> m_model;
    foundation::Ref<AudioSection> m_currentSection;
    float m_userSetTempo = 120.0f;
    std::int32_t m_userSetKey = 0;
    bool m_refeedPending = false;
    bool m_playing = false;
    // While a marker made on the timeline becomes a transient.
    bool m_holdMarkers = false;
    // The marker the last press made, and the undo steps there were once its making was one: the
    // press's drag of it joins that step while it is still the last.
    foundation::Ref<TimelineMarker> m_madeByPress;
    std::size_t m_stepsAfterMaking = 0;
    double m_pausedPlayhead = 0.0;
    std::int32_t m_detectionDragStart = 0;
    int m_longWorkDepth = 0;
    bool m_longWorkCancelled = false;
    // Scheduled re-feeds check it, so that the presenter may go first.
    std::shared_ptr<ZTTaggingPresenter*> m_self;
    std::vector<foundation::ObserverToken> m_observers;
    std::unique_ptr<ZTTransientDetection> m_detection;
};
