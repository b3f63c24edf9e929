// The sequencer through the real engine (on the device without sound, driven
// by hand, so nothing renders meanwhile):
// - one tick of a song of 32 rows of loop sections, each row with a volume
//   ramp, the playhead moving on by 0.1 beat per tick (as at 120 BPM) and the
//   whole pattern looping; 32 or 500 sections per row;
// - the preroll from the call to the moment the first beat is cued, the next
//   4 beats of every row read from warm files.
// The tick runs on the sequencer thread while the caller waits, so the time
// includes the hand-over between the two threads (a few microseconds), and the
// engine's own work for what the tick sends it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sndfile.h>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanThread.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

using foundation::Ref;

constexpr int kRows = 32;
constexpr int kFiles = 8;
constexpr double kSectionBeats = 1.5;

// Two seconds of quiet noise, 48 kHz stereo.
void writeLoop(const std::filesystem::path& path, unsigned seed)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> samples(2 * 96000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short((seed * 7919u + i * 104729u) % 2001u) - 1000;
    sf_writef_short(file, samples.data(), 96000);
    sf_close(file);
}

// A Configuration and a MiddleMan with the song bound and the sequencer ticked by hand.
struct Rig {
    testsupport::TemporaryDirectory folder;
    Ref<LoopModel> model = LoopModel::create();
    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;
    double patternBeats = 0.0;

    explicit Rig(int sectionsPerRow)
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(true);
        model->createPattern("Main", 0);
        std::vector<Ref<AudioSource>> sources;
        for (int f = 0; f < kFiles; ++f) {
            const auto path = folder / ("loop" + std::to_string(f) + ".wav");
            writeLoop(path, unsigned(f));
            sources.push_back(AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path))));
        }
        patternBeats = sectionsPerRow * 2.0;
        for (int row = 0; row < kRows; ++row) {
            model->createRowWithName("Row " + std::to_string(row), std::uint32_t(row));
            RowInstance* rowInstance = model->patternAtIndex(0)->rowInstanceAtIndex(std::uint32_t(row));
            for (int s = 0; s < sectionsPerRow; ++s) {
                Ref<AudioSection> section
                    = AudioSection::create(sources[std::size_t((row + s) % kFiles)].get(), s * 2.0, kSectionBeats);
                section->setMode(2); // loops that keep their own speed: the files carry no transients
                rowInstance->addObject(section.get());
            }
            Envelope* volume = model->rowAtIndex(std::uint32_t(row))->envelopeForParameterID(0);
            for (double beat = 1.0; beat < patternBeats; beat += 4.0)
                volume->addObject(EnvelopePoint::create(beat, 0, float(-std::fmod(beat, 24.0))).get());
        }
        model->setLoopTransport(true);
        model->setLoopRange({ 0.0, 0.0 });
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        configuration->setCurrentModel(model.get());
        middleMan->thread()->operateNonRealTime(true);
    }
    ~Rig()
    {
        foundation::HostServices::clear();
        configuration = nullptr;
        middleMan = nullptr;
        foundation::MainThread::pumped().pump();
    }
};

void BM_SequencerTick(benchmark::State& state)
{
    Rig rig(int(state.range(0)));
    loop::IEngineRef engine = rig.configuration->getEngine();
    MiddlemanThread& thread = *rig.middleMan->thread();
    rig.middleMan->prerollSequencer(rig.model.get(), 0.0);
    rig.middleMan->postSequencerStart();
    double playhead = 0.0;
    int ticks = 0;
    for (auto _ : state) {
        // Moving the stopped engine's playhead costs the engine a pass over every feeder: not timed.
        state.PauseTiming();
        playhead += 0.1;
        engine->setPlayheadLocation(playhead);
        state.ResumeTiming();
        thread.threadRunOnce();
        if (++ticks % 256 == 0) {
            // Nothing renders, so the engine's lists of cues and values are emptied now and then.
            state.PauseTiming();
            foundation::MainThread::pumped().pump();
            rig.configuration->stopTransport();
            engine->setPlayheadLocation(playhead);
            rig.middleMan->prerollSequencer(rig.model.get(), playhead);
            rig.middleMan->postSequencerStart();
            state.ResumeTiming();
        }
    }
    state.counters["rows"] = kRows;
    state.counters["sections"] = double(state.range(0) * kRows);
}
BENCHMARK(BM_SequencerTick)->Arg(32)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_PrerollLatency(benchmark::State& state)
{
    Rig rig(32);
    double beat = 0.0;
    for (auto _ : state) {
        // From the call until the first beat is cued, the next four beats read.
        rig.middleMan->prerollSequencer(rig.model.get(), beat);
        beat = std::fmod(beat + 5.25, rig.patternBeats);
        state.PauseTiming();
        foundation::MainThread::pumped().pump();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_PrerollLatency)->Unit(benchmark::kMillisecond);

} // namespace
