/*
 * Tests small helpers for interface code: counted holds on children, weak references, parameter
 * checks, colours and the movie wrapper. The ownership tests read retainCount() or use_count()
 * directly, so an additional reference kept anywhere in a helper makes them fail.
 */
#include <gtest/gtest.h>

#include "Foundation/ChildHolds.h"
#include "Foundation/Color.h"
#include "Foundation/Movie.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/WeakRef.h"

using foundation::Ref;

namespace {

class Target : public foundation::Object, public foundation::WeakReferenceable { };

// Reads its weak reference while it is being destroyed.
class SelfWatcher : public foundation::Object, public foundation::WeakReferenceable {
public:
    // Both pointers must be set before the object dies, because the destructor follows them
    // without a check.
    foundation::WeakRef<SelfWatcher>* watched = nullptr;
    bool* sawItselfWhileDying = nullptr;
    ~SelfWatcher() override { *sawItselfWhileDying = watched->get() != nullptr; }
};

} // namespace

TEST(ChildHolds, EachHoldIsGivenBackExactlyOnce)
{
    Ref<Target> child(new Target);
    {
        foundation::ChildHolds holds;
        holds.hold(child.get());
        holds.hold(child.get());
        // One reference from `child` and one for each hold: 1 + 2 = 3. Holding the same child
        // twice counts twice.
        EXPECT_EQ(child->retainCount(), 3);
        EXPECT_TRUE(holds.release(child.get()));
        EXPECT_EQ(child->retainCount(), 2);
        EXPECT_EQ(holds.count(child.get()), 1u);
        Ref<Target> stranger(new Target);
        // Releasing an object that was not held is refused and leaves its count alone; otherwise
        // somebody else's reference would be given back.
        EXPECT_FALSE(holds.release(stranger.get()));
        EXPECT_EQ(stranger->retainCount(), 1);
    }
    // The hold still open was released when `holds` went out of scope.
    EXPECT_EQ(child->retainCount(), 1);
}

TEST(ChildHolds, HoldingNothingIsHarmless)
{
    foundation::ChildHolds holds;
    holds.hold(nullptr);
    EXPECT_FALSE(holds.release(nullptr));
    EXPECT_EQ(holds.size(), 0u);
}

TEST(WeakRef, ReadsNullOnceTheObjectIsGone)
{
    foundation::WeakRef<Target> weak;
    EXPECT_EQ(weak.get(), nullptr);
    {
        Ref<Target> target(new Target);
        weak.reset(target.get());
        EXPECT_EQ(weak.get(), target.get());
        EXPECT_EQ(weak.lock(), target);
        // The weak reference adds nothing to the count, and the strong one from lock() ended with
        // its statement.
        EXPECT_EQ(target->retainCount(), 1);
    }
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak.lock());
}

TEST(WeakRef, ReadsNullWhileTheObjectIsBeingDestroyed)
{
    foundation::WeakRef<SelfWatcher> weak;
    // Starts as true, so the final check passes only if the destructor ran and found null.
    bool saw = true;
    {
        Ref<SelfWatcher> watcher(new SelfWatcher);
        weak.reset(watcher.get());
        watcher->watched = &weak;
        watcher->sawItselfWhileDying = &saw;
    }
    // The weak reference is cut before the destructor's body runs, so nobody can take a new strong
    // reference to a half-destroyed object.
    EXPECT_FALSE(saw);
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(ParameterAssertion, ReasonNamesTheCondition)
{
    const int* missing = nullptr;
    try {
        FOUNDATION_REQUIRE(missing);
        FAIL() << "no exception";
    } catch (const foundation::ParameterAssertion& exception) {
        // The macro puts the text of its argument into the reason, so renaming the variable
        // changes the expected string.
        EXPECT_STREQ(exception.what(), "Invalid parameter not satisfying: missing");
        EXPECT_EQ(exception.name(), foundation::kInternalInconsistencyException);
        EXPECT_EQ(exception.condition(), "missing");
        EXPECT_GT(exception.line(), 0);
    }
    try {
        // The description replaces the text of the condition. Catching the base class here shows
        // that general handlers receive it too.
        FOUNDATION_REQUIRE_DESCRIBED(false, "[self model] == nil");
        FAIL() << "no exception";
    } catch (const foundation::Exception& exception) {
        EXPECT_EQ(exception.reason(), "Invalid parameter not satisfying: [self model] == nil");
    }
}

TEST(Color, ComponentsAreKeptWithinTheUnitRange)
{
    // 1.5 is brought down to 1 and -0.5 up to 0. The last value, 0/0, is not a number; it fails
    // every comparison, so a plain clamp could let it through, and it has to become 0.
    Ref<foundation::Color> color = foundation::Color::create(1.5f, -0.5f, 0.25f, 0.0f / 0.0f);
    EXPECT_EQ(color->red(), 1.0f);
    EXPECT_EQ(color->green(), 0.0f);
    EXPECT_EQ(color->blue(), 0.25f);
    EXPECT_EQ(color->alpha(), 0.0f);
    EXPECT_TRUE(color->isEqualToColor(*foundation::Color::create(1.0f, 0.0f, 0.25f, 0.0f)));
}

TEST(Movie, SharesTheMovieLayersHandle)
{
    EXPECT_FALSE(foundation::Movie::createWithMovie(nullptr));
    auto handle = std::make_shared<int>(7);
    Ref<foundation::Movie> movie = foundation::Movie::createWithMovie(handle);
    EXPECT_EQ(movie->movie(), handle.get());
    // `handle` and the movie each own a share of the same object, with no copy made.
    EXPECT_EQ(handle.use_count(), 2);
}
