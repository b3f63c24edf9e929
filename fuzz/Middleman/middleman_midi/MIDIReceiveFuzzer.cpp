// Drives the sync engine's receiving with arbitrary packets (any bytes, any of
// three sources, any time stamps) over the loopback MIDI backend's manual
// clock, with the transport starting, stopping, ticking, measuring tempo and
// chasing time code in between. The message parser also gets the raw input.
// Invariants: the chase state is 0, 1 or 2 and the tempo stays within 20 to
// 300 beats per minute.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/ThreadKind.h"
#include "FuzzByteReader.h"
#include "MIDI/LoopbackMIDIBackend.h"
#include "MIDI/MIDIServer.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/CSync.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/MIDIMessageParser.h"
#include "Middleman/SyncHost.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

using foundation::Ref;
using fuzzsupport::ByteReader;

// The sync engine's view of the application, reduced to plain fields. The fuzz loop writes them
// and the getters return them; transport and playhead requests do nothing, so the engine cannot
// move this state itself, except for the loop offset.
class Host : public SyncHost {
public:
    Ref<LoopModel> song;
    bool playing = false;
    double beats = 0, seconds = 0, offset = 0;
    std::uint64_t transport = 0;

    Ref<LoopModel> currentModel() override { return song; }
    bool hasEngine() override { return true; }
    double enginePlayheadBeats() override { return beats; }
    double enginePlayheadSeconds() override { return seconds; }
    std::uint64_t engineTransportHostTime() override { return transport; }
    void armEngineForTimelinePlay(std::uint64_t) override { }
    double playheadLocation() override { return beats; }
    double playheadLocationSeconds() override { return seconds; }
    double displayPlayheadLocation() override { return beats; }
    bool sequencerIsPlaying() override { return playing; }
    double inAPBLoop() override { return 1; }
    double mainTimelineLoopOffset() override { return offset; }
    void forceVideoResync() override { }
    // Kept so that mainTimelineLoopOffset reports what the engine last set.
    void setMainTimelineLoopOffset(double value, bool) override { offset = value; }
    void resetStartingPlaybackFlags(bool) override { }
    void postMTCMessage(std::uint64_t, double) override { }
    void startTransport() override { }
    void stopTransport() override { }
    void setPlayhead(double) override { }
};

// A 120 BPM song whose main pattern loops over 16 beats.
Ref<LoopModel> MakeSong()
{
    Ref<LoopModel> song = LoopModel::create();
    Envelope* tempo = song->tempoEnvelope();
    // Emptied first, so the point at beat 0 is the envelope's only one and 120 holds throughout.
    tempo->removeAllObjects();
    Ref<EnvelopePoint> point = EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, 120.0f);
    tempo->addObject(point.get());
    // Runs after the envelope edit so that the tempo map reflects the new point.
    song->updateTempoMap();
    song->setLoopTransport(true);
    song->setLoopRange({ 0, 0 });
    song->setIncomingSyncEnabled(true);
    song->createPattern("Main", 0);
    song->createRowWithName("Row", 0);
    auto* inner = new loop::CMemoryAudioSource(16, 8, loop::IAudioSource::kKindLoop, "file:///loops/Whole.aif");
    Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(inner));
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 16.0);
    // Index 0 is valid for both pattern and row only because they were created above. The section
    // from 0 to 16 gives the pattern its length.
    song->patternAtIndex(0)->rowInstanceAtIndex(0)->addObject(section.get());
    return song;
}

// Everything that outlives a single input: the loopback backend, the host with its song, and the
// sync engine. The loopback pointer does not own the backend, which belongs to MIDIServer once
// handed over.
struct Fixture {
    LoopbackMIDIBackend* loopback = nullptr;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    CSync* sync = nullptr;

    Fixture()
    {
        // Preferences in a folder of the run's own, never the user's.
        char folder[] = "/tmp/tessaryn-fuzz-XXXXXX";
        // Fills in the X's in place, hence the writable array. The variable is set before the
        // first LoopPreferences call, so that the settings below can land in the new folder.
        if (::mkdtemp(folder))
            ::setenv("XDG_CONFIG_HOME", folder, 1);
        LoopPreferences::setBool(true, LoopClockReceiveEnable);
        LoopPreferences::setBool(true, LoopMTCReceiveEnable);
        LoopPreferences::setInt(25, LoopMTCFrameRate);
        auto backend = std::make_unique<LoopbackMIDIBackend>();
        // Taken before the move, which leaves the unique_ptr empty; the fuzz loop needs it to
        // drive the clock.
        loopback = backend.get();
        MIDIServer::Shared().SetBackend(std::move(backend));
        // Opened only after the loopback backend is installed.
        OpenMidi(nullptr);
        host->song = MakeSong();
        sync = CSync::getInstance();
        sync->setHost(host);
        // Comes last, when preferences, MIDI, song and host are all in place.
        sync->syncChanged();
    }
};

// Overrides no callback: parsing the raw input exercises the parser alone.
class Nothing : public MIDIMessageParser::Handler { };

// The tempo test is written as a negated range so that a NaN, which fails both comparisons, aborts
// as well.
void Check(CSync& sync)
{
    const int chase = sync.chaseState();
    const double tempo = sync.getTempo();
    if (chase < 0 || chase > 2 || !(tempo >= 20.0 && tempo <= 300.0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One thread plays both sides of the sync: the MIDI thread that receives and the sequencer that sends.
    const foundation::ThreadKindMark midi(foundation::ThreadKind::MIDI);
    const foundation::ThreadKindMark sequencer(foundation::ThreadKind::Sequencer);
    // Built on the first call and kept for the whole process, so the engine's state carries over
    // from one input to the next.
    static Fixture* fixture = new Fixture;
    Nothing nothing;
    MIDIMessageParser::parse(data, size, nothing);

    CSync& sync = *fixture->sync;
    Host& host = *fixture->host;
    // Only the addresses matter, as identities for two sources; null is the third. Being static,
    // they stay the same across inputs, as the engine does.
    static int sourceContexts[2];
    void* const sources[3] = { nullptr, &sourceContexts[0], &sourceContexts[1] };
    ByteReader reader(data, size);
    std::vector<std::uint8_t> packet;
    // Each round consumes at least one byte, so the loop ends with the input.
    while (!reader.empty()) {
        const std::uint8_t operation = reader.read<std::uint8_t>();
        fixture->loopback->advanceBy(std::uint64_t(reader.read<std::uint16_t>()) * 1000);
        // Remainders 0 to 4 fall to the default case, so five operations in eight are packets.
        switch (operation % 8) {
        case 5:
            sync.calculateTempo();
            break;
        case 6:
            // Places the transport's start up to 255 million clock units before now.
            host.transport = fixture->loopback->now() - reader.read<std::uint8_t>() * 1'000'000ull;
            host.seconds = reader.read<std::int16_t>() / 100.0;
            sync.quarterFrameSequenceComplete(fixture->loopback->now(), reader.read<std::int16_t>() / 10.0);
            break;
        case 7: {
            // One byte sets state and command together, with overlapping bits. 0x45 means playing,
            // beat 34 / 4 = 8.5, 4.25 seconds (two beats a second at 120 BPM) and, through bit
            // 0x40, sendStart. Bit 0x80 takes precedence and stops.
            const std::uint8_t step = reader.read<std::uint8_t>();
            host.playing = step & 1;
            host.beats = (step >> 1) / 4.0;
            host.seconds = host.beats / 2;
            if (step & 0x80)
                sync.sendStop();
            else if (step & 0x40)
                sync.sendStart();
            else
                sync.sendSyncTill(host.beats);
            break;
        }
        default: {
            // Packets hold 0 to 47 bytes, fewer if the input runs out, so empty ones are delivered
            // too.
            const std::uint8_t length = reader.read<std::uint8_t>() % 48;
            packet.clear();
            for (std::uint8_t i = 0; i < length && !reader.empty(); ++i)
                packet.push_back(reader.read<std::uint8_t>());
            // Bit 0x40 gives a zero stamp instead of the current time. Operation 0x41 (65) is a
            // packet since 65 % 8 = 1, stamped 0, from sources[2] since 65 % 3 = 2.
            const std::uint64_t stamp = operation & 0x40 ? 0 : fixture->loopback->now();
            sync.receiveBytes(packet.data(), packet.size(), stamp, sources[operation % 3]);
            break;
        }
        }
        // Checked after every operation, so an abort points at the step that broke the range.
        Check(sync);
    }
    return 0;
}
