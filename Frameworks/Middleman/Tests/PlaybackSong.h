#pragma once
// A song of three rows of loop sections read from files, with a tempo change
// and a volume ramp, for playing through the real engine and mixer; where its
// sections must start on the rendered timeline, and where they do start.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "Audio/CoreAudioTypes.h"
#include "Document/LoopModel.h"
#include "Foundation/Ref.h"
#include "TestSupport/TemporaryDirectory.h"

namespace middlemantest {

class PlaybackSong {
public:
    static constexpr double kRate = 48000.0;
    static constexpr std::size_t kBurstFrames = 1200;
    // Row 0 at beats 0, 2, 4, 6; row 1 at 1, 3, 5, 7; row 2 at 0.5, 2.5, 4.5, 6.5.
    static constexpr double kPatternBeats = 8.0;
    // Row 2's volume ramps from this to 0 dB at beat 6.
    static constexpr float kRampStartDb = -12.0f;
    static constexpr double kRampEndBeat = 6.0;
    static constexpr float kRowLevels[3] = { 0.5f, 0.4f, 0.3f };

    PlaybackSong();

    foundation::Ref<LoopModel> model;

    // A fourth row under the others, too quiet to hear as an onset, from a file long enough
    // that the engine reads it while it plays rather than all at once. Its rate is the
    // mix's, since a file of another rate is converted whole before it plays.
    void addStreamedBed(double rate);

    // One tempo throughout, and every row at 0 dB throughout.
    void makeSteady(float tempo = 120.0f);
    // The tempo map: the first tempo from beat 0, each next one from its beat (a whole beat) on.
    void setTempoSteps(const std::vector<std::pair<double, float>>& steps);
    // Every row at 0 dB, row 0 playing a section every half beat of the pattern from a 2 s file that is not
    // tagged (it plays at its own speed), row 1 one a quarter beat later from a tagged loop (stretched to
    // the tempo): every section starts with a burst, and the tagged loop's has a second one this many beats
    // in, at the song's tempo. The other rows are emptied.
    static constexpr double kTaggedSecondBurstBeats = 0.125;
    void useHalfBeatSections();
    // Every row at 0 dB throughout, the tempo left as it is.
    void levelRows();
    // Plays the whole pattern in a loop, or loops the range after playing up to its end.
    void loopWholePattern();
    void loopRange(double start, double end);

    // The song beat a timeline beat plays, and the seconds from the timeline's start to it.
    double songBeat(double timelineBeat) const;
    double tempoAt(double songBeat) const;
    double seconds(double timelineBeat) const;
    struct Expected {
        double frame;
        double songBeat;
    };
    // Every burst start (on eighths of a beat) from the timeline beat fromBeat up to toBeat whose burst
    // fits in the frames, in order, as frames at the rate from fromBeat.
    std::vector<Expected> expectedOnsets(
        double toBeat, std::size_t frames, double rate = kRate, double fromBeat = 0.0) const;

    struct Onset {
        std::size_t frame;
        float peak;
    };
    // Where a burst starts after silence in the samples, with its peak.
    static std::vector<Onset> onsets(const std::vector<float>& samples);
    // Song beats at which a burst starts: a section's start, and the tagged loop's second burst.
    const std::vector<double>& burstBeats() const { return m_starts; }

    // What the tests have the engine's recorder hand over: stereo 24-bit
    // big-endian frames (6 bytes) at the rate; and one frame's left sample.
    static AudioStreamBasicDescription recorderFormat(double rate);
    static float leftSampleOf(const std::uint8_t* frame);

private:
    testsupport::TemporaryDirectory m_folder;
    BeatRange m_loop { 0.0, 0.0 };
    float m_steadyTempo = 0.0f;
    std::vector<std::pair<double, float>> m_tempoSteps;
    std::vector<double> m_starts;
};

} // namespace middlemantest
