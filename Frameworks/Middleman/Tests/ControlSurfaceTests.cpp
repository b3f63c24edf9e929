// The control surface: its mapping both ways, incoming faders and buttons on
// the song's rows, and a refresh of every strip, byte for byte.
#include <gtest/gtest.h>

#include <tuple>

#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ControlSurface.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/GainUtilities.h"

namespace {

using namespace synctest;

// Fixture that joins a control surface to a four-row song and a recording MIDI rig. Incoming
// messages are checked through the rows' parameters and the recorded overrides, outgoing ones
// through the bytes the rig collected.
class Surface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: the next line works on the subsystem instance that must already
        // exist.
        OpenMidi(nullptr);
        CMIDISubsystem::existingInstance()->getOutputNames(); // feedback goes to the first: "Clock Out"
    }
    float parameter(int row, int id) { return song->rowAtIndex(row)->parameters()->parameterValue(id); }
    void set(int row, int id, float value) { song->rowAtIndex(row)->parameters()->setParameterValue(id, value); }

    SyncRig rig;
    // Each override as row, parameter and value, in order of arrival. Declared before the surface,
    // whose callback appends to it, so it also outlives the surface.
    std::vector<std::tuple<int, int, float>> overrides;
    ControlSurface surface { [this](int row, int id, float value) { overrides.emplace_back(row, id, value); } };
    Ref<LoopModel> song = makeSong(16, 120.0f, 4);
};

TEST_F(Surface, FadersAndButtonsSetTheRowsVolumeMuteAndSolo)
{
    surface.setModelForControlSurface(song.get());
    // A fader's row is the status byte's low nibble, so 0xE3 moves row 3. Its position is the
    // second data byte: 127 is the full way, 1.0 on the taper.
    EXPECT_TRUE(surface.recieveParameter(0, 0xE3, 0x00, 127));
    EXPECT_FLOAT_EQ(parameter(3, ControlSurface::kVolume), taperGain(1.0f));
    EXPECT_TRUE(surface.recieveParameter(0, 0xE3, 0x00, 0));
    EXPECT_FLOAT_EQ(parameter(3, ControlSurface::kVolume), taperGain(0.0f));

    // Buttons carry their row in the note instead: mute is 16 + row, so 19 is row 3, and solo is 8
    // + row, so 11 is row 3 as well.
    EXPECT_TRUE(surface.recieveParameter(0, 0x90, 19, 100));
    EXPECT_FLOAT_EQ(parameter(3, ControlSurface::kMute), 1.0f);
    EXPECT_TRUE(surface.recieveParameter(0, 0x95, 19, 0)); // any channel; velocity 0 releases
    EXPECT_FLOAT_EQ(parameter(3, ControlSurface::kMute), 0.0f);
    // The lowest velocity above 0 already counts as a full press and stores 1.0, not 1/127.
    EXPECT_TRUE(surface.recieveParameter(0, 0x90, 11, 1));
    EXPECT_FLOAT_EQ(parameter(3, ControlSurface::kSolo), 1.0f);
    EXPECT_TRUE(song->rowAtIndex(3)->needsUIRefresh());
    // The engine is told at once, through the parameter override.
    ASSERT_EQ(overrides.size(), 5u);
    // Index 2 is the third accepted message, the mute press that followed the two fader moves.
    EXPECT_EQ(overrides[2], std::make_tuple(3, ControlSurface::kMute, 1.0f));
}

TEST_F(Surface, MessagesForRowsTheSongLacksAndOtherMessagesAreRefused)
{
    EXPECT_FALSE(surface.recieveParameter(0, 0x90, 19, 100)) << "no song";
    surface.setModelForControlSurface(song.get());
    // In turn: a fader and a mute (16 + 5) for row 5 of a four-row song, the notes just below the
    // solo range (8 to 15) and just above the mute range (16 to 23), then a note-off, a controller
    // and a clock byte.
    for (auto [status, data1, data2] : { std::tuple { 0xE5, 0, 64 }, std::tuple { 0x90, 21, 100 },
             std::tuple { 0x90, 7, 100 }, std::tuple { 0x90, 24, 100 }, std::tuple { 0x80, 19, 0 },
             std::tuple { 0xB0, 7, 100 }, std::tuple { 0xF8, 0, 0 } })
        EXPECT_FALSE(surface.recieveParameter(0, status, data1, data2)) << std::hex << status << " " << data1;
    // Covers the call made without a song too: a refused message must not reach the engine.
    EXPECT_TRUE(overrides.empty());
}

TEST_F(Surface, TheMappingGoesBothWaysForEveryFaderStep)
{
    for (int step = 0; step <= 127; ++step) {
        ControlData control;
        ASSERT_TRUE(midiToControlData(0xE6, 0, step, &control));
        // data1 starts at -1 because 0 is the expected answer; a conversion that left it unwritten
        // would otherwise pass.
        int status = 0, data1 = -1, data2 = -1;
        ASSERT_TRUE(controlDataToMidi(&control, &status, &data1, &data2));
        EXPECT_EQ(std::make_tuple(status, data1, data2), std::make_tuple(0xE6, 0, step));
    }
    // Pan and transpose are accepted yet yield no message, hence result 1 with zeros. Tracks
    // outside 0 to 7 and the unknown parameter 4 give result 0.
    const struct {
        ControlData control;
        int result, status, data1, data2;
    } cases[] = {
        { { 2, ControlSurface::kMute, 1.0f }, 1, 0x90, 18, 127 },
        { { 7, ControlSurface::kSolo, 0.0f }, 1, 0x90, 15, 0 },
        { { 0, ControlSurface::kSolo, 5.0f }, 1, 0x90, 8, 127 }, // held to a data byte
        { { 0, ControlSurface::kVolume, -200.0f }, 1, 0xE0, 0, 0 },
        { { 1, ControlSurface::kPan, 0.5f }, 1, 0, 0, 0 },
        { { 1, ControlSurface::kTranspose, 3.0f }, 1, 0, 0, 0 },
        { { 8, ControlSurface::kVolume, 0.0f }, 0, 0, 0, 0 },
        { { -1, ControlSurface::kMute, 1.0f }, 0, 0, 0, 0 },
        { { 0, 4, 1.0f }, 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        int status = 0, data1 = 0, data2 = 0;
        EXPECT_EQ(controlDataToMidi(&c.control, &status, &data1, &data2), c.result);
        // After a refusal only the result counts; the output bytes are not compared.
        if (c.result) {
            EXPECT_EQ(std::make_tuple(status, data1, data2), std::make_tuple(c.status, c.data1, c.data2))
                << c.control.track << " " << c.control.parameter;
        }
    }
}

TEST_F(Surface, ARefreshSendsTheRowsStateAndSilencesTheOtherStrips)
{
    // Three rows, so that strips 3 to 7 have none and must be cleared.
    Ref<LoopModel> three = makeSong(16, 120.0f, 3);
    three->rowAtIndex(0)->parameters()->setParameterValue(ControlSurface::kVolume, kTaperSilenceDb);
    three->rowAtIndex(1)->parameters()->setParameterValue(ControlSurface::kVolume, kTaperTopGainDb);
    three->rowAtIndex(1)->parameters()->setParameterValue(ControlSurface::kMute, 1.0f);
    // Unity gain: 10^(-6/40) is about 0.708, and 0.708 × 127 = 89.9 goes out as 90.
    three->rowAtIndex(2)->parameters()->setParameterValue(ControlSurface::kVolume, 0.0f);
    three->rowAtIndex(2)->parameters()->setParameterValue(ControlSurface::kSolo, 1.0f);
    surface.setModelForControlSurface(three.get());
    surface.RefreshEntireControlSurface();

    // 0 dB is fader position 10^(-6/40) of the way up: step 90.
    std::vector<Bytes> expected { { 0xE0, 0, 0 }, { 0x90, 8, 0 }, { 0x90, 16, 0 }, { 0xE1, 0, 127 }, { 0x90, 9, 0 },
        { 0x90, 17, 127 }, { 0xE2, 0, 90 }, { 0x90, 10, 127 }, { 0x90, 18, 0 } };
    // Strip 3, for example, expects 0xE3 at 0, then notes 11 and 19 at 0: fader, solo, mute, the
    // same order as for strips with rows.
    for (int strip = 3; strip < 8; ++strip)
        for (const Bytes& silent : { Bytes { std::uint8_t(0xE0 + strip), 0, 0 },
                 Bytes { 0x90, std::uint8_t(8 + strip), 0 }, Bytes { 0x90, std::uint8_t(16 + strip), 0 } })
            expected.push_back(silent);
    std::vector<Bytes> sent;
    for (const Sent& message : rig.clockSent())
        sent.push_back(message.bytes);
    // Compares order as well as content, so an extra, missing or swapped message fails.
    EXPECT_EQ(sent, expected);

    // Without a song every strip is silenced.
    surface.setModelForControlSurface(nullptr);
    surface.RefreshEntireControlSurface();
    // Eight strips with three messages each. The count holds only because reading clockSent()
    // above already took the first refresh's 24 messages.
    EXPECT_EQ(rig.clockSent().size(), 24u);
}

} // namespace
