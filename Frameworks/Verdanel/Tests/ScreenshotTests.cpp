// Pictures of a finished timeline: drawn offscreen, and shown in a real window on a virtual X
// server where real input (xdotool) zooms it. Both land in the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include <QLabel>
#include <QVBoxLayout>

#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Tests/TimelineDemoWindow.h"
#include "Verdanel/Tests/TimelineLoopFiles.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

// The playhead line is the only thing drawn in its colour: its column, seen from the top.
int playheadColumn(const QImage& image, int row)
{
    const QRgb playhead = toQColor(LoopPlayheadLineColor).rgb();
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, row) == playhead)
            return x;
    return -1;
}

TEST(TimelineScreenshot, OffscreenAtOneAndTwoPixelsPerPoint)
{
    TimelineDemoWindow window;
    window.show();
    uitest::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(820, 300));
    EXPECT_TRUE(shot.save(uitest::screenshotFolder() + "/timeline-offscreen.png"));

    // The playhead (beat 10 at 24 pixels per beat) is one crisp pixel wide, below the marker row.
    const QPoint origin = window.timelineWidget().timelineView().mapTo(&window, QPoint(0, 0));
    const int row = origin.y() + 120;
    EXPECT_EQ(playheadColumn(shot, row), origin.x() + 240);
    EXPECT_NE(shot.pixel(origin.x() + 241, row), toQColor(LoopPlayheadLineColor).rgb());

    // Drawn at twice the density, for high-resolution screens.
    QImage doubled(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    doubled.setDevicePixelRatio(2.0);
    window.render(&doubled);
    EXPECT_TRUE(doubled.save(uitest::screenshotFolder() + "/timeline-offscreen@2x.png"));
    EXPECT_EQ(playheadColumn(doubled, row * 2), (origin.x() + 240) * 2);
}

TEST(TimelineScreenshot, ARealWindowOnAVirtualScreenZoomsOnRealInput)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());

    const QString output = uitest::screenshotFolder() + "/timeline-xvfb.png";
    QFile::remove(output);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(TIMELINE_WINDOW_PROGRAM), { output });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 3) << ready.join(' ').toStdString();
    ASSERT_EQ(ready[0], QStringLiteral("ready"));
    const QString window = ready[1];
    const double startZoom = ready[2].toDouble();

    // A real click on the timeline gives it the keyboard; Up zooms in.
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
        { "mousemove", "--window", window, "400", "200", "click", "1", "windowfocus", "--sync", window, "key", "Up" });
    ASSERT_TRUE(xdotool.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();

    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString zoomed = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    EXPECT_EQ(zoomed, QStringLiteral("zoom %1").arg(startZoom * 2));
    const QImage shot(output);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(820, 300));
}

TEST(TimelineScreenshot, ALoopSectionRepeatsItsWaveformUnderTheBeatsRulerAndMarkers)
{
    using namespace timelinetest;
    // One loop of four beats, two seconds long, placed for sixteen beats: four repeats.
    testsupport::TemporaryDirectory folder;
    writeLoopFile(folder / "Groove 120.aif", 2.0, 4);
    SongFixture song(1, 0.0);
    foundation::Ref<AudioSource> source = loopSourceWithPeaks(folder / "Groove 120.aif");
    foundation::Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 16.0);
    song.pattern->rowInstanceAtIndex(0)->addObject(section.get());
    song.model->setShowMarkerTitle(true);
    for (const auto& [position, title, blue] :
        { std::tuple { 4.0, "Verse", true }, std::tuple { 8.0, "Break", false }, std::tuple { 12.0, "Fill", true } })
        song.addMarker(position, kBasicBeatsMarkerUnit, title)->setDisplayType(blue ? 1 : 0);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Groove 120.aif"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("Groove 120.aif \u2014 4 beats, 4/4, 120 BPM"), &window);
    caption->setContentsMargins(10, 6, 10, 6);
    column->addWidget(caption);
    auto* widget = new BasicTimelineWidget(&window);
    column->addWidget(widget, 1);
    FakeTransport transport;
    foundation::Ref<BasicTimelineCoordinator> coordinator(new BasicTimelineCoordinator(&transport));
    BasicTimeline& t = widget->timeline();
    coordinator->setTimeline(&t);
    t.setCoordinator(coordinator.get());
    // As the tagging application shows a loop: markers, beats, the section without a bar.
    t.setHasMarkerRow(true);
    t.setHasBeatRuler(true);
    t.setHasEndOfPattern(false);
    t.setHasSectionSelection(false);
    t.setHasMarkerSelection(true);
    song.model->setPixelsPerBeat(48.0f);
    t.bindToModel(song.model.get());
    t.bindToPattern(song.pattern);
    window.resize(820, 230);
    window.show();
    uitest::processEvents();
    coordinator->setSelection(
        foundation::Ref<BasicMarkerSelection>(new BasicMarkerSelection(song.model.get(), song.model->markerAtIndex(1)))
            .get());
    t.setPlayhead(6.5);
    uitest::processEvents();
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(uitest::screenshotFolder() + "/timeline-loop-section.png"));

    // The same column of every repeat (192 pixels apart) shows the same waveform.
    const QPoint origin = widget->timelineView().mapTo(&window, QPoint(0, 0));
    const int top = origin.y() + 15 + 19 + 14;
    const int bottom = origin.y() + widget->timelineView().height() - 4;
    ASSERT_GT(bottom - top, 40);
    const int x = origin.x() + 104;
    int lightest = 0;
    int darkest = 255;
    for (int y = top; y < bottom; ++y) {
        const QRgb first = shot.pixel(x, y);
        for (int repeat = 1; repeat < 4; ++repeat)
            EXPECT_EQ(shot.pixel(x + 192 * repeat, y), first) << y << " " << repeat;
        lightest = std::max(lightest, qGray(first));
        darkest = std::min(darkest, qGray(first));
    }
    // And there is a waveform there: ink far darker than the section it is drawn over.
    EXPECT_GT(lightest - darkest, 60);
    delete widget;
}

} // namespace
