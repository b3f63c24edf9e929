#pragma once
// The multi-take recording window's presenter. While the song's loop plays over and over, one
// continuous recording runs and every pass becomes a take cut from it, shown on a timeline of
// the window's own (a private recording song with one growing section and a marker per take).
// Afterwards the takes are listed; a take chosen in the list, by the playhead on the timeline or
// by a free selection (the selection take) is loaded as the preview and the song's loop is made
// as long as it; the chosen take is written to a loop file of its own, and the saved files are
// offered to the song when the window closes. Main thread; no widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Document/DocumentTypes.h"
#include "Foundation/ObserverToken.h"
#include "Verdanel/Recording/RecordingWindowPresenter.h"
#include "Verdanel/Recording/SecondRange.h"
#include "Verdanel/Recording/TakeInstance.h"

class AudioSection;
class Configuration;
class LoopPattern;
class LoopSequence;

// What the multi-take presenter asks of its window: the timeline and its coordinator, the take
// list and the save panel.
class MultiTakeWindowView : public RecordingWindowView {
public:
    // The timeline's playhead: beats since the recording (or the preview's loop) started.
    virtual double timelinePlayhead() = 0;
    virtual void setTimelinePlayhead(double beats) = 0;
    // The coordinator's transport display (the window runs the song's transport itself).
    virtual void startTimelineTransport() = 0;
    virtual void stopTimelineTransport() = 0;
    virtual void setPlayheadOffset(double beats) = 0;
    virtual void setDocumentLoopStart(double beats) = 0;
    virtual void setUsePreviewPlayhead(bool flag, double loopDurationBeats) = 0;
    virtual void selectRangeInSeconds(SecondRange range) = 0;
    virtual void clearTimelineSelection() = 0;
    // A seconds marker on the recording song, titled with the take's name.
    virtual void createMarker(double seconds, const std::string& title) = 0;
    // The marker of a take that is not listed after all (a pass the file never reached).
    virtual void removeMarker(const std::string& title) = 0;
    virtual void adaptHorizontalScroller() = 0;
    virtual void redrawTimeline() = 0;
    virtual void setHorizontalZoom(double pixelsPerBeat) = 0;
    // The take list: reload it from takes(); the selected row (none: nothing selected); select a
    // row, which, when the selection changes, tells the presenter (takeSelectionChanged).
    virtual void reloadTakes() = 0;
    virtual std::optional<std::size_t> selectedTakeRow() = 0;
    virtual void selectTakeRow(std::size_t row) = 0;
    // A save panel as a sheet suggesting the file name, opening in the folder when one is given;
    // it ends in savePanelDidEnd.
    virtual void runSavePanel(const std::string& suggestedFileName, const std::optional<std::string>& folder) = 0;
};

class MultiTakePresenter final : public RecordingWindowPresenter {
public:
    // The save buttons' tags.
    enum SaveMode : std::int32_t { kSaveLoop = 1, kSaveOneShot = 2 };
    static constexpr double kTakeUpdateInterval = 0.1;
    static constexpr double kMeasureUpdateInterval = 1.0 / 15.0;

    MultiTakePresenter(LoopModel* song, std::string destinationFolder, MultiTakeWindowView& view,
        VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar);
    ~MultiTakePresenter() override;

    void setup() override;
    void tearDown() override;
    bool followsSectionFailures() const override { return true; }

    // The record/play cell: records before any take exists, plays the current take after, and
    // stops what runs. Answers the cell's state after (on while recording or previewing).
    bool toggleRecordPlay();
    // Starts the recording of the takes (the record/play cell before any take exists).
    void record() override;
    void stopAll();
    void specialStop() override { stopAll(); }
    // The space bar toggles; other keys are not the window's.
    bool processShortcutKey(char32_t key);

    // Snapping and zoom.
    void snapOnChanged();
    void snapToChanged(int tag);
    bool snapping() const;
    int snapTag() const;
    void horizontalZoomChanged(double zoomValue);
    double zoomValue() const { return m_zoomValue; }
    // The recording song's zoom changed (by the timeline's own keys or gestures).
    void didChangeHorizontalZoom();

    // The take list.
    std::size_t numberOfTakes() const { return m_takes.size(); }
    TakeInstance* takeAt(std::size_t row) const { return row < m_takes.size() ? m_takes[row].get() : nullptr; }
    std::string takeNameAt(std::size_t row) const;
    TakeInstance* currentTake() const { return m_currentTake; }
    TakeInstance* selectionTake() const { return m_selectionTake.get(); }
    void takeSelectionChanged();
    // The user placed the playhead on the timeline (beats of the recording).
    void setPlayhead(double beats);
    // A free selection on the timeline (beats of the recording).
    void timesliceSelectionChanged(BeatRange range);

    // Saving: a save button (its tag), then the panel's end (OK with its path, or cancelled).
    void saveCurrentTake(std::int32_t saveMode);
    void savePanelDidEnd(bool ok, const std::string& path, bool addToProject);
    // The take file is complete (true) or its writer ended without it (false).
    void writingDidFinish(bool written);

    void applicationWillResignActive();
    void applicationWillBecomeActive();

    // The project-mute button is locked on while a selection take longer than the loop is listed.
    bool muteProjectEnabled() const { return m_muteProjectEnabled; }

    // What the window shows.
    LoopModel* recordingModel() const { return m_recordingModel.get(); }
    LoopPattern* recordingPattern() const;
    AudioSection* recordingSection() const { return m_section.get(); }
    AudioSection* previewSection() const { return m_previewSection.get(); }
    SecondRange loopSeconds() const { return m_loopSeconds; }
    double startBeat() const { return m_startBeat; }
    bool isPreviewing() const { return m_isPreviewing; }
    bool isWritingTake() const { return m_writingTake; }
    bool hasRecorded() const { return m_hasRecorded; }
    bool recordPlayEnabled() const;
    bool recordPlayShowsPlay() const { return m_currentTake != nullptr && !isRecording(); }
    bool stopEnabled() const { return !m_writingTake; }
    bool saveEnabled() const { return m_saveButtonsEnabled && !m_writingTake && m_currentTake; }
    std::string timeText() const;
    const std::vector<std::string>& pathsToAddToProject() const { return m_pathsToAddToProject; }
    bool hasTakeTimer() const { return bool(m_takeUpdateTimer); }
    bool hasMeasureTimer() const { return bool(m_measureUpdateTimer); }

    // The timer actions, public for the window's tests.
    void updateTake();
    void updateTransportText();

    // The user default that says the save panel opened in the recording folder once.
    static const char* const kHaveUsedDestinationFolderKey; // "Have used dest dir in multitake key"

private:
    Configuration* configuration() const;
    foundation::Ref<TakeInstance> createNewTake();
    double loopLengthSeconds() const;
    void startTransport();
    void stopTransport();
    void startMeasureTimer();
    void play();
    void enableSelectionTake(bool enable);
    void releaseForcedMute();
    void setPreviewTake(TakeInstance* take);
    void setUIEnabledForSectionWrite(bool enable);
    void updateSnapSettings();
    void invalidateTimers();
    // No take listed or marked, the name editable: the window records afresh.
    void dropTakes();
    std::optional<std::size_t> indexOfTake(const TakeInstance* take) const;

    MultiTakeWindowView& m_multiTakeView;
    foundation::Ref<LoopModel> m_recordingModel;
    foundation::Ref<AudioSection> m_section;
    foundation::Ref<AudioSection> m_previewSection;
    foundation::Ref<LoopSequence> m_previewSequence;
    TakeInstance* m_currentTake = nullptr;
    foundation::Ref<TakeInstance> m_selectionTake;
    std::vector<foundation::Ref<TakeInstance>> m_takes;
    foundation::Ref<ui::Timer> m_takeUpdateTimer;
    foundation::Ref<ui::Timer> m_measureUpdateTimer;
    foundation::Ref<ui::Timer> m_writingWatchTimer;
    std::vector<std::string> m_pathsToAddToProject;
    std::optional<std::string> m_pathBeingWrittenToAdd;
    std::vector<foundation::ObserverToken> m_observers;
    double m_zoomValue = 0.0;
    std::string m_timeText;
    std::int32_t m_saveMode = kSaveLoop;
    bool m_isPreviewing = false;
    bool m_tabledLoaded = false;
    bool m_hasRecorded = false;
    bool m_saveButtonsEnabled = false;
    bool m_writingTake = false;
    bool m_muteProjectEnabled = true;
    bool m_savedMuteProjectState = false;
};
