/*
 * Saves the state of an effect unit through the class info property, restores it and checks what a
 * restore accepts. The state is a property list that names the unit and holds a data block of
 * records: scope, element and count, then that many pairs of parameter number and value, all as
 * big-endian 32-bit words. Two units of the same kind are open, so state saved from one can be put
 * onto the other. A wrong dictionary entry leaves the parameters as they were, whereas a fault
 * inside the data block leaves earlier records applied.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AudioUnitBase/Tests/TestUnits.h"
#include "Foundation/PropertyList.h"

using namespace testunits;
using foundation::PropertyList;

namespace {

class State : public ::testing::Test {
protected:
    void SetUp() override
    {
        gain = openUnit(kAudioUnitType_Effect, kGainSubtype);
        other = openUnit(kAudioUnitType_Effect, kGainSubtype);
        ASSERT_TRUE(gain && other);
    }
    void TearDown() override
    {
        CloseComponent(gain);
        CloseComponent(other);
    }
    // The caller owns the list that the property hands out, so it goes into a unique_ptr at once.
    std::unique_ptr<PropertyList> save(AudioUnit unit)
    {
        PropertyList* state = nullptr;
        UInt32 size = sizeof(state);
        EXPECT_EQ(
            AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
        return std::unique_ptr<PropertyList>(state);
    }
    // The property value is the pointer itself, so the address and size of the pointer are passed,
    // not those of the list.
    OSStatus restore(AudioUnit unit, const PropertyList& state)
    {
        const PropertyList* reference = &state;
        return AudioUnitSetProperty(
            unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &reference, sizeof(reference));
    }
    Float32 parameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global,
        AudioUnitElement element = 0)
    {
        // A start value that no test expects, so a read that writes nothing shows up as -99.
        AudioUnitParameterValue value = -99;
        AudioUnitGetParameter(unit, id, scope, element, &value);
        return value;
    }
    // Writes the high byte of each word first, whatever the host's byte order: 0x3E800000 becomes
    // 3E 80 00 00.
    static std::vector<UInt8> record(std::initializer_list<UInt32> words)
    {
        std::vector<UInt8> bytes;
        for (UInt32 w : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(UInt8(w >> shift));
        return bytes;
    }

    AudioUnit gain = nullptr;
    AudioUnit other = nullptr;
};

TEST_F(State, SavesTheClassInfoDictionary)
{
    AudioUnitSetParameter(gain, 0, kAudioUnitScope_Global, 0, 0.5f, 0);
    AudioUnitSetParameter(gain, 1, kAudioUnitScope_Global, 0, 1.0f, 0);
    auto state = save(gain);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->valueForKey("version").int32Value(), 0);
    EXPECT_EQ(state->valueForKey("type").int32Value(), SInt32(FourCharCode("aufx")));
    EXPECT_EQ(state->valueForKey("subtype").int32Value(), SInt32(kGainSubtype));
    EXPECT_EQ(state->valueForKey("manufacturer").int32Value(), SInt32(kManufacturer));
    EXPECT_EQ(state->valueForKey("name").stringValue(), "Untitled");
    // One global record of 28 bytes: scope 0, element 0, count 2, then parameter 0 with 0.5
    // (3F000000) and parameter 1 with 1.0 (3F800000).
    const std::vector<UInt8> expected { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 1, 0x3F,
        0x80, 0, 0 };
    EXPECT_EQ(state->valueForKey("data").dataValue(), expected);
}

TEST_F(State, AStateReferenceIsNeverHandedOverInPart)
{
    PropertyList* state = nullptr;
    // One byte too small for the pointer, so the call has to refuse and leave state null.
    UInt32 size = sizeof(state) - 1;
    EXPECT_EQ(
        AudioUnitGetProperty(gain, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), paramErr);
    EXPECT_EQ(state, nullptr);
}

TEST_F(State, RestoresOntoAnotherInstance)
{
    AudioUnitSetParameter(gain, 0, kAudioUnitScope_Global, 0, 0.25f, 0);
    AudioUnitSetParameter(gain, 3, kAudioUnitScope_Output, 0, -6.0f, 0);
    std::string name = "Bright";
    AUPreset preset { 5, name.c_str() };
    AudioUnitSetProperty(gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &preset, sizeof(preset));
    auto state = save(gain);
    ASSERT_EQ(restore(other, *state), noErr);
    EXPECT_EQ(parameter(other, 0), 0.25f);
    EXPECT_EQ(parameter(other, 3, kAudioUnitScope_Output), -6.0f);
    // The preset number 5 does not survive the trip; the restored unit reports -1 and keeps only
    // the name.
    EXPECT_EQ(baseOf(other)->GetCurrentPreset().presetNumber, -1);
    EXPECT_STREQ(baseOf(other)->GetCurrentPreset().presetName, "Bright");
    EXPECT_EQ(*save(other), *state);

    state->remove("name");
    ASSERT_EQ(restore(other, *state), noErr);
    EXPECT_STREQ(baseOf(other)->GetCurrentPreset().presetName, "Untitled");
}

TEST_F(State, RefusalsChangeNothing)
{
    AudioUnitSetParameter(gain, 0, kAudioUnitScope_Global, 0, 0.75f, 0);
    auto good = save(gain);
    struct Case {
        const char* name;
        void (*spoil)(PropertyList&);
    };
    // Each entry spoils one key. The text "0" and the number 0.5 would both turn into 0 if
    // converted to an integer, so the version must not be converted before it is judged.
    const Case cases[] = {
        { "subtype one off", [](PropertyList& s) { s.set("subtype", SInt32(kGainSubtype + 1)); } },
        { "other type", [](PropertyList& s) { s.set("type", SInt32(FourCharCode("aumx"))); } },
        { "other manufacturer", [](PropertyList& s) { s.set("manufacturer", SInt32(0)); } },
        { "version 1", [](PropertyList& s) { s.set("version", SInt32(1)); } },
        { "version as text", [](PropertyList& s) { s.set("version", "0"); } },
        { "version 0.5", [](PropertyList& s) { s.set("version", 0.5); } },
        { "no version", [](PropertyList& s) { s.remove("version"); } },
        { "no data", [](PropertyList& s) { s.remove("data"); } },
        { "data as text", [](PropertyList& s) { s.set("data", "bytes"); } },
        { "name as number", [](PropertyList& s) { s.set("name", SInt32(3)); } },
    };
    for (const Case& c : cases) {
        PropertyList spoilt = *good;
        c.spoil(spoilt);
        EXPECT_EQ(restore(other, spoilt), kAudioUnitErr_InvalidPropertyValue) << c.name;
        // The saved state carries 0.75, so a value still at 1.0 shows that nothing of the refused
        // state was applied.
        EXPECT_EQ(parameter(other, 0), 1.0f) << c.name;
    }
    EXPECT_EQ(restore(other, PropertyList::array()), kAudioUnitErr_InvalidPropertyValue);
    const PropertyList* none = nullptr;
    EXPECT_EQ(AudioUnitSetProperty(other, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &none, sizeof(none)),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(restore(other, *good), noErr);
    EXPECT_EQ(parameter(other, 0), 0.75f);
}

TEST_F(State, RecordsAreReadWithinTheirBounds)
{
    auto state = save(gain);
    struct Case {
        const char* name;
        std::vector<UInt8> data;
        OSStatus status;
        Float32 appliedFirst; // the global record before the failing one
    };
    auto globalRecord = record({ 0, 0, 1, 0, 0x3E800000 }); // parameter 0 = 0.25
    auto join = [](std::vector<UInt8> a, const std::vector<UInt8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The header announces one pair and the parameter number 3 follows, but only one of the four
    // value bytes is there.
    std::vector<UInt8> truncated = record({ 2, 0, 1, 3 });
    truncated.push_back(0x3F);
    // The faulty blocks begin with a good record, so 0.25 shows that it was applied and not
    // undone. For the count 0xFFFFFFFF, 12 + 8 * count wraps to 4 in 32 bits and would seem to
    // fit, so the bounds check must not wrap.
    const Case cases[] = {
        { "input element 2 of a unit with one input", join(globalRecord, record({ 1, 2, 0 })),
            kAudioUnitErr_InvalidElement, 0.25f },
        { "scope 4", join(globalRecord, record({ 4, 0, 0 })), kAudioUnitErr_InvalidScope, 0.25f },
        { "ends inside a record", join(globalRecord, truncated), kAudioUnitErr_InvalidPropertyValue, 0.25f },
        { "ends inside a header", join(globalRecord, record({ 0 })), kAudioUnitErr_InvalidPropertyValue, 0.25f },
        { "count reaching past the end", join(globalRecord, record({ 0, 0, 0xFFFFFFFF, 1, 2 })),
            kAudioUnitErr_InvalidPropertyValue, 0.25f },
        { "empty", {}, noErr, 1.0f },
    };
    for (const Case& c : cases) {
        // Back to 1.0, so that the 0.25 of the previous case cannot pass for this one's result.
        AudioUnitSetParameter(other, 0, kAudioUnitScope_Global, 0, 1.0f, 0);
        PropertyList spoilt = *state;
        spoilt.set("data", PropertyList(c.data));
        EXPECT_EQ(restore(other, spoilt), c.status) << c.name;
        EXPECT_EQ(parameter(other, 0), c.appliedFirst) << c.name;
    }
}

} // namespace
