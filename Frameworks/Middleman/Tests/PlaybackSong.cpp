/*
 * Builds a song of short bursts read from real audio files, and works out when each burst should
 * be heard so that a recording can be checked against it. The model drives playback, while the
 * burst beats, tempo and loop kept beside it drive the expectation. Each method that changes
 * sections, tempo or loop therefore has to update both sides, or the two drift apart. Expected
 * frames come from walking the timeline, folding it into the loop and adding up the time at each
 * tempo; found frames come from scanning the samples for sound after silence.
 */
#include "Middleman/Tests/PlaybackSong.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Engine/Tests/ScenarioSupport.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"

namespace middlemantest {

namespace {

constexpr std::int32_t kKeyOfC = 3;
// Half a second: one beat at 120 BPM, longer than a beat at 150.
constexpr double kFileSeconds = 0.5;

// Stereo frames of a burst at full level from each start frame (a cosine), silence elsewhere, as many as the
// seconds hold.
std::vector<float> burstFrames(float level, double seconds, const std::vector<std::size_t>& starts = { 0 })
{
    std::vector<float> samples(std::size_t(seconds * PlaybackSong::kRate) * 2, 0.0f);
    // A cosine starts at its peak, so the very first frame of a burst is already loud and its
    // onset can be placed to the frame; a sine would start from zero. Each start must leave room
    // for a whole burst before the end of the samples.
    for (const std::size_t start : starts)
        for (std::size_t i = 0; i < PlaybackSong::kBurstFrames; ++i)
            samples[2 * (start + i)] = samples[2 * (start + i) + 1]
                = level * float(std::cos(2.0 * std::numbers::pi * 1000.0 * double(i) / PlaybackSong::kRate));
    return samples;
}

// A WAV file without tags: a loop that keeps its own speed.
void writeBurst(const std::filesystem::path& path, float level, double seconds = kFileSeconds)
{
    SF_INFO info {};
    info.samplerate = int(PlaybackSong::kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    const std::vector<float> samples = burstFrames(level, seconds);
    // libsndfile counts frames here, so the number of stereo samples is halved.
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2));
    sf_close(file);
}

// An AIFF loop of 2 s tagged as one beat (30 BPM, slower than any song here, so that its slices are only ever
// shortened), with a burst and a transient at its start and an eighth of a beat later: it is stretched to the
// tempo, and its second burst moves with it.
void writeTaggedBurst(const std::filesystem::path& path, float level)
{
    constexpr double kSeconds = 2.0;
    constexpr std::uint32_t beats = 1;
    // The position is in the file's own time: one beat lasts 2 s, so an eighth of a beat is 0.25 s
    // in. Stretched to 120 BPM the same distance lasts 0.0625 s.
    const auto eighth = std::size_t(PlaybackSong::kRate * kSeconds / beats * PlaybackSong::kTaggedSecondBurstBeats);
    const std::vector<float> samples = burstFrames(level, kSeconds, { 0, eighth });
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(
        loop::FormatInfo::linearPCM(PlaybackSong::kRate, 2, 32, true, loop::kFormatFlagsNativeEndian != 0));
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = beats;
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    basic.mFileType = tagging::kFileTypeLoop;
    parser->setBasicTaggingChunk(basic);
    parser->setNumberOfBeats(beats);
    // The transients sit on exactly the frames where the bursts start, so a slice begins with its
    // burst.
    loop::IFileParser::TransientStruct first, second;
    first.mSamplePosition = 0;
    second.mSamplePosition = std::uint32_t(eighth);
    parser->setTransients({ first, second });
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    // The count passed is of single samples over both channels, unlike the frame count given to
    // libsndfile above.
    writer->write(samples.data(), 0, samples.size());
    writer->close();
}

} // namespace

PlaybackSong::PlaybackSong()
    : model(LoopModel::create())
{
    // These are the beats of the sections added below, for all rows together: 0, 0.5, 1, then 2,
    // 2.5, 3 and so on. They must follow any change to where the rows begin.
    for (double beat = 0.0; beat < kPatternBeats; beat += 2.0)
        m_starts.insert(m_starts.end(), { beat, beat + 0.5, beat + 1.0 });
    std::sort(m_starts.begin(), m_starts.end());
    model->setKey(kKeyOfC);
    model->setLoopTransport(false);
    model->createPattern("Main", 0);
    Envelope* tempo = model->tempoEnvelope();
    tempo->removeAllObjects();
    // Two points on beat 4 make a jump from 120 to 150. With only one there, the linear curve
    // would glide.
    for (const auto& [position, value] : { std::pair { 0.0, 120.0f }, { 4.0, 120.0f }, { 4.0, 150.0f } })
        tempo->addObject(EnvelopePoint::create(position, EnvelopePoint::kCurveLinear, value).get());
    model->updateTempoMap();

    for (int row = 0; row < 3; ++row) {
        model->createRowWithName("Row " + std::to_string(row), std::uint32_t(row));
        const std::filesystem::path path = m_folder / ("burst" + std::to_string(row) + ".wav");
        writeBurst(path, kRowLevels[row]);
        foundation::Ref<AudioSource> source
            = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
        // Row 0 plays from beat 0, row 2 from 0.5 and row 1 from 1, each repeating every 2 beats,
        // so no two bursts start together.
        const double first = row == 0 ? 0.0 : row == 1 ? 1.0 : 0.5;
        for (double beat = first; beat < kPatternBeats; beat += 2.0) {
            foundation::Ref<AudioSection> section = AudioSection::create(source.get(), beat, 1.0);
            // A loop that keeps its own speed: its burst starts exactly where the section does.
            section->setMode(2);
            model->patternAtIndex(0)->rowInstanceAtIndex(std::uint32_t(row))->addObject(section.get());
        }
    }
    // The last row fades in, rising from kRampStartDb to 0 dB at kRampEndBeat, so its bursts
    // differ in level until then. levelRows() removes this ramp.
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

// Adds a quiet tone under the bursts as a fourth row, which relies on the three rows made by the
// constructor. The burst beats stay as they are, since the tone has no onsets. Call it after
// useHalfBeatSections(), which empties every row.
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
    // Whole blocks are written, so the file may run a little over: at 44100 Hz the 2646000 frames
    // take 552 blocks, which hold 2649600.
    for (std::size_t written = 0; written < std::size_t(kBedSeconds * rate); written += 4800) {
        // The phase counts from the start of the file, so the tone runs on without clicks between
        // blocks. Its peak of 0.0004 stays below the 0.001 that onsets() takes for sound.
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

// The song's tempo: 120 BPM, and 150 from beat 4, unless made steady or given steps.
double PlaybackSong::tempoAt(double songBeat) const
{
    // A steady tempo wins over steps, and steps win over the song's first tempo, so whoever sets
    // steps must clear the steady tempo.
    if (m_steadyTempo > 0.0f)
        return m_steadyTempo;
    if (!m_tempoSteps.empty()) {
        double tempo = m_tempoSteps.front().second;
        // The last step at or before the beat counts, which needs steps in ascending order. With
        // 120 at 0 and 150 at 4, beat 3.5 gives 120 and beat 4 already 150. Beats before the first
        // step take its tempo.
        for (const auto& [beat, stepTo] : m_tempoSteps)
            if (beat <= songBeat)
                tempo = stepTo;
        return tempo;
    }
    return songBeat < 4.0 ? 120.0 : 150.0;
}

void PlaybackSong::setTempoSteps(const std::vector<std::pair<double, float>>& steps)
{
    m_steadyTempo = 0.0f;
    m_tempoSteps = steps;
    Envelope* tempoEnvelope = model->tempoEnvelope();
    tempoEnvelope->removeAllObjects();
    // Needs at least one step.
    float previous = steps.front().second;
    for (const auto& [beat, tempo] : steps) {
        // A point with the old tempo on the same beat holds the curve flat up to the step: 120 at
        // 0 and 150 at 4 become the points 120 at 0, 120 at 4 and 150 at 4. At beat 0 there is
        // nothing before to hold.
        if (beat > 0.0)
            tempoEnvelope->addObject(EnvelopePoint::create(beat, EnvelopePoint::kCurveLinear, previous).get());
        tempoEnvelope->addObject(EnvelopePoint::create(beat, EnvelopePoint::kCurveLinear, tempo).get());
        previous = tempo;
    }
    model->updateTempoMap();
}

// Replaces the sections by back-to-back ones of half a beat: row 0 with the untagged file, row 1
// with the tagged one a quarter beat later. Bursts are then expected at 0, 0.25, 0.375, 0.5, 0.75,
// 0.875 and so on, where 0.375 and 0.875 are the second bursts of the tagged file. Other rows are
// left empty.
void PlaybackSong::useHalfBeatSections()
{
    levelRows();
    for (std::uint32_t row = 0; row < model->numberOfRows(); ++row)
        model->patternAtIndex(0)->rowInstanceAtIndex(row)->removeAllObjects();
    const std::filesystem::path untagged = m_folder / "untagged.wav", tagged = m_folder / "tagged.aif";
    writeBurst(untagged, kRowLevels[0], 2.0);
    writeTaggedBurst(tagged, kRowLevels[1]);
    m_starts.clear();
    for (const auto& [row, path, first] : { std::tuple { 0u, untagged, 0.0 }, std::tuple { 1u, tagged, 0.25 } }) {
        foundation::Ref<AudioSource> source
            = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
        for (double beat = first; beat < kPatternBeats; beat += 0.5) {
            foundation::Ref<AudioSection> section = AudioSection::create(source.get(), beat, 0.5);
            model->patternAtIndex(0)->rowInstanceAtIndex(row)->addObject(section.get());
            m_starts.push_back(beat);
            if (row == 1)
                m_starts.push_back(beat + kTaggedSecondBurstBeats);
        }
    }
    // Row 0 was added as a whole before row 1, so the beats are not yet in order.
    std::sort(m_starts.begin(), m_starts.end());
}

void PlaybackSong::makeSteady(float tempo)
{
    // Has to be above zero, as tempoAt() takes zero for "not steady".
    m_steadyTempo = tempo;
    Envelope* tempoEnvelope = model->tempoEnvelope();
    tempoEnvelope->removeAllObjects();
    tempoEnvelope->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo).get());
    model->updateTempoMap();
    levelRows();
}

// Gives each row a single volume point at 0 dB, which also removes the fade-in, so bursts sound at
// the level they have in their files.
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
    // The model gets an empty range for the whole pattern, while m_loop needs the real bounds,
    // because songBeat() reads a length of zero as no loop.
    model->setLoopRange({ 0.0, 0.0 });
    m_loop = { 0.0, kPatternBeats };
}

void PlaybackSong::loopRange(double start, double end)
{
    model->setLoopTransport(true);
    model->setLoopRange({ start, end });
    m_loop = { start, end };
}

// Playback runs straight up to the loop's end, even from before its start, and only then repeats.
// With a loop from 2 to 6, timeline beat 1 stays 1, 6 becomes 2 and 9 becomes 2 + 3 = 5.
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
    // Each half beat is timed at the tempo of its first moment, and the last is shortened to fit.
    // In the song as built, beat 5 comes at 8 * 0.25 + 2 * 0.2 = 2.4 s.
    for (double beat = 0.0; beat < timelineBeat; beat += 0.5)
        total += std::min(0.5, timelineBeat - beat) * 60.0 / tempoAt(songBeat(beat));
    return total;
}

std::vector<PlaybackSong::Expected> PlaybackSong::expectedOnsets(
    double toBeat, std::size_t frames, double rate, double fromBeat) const
{
    std::vector<Expected> expected;
    const std::vector<double>& starts = burstBeats();
    // Burst beats are multiples of an eighth, which a double holds exactly, so stepping by 0.125
    // and comparing with == works. A burst off this grid would not be found.
    for (double beat = fromBeat; beat < toBeat; beat += 0.125) {
        const double song = songBeat(beat);
        // Frames count from fromBeat: in the song as built, beat 5 heard from beat 4 lies 0.4 s
        // in, frame 19200 at 48000 Hz. A burst that the recording would cut short is not expected.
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
        // The quiet samples where a wave crosses zero are too few to start a new burst. After
        // sound at sample 1000, sound at 1200 belongs to the same burst and at 1201 starts
        // another.
        if (!heardAny || i - lastHeard > kQuiet) {
            float peak = 0.0f;
            for (std::size_t j = i; j < std::min(samples.size(), i + 300); ++j)
                peak = std::max(peak, std::abs(samples[j]));
            // A start that stays at 0.02 or below over the next 300 samples is not reported, yet
            // it still counts as sound for the silence measured after it.
            if (peak > 0.02f)
                found.push_back({ i, peak });
        }
        heardAny = true;
        lastHeard = i;
    }
    return found;
}

} // namespace middlemantest
