#pragma once
// A window as a host application shows a timeline: snapping and zoom controls above a timeline
// of a three-row song (sections of a real loop file with their waveforms) with titled markers,
// both rulers and a playhead. The screenshot tests and the real-window program show it.
#include <QWidget>

#include "TestSupport/TemporaryDirectory.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/Tests/TimelineFixture.h"

class QCheckBox;
class QComboBox;

class TimelineDemoWindow : public QWidget {
public:
    TimelineDemoWindow();
    ~TimelineDemoWindow() override;

    BasicTimeline& timeline() { return m_timelineWidget->timeline(); }
    BasicTimelineWidget& timelineWidget() { return *m_timelineWidget; }
    BasicTimelineCoordinator& coordinator() { return *m_coordinator; }
    LoopModel& model() { return *m_song.model; }

private:
    testsupport::TemporaryDirectory m_folder;
    timelinetest::SongFixture m_song;
    timelinetest::FakeTransport m_transport;
    BasicTimelineWidget* m_timelineWidget;
    foundation::Ref<BasicTimelineCoordinator> m_coordinator;
    QCheckBox* m_snap;
    QComboBox* m_grid;
};
