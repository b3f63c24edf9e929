// The writer of a movie's new sound track: samples arrive in pieces, the new
// movie replaces the destination only once it is complete.
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Formats/CQTWriter.h"
#include "TestSupport/TemporaryDirectory.h"

namespace mf = moviefixtures;
using Failure = loop::CQTWriter::Failure;

namespace {

// Interleaved stereo samples, big-endian as an export renders them.
std::vector<std::uint8_t> bigEndianRamp(std::size_t frames)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        // Left samples climb by 7 per index and right ones fall by 1, so swapped channels or
        // shifted pieces show up. At i = 2 the value is 14, bytes 00 0E; at i = 3 it is -3, bytes
        // FF FD. Long ramps wrap round at 16 bits.
        const auto value = std::uint16_t(std::int16_t(i % 2 ? -std::int16_t(i) : std::int16_t(i * 7)));
        bytes.push_back(std::uint8_t(value >> 8));
        bytes.push_back(std::uint8_t(value & 0xFF));
    }
    return bytes;
}

// A file that can't be opened reads as an empty string, so untouched() is also false when the
// destination is gone.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

class QTWriter : public mf::MovieSuite {
protected:
    void SetUp() override
    {
        destination = folder->path() / "export.mov";
        // The folder is shared by the suite, so each test puts this text back over what an earlier
        // one left. The temporary stream closes at the end of the statement, which flushes the
        // text before the test starts.
        std::ofstream(destination) << "the previous export";
    }
    // Writes the samples in uneven pieces; answers the failure, or kNone.
    Failure exportTo(const std::filesystem::path& source, const std::vector<std::uint8_t>& pcm,
        const loop::CQTWriter::Progress& progress = {})
    {
        try {
            loop::CQTWriterRef writer(new loop::CQTWriter(source, destination, 44100.0, 2, 16));
            writer->setProgress(progress);
            std::size_t sample = 0;
            const std::size_t samples = pcm.size() / 2;
            // Counts are samples, not frames: the pieces are 1000, 1333, 1666 and so on, so the
            // third starts at sample 2333, in the middle of a stereo frame.
            for (std::size_t piece = 1000; sample < samples; piece += 333) {
                const std::size_t count = std::min(piece, samples - sample);
                writer->write(pcm.data() + sample * 2, sample, count);
                sample += count;
            }
            // Closing stays inside the try, so a failure while finishing the movie is answered
            // like one from the constructor or a write.
            writer->close();
        } catch (const loop::CQTWriter::Error& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            return error.failure();
        }
        return Failure::kNone;
    }
    bool untouched() const { return contentsOf(destination) == "the previous export"; }
    static std::size_t entriesIn(const std::filesystem::path& path)
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(path), {}));
    }

    std::filesystem::path destination;
};

} // namespace

TEST_F(QTWriter, TheNewMovieReplacesTheDestinationWhenComplete)
{
    const auto pcm = bigEndianRamp(60000);
    const std::size_t before = entriesIn(folder->path());
    ASSERT_EQ(exportTo(movies.mp4, pcm), Failure::kNone);
    EXPECT_EQ(entriesIn(folder->path()), before) << "no samples file or temporary movie left beside it";
    const std::string raw = mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(destination) + " -map 0:a -f s16be -");
    // 16-bit PCM decodes without loss, so the bytes must match exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.end()), pcm);
    // ffprobe prints the fields in its own order, not the requested one, so the rate comes before
    // the channels.
    EXPECT_EQ(mf::run("ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,sample_rate -of "
                      "csv=p=0 "
                  + mf::quoted(destination)),
        "pcm_s16be,44100,2\n");
    struct stat status { };
    ASSERT_EQ(::stat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(QTWriter, AFailedOrCancelledExportLeavesTheDestinationAsItWas)
{
    const auto pcm = bigEndianRamp(44100);
    const std::size_t before = entriesIn(folder->path());
    EXPECT_EQ(exportTo(movies.dv, pcm), Failure::kUnsupported);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(exportTo(folder->path() / "gone.mov", pcm), Failure::kSource);
    EXPECT_TRUE(untouched());
    // The progress callback cancels by answering false, here from the halfway point on.
    EXPECT_EQ(exportTo(movies.mov, pcm, [](double f) { return f < 0.5; }), Failure::kCancelled);
    EXPECT_TRUE(untouched());
    {
        // Released without close: nothing reaches the destination.
        loop::CQTWriterRef writer(new loop::CQTWriter(movies.mov, destination, 44100.0, 2, 16));
        writer->write(pcm.data(), 0, pcm.size() / 2);
    }
    EXPECT_TRUE(untouched());
    EXPECT_EQ(entriesIn(folder->path()), before);
    EXPECT_THROW(loop::CQTWriter(movies.mov, destination, 44100.0, 1, 16), zeltrix::CException);

    ::chmod(destination.c_str(), 0444);
    // Replacing a file by renaming needs write permission only on its folder, so the destination's
    // own read-only mode has to be respected separately. The mode is restored afterwards so that a
    // later SetUp can write the file again.
    EXPECT_EQ(exportTo(movies.mov, pcm), Failure::kDestination);
    ::chmod(destination.c_str(), 0644);
    EXPECT_TRUE(untouched());
}
