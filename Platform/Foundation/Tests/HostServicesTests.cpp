/*
 * Tests that HostServices shares ownership of the objects registered with it and gives them up on
 * clear(). Each object sets a flag in its destructor, which shows exactly when the last reference
 * went.
 */
#include "Foundation/HostServices.h"

#include <gtest/gtest.h>

#include "Foundation/Ref.h"

using namespace foundation;

namespace {

struct Counted : Object {
    explicit Counted(bool* gone)
        : gone(gone)
    {
    }
    ~Counted() override { *gone = true; }
    bool* gone;
};

TEST(HostServices, AnswersWhatTheHostRegisteredAndHoldsItUntilCleared)
{
    bool configurationGone = false, middleManGone = false;
    {
        Ref<Counted> configuration = make<Counted>(&configurationGone);
        Ref<Counted> middleMan = make<Counted>(&middleManGone);
        HostServices::setConfiguration(configuration.get());
        HostServices::setMiddleMan(middleMan.get());
        EXPECT_EQ(HostServices::configuration(), configuration.get());
        EXPECT_EQ(HostServices::middleMan(), middleMan.get());
    }
    // The local references ended with the block, so the one HostServices holds is all that keeps
    // each object alive.
    EXPECT_FALSE(configurationGone);
    EXPECT_FALSE(middleManGone);
    HostServices::clear();
    EXPECT_TRUE(configurationGone);
    EXPECT_TRUE(middleManGone);
    EXPECT_EQ(HostServices::configuration(), nullptr);
    EXPECT_EQ(HostServices::middleMan(), nullptr);
}

} // namespace
