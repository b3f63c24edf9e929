#pragma once
// What the tagging window's presenter asks of the window that shows it: each tag control set to
// an enabled state and a value, the file's information, the buttons' states, the preview's
// settings and section, and the report of a failed action. The window implements it by
// setting its widgets and nothing more; every decision is the presenter's. Main thread only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AudioSection;
class ZTTaggerSettings;
struct ZTTag;
struct ZTTagValue;

class ZTTaggingView {
public:
    virtual ~ZTTaggingView() = default;

    // A tag control of the table (ZTTag): enabled flag and value; a tag with a batch check box
    // checks it with the flag. A number of -1 keeps the count shown.
    virtual void setTagState(const ZTTag& tag, bool flag, const ZTTagValue& value) = 0;
    virtual void setInstrumentState(bool flag, const std::string& category, const std::string& instrument) = 0;
    // Tag 10 to 18 for descriptor pairs 0 to 8.
    virtual void setStyleState(bool flag, int tag, int value) = 0;
    // -1 keeps the value shown.
    virtual void setTransientDivisionState(bool flag, int division) = 0;
    virtual void setTransientDetectionState(bool flag, int percent) = 0;

    // The file's information fields; null empties them.
    virtual void showInformation(ZTTaggerSettings* tagger) = 0;
    // A one-shot has no beats, division or detection to edit.
    virtual void showOneShotState(bool oneShot) = 0;
    virtual void enableBatchCheckBoxes(bool flag) = 0;
    virtual void enableTransientSettings(bool flag) = 0;
    virtual void showFileButtons(bool save, bool saveAll, bool remove) = 0;
    virtual void showDocumentEdited(bool edited) = 0;
    // Long work of the presenter: what it does, the file at hand and how far it is; the window
    // shows it with a count and a Cancel that reaches the presenter's cancelLongWork(), until
    // endProgress.
    enum class Work { kReadingFiles, kSavingFiles };
    virtual void showProgress(
        Work work, const std::string& title, const std::string& detail, std::size_t done, std::size_t total)
        = 0;
    virtual void endProgress(Work work) = 0;
    // Lets the window draw between slices of long work; while a progress sheet shows, its Cancel
    // answers too (the sheet keeps every other input from the window).
    virtual void keepResponsive() = 0;
    // Files that could be read only as far as they go (damaged on disk): each file's path and
    // what is wrong with it. The user is told, once for all of them.
    virtual void reportDamagedFiles(const std::vector<std::pair<std::string, std::string>>& files) = 0;
    // A number of beats that was refused: the field shows the number kept, and the desktop beeps.
    virtual void refuseNumberOfBeats(int beats) = 0;

    // Preview settings: the value, shown in the field and on the slider as asked.
    virtual void showTempo(float tempo, bool inField, bool onSlider) = 0;
    virtual void showGain(float decibels, bool inField, bool onSlider) = 0;
    virtual void showPlaybackKey(int key) = 0;
    // Whether the preview key transposes the loop shown: a loop without a key plays in its own.
    virtual void showPlaybackKeyTransposes(bool transposes) { (void)transposes; }
    // The preview's section changed (null: none); the presenter stopped the preview before and
    // plays it again after, when it was playing.
    virtual void previewSectionDidChange(AudioSection* section) = 0;
    // The preview's transport as the presenter runs it: playing, the window's timeline starts the
    // engine and follows its playhead; paused, it stops following (the presenter has paused the
    // engine); stopped, it stops the engine. The play button shows which.
    enum class Transport { kPlaying, kPaused, kStopped };
    virtual void showTransport(Transport transport) { (void)transport; }
    // Why the preview does not play, in plain words, shown beside the transport without taking
    // the keyboard from where it is; empty once it plays.
    virtual void showPreviewProblem(const std::string& text) { (void)text; }
    // The playhead was put at a place: the timeline shows it there.
    virtual void showPlayhead(double beats) { (void)beats; }
    // The preview song's markers changed: the timeline draws them again. A transient changed
    // at that place: the timeline scrolls it into view.
    virtual void showMarkers() { }
    virtual void scrollToBeats(double beats) { (void)beats; }
    // The section's length or the file's transients changed: the timeline shows them again.
    virtual void previewLengthDidChange(double beats) = 0;

    // Reports the exception being handled as the failure of the action (an alert on the window).
    virtual void reportCurrentException(std::string_view action) = 0;
};
