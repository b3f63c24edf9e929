// The engine with the effect wrapper linked into the program and the two
// plug-in bundles among its resources: the wrapped effects come and go with
// the engine manager, the bundles load with the first track, and tracks play
// through both kinds of effect in offline renders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/NullAudioDevice.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineManager.h"
#include "Engine/Tests/ScenarioSupport.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

using enginescenario::Recording;

// Renders a sine through one effect at a time and judges the effect by the level of what comes
// out. Each test sets g_frequency, names an effect by its component description and calls render,
// which builds a fresh engine, lets the test's callback check or set the effect before playback,
// and hands back the left channel. The tests then measure windows of that recording, given as
// frame numbers at 44.1 kHz, so 11025 to 33075 is 0.25 s to 0.75 s. The frequency must be set
// before render, because the tone file is written there.
constexpr double kRate = 44100.0;
// A subtype of 0 is a wildcard in a component search, so this matches whatever effect carries the
// manufacturer code, while the descriptions below each name one effect.
constexpr ComponentDescription kAnyWrapped { kAudioUnitType_Effect, 0, FourCharCode("ZRBK"), 0, 0 };
constexpr ComponentDescription kNoiseGate { kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 };
constexpr ComponentDescription kCompressor { kAudioUnitType_Effect, 154, FourCharCode("ZRBK"), 0, 0 };
constexpr ComponentDescription kBroskEQ { kAudioUnitType_Effect, 173, FourCharCode("ZRBK"), 0, 0 };
constexpr ComponentDescription kReverb { kAudioUnitType_Effect, FourCharCode("qrvb"), FourCharCode("orvn"), 0, 0 };
constexpr ComponentDescription kAutoFilter { kAudioUnitType_Effect, FourCharCode("atft"), FourCharCode("orvn"), 0, 0 };

// Shared by Tone and the tests: writeFile takes Tone as a plain function of time and channel,
// which leaves no argument for the frequency. The value outlives a test, so each test that renders
// sets its own.
double g_frequency = 300.0;
// Peak 0.5, which is about -6 dB, and an RMS of 0.354 when nothing changes it. Both channels get
// the same signal, so checking the left one is enough.
double Tone(double seconds, int) { return 0.5 * std::sin(2.0 * std::numbers::pi * g_frequency * seconds); }

// Searches from the start of the component list and takes the first match. Wrapped effects are
// listed just while an engine manager lives, so their names have to be asked for during that time.
std::string NameOf(const ComponentDescription& description)
{
    std::string name;
    GetComponentInfo(FindNextComponent(nullptr, &description), nullptr, &name, nullptr);
    return name;
}

// Root mean square over frames from up to, but not including, to. The sum stops at the end of the
// samples but the divisor stays the full window, so a short recording would read too low; the
// tests assert the length first. The window must not be empty, or the division is by zero.
double Rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double energy = 0.0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        energy += double(samples[i]) * samples[i];
    return std::sqrt(energy / double(to - from));
}

// gtest makes a new fixture object for each test, so tests do not share a folder; several renders
// within one test overwrite the same tone.wav.
class EngineEffects : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        // In manual mode the device runs no cycles of its own, so the audio comes from the pull
        // loop in render alone.
        AudioHardware::Shared().NullDevice().SetManual(true);
    }

    // Two seconds of a track rendered offline, with one effect of the description inserted and
    // set up by the caller; the tone plays as a one-shot of the given length from beat 0.
    std::vector<float> render(const ComponentDescription& description, double toneSeconds,
        const std::function<void(loop::IEngineEffect&)>& setUp)
    {
        const std::filesystem::path path = folder.path() / "tone.wav";
        enginescenario::writeFile(path, { SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, "wav" }, toneSeconds, &Tone);
        loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
        loop::IEngineRef engineRef = manager->newEngine();
        auto* engine = static_cast<loop::CEngine*>(engineRef.getPtr());
        engine->setTempoChange(120.0f);
        // The section's length is in beats: at 120 BPM a second holds two, so a quarter-second
        // tone is half a beat long.
        loop::CAudioSectionRef section = enginescenario::fileSection(path, 0, toneSeconds * 2.0);
        loop::IEngineTrackRef track = engine->newTrack(section);
        // newEffectAtChainEnd takes a pointer to a description that is not const, so it gets a
        // copy.
        ComponentDescription wanted = description;
        loop::IEngineEffectRef effect = track->newEffectAtChainEnd(&wanted);
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded here and the empty vector then trips the caller's size check before a level is
        // measured.
        EXPECT_NE(effect.getPtr(), nullptr);
        if (!effect.getPtr())
            return {};
        setUp(*effect);

        // The recorder is given the address of this object, so it is declared first and outlives
        // the recorder reference.
        Recording recording;
        AudioStreamBasicDescription format = Recording::format(kRate);
        loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&Recording::receive, &recording, &format);
        // The same rate as the recorder's format and the tone file, so frame i of the recording is
        // the time i / kRate.
        engine->setExportSampleRate(kRate);
        // Four beats at 120 BPM are 2 s, or 88200 frames, the 2 * kRate the tests expect.
        engine->setManualPullTimeRange(0.0, 4.0);
        engine->setManualPullMode(true);
        track->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, true, 1.0, 1.0);
        // Recording starts before the first pull, so that frame 0 of the result is beat 0.
        recorder->startRecordingNow();
        double position = 0.0;
        // Pulls until the end of the range is reached. With buffers of 1024 frames, 88200 frames
        // make 86 full ones and a last one of 136.
        while (engine->manualPullABuffer(nullptr, &position)) { }
        recorder->stopRecordingNow();
        engine->setManualPullMode(false);
        track->deleteEffect(effect);
        return recording.left;
    }

    // Sets the value on the audio unit itself, by parameter id. A failed assertion leaves just
    // this helper; the calling lambda and the render go on, and the test is still marked as
    // failed.
    static void setParameter(loop::IEngineEffect& effect, AudioUnitParameterID id, float value)
    {
        ASSERT_EQ(AudioUnitSetParameter(effect.getAudioUnit(), id, kAudioUnitScope_Global, 0, value, 0), noErr);
    }

    testsupport::TemporaryDirectory folder;
};

} // namespace

TEST_F(EngineEffects, TheWrappedEffectsComeAndGoWithTheEngineManager)
{
    // Holds whatever tests ran before, since each render's manager ends with the render. If
    // something were still registered, the checks below would prove nothing.
    ASSERT_EQ(CountComponents(&kAnyWrapped), 0);
    {
        loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
        EXPECT_GE(CountComponents(&kAnyWrapped), 1);
        EXPECT_EQ(NameOf(kNoiseGate), "Zorbek: Noise Gate");
    }
    // The manager reference went out of scope at the brace above, and the registrations went with
    // it.
    EXPECT_EQ(CountComponents(&kAnyWrapped), 0);
}

TEST_F(EngineEffects, ATrackPlaysThroughAWrappedEffect)
{
    g_frequency = 300.0;
    // The gate's own preset (threshold -20 dB) lets the tone through; at 0 dB it holds it down.
    const std::vector<float> open = render(kNoiseGate, 1.0, [](loop::IEngineEffect& effect) {
        EXPECT_EQ(effect.countParameters(), 10u);
        // The text box calls take 0 for the threshold, while setParameter below reaches it with id
        // 1. The parameter is a fader position: -50 dB is 50 and 0 dB is 100.
        EXPECT_FLOAT_EQ(effect.getTextBoxValueForParameter(0), -20.0f);
        EXPECT_FLOAT_EQ(effect.getParameterValueFromTextBoxValue(0, -50.0f), 50.0f);
    });
    const std::vector<float> closed
        = render(kNoiseGate, 1.0, [](loop::IEngineEffect& effect) { setParameter(effect, 1, 100.0f); });
    ASSERT_EQ(open.size(), std::size_t(2 * kRate));
    ASSERT_EQ(closed.size(), open.size());
    // The tone's peak of -6 dB lies above the preset's -20 dB and below 0 dB, so one render opens
    // the gate and the other keeps it shut. The window leaves out the first and last quarter
    // second of the tone, where the gate may still be moving.
    EXPECT_GT(Rms(open, 11025, 33075), 0.2);
    EXPECT_LT(Rms(closed, 11025, 33075), 1e-4);
}

TEST_F(EngineEffects, ATrackPlaysThroughTheWrappedCompressor)
{
    // The host sees eight of its nine controllers; parameters are fader positions.
    g_frequency = 300.0;
    const std::vector<float> unity = render(kCompressor, 1.0, [](loop::IEngineEffect& effect) {
        EXPECT_EQ(NameOf(kCompressor), "Zorbek: Compressor");
        // The ids are not positions from 0 to 7: id 8 is valid although eight parameters are
        // published.
        EXPECT_EQ(effect.countParameters(), 8u);
        setParameter(effect, 2, 0.0f); // ratio 1:1
        setParameter(effect, 8, 0.0f); // auto gain off
    });
    const std::vector<float> squashed = render(kCompressor, 1.0, [](loop::IEngineEffect& effect) {
        setParameter(effect, 1, 0.0f); // threshold -50 dB
        setParameter(effect, 2, 85.0f); // ratio 30:1
        setParameter(effect, 8, 0.0f);
    });
    ASSERT_EQ(unity.size(), std::size_t(2 * kRate));
    ASSERT_EQ(squashed.size(), unity.size());
    // At 1:1 the tone must come out at its own RMS of 0.354.
    EXPECT_NEAR(Rms(unity, 11025, 33075), 0.5 / std::sqrt(2.0), 0.01);
    // The tone peaks at -6 dB, 44 dB over the threshold. At 30:1 that leaves 44 / 30, about 1.5
    // dB, so the peak falls to about -48.5 dB and the RMS to about 0.003, well under the limit.
    EXPECT_LT(Rms(squashed, 11025, 33075), 0.02) << "44 dB above the threshold at 30:1";
}

TEST_F(EngineEffects, ATrackPlaysThroughTheFiveBandEqualizer)
{
    // A 1 kHz tone: flat with the factory preset, 18 dB down with band 3 (1 kHz) at the bottom of its gain.
    g_frequency = 1000.0;
    const std::vector<float> flat = render(kBroskEQ, 1.0, [](loop::IEngineEffect& effect) {
        EXPECT_EQ(NameOf(kBroskEQ), "Zorbek: Brosk EQ");
        EXPECT_EQ(effect.countParameters(), 25u);
    });
    const std::vector<float> cut
        = render(kBroskEQ, 1.0, [](loop::IEngineEffect& effect) { setParameter(effect, 14, 0.0f); });
    ASSERT_EQ(flat.size(), std::size_t(2 * kRate));
    ASSERT_EQ(cut.size(), flat.size());
    EXPECT_NEAR(Rms(flat, 11025, 33075), 0.5 / std::numbers::sqrt2, 0.01);
    // Measured against the flat render, so only the band's own change counts: -18 dB is a factor
    // of about 0.126, from 0.354 down to about 0.045.
    EXPECT_NEAR(20.0 * std::log10(Rms(cut, 11025, 33075) / Rms(flat, 11025, 33075)), -18.0, 0.3);
}

TEST_F(EngineEffects, TheModulationEffectsPlayInATrack)
{
    struct Published {
        OSType id;
        const char* name;
        UInt32 parameters;
    };
    g_frequency = 440.0;
    for (const Published& p : { Published { 145, "Zorbek: Chorus", 3 }, Published { 146, "Zorbek: Flanger", 4 },
             Published { 152, "Zorbek: Phaser", 9 }, Published { 161, "Zorbek: Ensemble", 11 },
             Published { 181, "Zorbek: Modulation Delay", 11 }, Published { 185, "Zorbek: Tremolo", 5 } }) {
        SCOPED_TRACE(p.name);
        const ComponentDescription description { kAudioUnitType_Effect, p.id, FourCharCode("ZRBK"), 0, 0 };
        // Held for the whole pass because the name is looked up before render makes a manager of
        // its own.
        loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
        EXPECT_EQ(NameOf(description), p.name);
        const std::vector<float> played = render(
            description, 1.0, [&](loop::IEngineEffect& effect) { EXPECT_EQ(effect.countParameters(), p.parameters); });
        ASSERT_EQ(played.size(), std::size_t(2 * kRate));
        EXPECT_GT(Rms(played, 11025, 33075), 0.05);
        // An infinite sample would pass the level check above, and that check sees only its
        // window, so the whole recording is gone through.
        for (float s : played)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST_F(EngineEffects, ThePlugInBundlesLoadWithTheFirstTrackAndPlayInIt)
{
    // A tone of a quarter second through the reverb at full mix rings on after it ends.
    g_frequency = 300.0;
    const std::vector<float> reverberated = render(kReverb, 0.25, [](loop::IEngineEffect& effect) {
        setParameter(effect, 2, 100.0f);
        EXPECT_EQ(effect.countParameters(), 2u);
    });
    // Asked after the render, since the bundles load with the first track. Unlike the wrapped
    // effects, they are still found once the render's manager is gone.
    EXPECT_EQ(NameOf(kReverb), "Tessaryn Reverb");
    EXPECT_EQ(NameOf(kAutoFilter), "Tessaryn AutoFilter");
    ASSERT_EQ(reverberated.size(), std::size_t(2 * kRate));
    // The tone ends at frame 11025; the window runs from 0.5 s to 1.5 s, so it holds none of the
    // dry tone.
    EXPECT_GT(Rms(reverberated, 22050, 66150), 0.01) << "the tail after the tone";

    // A 3 kHz tone through the filter at its lowest cutoff (60 Hz) all but disappears.
    g_frequency = 3000.0;
    const std::vector<float> passed = render(kAutoFilter, 1.0, [](loop::IEngineEffect& effect) {
        setParameter(effect, 0, 100.0f);
        setParameter(effect, 1, 0.0f);
    });
    // Differs from the render above in parameter 0 alone, so the drop in level is the cutoff's
    // doing.
    const std::vector<float> filtered = render(kAutoFilter, 1.0, [](loop::IEngineEffect& effect) {
        setParameter(effect, 0, 0.0f);
        setParameter(effect, 1, 0.0f);
    });
    EXPECT_GT(Rms(passed, 11025, 33075), 0.2);
    // A factor of 1e-3 is 60 dB. The tone is 50 times the cutoff frequency, where a slope of 12 dB
    // per octave already takes about 68 dB.
    EXPECT_LT(Rms(filtered, 11025, 33075), 1e-3 * Rms(passed, 11025, 33075));
}

TEST_F(EngineEffects, TheFilterAndDelayEffectsOfTheRegistryPlayInATrack)
{
    // Each with its own preset: the filter passes the tone, the delays echo it after it ends.
    struct Case {
        OSType id;
        const char* name;
        bool echoes;
    };
    g_frequency = 300.0;
    for (const Case& c : { Case { 162, "Zorbek: AutoFilter", false }, Case { 147, "Zorbek: Tape Delay", true },
             Case { 148, "Zorbek: Stereo Delay", true } }) {
        const ComponentDescription description { kAudioUnitType_Effect, c.id, FourCharCode("ZRBK"), 0, 0 };
        // The empty callback leaves the effect at its preset.
        const std::vector<float> out = render(description, 1.0, [](loop::IEngineEffect&) {});
        ASSERT_EQ(out.size(), std::size_t(2 * kRate)) << c.name;
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_GT(Rms(out, 11025, 33075), 0.01) << c.name;
        if (c.echoes) {
            // The tone ends at frame 44100; the window starts 50 ms later, at 1.05 s, and ends at
            // about 1.45 s, so what it holds comes from the effect.
            EXPECT_GT(Rms(out, 46305, 64000), 0.005) << c.name << ": the echo after the tone";
        }
    }
}

TEST_F(EngineEffects, TracksPlayThroughEachWrappedDistortion)
{
    // Each distortion at its own preset inserts into a track and plays the tone on, changed.
    struct Case {
        OSType id;
        const char* name;
        std::size_t parameters;
    };
    g_frequency = 300.0;
    for (const Case& c : { Case { 164, "Zorbek: Distortion", 3 }, Case { 165, "Zorbek: Overdrive", 3 },
             Case { 163, "Zorbek: Bitcrusher", 5 }, Case { 191, "Zorbek: ClipDistortion", 8 },
             Case { 196, "Zorbek: PhaseDistortion", 5 } }) {
        SCOPED_TRACE(c.name);
        const ComponentDescription description { kAudioUnitType_Effect, c.id, FourCharCode("ZRBK"), 0, 0 };
        const std::vector<float> played = render(description, 1.0, [&](loop::IEngineEffect& effect) {
            // Asked inside the callback, where the render's manager is alive and the effect is
            // registered.
            EXPECT_EQ(NameOf(description), c.name);
            EXPECT_EQ(effect.countParameters(), c.parameters);
        });
        ASSERT_EQ(played.size(), std::size_t(2 * kRate));
        const double rms = Rms(played, 11025, 33075);
        EXPECT_GT(rms, 0.05);
        EXPECT_TRUE(std::isfinite(rms));
        // The largest distance from the dry tone, sample by sample. Tone can be recomputed at i /
        // kRate because the file was cued at beat 0.
        double difference = 0.0;
        for (std::size_t i = 11025; i < 33075; ++i)
            difference = std::max(difference, std::fabs(double(played[i]) - Tone(double(i) / kRate, 0)));
        EXPECT_GT(difference, 0.01) << "the effect changes the tone";
    }
}

TEST_F(EngineEffects, TheSubBassEffectOfTheRegistryAddsAToneAnOctaveDown)
{
    // "Deep Bass" divides its 83 Hz band by 2: under the 83 Hz tone comes one at 41.5 Hz.
    g_frequency = 83.0;
    const ComponentDescription description { kAudioUnitType_Effect, 187, FourCharCode("ZRBK"), 0, 0 };
    const std::vector<float> out = render(description, 1.0, [](loop::IEngineEffect&) {});
    ASSERT_EQ(out.size(), std::size_t(2 * kRate));
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The amplitude of the part of the output at frequency f: correlating with both cosine and
    // sine makes the result independent of phase, and the factor 2 / N turns a sine of peak 0.5
    // into about 0.5.
    auto level = [&](double f) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 11025; i < 44100; ++i) {
            re += out[i] * std::cos(2.0 * std::numbers::pi * f * double(i) / kRate);
            im += out[i] * std::sin(2.0 * std::numbers::pi * f * double(i) / kRate);
        }
        return 2.0 * std::hypot(re, im) / double(44100 - 11025);
    };
    EXPECT_GT(level(83.0), 0.3) << "the dry tone";
    // The 0.75 s window holds no whole number of cycles, so the dry tone leaks a little into this
    // reading. For a peak of 0.5 that is less than 0.004, so 0.01 needs a real tone at 41.5 Hz.
    EXPECT_GT(level(41.5), 0.01) << "the sub tone";
}

TEST_F(EngineEffects, TheRoomReverbOfTheRegistryRingsOnAfterTheTone)
{
    // "Chamber": a fifth of the signal through a 2 s room; the tone's reverberation outlasts it.
    g_frequency = 300.0;
    const ComponentDescription description { kAudioUnitType_Effect, 151, FourCharCode("ZRBK"), 0, 0 };
    const std::vector<float> out = render(description, 1.0, [&](loop::IEngineEffect& effect) {
        EXPECT_EQ(NameOf(description), "Zorbek: KelborVerb");
        EXPECT_EQ(effect.countParameters(), 16u);
    });
    ASSERT_EQ(out.size(), std::size_t(2 * kRate));
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(Rms(out, 11025, 33075), 0.05);
    // Starts 50 ms after the tone's last frame, so the dry part of the mix is over and the room
    // alone must supply the level.
    EXPECT_GT(Rms(out, 46305, 64000), 0.005) << "the reverberation after the tone";
}
