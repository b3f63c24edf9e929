#pragma once
// A stretching feeder over a loop file written for the occasion, with a tempo
// state of its own in place of a track's, for the feeder's tests and benchmarks.
#include "Engine/STrackTempoState.h"
#include "Engine/Stretch/CStretchFeeder.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace stretchtest {

constexpr double kRate = 44100.0;
// A loop of one beat at 120 BPM, and the frames of its quarter notes.
constexpr std::uint32_t kLength = 22050;
inline const std::vector<std::uint32_t> kQuarters = { 0, 5512, 11025, 16537 };

// A stretching feeder whose tempo state and tempo constancy the test sets; its inner state is open to view.
class TestStretchFeeder : public loop::CStretchFeeder {
public:
    using loop::CStretchFeeder::CStretchFeeder;

    void useTempoState(loop::STrackTempoState* state) { m_tempoState = state; }
    void setTempoIsConstant(bool constant) { m_tempoIsConstant = constant; }
    const loop::StretchSliceRenderer& slices() const { return m_slices; }
    std::int64_t carryStart() const { return m_carryStart; }
    std::int64_t carryEnd() const { return m_carryEnd; }
    std::int64_t length() const { return m_length; }

protected:
    bool engineTempoIsConstant() override { return m_tempoIsConstant; }

private:
    bool m_tempoIsConstant = false;
};

// Writes an AIFF loop file: 16-bit samples when `shorts` holds them, else 32-bit floats.
void writeLoopFile(const std::filesystem::path& path, const std::vector<std::int16_t>& shorts,
    const std::vector<float>& floats, std::uint32_t channels, double rate, std::uint32_t beats,
    const std::vector<std::uint32_t>& transients);

// A drum loop at full tempo: a kick on every beat, a snare on every second beat, a hat on every eighth
// note; 16-bit stereo, interleaved.
std::vector<std::int16_t> drumLoop(std::uint32_t frames, std::uint32_t beats, double rate);

class StretchFeederRig {
public:
    // 16-bit data when `shorts` is not empty, else float data.
    StretchFeederRig(const std::vector<std::int16_t>& shorts, std::uint32_t channels, double rate, std::uint32_t beats,
        const std::vector<std::uint32_t>& transients, const std::vector<float>& floats = {});
    // Over a loop file that is there already; its beats and transients are the source's.
    explicit StretchFeederRig(const loop::IAudioSourceRef& source);
    ~StretchFeederRig();

    // Playback from sample time 0 at the given tempo, as a track's first cue starts it.
    void restart(float tempo);
    // Renders frames at the sample time into two buffers; answers the feeder's status.
    int render(double sampleTime, unsigned long frames, float* left, float* right);

    TestStretchFeeder& feeder() { return *m_feeder; }
    loop::STrackTempoState& tempoState() { return m_tempoState; }
    const std::filesystem::path& path() const { return m_path; }

private:
    void makeFeeder(const loop::IAudioSourceRef& source);

    testsupport::TemporaryDirectory m_folder;
    std::filesystem::path m_path;
    loop::STrackTempoState m_tempoState;
    zeltrix::CSharedObjectRef<TestStretchFeeder> m_feeder;
};

} // namespace stretchtest
