// Replacing a movie's sound track: pictures copied packet for packet, exactly
// one 16-bit big-endian stereo track holding the given samples.
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"
#include "Movie/MovieSoundReplacer.h"
#include "Movie/Tests/MovieFixtures.h"
#include "TestSupport/TemporaryDirectory.h"

using movie::MovieError;
using movie::MovieSoundReplacer;
namespace mf = moviefixtures;

namespace {

constexpr double kRate = 44100.0;

// A stereo ramp whose every frame is distinct: left counts up, right counts down.
std::vector<std::uint8_t> rampOf(std::size_t frames)
{
    std::vector<std::uint8_t> bytes(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto left = std::int16_t(i * 3), right = std::int16_t(-std::int16_t(i * 5));
        bytes[4 * i] = std::uint8_t(std::uint16_t(left) >> 8);
        bytes[4 * i + 1] = std::uint8_t(left & 0xFF);
        bytes[4 * i + 2] = std::uint8_t(std::uint16_t(right) >> 8);
        bytes[4 * i + 3] = std::uint8_t(right & 0xFF);
    }
    return bytes;
}

MovieSoundReplacer::Sound soundFrom(const std::vector<std::uint8_t>& bytes, std::size_t& position)
{
    MovieSoundReplacer::Sound sound;
    sound.sampleRate = kRate;
    sound.frames = bytes.size() / 4;
    sound.read = [&bytes, &position](std::uint8_t* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    };
    return sound;
}

class SoundReplacement : public mf::MovieSuite {
protected:
    // Replaces into a new file; answers the failure's kind, or nothing on success.
    std::optional<MovieError::Kind> replace(const std::filesystem::path& source, const std::filesystem::path& output,
        const std::vector<std::uint8_t>& pcm, const MovieSoundReplacer::Progress& progress = {})
    {
        const int fd = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        std::size_t position = 0;
        std::optional<MovieError::Kind> failure;
        try {
            MovieSoundReplacer::replaceSoundTracks(source, fd, soundFrom(pcm, position), progress);
        } catch (const MovieError& error) {
            failure = error.kind();
        }
        ::close(fd);
        return failure;
    }
    static std::string videoHash(const std::filesystem::path& path)
    {
        return mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(path) + " -map 0:v -c copy -f streamhash -");
    }
    static std::string probeStreams(const std::filesystem::path& path)
    {
        return mf::run("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels -of csv=p=0 "
            + mf::quoted(path));
    }
    static std::vector<std::uint8_t> soundBytes(const std::filesystem::path& path)
    {
        const std::string raw = mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(path) + " -map 0:a -f s16be -");
        return { raw.begin(), raw.end() };
    }
};

TEST_F(SoundReplacement, PicturesAreCopiedAndTheOneSoundTrackHoldsTheSamples)
{
    const std::vector<std::uint8_t> pcm = rampOf(std::size_t(kRate * 2.5)); // longer than the pictures
    for (const auto& source : { movies.mov, movies.mp4, movies.silent }) {
        SCOPED_TRACE(source.filename().string());
        const auto output = folder->path() / ("out-" + source.stem().string() + ".mov");
        std::vector<double> reports;
        ASSERT_FALSE(replace(source, output, pcm, [&](double f) {
            reports.push_back(f);
            return true;
        }));
        EXPECT_EQ(videoHash(output), videoHash(source));
        // Exactly one sound track: 16-bit big-endian stereo at the rate asked for.
        const std::string streams = probeStreams(output);
        EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 2) << streams;
        EXPECT_NE(streams.find("pcm_s16be,audio,44100,2"), std::string::npos) << streams;
        EXPECT_EQ(soundBytes(output), pcm);
        // Progress grows to exactly 1.
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), 1.0);
    }
}

TEST_F(SoundReplacement, MoviesOfOtherMakesHaveEverySoundReplacedAndTheRestCopied)
{
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string pictures
        = "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,geq=lum='16+10*N':cb=128:cr=128,format=yuv420p\" ";
    const std::string sine = "-f lavfi -i sine=f=440:r=48000:d=2 ";
    // A QuickTime movie with a compressed sound track and a second one of plain samples; an AVI with MP3 sound.
    const auto twoTracks = folder->path() / "two-tracks.mov";
    mf::run(ff + pictures + sine + sine
        + "-map 0 -map 1 -map 2 -c:v mpeg4 -q:v 1 -c:a:0 aac -c:a:1 pcm_s16le -shortest " + mf::quoted(twoTracks));
    const auto avi = folder->path() / "mp3.avi";
    mf::run(ff + pictures + sine + "-c:v mpeg4 -q:v 1 -c:a libmp3lame -shortest " + mf::quoted(avi));
    // Wide pixels said only by the container, the pictures' own header saying square ones: a stream copy with a
    // display aspect written, from a QuickTime movie and from an MP4 one.
    const auto wideMov = folder->path() / "wide-pixels.mov", wideMp4 = folder->path() / "wide-pixels.mp4";
    for (const auto& wide : { wideMov, wideMp4 })
        mf::run(ff + "-i " + mf::quoted(movies.mp4) + " -map 0 -c copy -aspect 16:9 " + mf::quoted(wide));
    // A Matroska file whose only colour information is its range, which only its container holds.
    const auto ranged = folder->path() / "tv-range.mkv";
    mf::run(ff + pictures + sine + "-c:v libx264 -preset ultrafast -color_range tv -c:a flac -shortest "
        + mf::quoted(ranged));
    const std::vector<std::uint8_t> pcm = rampOf(std::size_t(kRate * 2));
    for (const auto& [source, streams] : { std::pair { twoTracks, "mpeg4,video\npcm_s16be,audio,44100,2\n" },
             std::pair { avi, "mpeg4,video\npcm_s16be,audio,44100,2\n" },
             std::pair { wideMov, "h264,video\npcm_s16be,audio,44100,2\n" },
             std::pair { wideMp4, "h264,video\npcm_s16be,audio,44100,2\n" },
             std::pair { ranged, "h264,video\npcm_s16be,audio,44100,2\n" } }) {
        SCOPED_TRACE(source.filename().string());
        const auto output = folder->path() / ("out-" + source.stem().string() + source.extension().string() + ".mov");
        const std::optional<MovieError::Kind> failure = replace(source, output, pcm);
        ASSERT_FALSE(failure) << "failed with kind " << int(*failure);
        EXPECT_EQ(videoHash(output), videoHash(source));
        EXPECT_EQ(probeStreams(output), streams);
        // The pictures' shape as a player shows it, and their colour, as the source says them.
        const std::string look = "ffprobe -v error -select_streams v -show_entries stream=width,height,"
                                 "sample_aspect_ratio,display_aspect_ratio,color_range,color_space,color_transfer,"
                                 "color_primaries -of compact ";
        EXPECT_EQ(mf::run(look + mf::quoted(output)), mf::run(look + mf::quoted(source)));
        const std::string ours
            = mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(output) + " -map 0:a:0 -f s16be -");
        EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), pcm);
    }

    // What a QuickTime movie cannot hold is refused by name: subtitles of a Matroska file.
    const auto srt = folder->path() / "words.srt";
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    const auto mkv = folder->path() / "subtitled.mkv";
    mf::run(ff + pictures + "-i " + mf::quoted(srt) + " -c:v mpeg4 -c:s srt " + mf::quoted(mkv));
    const int fd = ::open((folder->path() / "out-subtitled.mov").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t position = 0;
    try {
        MovieSoundReplacer::replaceSoundTracks(mkv, fd, soundFrom(pcm, position));
        ADD_FAILURE() << "subtitles of another kind were written";
    } catch (const MovieError& error) {
        EXPECT_EQ(error.kind(), MovieError::Kind::kUnsupported);
        EXPECT_STREQ(error.what(), "A QuickTime movie cannot hold the subtitle stream 1 (subrip)");
    }
    ::close(fd);
}

TEST_F(SoundReplacement, RefusedDamagedCancelledAndUnwritableCopiesFail)
{
    const std::vector<std::uint8_t> pcm = rampOf(std::size_t(kRate));
    const auto output = folder->path() / "failed.mov";
    EXPECT_EQ(replace(movies.dv, output, pcm), MovieError::Kind::kUnsupported);

    // Half a movie whose index comes first: its data end before the index says.
    const auto faststart = folder->path() / "faststart.mov";
    mf::run("ffmpeg -nostdin -v error -y -i " + mf::quoted(movies.mov) + " -c copy -movflags +faststart "
        + mf::quoted(faststart));
    const auto cut = folder->path() / "cut.mov";
    std::filesystem::copy_file(faststart, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(faststart) * 2 / 3);
    EXPECT_EQ(replace(cut, output, pcm), MovieError::Kind::kDamaged);

    EXPECT_EQ(replace(movies.mov, output, pcm, [](double f) { return f < 0.3; }), MovieError::Kind::kCancelled);

    // A disk that is full from the first byte.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    std::size_t position = 0;
    try {
        MovieSoundReplacer::replaceSoundTracks(movies.mov, full, soundFrom(pcm, position));
        ADD_FAILURE() << "a full disk was written";
    } catch (const MovieError& error) {
        EXPECT_EQ(error.kind(), MovieError::Kind::kWriteFailed) << error.what();
    }
    ::close(full);
}

} // namespace
