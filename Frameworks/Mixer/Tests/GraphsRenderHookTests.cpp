// Render hooks on a unit's notifications, and the graph owner's scopes and queue.
#include "Mixer/Tests/GraphsTestFixture.h"

#include <functional>
#include <memory>

#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/RenderHookTracker.h"
#include "TestSupport/AllocationCounter.h"

using namespace graphstest;

namespace {

// Logs 'a' before a render and 'z' after it, each with the hook's id, so one list shows both phase
// and order. The log is borrowed and must outlive the hook.
struct CountingHook : KVRenderHook {
    std::vector<std::pair<char, int>>* log;
    int id;
    // Returned by both callbacks. A test changes it to see whether the tracker passes a hook's
    // status on.
    OSStatus status = noErr;
    CountingHook(std::vector<std::pair<char, int>>* l, int i)
        : log(l)
        , id(i)
    {
    }
    OSStatus PreRender(UInt32, const AudioTimeStamp&, UInt32, UInt32, const AudioBufferList&) override
    {
        log->push_back({ 'a', id });
        return status;
    }
    OSStatus PostRender(UInt32, const AudioTimeStamp&, UInt32, UInt32, const AudioBufferList&) override
    {
        log->push_back({ 'z', id });
        return status;
    }
};

// Runs call and expects a KVError with this status and expression text. Returning normally is a
// failure, and any other exception type is not caught here.
void ExpectError(const std::function<void()>& call, OSStatus status, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no KVError for " << text;
    } catch (const KVError& error) {
        EXPECT_EQ(error.Status(), status);
        EXPECT_STREQ(error.Expression(), text);
    }
}

TEST(RenderHookTrackerTest, OneRegistrationCarriesEveryHookInOrder)
{
    GraphRig rig;
    std::vector<std::pair<char, int>> log;
    CountingHook first(&log, 1), second(&log, 2);
    // Declared after rig, so it is destroyed first, while the unit it attaches to still exists.
    KVRenderHookTracker tracker;
    // Attached without hooks. The first AddHook then has to register the notification with the
    // unit.
    tracker.AttachTo(rig.sequenceTime.GetUnit());
    EXPECT_EQ(tracker.CountHooks(), 0u);

    tracker.AddHook(&first);
    rig.Cycle();
    // A second registration would double the entries, so exactly one pair proves there is one.
    EXPECT_EQ(log, (std::vector<std::pair<char, int>> { { 'a', 1 }, { 'z', 1 } })) << "registered once";

    log.clear();
    tracker.AddHook(&second);
    rig.Cycle();
    // Hooks run in the order they were added in both phases. The order is not reversed after the
    // render.
    EXPECT_EQ(log, (std::vector<std::pair<char, int>> { { 'a', 1 }, { 'a', 2 }, { 'z', 1 }, { 'z', 2 } }));

    log.clear();
    EXPECT_TRUE(tracker.RemoveHook(&first));
    // The hook is already gone, which is answered with false and not with an error.
    EXPECT_FALSE(tracker.RemoveHook(&first));
    rig.Cycle();
    EXPECT_EQ(log, (std::vector<std::pair<char, int>> { { 'a', 2 }, { 'z', 2 } }));

    log.clear();
    EXPECT_TRUE(tracker.RemoveHook(&second));
    rig.Cycle();
    EXPECT_TRUE(log.empty()) << "no hook left, no registration";
    // Removing the last hook ended the registration, so adding one while still attached has to
    // register again.
    tracker.AddHook(&first);
    rig.Cycle();
    EXPECT_EQ(log.size(), 2u) << "registered again";

    // The hook is still in the tracker here. Detaching alone has to stop the calls.
    tracker.Detach();
    log.clear();
    rig.Cycle();
    EXPECT_TRUE(log.empty());
}

TEST(RenderHookTrackerTest, AttachingWithHooksRegistersAndDetachingUnregisters)
{
    GraphRig rig;
    std::vector<std::pair<char, int>> log;
    CountingHook hook(&log, 7);
    auto tracker = std::make_unique<KVRenderHookTracker>();
    // Reverse order to the test above: the hook comes first, so attaching has to do the
    // registering.
    tracker->AddHook(&hook);
    tracker->AttachToGraph(rig.owner.GetGraph());
    rig.Cycle();
    EXPECT_EQ(log.size(), 2u) << "the graph's notification: around the output's render";
    // Destroys the tracker while attached. If its registration stayed behind, the next cycle would
    // call into freed memory.
    tracker.reset();
    rig.Cycle();
    EXPECT_EQ(log.size(), 2u) << "destroying the tracker removed its registration and left the hook alone";
}

TEST(RenderHookTrackerTest, MisuseAndFlagRoutingAndStatus)
{
    GraphRig rig;
    KVRenderHookTracker tracker;
    // Detach needs an attached tracker. The checks below show that either kind of attach needs a
    // detached one.
    ExpectError([&] { tracker.Detach(); }, paramErr, "IsAttached()");
    tracker.AttachTo(rig.pass.GetUnit());
    ExpectError([&] { tracker.AttachTo(rig.pass.GetUnit()); }, paramErr, "! IsAttached()");
    ExpectError([&] { tracker.AttachToGraph(rig.owner.GetGraph()); }, paramErr, "! IsAttached()");
    // Provokes the same error again to look at the file and line it carries. The line is compared
    // exactly, so the number has to follow the check when its source moves.
    try {
        tracker.AttachTo(rig.pass.GetUnit());
    } catch (const KVError& error) {
        EXPECT_STREQ(error.File(), "Model/RenderHook");
        EXPECT_EQ(error.Line(), 230u);
    }

    std::vector<std::pair<char, int>> log;
    CountingHook hook(&log, 1);
    tracker.AddHook(&hook);
    AudioTimeStamp stamp {};
    AudioBufferListN<1> data;
    testsupport::RealtimeThreadScope realtime;
    // The bit 4 selects the call before the render, and extra bits such as 16 do not change that.
    // Any flags without it, even 0, go to the call after the render.
    const struct {
        AudioUnitRenderActionFlags flags;
        char reached;
    } routes[] = { { 4, 'a' }, { 8, 'z' }, { 0, 'z' }, { 4 | 16, 'a' } };
    for (const auto& route : routes) {
        log.clear();
        AudioUnitRenderActionFlags flags = route.flags;
        // Calls the notification entry directly, which gives full control of the flags without
        // rendering the graph.
        EXPECT_EQ(KVRenderHookTracker::RenderHookHelper(&tracker, &flags, &stamp, 0, 1, data.list()), noErr);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].first, route.reached) << route.flags;
    }
    // The hook's failure must come back unchanged: -10877 is the value of
    // kAudioUnitErr_InvalidElement.
    hook.status = kAudioUnitErr_InvalidElement;
    AudioUnitRenderActionFlags flags = 4;
    EXPECT_EQ(KVRenderHookTracker::RenderHookHelper(&tracker, &flags, &stamp, 0, 1, data.list()), -10877);
    // A null refCon means there is no tracker to ask, so the helper answers noErr and calls no
    // hook.
    EXPECT_EQ(KVRenderHookTracker::RenderHookHelper(nullptr, &flags, &stamp, 0, 1, data.list()), noErr);
}

TEST(GraphOwnerTest, NestedFormatScopesTouchTheGraphOnceEachWay)
{
    RegisterTestUnits();
    KVGraphOwner owner;
    // Asks the graph itself instead of the owner's own bookkeeping.
    auto initialized = [&] {
        Boolean value = false;
        AUGraphIsInitialized(owner.GetGraph(), &value);
        return bool(value);
    };
    EXPECT_TRUE(initialized());
    // The outermost begin uninitialises the graph and takes the render gate. The inner pair
    // changes only the depth, and the last end initialises the graph again and lets go of the
    // gate.
    owner.BeginFormatChanges();
    EXPECT_FALSE(initialized());
    EXPECT_TRUE(owner.GetRenderGate()->IsHeldByCurrentThread()) << "the scope keeps renders out";
    owner.BeginFormatChanges();
    owner.EndFormatChanges();
    EXPECT_FALSE(initialized());
    owner.EndFormatChanges();
    EXPECT_TRUE(initialized());
    EXPECT_FALSE(owner.GetRenderGate()->IsHeldByCurrentThread());

    // An end without a begin throws, and the depth stays at 0 instead of going below it.
    ExpectError([&] { owner.EndFormatChanges(); }, paramErr, "false");
    EXPECT_EQ(owner.GetFormatChangeDepth(), 0u);
}

TEST(GraphOwnerTest, PostedTimesAreFlooredAndDetachingDropsTheWholeQueue)
{
    GraphRig rig;
    KVModule* a = GraphRig::NewGain(1.0f);
    KVModule* b = GraphRig::NewGain(1.0f);
    rig.chain.AddModule(a);
    rig.chain.AddModule(b);
    KVParameter* gainA = a->GetIndexedParameter(kGain);
    KVParameter* gainB = b->GetIndexedParameter(kGain);
    // Gain a sits ahead of the chain's tail, yet its posted values go through the graph's one
    // queue.
    gainA->PostValueAtTime(0.5f, 1100.9);
    rig.Cycle(); // frames 1000 to 1511
    auto sets = TestGain::Of(a->GetUnit())->Sets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().value, 0.5f);
    // Times are rounded down to whole frames: 1100 minus the cycle's first frame 1000 is offset
    // 100.
    EXPECT_EQ(sets.back().offset, 100u) << "1100.9 is frame 1100";
    EXPECT_EQ(gainA->GetCurrentValue(), 0.5f);

    // The next cycle covers frames 1512 to 2023, so both the value and the start of the ramp at
    // 1600 would take effect in it if they stayed queued.
    gainA->PostValueAtTime(0.25f, 1600.0);
    gainB->PostRamp(0.0f, 1600.0, 1.0f, 2600.0);
    rig.owner.DetachParameterEventQueue(rig.chain.GetTail());
    // Attaching again gives the cycle and the rig's destructor the queue they expect, now empty.
    rig.owner.AttachParameterEventQueue(rig.chain.GetTail());
    rig.Cycle();
    EXPECT_EQ(gainA->GetCurrentValue(), 0.5f) << "every pending value of the graph was dropped";
    // Still the value from NewGain. The ramp would have started at 0.
    EXPECT_EQ(gainB->GetCurrentValue(), 1.0f);
}

} // namespace
