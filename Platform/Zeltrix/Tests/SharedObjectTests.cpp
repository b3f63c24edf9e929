/*
 * Checks how CSharedObjectRef counts owners, casts and reacts to being empty. Counted keeps a
 * tally of its living objects, so a leak or an early delete shows as a wrong number. The tests
 * share that tally, so each must release what it makes.
 */
#include "Zeltrix/CSharedObjectRef.h"

#include <gtest/gtest.h>

using namespace zeltrix;

namespace {
struct Counted : CSharedObject {
    static inline int live = 0;
    Counted() { ++live; }
    ~Counted() override { --live; }
    int value = 7;
};
struct Derived : Counted { };
} // namespace

TEST(SharedObjectRef, RetainsOnCopyAndReleasesOnDestruction)
{
    {
        CSharedObjectRef<Counted> a(new Counted);
        EXPECT_EQ(a->GetRefCount(), 1);
        {
            CSharedObjectRef<Counted> b = a;
            EXPECT_EQ(a->GetRefCount(), 2);
        }
        EXPECT_EQ(a->GetRefCount(), 1);
        CSharedObjectRef<Counted>& same = a;
        a = same; // self-assignment changes nothing
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(Counted::live, 1);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(SharedObjectRef, AssignmentKeepsNewObjectOwnedByOldAlive)
{
    struct Holder : CSharedObject {
        CSharedObjectRef<Counted> child { new Counted };
    };
    CSharedObjectRef<Holder> holder(new Holder);
    CSharedObjectRef<CSharedObject> r(holder.getPtr());
    holder = nullptr;
    // r is the sole lasting owner of Holder here, and Holder owns the child.
    r = r.dynamicCast<Holder>()->child.getPtr(); // the old object owns the new one
    // r must retain the child before Holder lets go of it; the other order would leave 0 here.
    EXPECT_EQ(Counted::live, 1);
    r = nullptr;
    EXPECT_EQ(Counted::live, 0);
}

TEST(SharedObjectRef, DynamicCast)
{
    CSharedObjectRef<Counted> base(new Derived);
    EXPECT_TRUE(base.dynamicCast<Derived>().isValid());
    CSharedObjectRef<Counted> plain(new Counted);
    EXPECT_TRUE(plain.dynamicCast<Derived>().isNull());

    CSharedObjectRef<Counted> empty;
    // A cast to the wrong type answers an empty reference, while casting an empty one throws.
    try {
        empty.dynamicCast<Derived>();
        FAIL() << "expected an exception";
    } catch (const CException& e) {
        EXPECT_EQ(e.getType(), 1);
        EXPECT_EQ(e.getMessage(), "mObjectPtr is NULL");
    }
}

TEST(SharedObjectRef, DereferencingEmptyReportsAndThrows)
{
    CSharedObjectRef<Counted> empty;
    // The count may already have grown in earlier tests, so only the step of one is checked.
    auto before = CSharedObject::NullRefCount();
    EXPECT_THROW((void)empty->value, CNullPointerException);
    EXPECT_EQ(CSharedObject::NullRefCount(), before + 1);
    try {
        (void)*empty;
    } catch (const CException& e) {
        EXPECT_EQ(e.getType(), CException::kNullPointer);
    }
}
