/*
 * Checks that a NotificationCenter calls matching observers on the posting thread, before post
 * returns. An observer filters by name, by object, by both or by neither, and stays registered for
 * as long as its ObserverToken is held. Most tests use the fixture, whose record method logs a
 * label for each call so that the order can be compared. The last two tests look at how a
 * NotificationObject identifies and retains what it refers to.
 */
#include "Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace foundation;

namespace {

struct Document : Object {
    int edits = 0;
};
struct Base {
    virtual ~Base() = default;
    int padding = 0;
};
// The Object part sits behind another base, so its address differs from the object's.
struct Window : Base, Object { };

class NotificationCenterTest : public ::testing::Test {
protected:
    // Adds an observer that appends its label to m_calls.
    ObserverToken record(const std::string& label, std::string name = {}, NotificationObject object = {})
    {
        // An empty name or a null object matches everything. The callback uses the fixture, and
        // the returned token must be kept, since dropping it removes the observer.
        return m_center.addObserver(
            std::move(name), object, [this, label](const Notification&) { m_calls.push_back(label); });
    }

    NotificationCenter m_center;
    std::vector<std::string> m_calls;
};

TEST_F(NotificationCenterTest, DeliversToMatchingObserversInOrderOfRegistration)
{
    int a = 0, b = 0;
    // The array keeps all seven observers registered for the whole table of cases. The integers a
    // and b serve only as distinct addresses.
    ObserverToken tokens[] = {
        record("any"),
        record("name", "Changed"),
        record("name+a", "Changed", &a),
        record("a", {}, &a),
        record("other name", "Removed"),
        record("name+b", "Changed", &b),
        record("any again"),
    };
    // A post must satisfy both filters of an observer. "Changed" with a therefore skips "name+b"
    // and "other name", while a post without an object reaches only observers that ask for none.
    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> expected;
    } cases[] = {
        { "Changed", &a, { "any", "name", "name+a", "a", "any again" } },
        { "Changed", &b, { "any", "name", "name+b", "any again" } },
        { "Changed", nullptr, { "any", "name", "any again" } },
        { "Removed", &a, { "any", "a", "other name", "any again" } },
        { "Unknown", nullptr, { "any", "any again" } },
    };
    for (const Case& c : cases) {
        m_calls.clear();
        m_center.post(c.name, c.object);
        EXPECT_EQ(m_calls, c.expected) << c.name;
    }
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalledAgain)
{
    // Optional, so that the first callback can destroy the token in the middle of a delivery. It
    // is filled in after that callback is registered, but before anything is posted.
    std::optional<ObserverToken> second;
    ObserverToken first = m_center.addObserver("Tick", nullptr, [&](const Notification&) {
        m_calls.push_back("first");
        second.reset(); // removes the next observer of this same post
    });
    second = record("second", "Tick");
    // Declared ahead of its registration so that the callback can refer to it.
    ObserverToken self;
    self = m_center.addObserver("Tick", nullptr, [&](const Notification&) {
        m_calls.push_back("self");
        // Removal from inside the observer's own call has to return instead of waiting for that
        // call to end.
        self.remove();
    });
    ObserverToken last = record("last", "Tick");

    m_center.post("Tick");
    m_center.post("Tick");
    // The first post gives first, self and last, because second is removed before its turn. By the
    // second post self is gone too, which leaves first and last.
    EXPECT_EQ(m_calls, (std::vector<std::string> { "first", "self", "last", "first", "last" }));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringDeliveryHearsTheNextPost)
{
    std::vector<ObserverToken> added;
    // Every delivery registers one more observer, and the vector keeps their tokens. The second
    // post calls "added 0" and registers "added 1", which is not called in that same post.
    ObserverToken adder = m_center.addObserver("Tick", nullptr,
        [&](const Notification&) { added.push_back(record("added " + std::to_string(added.size()), "Tick")); });
    m_center.post("Tick");
    EXPECT_TRUE(m_calls.empty());
    m_center.post("Tick");
    EXPECT_EQ(m_calls, std::vector<std::string> { "added 0" });
}

TEST_F(NotificationCenterTest, PostFromInsideAnObserverIsDeliveredAtOnce)
{
    ObserverToken outer = m_center.addObserver("Outer", nullptr, [&](const Notification&) {
        m_calls.push_back("outer begins");
        m_center.post("Inner");
        m_calls.push_back("outer ends");
    });
    ObserverToken inner = record("inner", "Inner");
    m_center.post("Outer");
    // The inner label falls between the outer two because the nested post finishes before it
    // returns to the outer observer.
    EXPECT_EQ(m_calls, (std::vector<std::string> { "outer begins", "inner", "outer ends" }));
}

TEST_F(NotificationCenterTest, ThrowingObserverPropagatesAndCanStillBeRemoved)
{
    ObserverToken thrower = m_center.addObserver(
        "Tick", nullptr, [](const Notification&) { throw std::runtime_error("observer failed"); });
    EXPECT_THROW(m_center.post("Tick"), std::runtime_error);
    thrower.remove(); // would wait forever if the failed call were still counted as running
    EXPECT_NO_THROW(m_center.post("Tick"));
}

TEST_F(NotificationCenterTest, TokensRemoveOnDestructionAndMayOutliveTheirCentre)
{
    {
        ObserverToken token = record("scoped", "Tick");
        // Moving hands over the registration and leaves the source inactive, so only the
        // destruction of the new token removes the observer.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        EXPECT_TRUE(moved.isActive());
        m_center.post("Tick");
    }
    m_center.post("Tick");
    EXPECT_EQ(m_calls, std::vector<std::string> { "scoped" });

    auto center = std::make_unique<NotificationCenter>();
    ObserverToken orphan = center->addObserver("Tick", nullptr, [](const Notification&) {});
    // The centre goes before its token here, so the removal below has no centre left to work on.
    center.reset();
    orphan.remove();
    EXPECT_FALSE(orphan.isActive());
}

TEST_F(NotificationCenterTest, CarriesObjectAndUserInfo)
{
    Ref<Document> document = make<Document>();
    std::optional<Notification> received;
    // The notification is copied out of the callback so that it can be examined after the post has
    // returned.
    ObserverToken token = m_center.addObserver("Edited", document.get(), [&](const Notification& n) { received = n; });
    m_center.post("Edited", document.get(), { { "Value", 42 }, { "Type", std::string("beat") } });
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name(), "Edited");
    EXPECT_EQ(received->objectAs<Document>(), document.get());
    EXPECT_EQ(*received->userInfoValue<int>("Value"), 42);
    EXPECT_EQ(*received->userInfoValue<std::string>("Type"), "beat");
    // The value was stored as an int and is not converted. Asking for another type gives null,
    // just as a missing key does.
    EXPECT_EQ(received->userInfoValue<double>("Value"), nullptr);
    EXPECT_EQ(received->userInfoValue<int>("Missing"), nullptr);
    // The sender was given as a plain pointer, so this copy does not keep the document alive.
    EXPECT_FALSE(received->sender().isRetained());
}

TEST(NotificationObject, IdentifiesInterfaceObjectsByTheirWholeObject)
{
    Ref<Window> window = make<Window>();
    Object* asObject = window.get();
    // Confirms the premise of the test: if the two addresses were equal, the checks below would
    // pass without proving anything.
    ASSERT_NE(static_cast<const void*>(asObject), static_cast<const void*>(window.get()));

    // Posting through the base pointer reaches an observer of the derived pointer.
    NotificationCenter center;
    int calls = 0;
    ObserverToken token = center.addObserver("Moved", window.get(), [&](const Notification& n) {
        ++calls;
        EXPECT_EQ(n.objectAs<Window>(), window.get());
    });
    center.post("Moved", asObject);
    EXPECT_EQ(calls, 1);

    const Window* constWindow = window.get();
    // Constness does not change the identity, but a const pointer yields no interface object.
    EXPECT_EQ(NotificationObject(constWindow).identity(), NotificationObject(window.get()).identity());
    EXPECT_EQ(NotificationObject(constWindow).interfaceObject(), nullptr);
}

TEST(NotificationObject, RefKeepsTheObjectAliveAndAPlainPointerDoesNot)
{
    Ref<Document> document = make<Document>();
    {
        Notification retained("Edited", document);
        // One reference is the local variable's and the other the notification's. The plain
        // pointer below leaves the count at 2, and the end of the block brings it back to 1.
        EXPECT_EQ(document->retainCount(), 2);
        EXPECT_TRUE(retained.sender().isRetained());
        Notification plain("Edited", document.get());
        EXPECT_EQ(document->retainCount(), 2);
    }
    EXPECT_EQ(document->retainCount(), 1);
}

} // namespace
