/*
 * Drives units through the component calls and checks the status each call hands back. A local
 * unit that throws from its property methods registers itself at static initialization, and the
 * tests then open it beside the shared test units. The cases cover which selectors are answered or
 * refused, the size rules of property reads, the turning of C++ exceptions into status codes, and
 * component lookup by wildcard. The last tests skip the component manager and call the entry
 * routines with hand-built argument blocks or a null object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Audio/ComponentRegistry.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "AudioUnitBase/Tests/TestUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace testunits;

namespace {

constexpr OSType kThrowingSubtype = FourCharCode("thrw");
// The ids run without gaps from 1000 to 1003, which lets GetPropertyInfo accept them with a single
// range check.
enum : AudioUnitPropertyID { kShortFailure = 1000, kOutOfMemory, kForeignFailure, kCountedSet };

// Raises failures of every kind from its own properties.
class ThrowingUnit : public AUBase {
public:
    explicit ThrowingUnit(ComponentInstance instance)
        : AUBase(instance, 1, 1)
    {
    }
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    // Must accept an id before the throwing or counting method can be reached. The size of 4
    // matches the UInt32 the test passes as value.
    OSStatus GetPropertyInfo(
        AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, UInt32& size, Boolean& writable) override
    {
        if (id < kShortFailure || id > kCountedSet)
            return kAudioUnitErr_InvalidProperty;
        size = 4;
        writable = true;
        return noErr;
    }
    // Has no normal return: 1000 throws an OSErr, 1001 a bad_alloc, and any other id a
    // runtime_error.
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, void*) override
    {
        // OSErr is a 16-bit integer and OSStatus a 32-bit one. Exception handlers match by type
        // without integer conversion, so this throw does not land in a handler for OSStatus.
        if (id == kShortFailure)
            throw OSErr(-43);
        if (id == kOutOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error("unexpected");
    }
    // Counts the calls that get this far, so a test can tell a request refused beforehand from one
    // that reached the unit.
    OSStatus SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) override
    {
        ++sets;
        return noErr;
    }
    // Static, so the count is shared by all instances and can be read without a pointer to the
    // opened unit.
    static inline int sets = 0;
};

// The initializer runs during static initialization, so the component can be found by the time a
// test opens it.
const bool g_registered = [] {
    ComponentEntryPoint<ThrowingUnit>::Register(kAudioUnitType_Effect, kThrowingSubtype, kManufacturer, "Test: Throw");
    return true;
}();

// Keeps each unit opened through open() and closes them in TearDown, which also runs when an
// ASSERT has ended the test body early.
struct Units : ::testing::Test {
    void TearDown() override
    {
        for (AudioUnit unit : opened)
            CloseComponent(unit);
    }
    AudioUnit open(OSType type, OSType subtype)
    {
        AudioUnit unit = openUnit(type, subtype);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_NE(unit, nullptr);
        opened.push_back(unit);
        return unit;
    }
    std::vector<AudioUnit> opened;
};

// Asks both kinds of unit about the same selectors and expects equal answers. A 1 therefore means
// the selector is known, not that this unit's interface will carry it out. The values 0 and 18 sit
// just outside the known ones and must answer 0.
TEST_F(Units, CanDoAnswersTheSelectorTableWhateverTheInterface)
{
    AudioUnit first = open(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    AudioUnit second = open(kAudioUnitType_Effect, kGainSubtype);
    struct Case {
        SInt16 selector;
        SInt32 answer;
    };
    const Case cases[]
        = { { -4, 1 }, { -3, 1 }, { -2, 1 }, { -1, 1 }, { 0, 0 }, { 1, 1 }, { 8, 1 }, { 14, 1 }, { 17, 1 }, { 18, 0 } };
    for (AudioUnit unit : { first, second })
        for (const Case& c : cases)
            EXPECT_EQ(ComponentFunctionImplemented(unit, c.selector), c.answer) << "selector " << c.selector;
    auto* base = baseOf(first);
    // Asking about selectors must not start the initialization of the unit.
    EXPECT_FALSE(base->HasBegunInitializing());
    EXPECT_EQ(GetComponentVersion(second), 1);
}

// Each unit is called with selectors that belong to the other interface. The null procedures below
// do not matter, since the expected answer is badComponentSelector rather than a parameter error.
TEST_F(Units, SelectorsOfTheOtherInterfaceAreRefused)
{
    AudioUnit first = open(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    AudioUnit second = open(kAudioUnitType_Effect, kGainSubtype);
    StereoBuffers buffers(16);
    AudioTimeStamp stamp = timeStamp(0);
    AudioUnitRenderActionFlags flags = 0;
    {
        testsupport::RealtimeThreadScope realtime;
        EXPECT_EQ(AudioUnitRender(first, &flags, &stamp, 0, 16, buffers.list()), badComponentSelector);
        EXPECT_EQ(AudioUnitRenderSlice(second, 0, &stamp, 0, &buffers.list()->mBuffers[0]), badComponentSelector);
    }
    EXPECT_EQ(AudioUnitAddRenderNotify(first, nullptr, nullptr), badComponentSelector);
    EXPECT_EQ(AudioUnitScheduleParameters(first, nullptr, 0), badComponentSelector);
    EXPECT_EQ(AudioUnitSetRenderNotification(second, nullptr, nullptr), badComponentSelector);
    // The third field is the selector. Going through CallComponentDispatch sends 42 to the unit's
    // entry routine without a wrapper function of its own.
    ComponentParameters unknown { 0, 0, 42, nullptr };
    EXPECT_EQ(CallComponentDispatch(second, &unknown), badComponentSelector);
}

// Walks through the size argument of a property read: null data asks for the size, a short size
// receives the start of the value, and a zero or null size is a parameter error.
TEST_F(Units, GetPropertyProtocol)
{
    AudioUnit unit = open(kAudioUnitType_Effect, kGainSubtype);
    AudioStreamBasicDescription format {};
    UInt32 size = 0;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));

    // Starts with all bits set so that a read that writes nothing is noticed. On a little-endian
    // machine the first four bytes of the double 44100.0 are zero, so a variable starting at 0
    // would match without a write.
    UInt32 start = 0xFFFFFFFF;
    size = 4;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &start, &size), noErr);
    size = sizeof(format);
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size), noErr);
    // The four-byte read must equal the first four bytes of the full record, which shows that a
    // short read cuts the value off at the end.
    EXPECT_EQ(std::memcmp(&start, &format, 4), 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);

    size = 0;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
        paramErr);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, nullptr),
        paramErr);

    size = sizeof(format);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 5, &format, &size),
        kAudioUnitErr_InvalidElement);
    // Goes in as 4 and must come back as 0, so a caller who ignores the status does not take old
    // data for an answer.
    size = 4;
    EXPECT_EQ(
        AudioUnitGetProperty(unit, 7777, kAudioUnitScope_Global, 0, nullptr, &size), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(size, 0u);
}

// Follows exceptions from the unit's own methods out to the C caller: an OSErr of -43 keeps its
// number, bad_alloc becomes memFullErr, and a runtime_error, which carries no status, becomes -1.
TEST_F(Units, FailuresRaisedInsideBecomeTheCallersStatus)
{
    AudioUnit unit = open(kAudioUnitType_Effect, kThrowingSubtype);
    struct Case {
        AudioUnitPropertyID id;
        OSStatus status;
    };
    for (const Case& c :
        { Case { kShortFailure, -43 }, Case { kOutOfMemory, memFullErr }, Case { kForeignFailure, -1 } }) {
        UInt32 value = 0, size = sizeof(value);
        EXPECT_EQ(AudioUnitGetProperty(unit, c.id, kAudioUnitScope_Global, 0, &value, &size), c.status) << c.id;
        EXPECT_EQ(size, 0u);
    }
    UInt32 value = 1;
    // A zero size or null data must be refused before the unit's SetProperty runs, so the counter
    // stays at 0 until the complete call further down.
    EXPECT_EQ(AudioUnitSetProperty(unit, kCountedSet, kAudioUnitScope_Global, 0, &value, 0), paramErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kCountedSet, kAudioUnitScope_Global, 0, nullptr, 4), paramErr);
    EXPECT_EQ(ThrowingUnit::sets, 0);
    EXPECT_EQ(AudioUnitSetProperty(unit, kCountedSet, kAudioUnitScope_Global, 0, &value, 4), noErr);
    EXPECT_EQ(ThrowingUnit::sets, 1);

    AudioUnitParameterValue parameter;
    // Parameter access has a separate error for each bad argument: null output, unknown id 99,
    // element 1 of the global scope, and scope 4.
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, nullptr), paramErr);
    EXPECT_EQ(AudioUnitGetParameter(unit, 99, kAudioUnitScope_Global, 0, &parameter), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 1, &parameter), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitSetParameter(unit, 0, 4, 0, 1.0f, 0), kAudioUnitErr_InvalidScope);
}

// Zero fields in a component description match anything, so the search finds whatever is
// registered under this manufacturer, including the unit defined in this test program's anonymous
// namespace.
TEST_F(Units, EveryTestUnitIsFoundByWildcardOpenedDrivenAndClosed)
{
    ComponentDescription anyOfOurs { 0, 0, kManufacturer, 0, 0 };
    std::vector<OSType> subtypes;
    // Passing null starts the search, and passing the last component found continues after it.
    for (Component c = FindNextComponent(nullptr, &anyOfOurs); c; c = FindNextComponent(c, &anyOfOurs)) {
        ComponentDescription description;
        ASSERT_EQ(GetComponentInfo(c, &description, nullptr, nullptr), noErr);
        subtypes.push_back(description.componentSubType);
        ComponentInstance unit = OpenComponent(c);
        ASSERT_NE(unit, nullptr);
        // The result is left unchecked because one of the units fails to initialize on purpose. It
        // must still close with noErr.
        AudioUnitInitialize(unit);
        EXPECT_EQ(CloseComponent(unit), noErr);
    }
    // Looks for presence and ignores order, since the order of registration across source files is
    // not fixed.
    for (OSType subtype : { kGainSubtype, kInPlaceSubtype, kSumSubtype, kInterleavedSubtype, kNullKernelSubtype,
             kFailingSubtype, kToneSubtype, kThrowingSubtype })
        EXPECT_NE(std::find(subtypes.begin(), subtypes.end(), subtype), subtypes.end());
    // Registration made each unit class the default of its type.
    ComponentDescription anyMixer { kAudioUnitType_Mixer, 0, 0, 0, 0 };
    Component first = FindNextComponent(nullptr, &anyMixer);
    ComponentDescription found;
    GetComponentInfo(first, &found, nullptr, nullptr);
    EXPECT_EQ(found.componentSubType, kSumSubtype);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(AUBase::sHaveAltivec.load(), 2);
#endif
}

// Opening fails between the constructor and PostConstructor, and Dispatch turns the exception into
// the status. The storage is set after both have succeeded, so it must still be null here.
TEST(ComponentEntry, OpenWithoutADescriptionLeavesNoObject)
{
    // An instance the component manager never made: the unit cannot learn its description.
    ComponentInstanceRecord stranger { nullptr, ComponentEntryPoint<GainUnit>::Dispatch, nullptr };
    ComponentOpenArgs args { &stranger };
    ComponentParameters open { 0, sizeof(args), kComponentOpenSelect, &args };
    EXPECT_EQ(ComponentEntryPoint<GainUnit>::Dispatch(&open, nullptr), badComponentInstance);
    EXPECT_EQ(stranger.storage, nullptr);
}

TEST(ComponentEntry, RegistersWithAndWithoutName)
{
    ComponentDescription description { kAudioUnitType_Effect, kNullKernelSubtype, kManufacturer, 0, 0 };
    Component component = FindNextComponent(nullptr, &description);
    // A value that no component has, so the empty answer below proves that the name was written.
    std::string name = "unset";
    ASSERT_EQ(GetComponentInfo(component, nullptr, &name, nullptr), noErr);
    EXPECT_EQ(name, "");
    description.componentSubType = kGainSubtype;
    ASSERT_EQ(GetComponentInfo(FindNextComponent(nullptr, &description), nullptr, &name, nullptr), noErr);
    EXPECT_EQ(name, "Test: Gain");
}

// Calls the entry routines directly with no object behind them. Both dispatch levels and the four
// direct entries must check the object pointer before they use it.
TEST(ComponentEntry, MissingInstanceOrArgumentsAnswerParamErr)
{
    ComponentCanDoArgs args { 1 };
    ComponentParameters canDo { 0, sizeof(args), kComponentCanDoSelect, &args };
    EXPECT_EQ(AUBase::ComponentEntryDispatch(&canDo, nullptr), paramErr);
    EXPECT_EQ(ComponentBase::ComponentEntryDispatch(&canDo, nullptr), paramErr);
    AudioTimeStamp stamp = timeStamp(0);
    AudioBufferListN<1> list;
    EXPECT_EQ(AudioUnitBaseRender(nullptr, nullptr, &stamp, 0, 16, list.list()), paramErr);
    EXPECT_EQ(AudioUnitBaseRenderSlice(nullptr, 0, &stamp, 0, &list->mBuffers[0]), paramErr);
    EXPECT_EQ(AudioUnitBaseGetParameter(nullptr, 0, 0, 0, nullptr), paramErr);
    EXPECT_EQ(AudioUnitBaseSetParameter(nullptr, 0, 0, 0, 0, 0), paramErr);
}

} // namespace
