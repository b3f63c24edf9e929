/*
 * Checks the component registry that the mixer library fills when it is loaded. One test looks up
 * each row of a table by type, subtype and manufacturer and takes the unit through open,
 * initialize and close; the other shows that a near-miss subtype finds nothing and that
 * registering again leaves the count at 11. Constructing a UnitHost here would register the units
 * and defeat the first check.
 */
#include <string>

#include "Mixer/Tests/UnitsTestHost.h"

using namespace unitstest;

namespace {

struct Registered {
    OSType type;
    OSType subtype;
    const char* unitName;
};

// Registered at load, in this order; the joiner and the recording unit carry no name.
const Registered kUnits[] = {
    { kAudioUnitType_Mixer, FourCharCode("pass"), "AUPassThrough" },
    { kAudioUnitType_Mixer, FourCharCode("mutr"), "AUMuter" },
    { kAudioUnitType_Mixer, FourCharCode("vol "), "AUVolumeLevel" },
    { kAudioUnitType_Mixer, FourCharCode("sTim"), "AUSequenceTime" },
    { kAudioUnitType_Mixer, FourCharCode("uniT"), "AUUnityMixer" },
    { kAudioUnitType_Mixer, FourCharCode("pan*"), "AUSurroundPanner" },
    { kAudioUnitType_Mixer, FourCharCode("scop"), "AUScoper" },
    { kAudioUnitType_Mixer, FourCharCode("objn"), "" },
    { kAudioUnitType_Effect, FourCharCode("metr"), "AUMeter" },
    { kAudioUnitType_Effect, FourCharCode("recd"), "" },
    { kAudioUnitType_Mixer, FourCharCode("byth"), "AUBypassThrough" },
};

} // namespace

// Nothing in this test registers anything: loading the library did.
TEST(BuiltInUnitRegistration, EveryUnitOpensByItsDescriptionAfterLoading)
{
    // Zero fields match anything, so only the manufacturer narrows the search; 11 is the number of
    // rows in kUnits and must change with it.
    ComponentDescription all { 0, 0, FourCharCode("klv!"), 0, 0 };
    EXPECT_EQ(CountComponents(&all), 11);
    for (const Registered& unit : kUnits) {
        SCOPED_TRACE(unit.unitName);
        ComponentDescription description { unit.type, unit.subtype, FourCharCode("klv!"), 0, 0 };
        Component component = FindNextComponent(nullptr, &description);
        ASSERT_NE(component, nullptr);
        // The preset text shows that the call really wrote the empty component name, which is
        // separate from the unit name compared below.
        std::string name = "unset";
        ASSERT_EQ(GetComponentInfo(component, nullptr, &name, nullptr), noErr);
        EXPECT_EQ(name, "");
        ComponentInstance instance = nullptr;
        ASSERT_EQ(OpenAComponent(component, &instance), noErr);
        EXPECT_STREQ(UnitHost::base(instance)->GetUnitName(), unit.unitName);
        EXPECT_EQ(AudioUnitInitialize(instance), noErr);
        EXPECT_EQ(CloseComponent(instance), noErr);
    }
}

TEST(BuiltInUnitRegistration, LevelSubtypeNeedsItsTrailingSpaceAndRegisteringAgainAddsNothing)
{
    ComponentDescription other { kAudioUnitType_Mixer, FourCharCode("volX"), FourCharCode("klv!"), 0, 0 };
    EXPECT_EQ(FindNextComponent(nullptr, &other), nullptr);
    EXPECT_EQ(kVolumeLevelSubtype & 0xFF, UInt32(' '));
    RegisterBuiltInUnits();
    ComponentDescription all { 0, 0, FourCharCode("klv!"), 0, 0 };
    EXPECT_EQ(CountComponents(&all), 11);
}
