/*
 * Drives the component manager from registration through search, opening, dispatch and closing,
 * using a small component whose entry point answers a handful of selectors. Tests register it
 * under type codes of their own, because registrations are left in place when a test ends. The
 * open and close counters and the refusal switch are static, so they too carry over from one test
 * to the next.
 */
#include <gtest/gtest.h>

#include <map>

#include "Audio/AudioUnitCalls.h"

namespace {

constexpr OSType kMaker = FourCharCode("cmTs");

// A component that keeps one number per instance and counts its opens and closes.
struct Counter {
    // Shared by all instances and tests, so a check compares against values read just before the
    // step.
    static inline int opens = 0, closes = 0;
    static inline bool refuseOpen = false;
    // Requests to an instance arrive here: params->what selects the case, and storage is the
    // pointer that the open case attached to the instance.
    static ComponentResult entry(ComponentParameters* params, void* storage)
    {
        switch (params->what) {
        case kComponentOpenSelect:
            // Fails before the count and the allocation, so a refused open leaves nothing to undo.
            if (refuseOpen)
                return -108;
            ++opens;
            // The instance owns this int until the close case deletes it; starting at 41 makes the
            // first initialize call return 42.
            SetComponentInstanceStorage(ComponentArguments<ComponentOpenArgs>(params)->instance, new int(41));
            return noErr;
        case kComponentCloseSelect:
            ++closes;
            delete static_cast<int*>(storage);
            return noErr;
        case kComponentCanDoSelect:
            return ComponentArguments<ComponentCanDoArgs>(params)->selector == kAudioUnitInitializeSelect;
        case kAudioUnitInitializeSelect:
            return ++*static_cast<int*>(storage);
        default:
            return badComponentSelector;
        }
    }
};

Component registerCounter(OSType type, OSType subtype, UInt32 flags = 0, const char* name = nullptr)
{
    ComponentDescription description { type, subtype, kMaker, flags, 0 };
    return RegisterComponent(&description, Counter::entry, registerComponentGlobal, name, "info");
}

std::vector<Component> findAll(ComponentDescription description)
{
    std::vector<Component> found;
    // Null starts the search and the last match resumes it, so the result keeps the manager's own
    // search order.
    for (Component c = FindNextComponent(nullptr, &description); c; c = FindNextComponent(c, &description))
        found.push_back(c);
    return found;
}

TEST(ComponentManager, FindsByDescriptionWithWildcardsAndMaskedFlags)
{
    OSType type = FourCharCode("ty01");
    Component a = registerCounter(type, FourCharCode("aaaa"), 0x1);
    Component b = registerCounter(type, FourCharCode("bbbb"), 0x3);
    Component c = registerCounter(FourCharCode("ty02"), FourCharCode("aaaa"), 0x2);
    struct Case {
        const char* name;
        ComponentDescription search;
        std::vector<Component> found;
    };
    // A zero field in the search matches anything. Flags count only where the mask has a bit: 0x2
    // under mask 0x2 keeps 0x3 and 0x2 but drops 0x1. The flag cases leave the type open, so
    // another component already registered with kMaker and fitting flags would change their lists.
    const Case cases[] = {
        { "type only", { type, 0, 0, 0, 0 }, { a, b } },
        { "subtype only", { 0, FourCharCode("aaaa"), kMaker, 0, 0 }, { a, c } },
        { "exact", { type, FourCharCode("bbbb"), kMaker, 0, 0 }, { b } },
        { "flag 2 set", { 0, 0, kMaker, 0x2, 0x2 }, { b, c } },
        { "flag 1 clear", { 0, 0, kMaker, 0x0, 0x1 }, { c } },
        { "unknown manufacturer", { type, 0, FourCharCode("none"), 0, 0 }, {} },
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(findAll(cs.search), cs.found) << cs.name;
        EXPECT_EQ(CountComponents(&cs.search), SInt32(cs.found.size())) << cs.name;
    }

    ComponentDescription info {};
    std::string name, text;
    ASSERT_EQ(GetComponentInfo(b, &info, &name, &text), noErr);
    EXPECT_EQ(info.componentSubType, FourCharCode("bbbb"));
    EXPECT_EQ(info.componentFlags, 0x3u);
    EXPECT_EQ(text, "info");
}

TEST(ComponentManager, DefaultsComeFirstAndUnregisteredComponentsVanish)
{
    OSType type = FourCharCode("ty03");
    Component first = registerCounter(type, FourCharCode("one "));
    Component second = registerCounter(type, FourCharCode("two "));
    ComponentDescription search { type, 0, 0, 0, 0 };
    EXPECT_EQ(findAll(search), (std::vector<Component> { first, second }));
    // Being made the default moves the component to the front of the search although it was
    // registered later.
    ASSERT_EQ(SetDefaultComponent(second, defaultComponentAnyFlagsAnyManufacturerAnySubType), noErr);
    EXPECT_EQ(findAll(search), (std::vector<Component> { second, first }));
    EXPECT_EQ(SetDefaultComponent(second, 9), paramErr);

    ASSERT_EQ(UnregisterComponent(second), noErr);
    EXPECT_EQ(findAll(search), (std::vector<Component> { first }));
    // The old handle is still a plain value in the test; the calls given it must notice that it no
    // longer names a component.
    EXPECT_EQ(UnregisterComponent(second), invalidComponentID);
    EXPECT_EQ(GetComponentInfo(second, nullptr, nullptr, nullptr), invalidComponentID);
    EXPECT_EQ(OpenComponent(second), nullptr);
    EXPECT_EQ(RegisterComponent(nullptr, Counter::entry, 1, nullptr, nullptr), nullptr);
}

TEST(ComponentManager, OpensDispatchesAndCloses)
{
    Component component = registerCounter(FourCharCode("ty04"), FourCharCode("open"), 0, "Counter");
    int opens = Counter::opens, closes = Counter::closes;
    ComponentInstance instance = nullptr;
    ASSERT_EQ(OpenAComponent(component, &instance), noErr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Counter::opens, opens + 1);
    EXPECT_EQ(*static_cast<int*>(GetComponentInstanceStorage(instance)), 41);
    EXPECT_EQ(GetComponentInstanceComponent(instance), component);
    std::string name;
    ASSERT_EQ(GetComponentInfo(instance, nullptr, &name, nullptr), noErr);
    EXPECT_EQ(name, "Counter");

    EXPECT_EQ(AudioUnitInitialize(instance), 42); // reached the instance's own storage
    EXPECT_EQ(ComponentFunctionImplemented(instance, kAudioUnitInitializeSelect), 1);
    EXPECT_EQ(ComponentFunctionImplemented(instance, kAudioUnitRenderSelect), 0);
    EXPECT_EQ(AudioUnitReset(instance, 0, 0), badComponentSelector);

    EXPECT_EQ(CloseComponent(instance), noErr);
    EXPECT_EQ(Counter::closes, closes + 1);
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);

    Counter::refuseOpen = true;
    // The variable still holds the closed instance's pointer here, so the null check proves that a
    // failed open overwrites it.
    EXPECT_EQ(OpenAComponent(component, &instance), -108);
    EXPECT_EQ(instance, nullptr);
    // Left set, the switch would refuse the opens that follow, starting with the one below.
    Counter::refuseOpen = false;

    // Subtype 0 leaves the choice open; ty04 has one registered component, so that one opens.
    ComponentInstance byDefault = OpenDefaultComponent(FourCharCode("ty04"), 0);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(CloseComponent(byDefault), noErr);
}

} // namespace
