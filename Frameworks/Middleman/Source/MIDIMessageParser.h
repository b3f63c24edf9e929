#pragma once
// Splits received MIDI bytes into messages without ever reading past the end:
// channel messages (also under running status), system common messages,
// system exclusive and real-time bytes, which may stand anywhere, even inside
// another message. A message cut short by the end or by another status byte,
// a data byte without a status to belong to, and system exclusive longer
// than kMaximumSystemExclusive are dropped; what follows is still read.
#include <cstddef>
#include <cstdint>

class MIDIMessageParser {
public:
    // Longest system-exclusive message handed on (a time-code full frame is 10 bytes).
    static constexpr std::size_t kMaximumSystemExclusive = 64;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void channel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { }
        // 0xF1, 0xF3: one data byte; 0xF2: two; 0xF6: none.
        virtual void systemCommon(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { }
        // The whole message, 0xF0 to 0xF7, without any real-time bytes that stood inside it.
        virtual void systemExclusive(const std::uint8_t* message, std::size_t length) { }
        virtual void realTime(std::uint8_t status) { }
    };

    static void parse(const std::uint8_t* bytes, std::size_t length, Handler& handler);
    // Data bytes that follow the status byte (-1 for system exclusive, which runs to 0xF7).
    static int dataLength(std::uint8_t status);
};
