// Painting a whole 1200 x 400 timeline (marker row, both rulers, three rows, titled markers,
// the playhead), as every playhead update does 30 times a second while a song plays.
#include <benchmark/benchmark.h>

#include <memory>

#include <QImage>
#include <QPainter>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "OffscreenApplication.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Drawing/PainterCanvas.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

// The song, its markers and the timeline are built once outside the timed loop, so a measured pass
// holds only the playhead move and one full redraw into the same image.
void paintWholeTimeline(benchmark::State& state)
{
    offscreenApplication();
    foundation::Ref<LoopModel> song = LoopModel::create();
    LoopPattern* pattern = song->createPattern("Main", 0);
    for (unsigned row = 0; row < 3; ++row)
        song->createRowWithName("Row", row);
    foundation::Ref<AudioSource> source = AudioSource::wrap(
        loop::IAudioSourceRef(new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, "file:///a.aif")));
    // The section goes on row 0 alone; rows 1 and 2 are painted empty.
    foundation::Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 600.0);
    pattern->rowInstanceAtIndex(0)->addObject(section.get());
    song->setShowMarkerTitle(true);
    // i runs from 1 to 39, which puts markers at 16, 32 and so on up to 624.
    for (int i = 1; i < 40; ++i)
        song->addMarker(TimelineMarker::create(i * 16.0, kBasicBeatsMarkerUnit, "Marker").get());

    foundation::Ref<BasicTimeline> timeline(new BasicTimeline(ui::Size { 1200, 400 }));
    timeline->setHasMarkerRow(true);
    timeline->setHasSecondRuler(true);
    timeline->setHasBeatRuler(true);
    song->setPixelsPerBeat(static_cast<float>(state.range(0)));
    timeline->bindToModel(song.get());
    timeline->bindToPattern(pattern);
    QImage image(1200, 400, QImage::Format_ARGB32_Premultiplied);
    double playhead = 0.0;
    for (auto _ : state) {
        // The position carries over from pass to pass, so no two successive paints have the
        // playhead in the same place: 100 passes bring it to about 5.
        timeline->setPlayhead(playhead += 0.05);
        // A painter is made for each pass and ends with it, since an image takes one active
        // painter at a time.
        QPainter painter(&image);
        ui::PainterCanvas canvas(painter);
        timeline->drawRect(canvas, timeline->bounds());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("pixels per beat " + std::to_string(state.range(0)));
}

} // namespace

// At 4, 24 and 200 pixels per beat, 1200 pixels span 300, 50 and 6 beats.
BENCHMARK(paintWholeTimeline)->Arg(4)->Arg(24)->Arg(200)->Unit(benchmark::kMillisecond);
