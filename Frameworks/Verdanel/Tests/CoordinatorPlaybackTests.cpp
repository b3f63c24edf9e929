// The coordinator over the real playback facade: while a song plays in real time on the device
// without sound, its display timer runs at its 1/30 s rate and every firing shows the playhead
// the Configuration reports at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/HostServices.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/Application.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Views/Scroller.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"

namespace {

using foundation::Ref;

// The adapter, noting every playhead it hands the coordinator and what the timeline showed
// just before (the previous firing's result).
class NotingTransport : public ConfigurationTimelineTransport {
public:
    using ConfigurationTimelineTransport::ConfigurationTimelineTransport;
    BasicTimeline* timeline = nullptr;
    std::vector<double> readings;
    std::vector<double> shownBefore;

    double getPlayheadLocation() override
    {
        shownBefore.push_back(timeline->playhead());
        readings.push_back(ConfigurationTimelineTransport::getPlayheadLocation());
        return readings.back();
    }
};

TEST(CoordinatorPlayback, TheDisplayTimerShowsTheRealPlayheadAtItsRateWhileASongPlays)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    middlemantest::PlaybackSong song;
    song.loopWholePattern();

    Ref<Configuration> configuration = Configuration::create();
    Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    configuration->setCurrentModel(song.model.get());

    NotingTransport transport(configuration.get());
    ui::Scroller horizontal, vertical;
    Ref<BasicTimeline> timeline(new BasicTimeline(ui::Size { 600, 200 }));
    Ref<BasicTimelineCoordinator> coordinator(new BasicTimelineCoordinator(&transport));
    coordinator->setTimeline(timeline.get());
    timeline->setCoordinator(coordinator.get());
    timeline->setScrollers(&horizontal, &vertical);
    timeline->bindToModel(song.model.get());
    timeline->bindToPattern(song.model->mainSequence());

    transport.timeline = timeline.get();
    configuration->setPlayheadLocation(0.0);
    QElapsedTimer clock;
    clock.start();
    coordinator->startTransport(nullptr);
    EXPECT_TRUE(configuration->playingTimeline());
    // At least that many firings, and on until the playhead has moved: on a busy machine the device's
    // thread may render no buffer between many of them, above all while playback starts.
    constexpr std::size_t kFirings = 12;
    const auto moved = [&] {
        return transport.readings.size() >= kFirings && transport.readings.back() > transport.readings.front();
    };
    while (!moved() && clock.elapsed() < testsupport::kPatience.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = clock.elapsed() / 1000.0;
    coordinator->stopTransport(nullptr);
    EXPECT_FALSE(configuration->playingTimeline());

    // Each firing read the facade once and showed what it read; the playhead never went back, and
    // moved on over the firings.
    ASSERT_GE(transport.readings.size(), kFirings);
    for (std::size_t i = 1; i < transport.readings.size(); ++i) {
        EXPECT_EQ(transport.shownBefore[i], transport.readings[i - 1]) << "firing " << i;
        EXPECT_GE(transport.readings[i], transport.readings[i - 1]) << "firing " << i;
    }
    EXPECT_GT(transport.readings.back(), transport.readings.front());
    // Never faster than its rate (a busy machine may make it slower); the song moved at 120 BPM.
    EXPECT_LE(double(transport.readings.size()), seconds / double(kBasicTransportUpdateTimerRate) + 1.0);
    EXPECT_GT(transport.readings.back(), 0.0);
    EXPECT_LT(transport.readings.back(), seconds * 2.0 + 0.5);

    timeline->setScrollers(nullptr, nullptr);
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    uitest::processEvents();
}

TEST(CoordinatorPlayback, ACoordinatorOfTheApplicationDrivesTheDelegatesConfiguration)
{
    struct Delegate : ui::ApplicationDelegate {
        Ref<Configuration> facade = Configuration::create();
        foundation::Object* configuration() override { return facade.get(); }
    } delegate;
    ui::Application::setDelegate(&delegate);
    Ref<BasicTimelineCoordinator> coordinator(new BasicTimelineCoordinator);
    EXPECT_EQ(coordinator->configuration(), &ConfigurationTimelineTransport::applicationTransport());
    EXPECT_EQ(ConfigurationTimelineTransport::applicationTransport().configuration(), delegate.facade.get());
    ui::Application::setDelegate(nullptr);
    // Without a delegate or a registered facade nothing plays.
    EXPECT_EQ(ConfigurationTimelineTransport::applicationTransport().configuration(), nullptr);
    EXPECT_EQ(ConfigurationTimelineTransport::applicationTransport().getPlayheadLocation(), 0.0);
}

} // namespace
