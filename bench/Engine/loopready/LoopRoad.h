#pragma once
// The road a loop takes from being selected to its first stretched buffer, as the tagging application
// takes it: the media manager reads the file, an untagged loop has its beats estimated and its transients
// found, a looping section of it goes to a track of a running engine, which makes its stretching feeder and
// plays it from its start at another tempo through the track's render entry. Shared by the loop-ready
// benchmark and the stretch program it runs as a process.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Foundation/Ref.h"

class AudioSource;

namespace loopready {

constexpr double kRate = 44100.0;
constexpr double kLoopTempo = 120.0;
constexpr float kPlayTempo = 100.0f;
constexpr unsigned long kBlock = 512;

// Seconds of the calling thread's processor time.
double threadCpuSeconds();

struct RoadTimes {
    double wall = 0.0; // seconds from the selection to the first stretched buffer
    double cpu = 0.0; // the calling thread's processor seconds over the same span
    double read = 0.0; // the media manager's read of the file
    double detect = 0.0; // beats estimated and transients found (untagged loops only)
    double feeder = 0.0; // the track's feeder made (samples converted and loaded)
    double firstBuffer = 0.0; // the cue and the first block rendered
    bool stretched = false; // the track plays the loop through a stretching feeder
    float peak = 0.0f; // of the first block
};

class Road {
public:
    // An engine at the play tempo with one track, as a song's row has.
    Road();
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Selects the loop file and renders its first block; throws when any step fails.
    RoadTimes select(const std::filesystem::path& path);
    // The first block of the selected loop, as select rendered it.
    const float* firstLeft() const { return m_firstLeft; }
    const float* firstRight() const { return m_firstRight; }
    // Renders the next block of the selected loop into left and right.
    void render(float* left, float* right, unsigned long frames);
    // One pass of the selected loop at the play tempo, from its first block, as a player hears it.
    void renderPass(std::vector<float>& left, std::vector<float>& right);
    // Frames one pass of the selected loop lasts at the play tempo.
    std::uint64_t stretchedFrames() const;
    // Forgets the selected loop, as selecting another one does; the media manager reads it again next time.
    void release();

private:
    zeltrix::CSharedObjectRef<loop::CEngine> m_engine;
    loop::CEngineTrackRef m_track;
    foundation::Ref<AudioSource> m_source;
    loop::CAudioSectionRef m_section;
    double m_time = 0.0;
    float m_firstLeft[kBlock] = {};
    float m_firstRight[kBlock] = {};
};

// The selected loop, stretched to the play tempo for one pass from its first block, written as a 16-bit
// stereo WAV file. Answers an empty text, or what went wrong.
std::string writeStretched(Road& road, const std::filesystem::path& output);

// The whole road as a program would take it: the loop selected on the road, stretched to the play tempo for
// one pass and written as a 16-bit stereo WAV file. Answers an empty text, or what went wrong.
std::string stretchToFile(Road& road, const std::filesystem::path& input, const std::filesystem::path& output);

} // namespace loopready
