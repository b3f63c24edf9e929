#pragma once
// One take: a named stretch of a continuous recording, in seconds from the start of the
// recorded file, with the kind of loop file it is to become. Main thread.
#include <cstdint>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Verdanel/Recording/SecondRange.h"

// The end of a take that is still open.
inline constexpr double kTakeTimeNotSet = -1.0;

class TakeInstance : public foundation::Object {
public:
    enum : std::uint8_t { kLoop = 0, kOneShot = 1, kExtractedFromVideo = 2 };

    // Named by the library's "TakeFmt" text with the number.
    static foundation::Ref<TakeInstance> initWithStart(double start, double end, std::uint8_t type, long number);

    double start() const { return m_range.start; }
    double end() const { return m_range.end; }
    void setStart(double seconds) { m_range.start = seconds; }
    void setEnd(double seconds) { m_range.end = seconds; }
    SecondRange range() const { return m_range; }
    void setRange(SecondRange range) { m_range = range; }
    // end - start, whether the end is set or not.
    double duration() const { return m_range.end - m_range.start; }
    std::uint8_t type() const { return m_type; }
    void setType(std::uint8_t type) { m_type = type; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // "TakeInstance: <name> Duration: <d> (S:<s> E:<e>) Type: <Loop, One-Shot or Extracted From Video>".
    std::string description() const;

    // While a loop records over and over: whether the pass after the takes made so far has begun
    // at the playhead (beats since the recording started). Without a loop range no pass begins,
    // so the recording stays one take.
    static bool newPassBegins(std::size_t takes, double loopBeats, double playheadBeats);
    // The file name of a take named by the user: one file in the destination folder (no folder
    // separators, no leading dots, no control characters), "Untitled" for an empty name, at most
    // 255 bytes with its ".aiff", cut between characters.
    static std::string fileNameForTake(const std::string& name);

private:
    TakeInstance(SecondRange range, std::uint8_t type, std::string name);

    SecondRange m_range;
    std::uint8_t m_type;
    std::string m_name;
};
