#pragma once
// Songs and windowless timelines for the timeline tests.
#include <functional>
#include <string>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/Tests/InterfaceFixture.h"
#include "Foundation/Exception.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Views/Scroller.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/TimelineTransport.h"

namespace timelinetest {

using foundation::Ref;

// Stands in for the playback facade: a playhead the test sets, and counts of starts and stops.
class FakeTransport : public foundation::Object, public TimelineTransport {
public:
    double location = 0.0;
    int starts = 0;
    int stops = 0;

    double getPlayheadLocation() override { return location; }
    void startTransport() override { ++starts; }
    void stopTransport() override { ++stops; }
};

// A 120 BPM song whose main pattern has the rows asked for; row 0 holds one loop from beat 0
// to `end` (none for 0), which sets the pattern's duration.
struct SongFixture {
    Ref<LoopModel> model;
    LoopPattern* pattern = nullptr;

    explicit SongFixture(unsigned rows = 3, double end = 16.0, std::int16_t beatsPerMeasure = 4)
        : model(LoopModel::create())
    {
        model->setTimeSignature({ beatsPerMeasure, 4 });
        pattern = model->createPattern("Main", 0);
        for (unsigned r = 0; r < rows; ++r)
            model->createRowWithName("Row " + std::to_string(r + 1), r);
        if (end > 0.0)
            addSection(0, 0.0, end);
    }

    AudioSection* addSection(unsigned row, double position, double duration)
    {
        Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(
            new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, "file:///loops/Beat.aif")));
        Ref<AudioSection> section = AudioSection::create(source.get(), position, duration);
        pattern->rowInstanceAtIndex(row)->addObject(section.get());
        return section.get();
    }

    TimelineMarker* addMarker(double position, std::int32_t unit = kBasicBeatsMarkerUnit, const std::string& name = "")
    {
        Ref<TimelineMarker> marker = TimelineMarker::create(position, unit, name);
        model->addMarker(marker.get());
        return marker.get();
    }
};

// A timeline without a window, with two scrollers, a coordinator over a fake transport, bound
// to the song's main pattern at the zoom asked for.
struct TimelineFixture : SongFixture {
    FakeTransport transport;
    ui::Scroller horizontal;
    ui::Scroller vertical;
    Ref<BasicTimeline> timeline;
    Ref<BasicTimelineCoordinator> coordinator;

    TimelineFixture(float width, float height, unsigned rows, double end, float pixelsPerBeat,
        const std::function<void(BasicTimeline&)>& configure = {}, bool zoomScroller = false)
        : SongFixture(rows, end)
        , horizontal(zoomScroller)
        , timeline(new BasicTimeline(ui::Size { width, height }))
        , coordinator(new BasicTimelineCoordinator(&transport))
    {
        coordinator->setTimeline(timeline.get());
        timeline->setCoordinator(coordinator.get());
        timeline->setScrollers(&horizontal, &vertical);
        if (configure)
            configure(*timeline);
        model->setPixelsPerBeat(pixelsPerBeat);
        timeline->bindToModel(model.get());
        timeline->bindToPattern(pattern);
        timeline->displayIfNeeded();
    }
    ~TimelineFixture() { timeline->setScrollers(nullptr, nullptr); }
};

// Sets a preference for the life of the object.
class PreferenceOverride {
public:
    PreferenceOverride(const char* key, float value)
        : m_key(key)
    {
        LoopPreferences::setFloat(value, key);
    }
    ~PreferenceOverride() { LoopPreferences::removeObjectForKey(m_key); }
    PreferenceOverride(const PreferenceOverride&) = delete;
    PreferenceOverride& operator=(const PreferenceOverride&) = delete;

private:
    const char* m_key;
};

using interfacetest::reasonOf;

} // namespace timelinetest
