/*
 * Writes loop files, synthesizes a drum loop and sets up a stretching feeder that tests can drive
 * block by block. Samples, beats and transients go through a parser and writer to disk, come back
 * as a file source, and reach the feeder as a section over the whole loop. The feeder reads its
 * tempo from a state the rig owns, so a tempo must be set by a restart before rendering.
 */
#include "Engine/Tests/StretchFeederRig.h"

#include "Document/CAudioSection.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/CFileAudioSource.h"

#include <algorithm>
#include <cmath>

namespace stretchtest {

void writeLoopFile(const std::filesystem::path& path, const std::vector<std::int16_t>& shorts,
    const std::vector<float>& floats, std::uint32_t channels, double rate, std::uint32_t beats,
    const std::vector<std::uint32_t>& transients)
{
    // With both vectors empty the file counts as float and holds no samples.
    const bool isFloat = shorts.empty();
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(
        loop::FormatInfo::linearPCM(rate, channels, isFloat ? 32 : 16, isFloat, loop::kFormatFlagsNativeEndian != 0));
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = beats;
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    basic.mFileType = 1; // loop
    parser->setBasicTaggingChunk(basic);
    parser->setNumberOfBeats(beats);
    std::vector<loop::IFileParser::TransientStruct> records;
    for (const std::uint32_t position : transients) {
        loop::IFileParser::TransientStruct record;
        record.mSamplePosition = position;
        records.push_back(record);
    }
    parser->setTransients(records);
    // The writer takes format, beats and transients from the parser, so all of them are set before
    // this point. The sizes written below count interleaved samples, not frames.
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    if (isFloat)
        writer->write(floats.data(), 0, floats.size());
    else
        writer->write(shorts.data(), 0, shorts.size());
    writer->close();
}

std::vector<std::int16_t> drumLoop(std::uint32_t frames, std::uint32_t beats, double rate)
{
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    const double beat = static_cast<double>(frames) / beats;
    std::uint32_t noise = 22222;
    // The top 24 bits scaled to [-1, 1). The fixed seed makes every call give the same loop.
    auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    for (std::uint32_t eighth = 0; eighth < beats * 2; ++eighth) {
        // With 22050 frames per beat, eighth 1 starts at frame 11025.
        const auto start = static_cast<std::uint32_t>(std::lround(eighth * beat / 2.0));
        const bool onBeat = eighth % 2 == 0;
        const bool snare = eighth % 4 == 2;
        // A note lasts a quarter second at most and is cut at the loop's end, not wrapped to its
        // start.
        const std::uint32_t end = std::min<std::uint32_t>(frames, start + static_cast<std::uint32_t>(rate * 0.25));
        double phase = 0.0;
        for (std::uint32_t i = start; i < end; ++i) {
            const double t = (i - start) / rate;
            float value = 0.0f;
            if (onBeat) {
                // A kick: a sine falling from 150 Hz to 50 Hz.
                phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t * 40.0)) / rate;
                value += static_cast<float>(0.7 * std::sin(phase) * std::exp(-t * 40.0));
            }
            if (snare)
                value += static_cast<float>(0.4 * random() * std::exp(-t * 45.0));
            const float hat = static_cast<float>(0.3 * random() * std::exp(-t * 120.0));
            // Added, not assigned, since notes may overlap. The hat has opposite signs left and
            // right, so the channels differ.
            left[i] += value + hat;
            right[i] += value * 0.9f - hat;
        }
    }
    std::vector<std::int16_t> interleaved(static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Overlapping notes can pass full scale, and converting a float outside the 16-bit range
        // is undefined, hence the clamp first.
        interleaved[2 * i] = static_cast<std::int16_t>(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f);
        interleaved[2 * i + 1] = static_cast<std::int16_t>(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f);
    }
    return interleaved;
}

StretchFeederRig::StretchFeederRig(const std::vector<std::int16_t>& shorts, std::uint32_t channels, double rate,
    std::uint32_t beats, const std::vector<std::uint32_t>& transients, const std::vector<float>& floats)
    : m_path(m_folder / "loop.aif")
{
    writeLoopFile(m_path, shorts, floats, channels, rate, beats, transients);
    makeFeeder(new loop::CFileAudioSource(m_path));
}

// Writes no file, so path() stays empty.
StretchFeederRig::StretchFeederRig(const loop::IAudioSourceRef& source) { makeFeeder(source); }

void StretchFeederRig::makeFeeder(const loop::IAudioSourceRef& source)
{
    loop::CAudioSectionRef section = new loop::CAudioSection(source, 0.0, source->getLengthInBeats());
    m_feeder = new TestStretchFeeder(section, nullptr);
    m_feeder->reloadFromAudioSource();
    // The feeder keeps a pointer to this member. It is declared before m_feeder, so it is
    // destroyed after the rig's reference.
    m_feeder->useTempoState(&m_tempoState);
}

StretchFeederRig::~StretchFeederRig() = default;

void StretchFeederRig::restart(float tempo)
{
    // Reset comes first so that it cannot undo the tempo set next.
    m_tempoState.reset();
    m_tempoState.m_currentTempo = tempo;
    m_feeder->setCueFrameTime(0.0, 0.0);
    m_feeder->setInitialOffset(0.0, 0.0);
}

int StretchFeederRig::render(double sampleTime, unsigned long frames, float* left, float* right)
{
    float* buffers[] = { left, right };
    return m_feeder->audioSupplier(sampleTime, 2, frames, buffers);
}

} // namespace stretchtest
