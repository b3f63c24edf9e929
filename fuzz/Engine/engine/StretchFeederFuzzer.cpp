// Writes a loop file of arbitrary length, format, beats and transients from the input, loads it into a
// stretching feeder and renders it in blocks of arbitrary sizes at arbitrary tempos, tempo changes, pitch
// ratios, speeds and offsets, checking every frame written.
#include "Document/CAudioSection.h"
#include "Engine/STrackTempoState.h"
#include "Engine/Stretch/CStretchFeeder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Zeltrix/CException.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzByteReader.h"

namespace {

using fuzzsupport::ByteReader;

// Turns each input into a loop file, reads it back through a file source and renders it with a
// feeder whose tempo the harness controls. This subclass opens up what the harness needs: it sets
// the protected tempo state pointer and answers whether the tempo is constant. Writing must finish
// before the source opens the file, and the feeder must be reloaded before settings and rendering.
// Consecutive blocks then advance one running time, with changes between them taken from the
// remaining bytes.
class FuzzedStretchFeeder : public loop::CStretchFeeder {
public:
    using loop::CStretchFeeder::CStretchFeeder;
    void useTempoState(loop::STrackTempoState* state) { m_tempoState = state; }
    void setTempoIsConstant(bool constant) { m_constant = constant; }

protected:
    bool engineTempoIsConstant() override { return m_constant; }

private:
    bool m_constant = false;
};

// Mostly musical values, sometimes anything at all.
double value(ByteReader& reader, double low, double step)
{
    // With low 20 and step 1, choices 0 to 223 give 20 to 243; the other 32 choices read a raw
    // double, which may be NaN, infinite or negative.
    const std::uint8_t choice = reader.read<std::uint8_t>();
    if (choice < 224)
        return low + choice * step;
    return reader.read<double>();
}

const std::filesystem::path& loopPath()
{
    // The process id keeps parallel fuzzing processes from overwriting each other's file. Within a
    // process, each input reuses the same path.
    static const std::filesystem::path path
        = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp")
        / ("stretch-feeder-fuzz-" + std::to_string(getpid()) + ".aif");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    // Gives 1 to 20000 frames, so the loop is never empty.
    const std::uint32_t length = reader.read<std::uint16_t>() % 20000 + 1;
    const std::uint8_t format = reader.read<std::uint8_t>();
    const std::uint32_t channels = (format & 1) ? 2 : 1;
    const bool isFloat = (format & 2) != 0;
    const double fileRate = (format & 4) ? 48000.0 : 44100.0;
    const std::uint32_t beats = reader.read<std::uint8_t>() % 33;
    std::vector<loop::IFileParser::TransientStruct> transients(reader.read<std::uint8_t>() % 64);
    // Positions are not limited to the loop: even a 16-bit one can reach 65535, past the longest
    // loop of 20000 frames.
    for (auto& transient : transients)
        transient.mSamplePosition
            = reader.read<std::uint8_t>() < 160 ? reader.read<std::uint16_t>() : reader.read<std::uint32_t>();

    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(
        fileRate, channels, isFloat ? 32 : 16, isFloat, loop::kFormatFlagsNativeEndian != 0));
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = beats;
    basic.mFileType = 1;
    parser->setBasicTaggingChunk(basic);
    parser->setNumberOfBeats(beats);
    parser->setTransients(transients);
    try {
        // The last argument is true only if the file is not there yet; later inputs find the one
        // left by an earlier input.
        loop::CAIFWriterRef writer = new loop::CAIFWriter(loopPath(), parser, !std::filesystem::exists(loopPath()));
        if (isFloat) {
            std::vector<float> samples(length * channels);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<float>(std::sin(i * 0.37));
            writer->write(samples.data(), 0, samples.size());
        } else {
            std::vector<std::int16_t> samples(length * channels);
            // The product wraps over the whole 16-bit range, negative full scale included: i = 5
            // gives 39595, stored as -25941.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>((i * 7919) & 0xffff);
            writer->write(samples.data(), 0, samples.size());
        }
        writer->close();
    } catch (const zeltrix::CException&) {
        return 0;
    }

    // Declared before the feeder so that it is destroyed after it; the feeder keeps a plain
    // pointer to this state.
    loop::STrackTempoState tempoState;
    zeltrix::CSharedObjectRef<FuzzedStretchFeeder> feeder;
    try {
        loop::CAudioSectionRef section
            = new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(loopPath())), 0.0, beats);
        feeder = new FuzzedStretchFeeder(section, nullptr);
        feeder->reloadFromAudioSource();
    } catch (const zeltrix::CException&) {
        // Loops that cannot be stretched are refused at reload, with a message.
        return 0;
    }
    feeder->useTempoState(&tempoState);
    // The upper format bits choose the playback setup: 8 declares the tempo constant, while 16, 32
    // and 64 hold pitch, speed and offset at their neutral values and read nothing for them.
    feeder->setTempoIsConstant(format & 8);
    tempoState.m_currentTempo = static_cast<float>(value(reader, 20.0, 1.0));
    feeder->setPitchShift((format & 16) ? 1.0 : value(reader, 0.25, 0.02));
    feeder->setSpeedMultiplier((format & 32) ? 1.0 : value(reader, 0.25, 0.02));
    feeder->setInitialOffset(0.0, (format & 64) ? 0.0 : value(reader, 0.0, 0.25));

    std::vector<float> left, right;
    double time = reader.read<std::uint16_t>();
    for (int block = 0; block < 48 && !reader.empty(); ++block) {
        // One word sets both size and events: 0xE005 is 57349, and % 4097 leaves 4088 frames, with
        // a tempo change from the top bit and a new offset from the next two. A block of 0 frames
        // is possible.
        const std::uint16_t request = reader.read<std::uint16_t>();
        const unsigned long frames = request % 4097;
        if (request & 0x8000)
            tempoState.setPendingTempoChange(
                static_cast<float>(value(reader, 20.0, 1.0)), time + reader.read<std::uint16_t>() % 8192);
        if ((request & 0x6000) == 0x6000)
            feeder->setInitialOffset(reader.read<std::uint16_t>(), value(reader, 0.0, 0.25));
        // NaN marks frames the feeder leaves unwritten. It fails every comparison, so the negated
        // limits below abort on it, where a plain greater-than test would let it pass.
        left.assign(frames, NAN);
        right.assign(frames, NAN);
        float* buffers[] = { left.data(), right.data() };
        feeder->audioSupplier(time, 2, frames, buffers);
        for (unsigned long i = 0; i < frames; ++i) {
            // Every frame written, finite and within the crossfade's peak over full scale.
            if (!(std::fabs(left[i]) <= 1.415f) || !(std::fabs(right[i]) <= 1.415f))
                std::abort();
            // A mono loop must come out identical on both sides.
            if (channels == 1 && left[i] != right[i])
                std::abort();
        }
        time += frames;
    }
    return 0;
}
