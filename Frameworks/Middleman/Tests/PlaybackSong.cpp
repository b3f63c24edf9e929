#include "Middleman/Tests/PlaybackSong.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Engine/Tests/ScenarioSupport.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"

namespace middlemantest {

namespace {

constexpr std::int32_t kKeyOfC = 3;
// Half a second: one beat at 120 BPM, longer than a beat at 150.
constexpr double kFileSeconds = 0.5;

// A burst at full level from its first frame (a cosine), then silence.
void writeBurst(const std::filesystem::path& path, float level)
{
    SF_INFO info {};
    info.samplerate = int(PlaybackSong::kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = std::size_t(kFileSeconds * PlaybackSong::kRate);
    std::vector<float> samples(frames * 2, 0.0f);
    for (std::size_t i = 0; i < PlaybackSong::kBurstFrames; ++i)
        samples[2 * i] = samples[2 * i + 1]
            = level * float(std::cos(2.0 * std::numbers::pi * 1000.0 * double(i) / PlaybackSong::kRate));
    sf_writef_float(file, samples.data(), sf_count_t(frames));
    sf_close(file);
}

} // namespace

std::vector<double> PlaybackSong::sectionStarts()
{
    std::vector<double> starts;
    for (double beat = 0.0; beat < kPatternBeats; beat += 2.0)
        starts.insert(starts.end(), { beat, beat + 0.5, beat + 1.0 });
    std::sort(starts.begin(), starts.end());
    return starts;
}

PlaybackSong::PlaybackSong()
    : model(LoopModel::create())
{
    model->setKey(kKeyOfC);
    model->setLoopTransport(false);
    model->createPattern("Main", 0);
    Envelope* tempo = model->tempoEnvelope();
    tempo->removeAllObjects();
    for (const auto& [position, value] : { std::pair { 0.0, 120.0f }, { 4.0, 120.0f }, { 4.0, 150.0f } })
        tempo->addObject(EnvelopePoint::create(position, EnvelopePoint::kCurveLinear, value).get());
    model->updateTempoMap();

    for (int row = 0; row < 3; ++row) {
        model->createRowWithName("Row " + std::to_string(row), std::uint32_t(row));
        const std::filesystem::path path = m_folder / ("burst" + std::to_string(row) + ".wav");
        writeBurst(path, kRowLevels[row]);
        foundation::Ref<AudioSource> source
            = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
        const double first = row == 0 ? 0.0 : row == 1 ? 1.0 : 0.5;
        for (double beat = first; beat < kPatternBeats; beat += 2.0) {
            foundation::Ref<AudioSection> section = AudioSection::create(source.get(), beat, 1.0);
            // A loop that keeps its own speed: its burst starts exactly where the section does.
            section->setMode(2);
            model->patternAtIndex(0)->rowInstanceAtIndex(std::uint32_t(row))->addObject(section.get());
        }
    }
    Envelope* volume = model->rowAtIndex(2)->envelopeForParameterID(0);
    volume->removeAllObjects();
    volume->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, kRampStartDb).get());
    volume->addObject(EnvelopePoint::create(kRampEndBeat, EnvelopePoint::kCurveLinear, 0.0f).get());
}

AudioStreamBasicDescription PlaybackSong::recorderFormat(double rate)
{
    return enginescenario::Recording::format(rate);
}

float PlaybackSong::leftSampleOf(const std::uint8_t* frame) { return enginescenario::Recording::decode(frame); }

void PlaybackSong::addStreamedBed(double rate)
{
    // More sample data than a file gets loaded in one go (a minute of stereo floats).
    constexpr double kBedSeconds = 60.0;
    const std::filesystem::path path = m_folder / "bed.wav";
    SF_INFO info {};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> block(2 * 4800);
    for (std::size_t written = 0; written < std::size_t(kBedSeconds * rate); written += 4800) {
        for (std::size_t i = 0; i < 4800; ++i)
            block[2 * i] = block[2 * i + 1]
                = float(0.0004 * std::sin(2.0 * std::numbers::pi * 220.0 * double(written + i) / rate));
        sf_writef_float(file, block.data(), 4800);
    }
    sf_close(file);
    model->createRowWithName("Bed", 3);
    foundation::Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
    foundation::Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, kPatternBeats);
    section->setMode(2);
    model->patternAtIndex(0)->rowInstanceAtIndex(3)->addObject(section.get());
}

// The song's tempo: 120 BPM, and 150 from beat 4, unless made steady.
double PlaybackSong::tempoAt(double songBeat) const
{
    if (m_steadyTempo > 0.0f)
        return m_steadyTempo;
    return songBeat < 4.0 ? 120.0 : 150.0;
}

void PlaybackSong::makeSteady(float tempo)
{
    m_steadyTempo = tempo;
    Envelope* tempoEnvelope = model->tempoEnvelope();
    tempoEnvelope->removeAllObjects();
    tempoEnvelope->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo).get());
    model->updateTempoMap();
    levelRows();
}

void PlaybackSong::levelRows()
{
    for (std::uint32_t row = 0; row < model->numberOfRows(); ++row) {
        Envelope* volume = model->rowAtIndex(row)->envelopeForParameterID(0);
        volume->removeAllObjects();
        volume->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, 0.0f).get());
    }
}

void PlaybackSong::loopWholePattern()
{
    model->setLoopTransport(true);
    model->setLoopRange({ 0.0, 0.0 });
    m_loop = { 0.0, kPatternBeats };
}

void PlaybackSong::loopRange(double start, double end)
{
    model->setLoopTransport(true);
    model->setLoopRange({ start, end });
    m_loop = { start, end };
}

double PlaybackSong::songBeat(double timelineBeat) const
{
    const double length = m_loop.end - m_loop.start;
    if (length <= 0.0 || timelineBeat < m_loop.end)
        return timelineBeat;
    return m_loop.start + std::fmod(timelineBeat - m_loop.end, length);
}

double PlaybackSong::seconds(double timelineBeat) const
{
    // Tempo and loop boundaries lie on half beats.
    double total = 0.0;
    for (double beat = 0.0; beat < timelineBeat; beat += 0.5)
        total += std::min(0.5, timelineBeat - beat) * 60.0 / tempoAt(songBeat(beat));
    return total;
}

std::vector<PlaybackSong::Expected> PlaybackSong::expectedOnsets(
    double toBeat, std::size_t frames, double rate, double fromBeat) const
{
    std::vector<Expected> expected;
    const std::vector<double> starts = sectionStarts();
    for (double beat = fromBeat; beat < toBeat; beat += 0.5) {
        const double song = songBeat(beat);
        const double frame = std::round((seconds(beat) - seconds(fromBeat)) * rate);
        if (std::find(starts.begin(), starts.end(), song) != starts.end() && frame + kBurstFrames <= double(frames))
            expected.push_back({ frame, song });
    }
    return expected;
}

std::vector<PlaybackSong::Onset> PlaybackSong::onsets(const std::vector<float>& samples)
{
    // A burst starts with the first sound after at least this much silence.
    constexpr std::size_t kQuiet = 200;
    std::vector<Onset> found;
    bool heardAny = false;
    std::size_t lastHeard = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.001f)
            continue;
        if (!heardAny || i - lastHeard > kQuiet) {
            float peak = 0.0f;
            for (std::size_t j = i; j < std::min(samples.size(), i + 300); ++j)
                peak = std::max(peak, std::abs(samples[j]));
            if (peak > 0.02f)
                found.push_back({ i, peak });
        }
        heardAny = true;
        lastHeard = i;
    }
    return found;
}

} // namespace middlemantest
