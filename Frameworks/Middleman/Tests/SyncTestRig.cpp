/*
 * Builds the surroundings the sync tests run in: a one-tempo song, a fake transport and a rig that
 * puts the sync engine on a MIDI backend. A rig clears the sync preferences and installs its
 * backend when made; start() then opens MIDI, hands over the host and has the engine take up the
 * settings. On the loopback backend a test drives the manual clock itself, playing bytes in and
 * collecting what was sent to a destination. The preferences folder and the MIDI server are shared
 * by the whole program, so rigs should follow one another and not overlap.
 */
#include "Middleman/Tests/SyncTestRig.h"

#include "Document/AudioSection.h"

#include <cstdio>
#include <cstdlib>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "MIDI/MIDIServer.h"
#include "Middleman/MIDIExports.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"

namespace synctest {

namespace {

// The standard user defaults stay in one folder for the program's life (made before them, so removed after).
void UsePrivatePreferences()
{
    static testsupport::TemporaryDirectory folder;
    // A static initialiser runs once, so later rigs keep the same folder; the 1 replaces a value
    // already in the environment.
    static const bool pointed = ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1) == 0;
    (void)pointed;
}

} // namespace

Ref<LoopModel> makeSong(double beats, float tempo, int rows)
{
    Ref<LoopModel> song = LoopModel::create();
    song->setTempo(tempo);
    Envelope* tempoEnvelope = song->tempoEnvelope();
    // With one point left, at beat 0, no other point can bend the tempo later in the song.
    tempoEnvelope->removeAllObjects();
    Ref<EnvelopePoint> point = EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo);
    tempoEnvelope->addObject(point.get());
    song->updateTempoMap();
    song->setLoopTransport(false);
    song->setLoopRange({ 0, 0 });
    song->createPattern("Main", 0);
    for (int i = 0; i < rows; ++i)
        song->createRowWithName("Row " + std::to_string(i), std::uint32_t(i));
    if (rows > 0 && beats > 0) {
        // The length is given in beats and in seconds, which must agree: 600 beats at 120 BPM last
        // 300 s.
        auto* inner = new loop::CMemoryAudioSource(
            beats, beats * 60.0 / tempo, loop::IAudioSource::kKindLoop, "file:///loops/Whole.aif");
        Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(inner));
        Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, beats);
        song->patternAtIndex(0)->rowInstanceAtIndex(0)->addObject(section.get());
    }
    return song;
}

void FakeSyncHost::at(double beats)
{
    const double seconds = song ? song->beatsToSeconds(beats) : 0.0;
    engineBeats = playhead = displayPlayhead = beats;
    engineSeconds = playheadSeconds = seconds;
}

// Only notes the request and leaves the playhead fields alone. %g drops trailing zeros, so 4.0 is
// told as "playhead 4".
void FakeSyncHost::setPlayhead(double beats)
{
    char text[64];
    std::snprintf(text, sizeof text, "playhead %g", beats);
    told.push_back(text);
}

SyncRig::SyncRig(std::unique_ptr<MIDIBackend> backend)
{
    UsePrivatePreferences();
    // Settings of an earlier rig would otherwise still be in the shared folder.
    for (const char* key : { LoopClockExtPort, LoopClockIntTransmit, LoopClockReceiveEnable, LoopMTCExtPort,
             LoopMTCIntTransmit, LoopMTCReceiveEnable, LoopMTCFrameRate, LoopMTCOffset })
        LoopPreferences::removeObjectForKey(key);
    if (backend) {
        EXPECT_TRUE(MIDIServer::Shared().SetBackend(std::move(backend)));
        // Here loopback stays null, so now(), play() and the two sent readers must not be used.
        return;
    }
    auto made = std::make_unique<LoopbackMIDIBackend>();
    loopback = made.get();
    EXPECT_TRUE(MIDIServer::Shared().SetBackend(std::move(made)));
    clockDestination = loopback->addDestination("Clock Out", "Interface");
    mtcDestination = loopback->addDestination("Time Code Out", "Interface");
    sourceA = loopback->addSource("A", "Interface");
    sourceB = loopback->addSource("B", "Drum Machine");
    setting(LoopClockExtPort, clockDestination);
    setting(LoopMTCExtPort, mtcDestination);
}

SyncRig::~SyncRig()
{
    CSync::freeInstance();
    CloseMidi();
    MIDIServer::Shared().SetBackend(nullptr);
}

CSync& SyncRig::start()
{
    OpenMidi(nullptr);
    sync = CSync::getInstance();
    // The host is taken here, so a test that replaces it must do so before start().
    sync->setHost(host);
    sync->syncChanged();
    return *sync;
}

void SyncRig::setting(const char* key, int value) { LoopPreferences::setInt(value, key); }

void SyncRig::setting(const char* key, const std::string& value) { LoopPreferences::setString(value, key); }

std::vector<Sent> SyncRig::take(MIDIUniqueID destination)
{
    // An hour in nanoseconds. Each call moves the clock on, so read now() beforehand if it serves
    // as an origin.
    loopback->advanceBy(3600ull * 1000 * kMillisecond);
    std::vector<Sent> sent;
    for (const auto& delivery : loopback->takeSentTo(destination))
        sent.push_back({ delivery.stamp, delivery.bytes });
    return sent;
}

std::vector<Sent> SyncRig::clockSent() { return take(clockDestination); }

std::vector<Sent> SyncRig::mtcSent() { return take(mtcDestination); }

void SyncRig::play(MIDIUniqueID source, Bytes bytes, std::uint64_t after)
{
    const std::uint64_t at = loopback->now() + after;
    loopback->play(source, std::move(bytes), at);
    loopback->advanceTo(at);
}

std::string describe(const std::vector<Sent>& sent, std::uint64_t origin)
{
    std::string text;
    for (const Sent& message : sent) {
        char line[48];
        // Converting before subtracting keeps times ahead of the origin negative: 3000000 against
        // 5000000 prints "-2.000 ms:", where unsigned subtraction would wrap.
        std::snprintf(line, sizeof line, "%+.3f ms:", (double(message.time) - double(origin)) / 1e6);
        text += line;
        for (std::uint8_t byte : message.bytes) {
            std::snprintf(line, sizeof line, " %02X", byte);
            text += line;
        }
        text += "\n";
    }
    return text;
}

} // namespace synctest
