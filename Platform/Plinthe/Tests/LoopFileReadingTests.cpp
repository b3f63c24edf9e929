// Files made by independent writers must read with exactly the sample values
// that libsndfile reads.
#include <gtest/gtest.h>

#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace looptest;

namespace {

// One row drives one makeWithPeer call. The options are pasted into the command line unquoted, so
// one string may carry several arguments.
struct PeerCase {
    const char* tool; // "sox", "sndfile-convert" or "ffmpeg"
    // No command names the container separately, so the extension tells the tool what to write,
    // such as aiff against aifc.
    const char* extension; // of the file made
    const char* options; // the tool's words for the format
    // Rate and channels shape only the generated source; the converting commands pass neither, so
    // the finished file must come out with the same values.
    int rate;
    int channels;
};

// Every format and width, each writer, mono and stereo, 44.1, 48 and 96 kHz.
const PeerCase kCases[] = {
    { "sox", "aiff", "-b 8 -e signed-integer", 44100, 1 },
    { "sox", "aiff", "-b 16 -e signed-integer", 48000, 2 },
    { "sox", "aiff", "-b 24 -e signed-integer", 96000, 2 },
    { "sox", "aiff", "-b 32 -e signed-integer", 44100, 2 },
    { "sox", "aifc", "-b 32 -e floating-point", 48000, 1 },
    { "sox", "aifc", "-b 64 -e floating-point", 96000, 2 },
    { "sox", "wav", "-b 8 -e unsigned-integer", 48000, 2 },
    { "sox", "wav", "-b 16 -e signed-integer", 96000, 1 },
    { "sox", "wav", "-b 24 -e signed-integer", 44100, 2 },
    { "sox", "wav", "-b 32 -e signed-integer", 48000, 2 },
    { "sox", "wav", "-b 32 -e floating-point", 44100, 1 },
    { "sox", "wav", "-b 64 -e floating-point", 96000, 2 },
    { "sndfile-convert", "aiff", "-pcms8", 48000, 2 },
    { "sndfile-convert", "aiff", "-pcm16", 44100, 1 },
    { "sndfile-convert", "aiff", "-pcm24", 48000, 2 },
    { "sndfile-convert", "aifc", "-pcm32", 96000, 2 },
    { "sndfile-convert", "aiff", "-float32", 44100, 2 },
    { "sndfile-convert", "aifc", "-float64", 48000, 1 },
    { "sndfile-convert", "wav", "-pcmu8", 96000, 1 },
    { "sndfile-convert", "wav", "-pcm24", 44100, 2 },
    { "sndfile-convert", "wav", "-float64", 48000, 2 },
    { "ffmpeg", "aiff", "-c:a pcm_s16be", 96000, 2 },
    { "ffmpeg", "aiff", "-c:a pcm_s16le", 44100, 2 }, // AIFF-C little-endian ('sowt')
    { "ffmpeg", "aiff", "-c:a pcm_s24be", 48000, 1 },
    { "ffmpeg", "aiff", "-c:a pcm_s32be", 44100, 2 },
    { "ffmpeg", "aiff", "-c:a pcm_f32be", 96000, 1 },
    { "ffmpeg", "aiff", "-c:a pcm_f64be", 44100, 2 },
    { "ffmpeg", "aiff", "-c:a pcm_s8", 48000, 2 },
    { "ffmpeg", "wav", "-c:a pcm_u8", 44100, 2 },
    { "ffmpeg", "wav", "-c:a pcm_s16le", 48000, 1 },
    { "ffmpeg", "wav", "-c:a pcm_s24le", 96000, 2 }, // extensible header
    { "ffmpeg", "wav", "-c:a pcm_s32le", 44100, 1 },
    { "ffmpeg", "wav", "-c:a pcm_f32le", 48000, 2 },
    { "ffmpeg", "wav", "-c:a pcm_f64le", 96000, 1 },
};

// Works in two steps: sox synthesises a 32-bit float WAVE source, then the peer under test
// converts it to the row's format. An empty string reports failure of either step.
std::string makeWithPeer(const PeerCase& c, const testsupport::TemporaryDirectory& folder, int index)
{
    // The index keeps the rows apart in their shared folder, and the different stems keep a wav
    // target from overwriting its own source: source6.wav becomes made6.wav.
    const auto source = folder / ("source" + std::to_string(index) + ".wav");
    const auto target = folder / ("made" + std::to_string(index) + "." + c.extension);
    // A sweep with noise exercises every bit of the sample words.
    if (!run("sox -D -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels)
            + " -b 32 -e floating-point " + quoted(source) + " synth 0.2 sine 200-9000 whitenoise gain -4"))
        return {};
    // Each tool wants its options in another place: sox before the output, sndfile-convert before
    // the input, ffmpeg between the two. For ffmpeg, -y and -nostdin rule out a prompt that would
    // stall the test.
    std::string command;
    if (std::string(c.tool) == "sox")
        command = "sox -D " + quoted(source) + " " + c.options + " " + quoted(target);
    else if (std::string(c.tool) == "sndfile-convert")
        command = std::string("sndfile-convert ") + c.options + " " + quoted(source) + " " + quoted(target);
    else
        command = "ffmpeg -nostdin -loglevel error -y -i " + quoted(source) + " " + c.options + " " + quoted(target);
    return run(command) ? target.string() : std::string();
}

} // namespace

TEST(LoopFileReading, PeerFilesReadAsLibsndfileReadsThem)
{
    // One absent tool skips the whole test, before anything is generated.
    for (const char* tool : { "sox", "sndfile-convert", "ffmpeg" })
        if (!haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    testsupport::TemporaryDirectory folder;
    int index = 0;
    for (const PeerCase& c : kCases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.extension + " " + c.options + " " + std::to_string(c.rate) + " Hz, "
            + std::to_string(c.channels) + " ch");
        const std::string path = makeWithPeer(c, folder, index++);
        ASSERT_FALSE(path.empty()) << "the peer could not make the file";
        // The reference is read from the converted file, not from the float source, so precision
        // the peer dropped on the way to 8 or 16 bits counts against neither reader.
        const ReferenceAudio reference = readWithLibsndfile(path);
        // Without this, two readers that both returned nothing would compare as equal.
        ASSERT_FALSE(reference.ints.empty());
        const OurAudio ours = readWithPlinthe(path);
        EXPECT_EQ(ours.format.mSampleRate, reference.rate);
        EXPECT_EQ(int(ours.format.mChannelsPerFrame), reference.channels);
        // readWithPlinthe fills only the vector that suits the format, while the reference fills
        // both, so the branch must follow our format.
        if (ours.format.isFloat()) {
            // The size is asserted first so that a lost or extra frame shows as two counts; the
            // comparison below it is exact, with no tolerance.
            ASSERT_EQ(ours.doubles.size(), reference.doubles.size());
            EXPECT_TRUE(ours.doubles == reference.doubles);
        } else {
            ASSERT_EQ(ours.ints.size(), reference.ints.size());
            EXPECT_TRUE(ours.ints == reference.ints);
        }
    }
}
