#pragma once
// Ties one timeline to the transport and holds what its rows share while the user works: the
// displayed playhead and its update timer while playing, the current selection (placed in the
// responder chain right after the coordinator), scratch values of a drag, the marker
// operations, and the window's snapping and zoom controls.
//
// An ordinary host leaves the transport to the coordinator, which starts and stops it through
// the process's playback facade. A recording host (its timeline's delegate adopts
// BasicTimelineRecordingDelegate) runs the transport itself; the coordinator then only runs
// the display, and seconds markers and ranges use the recording song.
#include <cstdint>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>

#include "Foundation/Ref.h"
#include "UI/Events/Responder.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/Recording/SecondRange.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/TransportRecordingProtocol.h"

class AudioSection;
class BasicAudioSectionSelection;
class BasicLoopSelection;
class BasicMarkerSelection;
class BasicTimeline;
class BasicTimesliceSelection;
class LoopModel;
class TimelineMarker;
class TimelineTransport;

class BasicTimelineCoordinator : public ui::Responder, public TimelineRowSelection, public TransportRecordingProtocol {
public:
    // Takes the playback facade from the application delegate's configuration.
    BasicTimelineCoordinator();
    // Uses the given facade (not owned; may be null: then nothing plays).
    explicit BasicTimelineCoordinator(TimelineTransport* configuration);
    ~BasicTimelineCoordinator() override;

    TimelineTransport* configuration() const { return m_configuration; }
    // Not owned.
    void setTimeline(BasicTimeline* timeline) { m_timeline = timeline; }
    BasicTimeline* timeline() const { return m_timeline; }
    void setFollowPlayhead(bool flag) { m_followPlayhead = flag; }
    bool followPlayhead() const { return m_followPlayhead; }

    // Scratch values of a drag in progress.
    bool isTrackingMouse() const override { return m_isTrackingMouse; }
    void setIsTrackingMouse(bool flag) { m_isTrackingMouse = flag; }
    double positionTrackingDelta() const override { return m_positionTrackingDelta; }
    void setPositionTrackingDelta(double beats) override { m_positionTrackingDelta = beats; }
    std::int32_t rowInstanceTrackingDelta() const override { return m_rowInstanceTrackingDelta; }
    void setRowInstanceTrackingDelta(std::int32_t rows) override { m_rowInstanceTrackingDelta = rows; }

    // Transport.
    void startTransport(foundation::Object* sender) override;
    void stopTransport(foundation::Object* sender) override;
    bool isPlaying() const override { return m_isPlaying; }
    // The transport position, folded into one loop for a preview.
    double playhead() override;
    // Shows the playhead there (following it when asked); the transport does not move.
    void setPlayhead(double beats) override;
    void startTransportUpdateTimer();
    void stopTransportUpdateTimer();
    void serviceTransportUpdateTimer(ui::Timer& timer);
    bool hasTransportUpdateTimer() const { return static_cast<bool>(m_transportUpdateTimer); }

    // Preview of one section: the transport position folded into a loop.
    void setUsePreviewPlayhead(bool flag, double loopDurationBeats);
    void setDocumentLoopStart(double beats) { m_documentLoopStart = beats; }
    void setPlayheadOffset(double beats) { m_playheadOffset = beats; }
    double playheadOffset() const { return m_playheadOffset; }

    // Selection.
    BasicLoopSelection* selection() const override { return m_selection.get(); }
    std::uint8_t selectionType() const override;
    BasicTimesliceSelection* timesliceSelection() const override;
    BasicAudioSectionSelection* audioSectionSelection() const override;
    BasicMarkerSelection* markerSelection() const override;
    void setSelection(BasicLoopSelection* selection, bool sendNotification = true) override;
    // Empties and drops the selection; posts nothing.
    void deselectAll() override;
    void selectRangeInSeconds(SecondRange range);
    SecondRange selectionRangeInSeconds() const;
    TimelineMarker* firstSelectedSecondsMarker() const;

    // Markers.
    // A beats marker added to the song, held for the caller (a press that goes on to drag it); null
    // when the delegate refuses it or does not keep it in the song.
    foundation::Ref<TimelineMarker> createMarkerAtPosition(double beats) override;
    void createNewMarkerAt(double seconds, const std::string& title);
    // Does nothing: markers are removed by the timeline's keys and by dragging them out.
    void removeMarker(TimelineMarker* marker);
    TimelineMarker* markerBeforePosition(double beats) const;
    TimelineMarker* markerAfterPosition(double beats) const;
    void selectMarkerBeforePosition(double beats, bool byExtendingSelection);
    void selectMarkerAfterPosition(double beats, bool byExtendingSelection);
    void selectMarker(TimelineMarker* marker, bool byExtendingSelection);
    bool modelContainsASection() const;

    // The window's controls (not owned; either may be absent).
    void setSnapOnButton(QAbstractButton* button) { m_snapOnButton = button; }
    void setSnapToPopup(QComboBox* popup) { m_snapToPopup = popup; }
    void horizontalZoomIn(foundation::Object* sender = nullptr);
    void horizontalZoomOut(foundation::Object* sender = nullptr);
    void toggleSnapping(foundation::Object* sender = nullptr);
    // The pop-up's chosen item: its tag (item data) is the grid steps per beat, 0 for none.
    void changeSnappingTo(foundation::Object* sender = nullptr);
    void zoomToFitSection(AudioSection* section);

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

private:
    LoopModel* model() const;
    LoopModel* recordingModel() const;
    bool isRecordingHost() const;
    void releaseSelection();

    TimelineTransport* m_configuration;
    double m_playhead = 0.0;
    foundation::Ref<BasicLoopSelection> m_selection;
    bool m_isTrackingMouse = false;
    double m_positionTrackingDelta = 0.0;
    std::int32_t m_rowInstanceTrackingDelta = 0;
    bool m_followPlayhead = true;
    double m_playheadOffset = 0.0;
    bool m_usePreviewPlayhead = false;
    double m_loopDurationBeats = 0.0;
    double m_documentLoopStart = 0.0;
    foundation::Ref<ui::Timer> m_transportUpdateTimer;
    bool m_isPlaying = false;
    BasicTimeline* m_timeline = nullptr;
    QPointer<QAbstractButton> m_snapOnButton;
    QPointer<QComboBox> m_snapToPopup;
};
