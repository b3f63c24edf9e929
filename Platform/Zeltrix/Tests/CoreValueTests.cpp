/*
 * Exercises a stopwatch, a byte buffer, a movie holder and a file location. The timer tests rest
 * on real sleeps, so they put only lower bounds on elapsed time and expect exact values while the
 * timer is stopped. The location tests work mostly by round trip: text goes into a CURL, its URL
 * form goes into a second one, and the two must agree. The allocation counter comes from
 * testsupport and is reset before it is used.
 */
#include "Zeltrix/CBuffer.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CMovieInstance.h"
#include "Zeltrix/CTimer.h"
#include "Zeltrix/CURL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport/AllocationCounter.h"

using namespace zeltrix;

TEST(CTimer, AddsUpOnlyTheRunningSpans)
{
    CTimer timer;
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.seconds(), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(timer.seconds(), 0.0); // made stopped

    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The 5 ms already run must survive this call: if it began a new span, the stop right after it
    // would leave first near 0, below the 0.005 expected.
    timer.start(); // no restart
    timer.stop();
    const double first = timer.seconds();
    EXPECT_GE(first, 0.005);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(timer.seconds(), first); // stopped: does not advance
    timer.stop();
    EXPECT_EQ(timer.seconds(), first);

    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer.seconds(), first + 0.005); // readable while running
    timer.stop();
}

TEST(CTimer, UsableOnTheRenderThread)
{
    // The reset comes before the thread starts and the count is read after join, so the whole loop
    // lies between them.
    testsupport::resetRealtimeCounts();
    std::thread([] {
        testsupport::RealtimeThreadScope realtime;
        CTimer timer;
        for (int i = 0; i < 100; ++i) {
            timer.start();
            timer.stop();
            (void)timer.seconds();
        }
    }).join();
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}

TEST(CBuffer, HoldsItsBytesAndClearsWhenAsked)
{
    CBufferRef meters(new CBuffer(16, true));
    ASSERT_EQ(meters->getByteCount(), 16u);
    auto* floats = static_cast<float*>(meters->getData());
    EXPECT_TRUE(std::all_of(floats, floats + 4, [](float f) { return f == 0.0f; }));
    floats[3] = 1.5f;
    EXPECT_EQ(static_cast<const float*>(std::as_const(*meters).getData())[3], 1.5f);

    CBufferRef pull(new CBuffer(8192, false));
    EXPECT_EQ(pull->getByteCount(), 8192u);
    EXPECT_NE(pull->getData(), nullptr);
    CBufferRef empty(new CBuffer(0, true));
    EXPECT_EQ(empty->getByteCount(), 0u);
}

TEST(CMovieInstance, KeepsTheMovieAliveWhileReferenced)
{
    auto movie = std::make_shared<int>(42);
    std::weak_ptr<int> watch = movie;
    // The movie is moved in, which leaves the instance as its sole strong owner; watch adds none.
    CMovieInstanceRef instance(new CMovieInstance(std::move(movie)));
    EXPECT_EQ(*static_cast<int*>(instance->getMovie()), 42);
    CMovieInstanceRef other = instance;
    instance = nullptr;
    EXPECT_FALSE(watch.expired());
    other = nullptr;
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(CMovieInstance().getMovie(), nullptr);
}

TEST(CURL, AcceptsPathsAndFileURLs)
{
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string in;
        std::string path;
        bool isDirectory;
        std::string url;
    } cases[] = {
        { "/tmp/a b.aif", "/tmp/a b.aif", false, "file:///tmp/a%20b.aif" },
        { "file:///tmp/a%20b.aif", "/tmp/a b.aif", false, "file:///tmp/a%20b.aif" },
        { "file://localhost/tmp/x", "/tmp/x", false, "file:///tmp/x" },
        { "FILE:/tmp/x", "/tmp/x", false, "file:///tmp/x" },
        { "file:///tmp/dir/", "/tmp/dir", true, "file:///tmp/dir/" },
        { "/", "/", true, "file:///" },
        { "file:///tmp/%C3%A9%25.aif", "/tmp/\xC3\xA9%.aif", false, "file:///tmp/%C3%A9%25.aif" },
        { "file:///tmp/x?query#fragment", "/tmp/x", false, "file:///tmp/x" },
        { "loops/a.aif", cwd + "/loops/a.aif", false, "" },
    };
    for (const auto& c : cases) {
        CURL url(c.in);
        EXPECT_EQ(url.getPath(), c.path) << c.in;
        EXPECT_EQ(url.isDirectory(), c.isDirectory) << c.in;
        if (!c.url.empty()) {
            EXPECT_EQ(url.getURLString(), c.url) << c.in;
        }
        EXPECT_EQ(CURL(url.getURLString()), url) << c.in;
    }

    CURL folder(CString("/tmp/takes", kTextEncodingUTF8), CURL::kPOSIXPathStyle, true);
    EXPECT_EQ(folder.getURLString(), "file:///tmp/takes/");
    EXPECT_EQ(CURL(CString("/tmp/a.aif", kTextEncodingUTF8), CURL::kPOSIXPathStyle, false), CURL("/tmp/a.aif"));
}

TEST(CURL, EveryPathByteSurvivesTheURLForm)
{
    std::string path = "/";
    // NUL is refused by the constructor and '/' separates names, which leaves 254 bytes. Among
    // them '%', '?' and '#' must be taken literally in a path and escaped in the URL, or the
    // second parse would alter the name.
    for (int b = 1; b < 256; ++b) {
        if (b != '/')
            path += static_cast<char>(b);
    }
    CURL url(path);
    EXPECT_EQ(CURL(url.getURLString()).getPath(), path);
}

TEST(CURL, RefusesWhatIsNotALocalFile)
{
    // The last entry gives its length, 8, because a plain literal would end at the NUL and become
    // the valid path /tmp/a.
    const std::string refused[] = {
        "",
        "http://example.org/a.aif",
        "file://otherhost/tmp/x",
        "file:relative/x",
        "file://",
        "file:///tmp/%2",
        "file:///tmp/%zz",
        "file:///tmp/a%00b",
        std::string("/tmp/a\0b", 8),
    };
    // The braces matter: CURL(text) as a statement would declare a variable named text instead of
    // converting the string.
    for (const auto& text : refused)
        EXPECT_THROW(CURL { text }, CParamException) << text;
    EXPECT_THROW(CURL(CString("/tmp/x", kTextEncodingUTF8), 1, false), CParamException);
    EXPECT_THROW(CURL(CString(), CURL::kPOSIXPathStyle, false), CParamException);
}
