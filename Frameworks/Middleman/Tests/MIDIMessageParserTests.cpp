// Received MIDI split into messages with bounds checks: running status,
// real-time bytes inside other messages, messages cut short, and system
// exclusive unterminated or too long.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Middleman/MIDIMessageParser.h"

namespace {

// Turns each callback into text in the order it arrives, so that one string comparison checks the
// kind, the bytes and the order of the messages together.
class Writer : public MIDIMessageParser::Handler {
public:
    std::string text;

    void channel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        add("ch", { status, data1, data2 });
    }
    void systemCommon(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        add("sys", { status, data1, data2 });
    }
    // The bytes are copied during the call. The length covers the whole message, from the opening
    // F0 to the closing F7.
    void systemExclusive(const std::uint8_t* message, std::size_t length) override
    {
        add("sx", std::vector<std::uint8_t>(message, message + length));
    }
    void realTime(std::uint8_t status) override { add("rt", { status }); }

private:
    // Appends one message, for example "ch 90 3C 7F", with " | " between it and the one before.
    void add(const char* kind, const std::vector<std::uint8_t>& bytes)
    {
        text += text.empty() ? "" : " | ";
        text += kind;
        for (std::uint8_t byte : bytes) {
            // Room for a space, two hex digits and the closing null; a byte needs no more than two
            // digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
    }
};

// Parses the bytes in one call with a fresh Writer, so each case stands alone.
std::string Parse(const std::vector<std::uint8_t>& bytes)
{
    Writer writer;
    MIDIMessageParser::parse(bytes.data(), bytes.size(), writer);
    return writer.text;
}

TEST(MIDIMessageParser, SplitsMessagesAndDropsWhatIsCutShort)
{
    // F0, 100 data bytes and F7 make a message of 102 bytes, followed by a clock byte. The table
    // expects the long message to vanish whole and the F8 after it to be heard.
    std::vector<std::uint8_t> oversized { 0xF0 };
    oversized.insert(oversized.end(), 100, 0x01);
    oversized.insert(oversized.end(), { 0xF7, 0xF8 });
    // A data byte that a message does not have is reported as 00, as in "ch C0 05 00". After 90 3C
    // 7F the pair 3E 00 is a second note under the same status, but an F3 in between ends that, so
    // 3E 7F is dropped. A real-time byte is reported ahead of the message it interrupts, while
    // another status byte discards the unfinished one.
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* messages;
    } cases[] = {
        { {}, "" },
        { { 0x90, 0x3C, 0x7F, 0x3E, 0x00, 0xC0, 0x05, 0x06 }, "ch 90 3C 7F | ch 90 3E 00 | ch C0 05 00 | ch C0 06 00" },
        { { 0x90, 0xF8, 0x3C, 0xFA, 0x7F }, "rt F8 | rt FA | ch 90 3C 7F" },
        { { 0x90, 0x3C, 0xF2, 0x10, 0x01 }, "sys F2 10 01" },
        { { 0x90, 0x3C }, "" },
        { { 0xF2, 0x10 }, "" },
        { { 0xF1, 0xF1, 0x25 }, "sys F1 25 00" },
        { { 0x10, 0x20, 0xF8, 0x30 }, "rt F8" },
        { { 0x90, 0x3C, 0x7F, 0xF3, 0x01, 0x3E, 0x7F }, "ch 90 3C 7F | sys F3 01 00" },
        { { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7 }, "sx F0 7F 7F 01 01 61 02 03 04 F7" },
        { { 0xF0, 0x7F, 0xF8, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7, 0xFC },
            "rt F8 | sx F0 7F 7F 01 01 61 02 03 04 F7 | rt FC" },
        { { 0xF0, 0x7F, 0x7F, 0x01 }, "" },
        { { 0xF0, 0x7F, 0x7F, 0x90, 0x3C, 0x7F }, "ch 90 3C 7F" },
        { oversized, "rt F8" },
        { { 0xF7, 0xF6, 0xFF }, "sys F6 00 00 | rt FF" },
    };
    // Several cases expect an empty text, so the byte count is printed to help tell them apart.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.bytes), c.messages) << "case with " << c.bytes.size() << " bytes: " << c.messages;
}

} // namespace
