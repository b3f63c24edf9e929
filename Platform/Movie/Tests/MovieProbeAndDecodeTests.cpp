// Probing movies, their pictures at given times and their decoded sound.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"
#include "Movie/MovieSoundDecoder.h"
#include "Movie/Tests/MovieFixtures.h"
#include "TestSupport/TemporaryDirectory.h"

using movie::MovieError;
using movie::MovieFile;
using movie::MovieKind;
namespace mf = moviefixtures;

namespace {

// Adds helpers that write altered copies into the suite's folder. The tests share that folder, so
// a file made by one is visible to the others and names must not clash.
class MovieFiles : public mf::MovieSuite {
protected:
    static std::filesystem::path copyOf(
        const std::filesystem::path& from, const std::string& name, std::uintmax_t bytes)
    {
        const std::filesystem::path to = folder->path() / name;
        std::ifstream in(from, std::ios::binary);
        std::string data(bytes, '\0');
        in.read(data.data(), std::streamsize(bytes));
        // Writes gcount() bytes, what was really read, so asking for more than the source holds
        // adds no zero padding.
        std::ofstream(to, std::ios::binary).write(data.data(), in.gcount());
        return to;
    }
    static MovieError::Kind failureOf(const std::filesystem::path& path)
    {
        try {
            MovieFile::probe(path);
        } catch (const MovieError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            return error.kind();
        }
        ADD_FAILURE() << path << " was read";
        // Reached only when the probe succeeded; kCancelled is a kind no caller here expects, so
        // their comparison fails too.
        return MovieError::Kind::kCancelled;
    }
};

TEST_F(MovieFiles, ProbeTellsKindRateSoundAndLength)
{
    const movie::MovieInfo mov = MovieFile::probe(movies.mov);
    EXPECT_EQ(mov.kind, MovieKind::kQuickTime);
    EXPECT_TRUE(mov.hasVideo);
    EXPECT_EQ(mov.width, 64);
    EXPECT_EQ(mov.height, 48);
    EXPECT_DOUBLE_EQ(mov.frameRate, 10.0);
    EXPECT_FALSE(mov.dropFrame);
    // The tolerance is one picture at 10 frames per second.
    EXPECT_NEAR(mov.durationSeconds, 2.0, 0.1);
    ASSERT_EQ(mov.soundTracks.size(), 1u);
    EXPECT_EQ(mov.soundTracks[0].sampleRate, 48000.0);
    EXPECT_EQ(mov.soundTracks[0].channels, 1);

    const movie::MovieInfo mp4 = MovieFile::probe(movies.mp4);
    EXPECT_EQ(mp4.kind, MovieKind::kQuickTime);
    ASSERT_EQ(mp4.soundTracks.size(), 1u);
    EXPECT_EQ(mp4.soundTracks[0].channels, 2);
    EXPECT_TRUE(MovieFile::probe(movies.silent).soundTracks.empty());

    EXPECT_EQ(MovieFile::probe(movies.dv).kind, MovieKind::kDVStream);
    EXPECT_TRUE(MovieFile::isDVStream(movies.dv));
    EXPECT_FALSE(MovieFile::isDVStream(movies.mov));
    // Judged by content: a DV stream named like a QuickTime movie is still one.
    const auto disguised = folder->path() / "disguised.mov";
    std::filesystem::copy_file(movies.dv, disguised, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(MovieFile::isDVStream(disguised));
    // The missing file makes probe throw, which isDVStream turns into false.
    EXPECT_FALSE(MovieFile::isDVStream(folder->path() / "missing.dv"));
}

TEST_F(MovieFiles, ANameThatLooksEscapedOrHoldsURISyntaxIsReadAsItIs)
{
    // The path goes to the movie library whole: "%41" is no "A", "?" and "#" start nothing.
    for (const char* name : { "50%25 off.mov", "%41.mov", "take #1?.mov", "a:b.mov" }) {
        SCOPED_TRACE(name);
        const auto copy = folder->path() / name;
        std::filesystem::copy_file(movies.mov, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(MovieFile::probe(copy).width, 64);
    }
    // No test creates A.mov, so finding one would mean the escape had been decoded on the way to
    // the disk.
    EXPECT_EQ(failureOf(folder->path() / "A.mov"), MovieError::Kind::kUnreadable) << "\"%41\" was not taken for \"A\"";
}

TEST_F(MovieFiles, DamagedTruncatedAndMissingMoviesGiveClearErrors)
{
    const auto size = std::filesystem::file_size(movies.mov);
    // The index sits at the end of the file: half a movie has none.
    EXPECT_EQ(failureOf(copyOf(movies.mov, "half.mov", size / 2)), MovieError::Kind::kDamaged);
    // An empty file exists and opens, so it counts as damaged, not unreadable like the missing one
    // below.
    EXPECT_EQ(failureOf(copyOf(movies.mov, "empty.mov", 0)), MovieError::Kind::kDamaged);
    const auto noise = folder->path() / "noise.mov";
    {
        std::ofstream out(noise, std::ios::binary);
        // A fixed formula gives the same noise on every run; the largest product, 49999 × 7919,
        // still fits an int.
        for (int i = 0; i < 50000; ++i)
            out.put(char((i * 7919) >> 3));
    }
    EXPECT_EQ(failureOf(noise), MovieError::Kind::kDamaged);
    EXPECT_EQ(failureOf(folder->path() / "nothing-here.mov"), MovieError::Kind::kUnreadable);
    // A folder exists but is not a file, which is reported like a missing one.
    EXPECT_EQ(failureOf(folder->path()), MovieError::Kind::kUnreadable);
    // A named pipe no program writes into is refused at once, not waited on.
    const auto pipe = folder->path() / "pipe.mov";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(failureOf(pipe), MovieError::Kind::kUnreadable);
    // A playlist that would open other files is not a movie format we try.
    const auto playlist = folder->path() / "list.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXTINF:1,\n" << movies.mov.string() << "\n";
    EXPECT_EQ(failureOf(playlist), MovieError::Kind::kDamaged);
}

TEST_F(MovieFiles, FrameAtShowsThePictureOnScreenAtThatTime)
{
    for (const auto& path : { movies.mov, movies.mp4 }) {
        SCOPED_TRACE(path.filename().string());
        // One MovieFile serves all the cases, so each request starts from where the previous one
        // left the reader.
        MovieFile file(path);
        // Forward in small steps decodes on; going back and jumping far seek.
        const struct {
            double seconds;
            // Frame N shows from N/10 up to (N+1)/10 seconds, so 0.55 gives 5 and both 0.6 and
            // 0.69 give 6. 7.0 lies past the two seconds and gives the last of the 20 frames, 19;
            // the final 0.0 checks that going back works after the end.
            int frame;
        } cases[] = { { 0.0, 0 }, { 0.55, 5 }, { 0.6, 6 }, { 0.69, 6 }, { 1.25, 12 }, { 0.31, 3 }, { 1.9, 19 },
            { 7.0, 19 }, { 0.0, 0 } };
        for (const auto& c : cases) {
            const movie::MovieFrame frame = file.frameAt(c.seconds);
            ASSERT_EQ(frame.width, 64);
            ASSERT_EQ(frame.height, 48);
            // The time answered is the start of the frame, not the time asked for: 0.5 for a
            // request at 0.55.
            EXPECT_NEAR(frame.time, c.frame / 10.0, 1e-6) << c.seconds;
            const std::uint8_t* centre = frame.pixel(32, 24);
            // Neighbouring frames differ by about 11.6 grey levels, so a tolerance of 3 allows for
            // coding loss yet cannot accept the wrong frame.
            EXPECT_NEAR(centre[0], mf::greyOfFrame(c.frame), 3.0) << c.seconds;
            EXPECT_NEAR(centre[1], centre[0], 2.0);
            EXPECT_EQ(centre[3], 255);
        }
    }
    MovieFile silent(movies.silent);
    // A movie without sound still gives pictures: 1.0 seconds is frame 10, grey about 116.4.
    EXPECT_NEAR(silent.frameAt(1.0).pixel(0, 0)[0], mf::greyOfFrame(10), 3.0);
}

TEST_F(MovieFiles, SoundDecodesResampledAndRemixed)
{
    movie::MovieSoundDecoder decoder(movies.mov);
    EXPECT_EQ(decoder.sampleRate(), 48000.0);
    EXPECT_EQ(decoder.channels(), 1);
    std::vector<float> samples;
    const std::uint64_t frames = decoder.decode(44100.0, 2, [&](const float* data, std::size_t n) {
        // n counts frames, and each holds two floats, one per channel.
        samples.insert(samples.end(), data, data + n * 2);
        return true;
    });
    // Two seconds at 44100 make 88200 frames; the margin allows for codec padding and the
    // resampler's edges.
    EXPECT_NEAR(double(frames), 2.0 * 44100.0, 2048.0);
    ASSERT_EQ(samples.size(), frames * 2);
    // A 440 Hz sine in both channels: count rising zero crossings over the steady middle second.
    int crossings = 0;
    double peak = 0.0;
    // Covers 0.5 to 1.5 seconds, away from both ends. Starting past zero also keeps the look back
    // at index 2 * i - 2 in range.
    for (std::size_t i = 22050; i < 22050 + 44100; ++i) {
        EXPECT_FLOAT_EQ(samples[2 * i], samples[2 * i + 1]);
        peak = std::max(peak, double(std::fabs(samples[2 * i])));
        // Adds 1 where the left channel goes from negative to zero or above, once per period, so
        // one second of 440 Hz gives about 440.
        crossings += samples[2 * i - 2] < 0.0f && samples[2 * i] >= 0.0f;
    }
    EXPECT_NEAR(crossings, 440, 2);
    // Crossings alone say nothing of loudness; this rules out a nearly silent result.
    EXPECT_GT(peak, 0.05);

    // Without a sound track the constructor itself throws.
    EXPECT_THROW(movie::MovieSoundDecoder { movies.silent }, MovieError);
    movie::MovieSoundDecoder again(movies.mp4);
    // Zero rate and channels keep the track's own format; the sink's false stops the decode, which
    // must surface as an exception and not as a short count.
    EXPECT_THROW(again.decode(0.0, 0, [](const float*, std::size_t) { return false; }), MovieError);
}

} // namespace
