// The movie codec libraries are mapped only once a movie is opened, from the
// module beside the movie layer: reading loop files never loads them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/MappedFiles.h"
#include "TestSupport/TemporaryDirectory.h"

using testsupport::mappedFiles;

TEST(CodecLoading, LoopFilesAloneLeaveTheCodecLibrariesUnmappedUntilAMovieIsOpened)
{
    testsupport::TemporaryDirectory folder;
    const auto loop = folder / "loop.aiff";
    std::vector<std::int16_t> samples(2 * 4410);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i * 37) % 2000);
    looptest::writeAIFF(loop, samples, 44100.0, 2);
    EXPECT_EQ(looptest::readWithPlinthe(loop).ints.size(), samples.size());
    EXPECT_TRUE(mappedFiles("libavformat").empty());
    EXPECT_TRUE(mappedFiles("libavcodec").empty());
    EXPECT_TRUE(mappedFiles("MovieCodecs").empty());

    // A probe of anything loads them, from beside the movie layer's own library.
    const auto notAMovie = folder / "notes.mov";
    std::ofstream(notAMovie) << "not a movie";
    EXPECT_THROW(movie::MovieFile::probe(notAMovie), movie::MovieError);
    EXPECT_FALSE(mappedFiles("libavformat").empty());
    Dl_info layer {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&movie::MovieFile::isDVStream), &layer), 0);
    const std::vector<std::string> module = mappedFiles("MovieCodecs");
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(std::filesystem::path(module.front()).parent_path(),
        std::filesystem::canonical(std::filesystem::path(layer.dli_fname).parent_path()));
}
