// The song in the host program, for real on a virtual X server and a JACK server: Space on the
// song window plays it and stops it (xdotool's keys, the program's own menus), what it plays is
// measured on the server, and an effect put on the master row in the panel, its Master Level typed
// 20 dB lower while the song plays, is heard at once; the song plays again at the lowered level. Values
// typed in turn into a running Noise Gate's key filter never make it ring above the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <jack/jack.h>

#include <QProcess>

#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Host/Tests/HostLevelMeter.h"
#include "Host/Tests/HostProgramEnvironment.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

using hosttest::LevelMeter;

// The host program playing a steady song (three rows of bursts at 120 BPM, the same every second, looped)
// on a JACK server that waits for every client in every cycle, so that the program's sound and the meter
// lose no frames to a loaded machine; keys go to its song window and its effect panel.
class HostPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = uitest::XvfbServer::missingTools(); !missing.empty())
            GTEST_SKIP() << missing;
        xvfb.emplace();
        ASSERT_TRUE(xvfb->isRunning()) << xvfb->error();
        jack.emplace(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
        TESSARYN_ASSERT_JACK_SERVER_READY(*jack);
        meter.emplace();
        environment = hosttest::hostProgramEnvironment(*xvfb, settings.path(), data.path(), "jack");
    }

    QString xdotool(const QStringList& arguments)
    {
        return uitest::runXdotool(environment, arguments).split('\n').value(0);
    }
    std::string errors() { return program.readAllStandardError().toStdString(); }
    void songKeys(const QStringList& keys)
    {
        xdotool(QStringList { "windowfocus", "--sync", songWindow, "key", "--clearmodifiers" } + keys);
    }
    void panelKeys(const QStringList& keys)
    {
        xdotool(QStringList { "windowfocus", "--sync", panel, "key", "--clearmodifiers" } + keys);
    }
    void type(const QString& text) { xdotool({ "type", "--delay", "80", text }); }

    // The song written as NAME.tsong and opened by the program; the master row chosen in its window, the
    // panel opened on it and the effect found by typing the start of its maker's and its own name added there.
    void openWithEffectOnMaster(const QString& name, const QString& effect)
    {
        middlemantest::PlaybackSong song;
        song.makeSteady();
        song.loopWholePattern();
        songFile = data / (name.toStdString() + ".tsong");
        hosttest::writeSongFile(songFile, *song.model);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
        ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", name });
        ASSERT_FALSE(songWindow.isEmpty()) << errors();
        songKeys({ "Home", "ctrl+e" });
        panel = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Effects$" });
        ASSERT_FALSE(panel.isEmpty()) << errors();
        panelKeys({ "Tab", "Tab" });
        type("Zorbek");
        panelKeys({ "Tab" });
        type(effect);
        panelKeys({ "Return" });
    }

    // Ctrl+S, and the song as the file then holds it.
    foundation::Ref<LoopModel> saveAndRead()
    {
        const auto written = fs::last_write_time(songFile);
        songKeys({ "ctrl+s" });
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != written; }));
        std::ifstream file(songFile, std::ios::binary);
        const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return SongArchive::songWithData(saved);
    }

    void quit()
    {
        songKeys({ "ctrl+q" });
        ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
        const std::string remaining = errors();
        EXPECT_EQ(program.exitCode(), 0) << remaining;
        EXPECT_EQ(remaining.find("ERROR: AddressSanitizer"), std::string::npos) << remaining;
    }

    std::optional<uitest::XvfbServer> xvfb;
    std::optional<testsupport::JackTestServer> jack;
    std::optional<LevelMeter> meter;
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    QProcessEnvironment environment;
    QProcess program;
    fs::path songFile;
    QString songWindow;
    QString panel;
};

TEST_F(HostPlayback, SpacePlaysAndStopsTheSongAndAnEffectEditIsHeardWhileItPlays)
{
    ASSERT_NO_FATAL_FAILURE(openWithEffectOnMaster("Session", "Brosk"));

    // Space plays: the song is heard (the program's output ports are there once it plays), and its
    // level is taken over a whole second once it sounds.
    songKeys({ "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space played nothing: " << errors();
    ASSERT_GT(meter->levelOnceASecond([](double level) { return level > 0.02; }), 0.02) << "the song is heard";
    const double playing = meter->levelOverNextSecond();
    EXPECT_GT(playing, 0.02) << "the song is heard";

    // Master Level (the EQ's last row: its preset row and 25 parameters below it) typed 20 dB lower.
    panelKeys({ "Up", "Right" });
    panelKeys({ "--repeat", "26", "Down" });
    panelKeys({ "Return" });
    panelKeys({ "minus", "2", "0" });
    panelKeys({ "Return" });
    // Heard while the song plays on, once the program has taken the keys.
    EXPECT_LT(meter->levelOnceASecond([&](double level) { return level < playing * 0.3; }), playing * 0.3)
        << "the edit is heard while the song plays";
    const double lowered = meter->levelOverNextSecond();
    EXPECT_LT(lowered, playing * 0.3) << "the edit is heard: " << playing << " then " << lowered;
    EXPECT_GT(lowered, playing * 0.02) << "the song plays on";

    // Space stops, and plays again as edited.
    songKeys({ "space" });
    EXPECT_LT(meter->levelOnceASecond([&](double level) { return level < playing * 0.02; }), playing * 0.02)
        << "Space stopped the song";
    songKeys({ "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space did not play again: " << errors();
    EXPECT_GT(meter->levelOnceASecond([&](double level) { return level > lowered * 0.5; }), lowered * 0.5)
        << "Space played the song again";
    const double again = meter->levelOverNextSecond();
    EXPECT_GT(again, lowered * 0.5) << "Space played the song again";
    EXPECT_LT(again, playing * 0.3) << "at the lowered level";
    songKeys({ "space" });

    // What was heard is what the song holds: the EQ on the master row at its lowest level.
    foundation::Ref<LoopModel> model = saveAndRead();
    ASSERT_TRUE(model);
    LoopRow* master = model->masterRow();
    ASSERT_EQ(master->numberOfEffects(), 1u) << errors();
    LoopEffect* eq = master->effectAtIndex(0);
    EXPECT_EQ(eq->name(), "Brosk EQ");
    const LoopParameter* level = nullptr;
    for (std::uint32_t i = 0; i < eq->parameters()->numberOfParameters(); ++i)
        if (eq->parameters()->parameterAtIndex(i)->name().find("Master Level") != std::string::npos)
            level = eq->parameters()->parameterAtIndex(i);
    ASSERT_TRUE(level);
    EXPECT_FLOAT_EQ(level->value(), level->minimumValue()) << "-20 dB, the lowest level";

    quit();
}

TEST_F(HostPlayback, ValuesTypedIntoARunningEffectNeverMakeItRingAboveTheSong)
{
    // A Noise Gate on the master row, monitoring its key (the last of its ten parameters, under the preset row).
    ASSERT_NO_FATAL_FAILURE(openWithEffectOnMaster("Gated", "Noise"));
    panelKeys({ "Up", "Right" });
    panelKeys({ "--repeat", "11", "Down" });
    panelKeys({ "Return" });

    // The song plays through the monitored key, its own level as it stands.
    songKeys({ "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space played nothing: " << errors();
    ASSERT_GT(meter->levelOnceASecond([](double level) { return level > 0.02; }), 0.02) << "the key is heard";
    meter->takePeak();
    const double monitored = meter->levelOverNextSecond();
    const float songPeak = meter->takePeak();
    ASSERT_GT(songPeak, 0.05f);

    // Sidechain Low Cut, two rows up, typed to 10 kHz and back to 27 Hz in turn while the song plays on: each
    // heard once the program has taken the keys.
    panelKeys({ "Up", "Up" });
    auto typeValue = [&](const QString& value) {
        panelKeys({ "Return" });
        type(value);
        panelKeys({ "Return" });
    };
    typeValue("10000");
    EXPECT_LT(meter->levelOnceASecond([&](double level) { return level < monitored * 0.5; }), monitored * 0.5)
        << "the cut is heard while the song plays";
    typeValue("27");
    EXPECT_GT(meter->levelOnceASecond([&](double level) { return level > monitored * 0.7; }), monitored * 0.7)
        << "the cut is heard again";
    meter->levelOverNextSecond();
    const float typedPeak = meter->takePeak();
    EXPECT_LE(typedPeak, 2.0f * songPeak) << "the key's filter rang: " << 20.0 * std::log10(typedPeak)
                                          << " dBFS where the song peaks at " << 20.0 * std::log10(songPeak);
    songKeys({ "space" });

    // Saved as it was heard: the gate on the master row, monitoring its key.
    foundation::Ref<LoopModel> model = saveAndRead();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->masterRow()->numberOfEffects(), 1u) << errors();
    LoopEffect* gate = model->masterRow()->effectAtIndex(0);
    EXPECT_EQ(gate->name(), "Noise Gate");
    const LoopParameterList* parameters = gate->parameters();
    ASSERT_EQ(parameters->numberOfParameters(), 10u);
    EXPECT_EQ(parameters->parameterAtIndex(9)->value(), 1.0f) << "Sidechain Monitor on";

    quit();
}

} // namespace
