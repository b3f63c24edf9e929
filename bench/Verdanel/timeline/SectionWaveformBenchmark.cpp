// Painting a full-width row that shows a ten-minute stereo file as one section, at three zoom
// levels: the whole file in view (one picture of the whole source), about a minute, and about
// three seconds (pictures of only the frames in view). The peaks come from the peaks cache,
// made once before timing, as the application gets them off the main thread. Each zoom is
// painted twice over: with the pictures of the previous paint kept (playhead updates), and
// scrolled by a pixel before every paint so every picture is made anew (scrolling).
#include <benchmark/benchmark.h>

#include <memory>

#include <QImage>
#include <QPainter>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "OffscreenApplication.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Drawing/PainterCanvas.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Tests/TimelineLoopFiles.h"

namespace {

constexpr float kWidth = 1200.0f;
constexpr float kHeight = 160.0f;
// Ten minutes at 120 BPM.
constexpr std::uint32_t kBeats = 1200;

// The file and its peaks, made once for every benchmark of the run.
AudioSource& tenMinuteSource()
{
    static testsupport::TemporaryDirectory folder;
    static foundation::Ref<AudioSource> source = [] {
        const auto path = folder / "Ten minutes.aif";
        timelinetest::writeLoopFile(path, 600.0, kBeats, 2);
        return timelinetest::loopSourceWithPeaks(path);
    }();
    return *source;
}

void paintSectionRow(benchmark::State& state)
{
    offscreenApplication();
    AudioSource& source = tenMinuteSource();
    foundation::Ref<LoopModel> song = LoopModel::create();
    LoopPattern* pattern = song->createPattern("Main", 0);
    song->createRowWithName("Row", 0);
    foundation::Ref<AudioSection> section = AudioSection::create(&source, 0.0, kBeats);
    pattern->rowInstanceAtIndex(0)->addObject(section.get());

    foundation::Ref<BasicTimeline> timeline(new BasicTimeline(ui::Size { kWidth, kHeight }));
    const float pixelsPerBeat = static_cast<float>(state.range(0)) / 100.0f;
    const bool scrolling = state.range(1) != 0;
    song->setPixelsPerBeat(pixelsPerBeat);
    timeline->bindToModel(song.get());
    timeline->bindToPattern(pattern);
    timeline->setHorizontalScrollPosition(kBeats / 3.0);
    QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied);
    const double pixel = timeline->pixelsToDuration(1.0f);
    bool forward = true;
    for (auto _ : state) {
        if (scrolling) {
            // Back and forth a pixel, so the view never runs into the song's end.
            timeline->offsetHorizontalScrollPosition(forward ? pixel : -pixel);
            forward = !forward;
            // The whole source in view cannot scroll: its picture is made again regardless.
            timeline->waveformImages().clear();
        }
        QPainter painter(&image);
        ui::PainterCanvas canvas(painter);
        timeline->drawRect(canvas, timeline->bounds());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(
        "pixels per beat " + std::to_string(pixelsPerBeat) + (scrolling ? ", pictures made anew" : ", pictures kept"));
}

} // namespace

// 1 pixel per beat shows all ten minutes; 20 about a minute; 400 about three seconds.
BENCHMARK(paintSectionRow)->ArgsProduct({ { 100, 2000, 40000 }, { 0, 1 } })->Unit(benchmark::kMillisecond);
