#pragma once
// An SMPTE time code: a frame rate, a drop-frame flag and the fields hours,
// minutes, seconds and frames. Text forms are "HH:MM:SS:FF", "HH:MM:SS;FF"
// when drop-frame counting applies, and "HH:MM:SS.mmm" at the decimal rate;
// a negative time code starts with '-'.
#include <cstdint>
#include <string>
#include <string_view>

#include "Zeltrix/CString.h"

namespace zeltrix {

class CTimeCode {
public:
    // Not known yet (for example before incoming time code names its rate).
    static constexpr double k_rate_UNKNOWN = -1.0;
    // Milliseconds: the rate of a song without a usable movie.
    static constexpr double k_rate_DECIMAL = 1000.0;
    static constexpr double k_rate_24 = 24.0;
    static constexpr double k_rate_25 = 25.0;
    static constexpr double k_rate_29_97 = 29.97; // drop-frame when the flag is set
    static constexpr double k_rate_30 = 30.0;
    // Longest text toStringBuffer writes, without the terminating NUL.
    static constexpr int k_maxSMPTEStringLength = 20;

    // A rate below 0.5 or above 1000 frames per second (or NaN) is stored as unknown.
    explicit CTimeCode(double frameRate = k_rate_UNKNOWN, bool isDropFrame = false) noexcept;

    double getFrameRate() const noexcept { return m_frameRate; }
    bool isDropFrame() const noexcept { return m_dropFrame; }
    bool isRateKnown() const noexcept { return nominalRate() > 0; }

    // The frame that contains the given time; NaN gives frame 0 and times
    // beyond the 32-bit frame range are clamped to it.
    void setFromTime(double seconds) noexcept;
    // Parses a text in the forms above (fields may be left off from the left:
    // "SS:FF", "MM:SS:FF"). Answers false and changes nothing for text that is
    // malformed, out of range, a dropped frame label, or when the rate is unknown.
    bool setFromString(const CStringRef& text);
    bool setFromString(std::string_view text) noexcept;
    void setFromFrameNum(std::int32_t frameNumber) noexcept;
    // Frames since zero at this rate (0 while the rate is unknown).
    std::int32_t frameNumber() const noexcept;

    // Empty while the rate is unknown.
    std::string toString() const;
    // Writes the text and a NUL into buffer, which holds at least
    // k_maxSMPTEStringLength + 1 characters.
    void toStringBuffer(char* buffer) const;

    // The fields, as a receiver assembles them piece by piece.
    int hours() const noexcept { return m_hours; }
    int minutes() const noexcept { return m_minutes; }
    int seconds() const noexcept { return m_seconds; }
    int frames() const noexcept { return m_frames; }
    bool isNegative() const noexcept { return m_negative; }
    void setHours(int hours) noexcept { m_hours = hours; }
    void setMinutes(int minutes) noexcept { m_minutes = minutes; }
    void setSeconds(int seconds) noexcept { m_seconds = seconds; }
    void setFrames(int frames) noexcept { m_frames = frames; }
    void setNegative(bool negative) noexcept { m_negative = negative; }

    bool operator==(const CTimeCode& other) const noexcept = default;

private:
    int nominalRate() const noexcept;
    int droppedFramesPerMinute() const noexcept;
    bool isDecimal() const noexcept { return m_frameRate == k_rate_DECIMAL; }
    void setFromFrameCount(std::int64_t frameNumber) noexcept;
    std::int64_t frameCount() const noexcept;

    double m_frameRate;
    bool m_dropFrame;
    bool m_negative = false;
    int m_hours = 0;
    int m_minutes = 0;
    int m_seconds = 0;
    int m_frames = 0;
};

} // namespace zeltrix
