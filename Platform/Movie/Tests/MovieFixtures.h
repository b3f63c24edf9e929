#pragma once
// Movies made at test time with the ffmpeg command: pictures whose brightness
// tells their frame number, and a sine as their sound.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "TestSupport/TemporaryDirectory.h"

namespace moviefixtures {

// 10 frames per second, 64 × 48; frame N has luma 16 + 10 × N (limited range).
constexpr double kFrameRate = 10.0;
constexpr double kSeconds = 2.0;
constexpr int kSoundRate = 48000;

struct Movies {
    std::filesystem::path mov; // MPEG-4 pictures, AAC mono sine of 440 Hz
    std::filesystem::path mp4; // H.264 pictures with B-frames, AAC stereo sine of 440 Hz
    std::filesystem::path dv; // a raw PAL DV stream with sound
    std::filesystem::path silent; // pictures only
};

// Makes the movies once per folder; false (with the reason) when ffmpeg fails.
bool makeMovies(const std::filesystem::path& folder, Movies& movies, std::string& failure);

// Runs a command through the shell; answers its standard output, or throws.
std::string run(const std::string& command);
// Quotes a path for the shell.
std::string quoted(const std::filesystem::path& path);
// The luma the brightness of frame N decodes to, as RGB grey.
double greyOfFrame(int frame);

// A test suite over the movies, made once for the whole suite in a folder of its own.
class MovieSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new testsupport::TemporaryDirectory;
        std::string failure;
        ASSERT_TRUE(makeMovies(folder->path(), movies, failure)) << failure;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static inline testsupport::TemporaryDirectory* folder = nullptr;
    static inline Movies movies;
};

} // namespace moviefixtures
