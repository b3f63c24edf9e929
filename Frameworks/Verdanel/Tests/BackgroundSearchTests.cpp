// Searches on their own thread, with the answers coming back through the main thread's queue: a
// newer request takes the place of one still waiting, only the newest request is answered, a
// cancelled one never is, and a search thread that goes while a search runs waits for it.
#include <gtest/gtest.h>

#include <chrono>

#include "Foundation/MainThread.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/Files/BackgroundSearch.h"

namespace {

bool answeredAll(const BackgroundSearch& search)
{
    return foundation::MainThread::pumped().runUntil([&] { return search.isIdle(); }, testsupport::kPatience);
}

TEST(BackgroundSearch, OnlyTheNewestRequestIsAnsweredAndNoneAfterTheThreadWent)
{
    testsupport::TemporaryDirectory folder;
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(folder / "index.sqlite");
    searchtest::writeLoop(folder / "Loops" / "kick.aif", searchtest::LoopTags {});
    engine->updateIndex(engine->addDirectory((folder / "Loops").c_str()), false);
    auto request = [&](const char* name) {
        BackgroundSearch::Request made;
        made.engine = engine;
        made.name = zeltrix::CSTR(name);
        return made;
    };

    std::vector<std::pair<std::uint64_t, std::int32_t>> answers;
    {
        BackgroundSearch search(
            [&](BackgroundSearch::Answer& answer) { answers.emplace_back(answer.serial, answer.count); });
        std::uint64_t last = 0;
        for (const char* name : { "k", "ki", "kic", "kick" })
            last = search.submit(request(name));
        ASSERT_TRUE(answeredAll(search));
        EXPECT_LE(search.searchesRun(), 4u);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.front(), (std::pair<std::uint64_t, std::int32_t> { last, 1 }));

        // A cancelled request's answer is dropped; a request without engine finds nothing.
        search.submit(request("kick"));
        search.cancel();
        search.submit(BackgroundSearch::Request {});
        ASSERT_TRUE(answeredAll(search));
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers.back().second, 0);

        // Going while a search runs waits for it, and nothing is delivered after.
        search.submit(request("kick"));
    }
    foundation::MainThread::pumped().pump();
    EXPECT_EQ(answers.size(), 2u);
}

} // namespace
