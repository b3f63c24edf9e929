/*
 * Walks a received byte string once and hands complete messages to the handler in the order they
 * end. Each pass of the outer loop takes at least one byte, so malformed input cannot stall it.
 * Running status is a local, so it does not carry over from one call to the next.
 */
#include "Middleman/MIDIMessageParser.h"

int MIDIMessageParser::dataLength(std::uint8_t status)
{
    if (status < 0x80)
        return 0;
    // Program change (0xCn) and channel pressure (0xDn) have one data byte, the other channel
    // messages two.
    if (status < 0xF0)
        return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    switch (status) {
    case 0xF0:
        return -1;
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

void MIDIMessageParser::parse(const std::uint8_t* bytes, std::size_t length, Handler& handler)
{
    if (!bytes)
        return;
    std::uint8_t running = 0; // the channel status that bare data bytes continue
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t first = bytes[i];
        if (first >= 0xF8) {
            handler.realTime(first);
            ++i;
            continue;
        }
        std::uint8_t status = first;
        std::uint8_t data[2] = { 0, 0 };
        int have = 0;
        if (first < 0x80) {
            if (!running) {
                ++i; // belongs to nothing (the tail of a message cut off before): skip it alone
                continue;
            }
            status = running;
            // The byte in hand is itself the first data byte: after 90 3C 64, a bare 40 sets have
            // to 1 and one more byte completes the note.
            data[have++] = first;
        }
        ++i;
        if (status == 0xF0) {
            running = 0;
            std::uint8_t message[kMaximumSystemExclusive];
            std::size_t kept = 0;
            bool oversized = false;
            message[kept++] = 0xF0;
            bool ended = false;
            while (i < length) {
                const std::uint8_t byte = bytes[i];
                if (byte >= 0xF8) {
                    handler.realTime(byte);
                    ++i;
                    continue;
                }
                // i stays on the interrupting status, so the outer loop reads it as a new message.
                if (byte >= 0x80 && byte != 0xF7)
                    break; // another status cuts it short: drop it and read on from there
                ++i;
                // Bytes beyond the limit are still consumed, or the rest of the message would be
                // read as loose data.
                if (kept < kMaximumSystemExclusive)
                    message[kept++] = byte;
                else
                    oversized = true;
                if (byte == 0xF7) {
                    ended = true;
                    break;
                }
            }
            if (ended && !oversized)
                handler.systemExclusive(message, kept);
            continue;
        }
        if (status >= 0xF0)
            running = 0;
        else
            running = status;
        const int wanted = dataLength(status);
        while (have < wanted && i < length) {
            const std::uint8_t byte = bytes[i];
            if (byte >= 0xF8) {
                handler.realTime(byte);
                ++i;
                continue;
            }
            if (byte >= 0x80)
                break;
            data[have++] = byte;
            ++i;
        }
        if (have < wanted)
            continue; // cut short
        // A lone 0xF7 ends nothing and is passed over without a call.
        if (status < 0xF0)
            handler.channel(status, data[0], data[1]);
        else if (status != 0xF7)
            handler.systemCommon(status, data[0], data[1]);
    }
}
