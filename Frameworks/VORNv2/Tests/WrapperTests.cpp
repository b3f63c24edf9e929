// The wrapper as its callers see it: the components VORNEnter registers and
// the wrapped Noise Gate opened, driven and stored through the component layer.
#include "VORNv2/VORNExports.h"

#include "Audio/AudioUnitCalls.h"
#include "Foundation/PropertyList.h"
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "TestSupport/AudioUnitHost.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

constexpr OSType kZorbek = FourCharCode("ZRBK");
// Subtype 0 matches any subtype here, so a count with this description takes in all effects of the
// manufacturer.
constexpr ComponentDescription kAnyWrapped { kAudioUnitType_Effect, 0, kZorbek, 0, 0 };
constexpr ComponentDescription kNoiseGate { kAudioUnitType_Effect, 179, kZorbek, 0, 0 };

// For the three conversions the element carries the parameter id and the Float32 is replaced in
// place by the answer. kPlugin hands out a pointer instead.
enum : AudioUnitPropertyID {
    kTextBoxValue = 45678,
    kValueToPosition = 45679,
    kPositionToValue = 45680,
    kPlugin = 64000
};

using Signal = testsupport::AudioUnitHost::Signal;

// Registered for the length of each test.
class Wrapper : public testing::Test {
protected:
    void SetUp() override { VORNEnter(); }
    void TearDown() override { VORNExit(); }
};

// A host on the Noise Gate, set up for the channels and initialised.
std::unique_ptr<testsupport::AudioUnitHost> OpenGate(UInt32 channels = 2)
{
    auto host = std::make_unique<testsupport::AudioUnitHost>(kNoiseGate);
    EXPECT_NE(host->unit(), nullptr);
    // EXPECT does not end the function, so without this test a host that failed to open would
    // still be driven.
    if (host->unit()) {
        // The format comes before Initialize because an initialised unit refuses another channel
        // count.
        EXPECT_EQ(host->SetFormat(channels, 44100.0), noErr);
        EXPECT_EQ(host->Initialize(), noErr);
    }
    return host;
}

std::string NameOf(Component component)
{
    std::string name;
    GetComponentInfo(component, nullptr, &name, nullptr);
    return name;
}

Float32 Exchange(
    AudioUnit unit, AudioUnitPropertyID id, AudioUnitElement fader, Float32 value, OSStatus* status = nullptr)
{
    // The one variable is both question and answer: with property kValueToPosition and fader 9,
    // 10.0 goes in and 50.0 comes out. A caller that needs to know about failure passes status, as
    // the returned number alone does not tell.
    UInt32 size = sizeof value;
    const OSStatus result = AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, fader, &value, &size);
    if (status)
        *status = result;
    return value;
}

AudioUnitParameterInfo InfoOf(AudioUnit unit, AudioUnitParameterID id, OSStatus* status = nullptr)
{
    // Zeroed first, so a refused id gives an empty record rather than leftover memory. The
    // parameter id travels as the element.
    AudioUnitParameterInfo info {};
    UInt32 size = sizeof info;
    const OSStatus result
        = AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size);
    if (status)
        *status = result;
    return info;
}

std::unique_ptr<foundation::PropertyList> StateOf(AudioUnit unit)
{
    foundation::PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    // Ownership of the list passes to the caller. If the call fails the result may be null,
    // because the EXPECT above only records the failure.
    return std::unique_ptr<foundation::PropertyList>(state);
}

OSStatus Restore(AudioUnit unit, const foundation::PropertyList& state)
{
    // The property's data is a pointer to the list, so the address of a pointer is passed, with
    // the size of a pointer. The list stays the caller's.
    const foundation::PropertyList* pointer = &state;
    return AudioUnitSetProperty(
        unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &pointer, sizeof pointer);
}

} // namespace

TEST_F(Wrapper, RegistersOneEffectPerPublishedEffectAndRemovesThemAgain)
{
    // The loader lists the published effects independently of the registry, and so serves as the
    // reference for the counts, names and editors below.
    CDuskoLoader loader;
    ASSERT_EQ(CountComponents(&kAnyWrapped), loader.NumDescriptors());
    for (long i = 0; i < loader.NumDescriptors(); ++i) {
        const CDuskoDescriptor* descriptor = loader.Descriptor(static_cast<int>(i));
        const ComponentDescription wanted { kAudioUnitType_Effect, static_cast<OSType>(descriptor->UniqueID()), kZorbek,
            0, 0 };
        // The subtype is the descriptor's unique ID, so this search can only find the component of
        // that very effect.
        Component component = FindNextComponent(nullptr, &wanted);
        ASSERT_NE(component, nullptr) << descriptor->LongName();
        EXPECT_EQ(NameOf(component), std::string("Zorbek: ") + descriptor->LongName());
    }
    EXPECT_EQ(NameOf(FindNextComponent(nullptr, &kNoiseGate)), "Zorbek: Noise Gate");
    // A view for each effect with an editor, named alike.
    for (long i = 0; i < loader.NumDescriptors(); ++i) {
        const CDuskoDescriptor* descriptor = loader.Descriptor(static_cast<int>(i));
        const ComponentDescription view { kAudioUnitType_View, static_cast<OSType>(descriptor->UniqueID()), kZorbek, 0,
            0 };
        EXPECT_EQ(CountComponents(&view), descriptor->HasEditor() ? 1 : 0) << descriptor->LongName();
    }
    const ComponentDescription gateView { kAudioUnitType_View, 179, kZorbek, 0, 0 };
    EXPECT_EQ(NameOf(FindNextComponent(nullptr, &gateView)), "Zorbek: Noise Gate");

    // SetUp has already called it once; were the sets added up, the count would be twice
    // NumDescriptors.
    VORNEnter();
    EXPECT_EQ(CountComponents(&kAnyWrapped), loader.NumDescriptors()) << "a second call replaces the first set";
    // One call removes everything although VORNEnter ran twice, so the calls are not counted
    // against each other.
    VORNExit();
    EXPECT_EQ(CountComponents(&kAnyWrapped), 0);
    EXPECT_EQ(CountComponents(&gateView), 0);
    VORNExit();
    EXPECT_EQ(CountComponents(&kAnyWrapped), 0) << "without a registry Exit does nothing";
    // Registration works again after a full removal, and TearDown then has a set to take away.
    VORNEnter();
    EXPECT_EQ(CountComponents(&kAnyWrapped), loader.NumDescriptors());
}

TEST_F(Wrapper, FadersBecomeParametersWithTheirNamesUnitsRangesAndTexts)
{
    auto host = OpenGate();
    AudioUnit unit = host->unit();
    UInt32 size = 0;
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr),
        noErr);
    // Ten ids of four bytes each, 40 bytes; the vector below is sized to match.
    ASSERT_EQ(size, 10 * sizeof(AudioUnitParameterID));
    std::vector<AudioUnitParameterID> ids(10);
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size),
        noErr);
    EXPECT_EQ(ids, (std::vector<AudioUnitParameterID> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));

    struct Expected {
        AudioUnitParameterID id;
        const char* name;
        UInt32 unit;
        float maximum, defaultPosition;
    };
    // The range is in positions, not in the unit named: Threshold runs from 0 to 100 and starts at
    // 80, which its text shows as -20 dB.
    for (const Expected& e : {
             Expected { 1, "Threshold [dB]", kAudioUnitParameterUnit_Decibels, 100, 80 },
             Expected { 3, "Reduction [dB]", kAudioUnitParameterUnit_Decibels, 120, 0 },
             Expected { 4, "Attack [ms]", kAudioUnitParameterUnit_Seconds, 100, 1 },
             Expected { 7, "Sidechain High Cut [Hz]", kAudioUnitParameterUnit_Hertz, 100, 100 },
             Expected { 10, "Sidechain Monitor", kAudioUnitParameterUnit_Boolean, 1, 0 },
         }) {
        SCOPED_TRACE(e.name);
        const AudioUnitParameterInfo info = InfoOf(unit, e.id);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.unit, e.unit);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, e.maximum);
        EXPECT_EQ(info.defaultValue, e.defaultPosition);
        EXPECT_EQ(info.flags, 0xC0000000u);
    }
    // The nearest ids on either side of the valid 1 to 10; parameter numbers start at 1.
    for (AudioUnitParameterID outside : { 0u, 11u }) {
        OSStatus status = noErr;
        InfoOf(unit, outside, &status);
        EXPECT_EQ(status, kAudioUnitErr_InvalidPropertyValue) << outside;
    }

    std::vector<std::string>* texts = nullptr;
    size = sizeof texts;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 1, &texts, &size),
        noErr);
    // The vector was allocated for the caller, which has to delete it.
    std::unique_ptr<std::vector<std::string>> owned(texts);
    // One text for each position from 0 to 100, with the position as index. For this parameter the
    // text is the position minus 100, so index 80 reads -20.
    ASSERT_EQ(owned->size(), 101u);
    EXPECT_EQ((*owned)[80], "-20");
    EXPECT_EQ((*owned)[0], "-100");
}

TEST_F(Wrapper, ParametersArePositionsAndThePrivatePropertiesConvertThem)
{
    auto host = OpenGate();
    AudioUnit unit = host->unit();
    EXPECT_EQ(host->GetParameter(1), 80.0f);
    EXPECT_EQ(host->SetParameter(1, 3.7f), noErr);
    // The fraction is cut off, not rounded: 3.7 becomes 3.
    EXPECT_EQ(host->GetParameter(1), 3.0f);
    // Answers for the parameter's current position: 3 - 100 = -97.
    EXPECT_EQ(Exchange(unit, kTextBoxValue, 1, 0.0f), -97.0f);
    // Parameter 9 moves 0.2 per position, so 10.0 lies at position 50. In the other direction 25.9
    // is cut to 25, which gives 5.0.
    EXPECT_EQ(Exchange(unit, kValueToPosition, 9, 10.0f), 50.0f);
    EXPECT_EQ(Exchange(unit, kPositionToValue, 9, 25.9f), 5.0f);

    // Values that are no positions are refused, never cast.
    EXPECT_EQ(host->SetParameter(2, std::numeric_limits<float>::quiet_NaN()), kAudioUnitErr_InvalidPropertyValue);
    // A finite number that is too large is accepted and held to the last position, here 40, unlike
    // the NaN above and the infinity below.
    EXPECT_EQ(host->SetParameter(2, 1e30f), noErr);
    EXPECT_EQ(host->GetParameter(2), 40.0f);
    OSStatus status = noErr;
    Exchange(unit, kPositionToValue, 9, std::numeric_limits<float>::infinity(), &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidPropertyValue);
    // The conversions refuse an unknown parameter as a bad element, whereas ParameterInfo answers
    // InvalidPropertyValue for the same id.
    Exchange(unit, kTextBoxValue, 11, 0.0f, &status);
    EXPECT_EQ(status, kAudioUnitErr_InvalidElement);

    void* plugin = nullptr;
    UInt32 size = sizeof plugin;
    EXPECT_EQ(AudioUnitGetProperty(unit, kPlugin, kAudioUnitScope_Global, 0, &plugin, &size), noErr);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_NE(plugin, nullptr);
    Float32 ignored = 0.0f;
    EXPECT_EQ(AudioUnitSetProperty(unit, kValueToPosition, kAudioUnitScope_Global, 0, &ignored, sizeof ignored), noErr)
        << "an idle tick without an editor";

    // Starts at -1, so a reading of 0 proves that the property wrote its answer.
    Float64 tail = -1.0;
    size = sizeof tail;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail, &size), noErr);
    EXPECT_EQ(tail, 0.0);
    // The gate has an editor, so its one view component is listed.
    EXPECT_EQ(AudioUnitGetPropertyInfo(
                  unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size, nullptr),
        noErr);
    EXPECT_EQ(size, sizeof(ComponentDescription));
    ComponentDescription view {};
    EXPECT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &view, &size),
        noErr);
    EXPECT_EQ(view.componentType, kAudioUnitType_View);
    EXPECT_EQ(view.componentSubType, 179u);
    EXPECT_EQ(view.componentManufacturer, kZorbek);
}

TEST_F(Wrapper, StreamFormatsOfOtherChannelCountsAreRefused)
{
    testsupport::AudioUnitHost host(kNoiseGate);
    ASSERT_NE(host.unit(), nullptr);
    // Three channels, a rate of zero and a rate that is no number are each refused before the unit
    // is initialised; a valid mono format then goes through.
    EXPECT_EQ(host.SetFormat(3, 44100.0), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(host.SetFormat(1, 0.0), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(host.SetFormat(1, std::numeric_limits<double>::quiet_NaN()), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(host.SetFormat(1, 48000.0), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    // Once initialised, only the channel count is fixed. The same call with one channel and a new
    // rate succeeds on the next check.
    EXPECT_EQ(host.SetFormat(2, 48000.0), kAudioUnitErr_InvalidPropertyValue)
        << "the running effect keeps its channels";
    EXPECT_EQ(host.SetFormat(1, 96000.0), noErr) << "a new rate is fine";

    // After Cleanup the effect is made again for the new count, keeping its settings.
    EXPECT_EQ(host.SetParameter(1, 42.0f), noErr);
    // Only after this may the channel count change. Position 42 was set on the mono effect and has
    // to be found again on the stereo one.
    ASSERT_EQ(AudioUnitUninitialize(host.unit()), noErr);
    EXPECT_EQ(host.SetFormat(2, 44100.0), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    EXPECT_EQ(host.GetParameter(1), 42.0f);
    Signal output;
    host.SetInput({ std::vector<float>(256, 0.5f), std::vector<float>(256, 0.5f) });
    ASSERT_EQ(host.Render(256, output), noErr);
    EXPECT_EQ(output.size(), 2u);
    // The second channel exists only if the effect was remade for stereo. Position 42 is a
    // threshold of -58 dB and 0.5 is about -6 dB, so by the last frame the gate is open and the
    // level passes through.
    EXPECT_NEAR(output[1][255], 0.5f, 1e-5f);
}

TEST_F(Wrapper, RendersSilenceForAnInputWithoutData)
{
    auto host = OpenGate();
    // Rendering still has to return noErr, and each sample of the block has to be exactly zero.
    host->SetInputWithoutData(true);
    Signal output;
    ASSERT_EQ(host->Render(128, output), noErr);
    for (const auto& channel : output)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
}

TEST_F(Wrapper, TheStateCarriesTheSettingsChunk)
{
    auto source = OpenGate();
    // Odd ids get 1 and even ids 0. Both fit every range, including the on/off parameter 10, and
    // neighbours differ, so a shift by one entry would show.
    for (AudioUnitParameterID id = 1; id <= 10; ++id)
        source->SetParameter(id, static_cast<float>(id % 2));
    const auto state = StateOf(source->unit());
    const foundation::PropertyList* data = state->find("data");
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->is(foundation::PropertyList::Type::Data));
    // A header of 24 bytes and eleven four-byte entries, 68 bytes in all.
    ASSERT_EQ(data->dataValue().size(), 24u + 4u * 11u);
    EXPECT_EQ(std::memcmp(data->dataValue().data() + 12, "ZRBKPPST", 8), 0);
    EXPECT_EQ(state->valueForKey("subtype").int32Value(), 179);

    // The target is mono and the source stereo, so the settings must carry over whatever the
    // channel count.
    auto target = OpenGate(1);
    EXPECT_EQ(Restore(target->unit(), *state), noErr);
    for (AudioUnitParameterID id = 1; id <= 10; ++id)
        EXPECT_EQ(target->GetParameter(id), source->GetParameter(id)) << id;

    // Refused: data of another type, and a chunk the effect does not take; nothing changes.
    const float before = target->GetParameter(1);
    foundation::PropertyList wrongType = *state;
    wrongType.set("data", foundation::PropertyList("not a chunk"));
    EXPECT_EQ(Restore(target->unit(), wrongType), -1);
    foundation::PropertyList foreign = *state;
    foundation::PropertyList::Data bytes = data->dataValue();
    // Changes the last byte of the header to 180, while the gate's own number is 179. Size and
    // entries stay the same, so the header alone causes the refusal.
    bytes[23] = 180;
    foreign.set("data", foundation::PropertyList(bytes));
    EXPECT_EQ(Restore(target->unit(), foreign), kAudioUnitErr_InvalidPropertyValue);
    foundation::PropertyList empty = *state;
    // Data of the right type but without bytes is no error: the restore reports noErr and the
    // settings stay.
    empty.set("data", foundation::PropertyList(foundation::PropertyList::Data {}));
    EXPECT_EQ(Restore(target->unit(), empty), noErr);
    EXPECT_EQ(target->GetParameter(1), before);
}

// Songs and presets keep a wrapped effect as its state; every position of every parameter of every
// published effect comes back from it, and a value typed into the text box lands on a position that
// shows that very value.
TEST_F(Wrapper, EveryPublishedEffectsStateAndTypedValuesComeBackExactly)
{
    CDuskoLoader loader;
    for (long e = 0; e < loader.NumDescriptors(); ++e) {
        const CDuskoDescriptor* descriptor = loader.Descriptor(static_cast<int>(e));
        SCOPED_TRACE(descriptor->LongName());
        const ComponentDescription wanted { kAudioUnitType_Effect, static_cast<OSType>(descriptor->UniqueID()), kZorbek,
            0, 0 };
        auto open = [&wanted] {
            auto host = std::make_unique<testsupport::AudioUnitHost>(wanted);
            EXPECT_EQ(host->SetFormat(2, 44100.0), noErr);
            EXPECT_EQ(host->Initialize(), noErr);
            return host;
        };
        // Two separate units of the same effect, so the target can only get the source's settings
        // through the saved state.
        auto source = open(), target = open();
        UInt32 size = 0;
        ASSERT_EQ(AudioUnitGetPropertyInfo(
                      source->unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr),
            noErr);
        // The list's size in bytes gives the number of parameters; for the gate that is 40 / 4 =
        // 10.
        const auto parameters = static_cast<AudioUnitParameterID>(size / sizeof(AudioUnitParameterID));
        std::vector<long> ranges;
        long longest = 0;
        for (AudioUnitParameterID id = 1; id <= parameters; ++id) {
            // The smallest position is 0, so maxValue is also the last position; ranges[id - 1]
            // belongs to parameter id.
            ranges.push_back(static_cast<long>(InfoOf(source->unit(), id).maxValue));
            longest = std::max(longest, ranges.back());
        }
        // Two numbers per parameter, the position and the value its text box shows, so both are
        // compared after each restore.
        auto positionsAndValues = [parameters](testsupport::AudioUnitHost& host) {
            std::vector<float> all;
            for (AudioUnitParameterID id = 1; id <= parameters; ++id) {
                all.push_back(host.GetParameter(id));
                all.push_back(Exchange(host.unit(), kTextBoxValue, id, 0.0f));
            }
            return all;
        };
        // All parameters move together and each stops at its own end. With ranges of 100 and 1
        // there are 101 rounds, and the short one stays at 1 from round 1 on. This covers every
        // position without trying every combination.
        for (long k = 0; k <= longest; ++k) {
            for (AudioUnitParameterID id = 1; id <= parameters; ++id)
                source->SetParameter(id, static_cast<float>(std::min(k, ranges[id - 1])));
            // The temporary list lives until the end of the full expression, so it outlasts the
            // Restore call that reads it.
            ASSERT_EQ(Restore(target->unit(), *StateOf(source->unit())), noErr);
            ASSERT_EQ(positionsAndValues(*target), positionsAndValues(*source)) << "round " << k;
        }
        for (AudioUnitParameterID id = 1; id <= parameters; ++id)
            for (long p = 0; p <= ranges[id - 1]; ++p) {
                const Float32 value = Exchange(source->unit(), kPositionToValue, id, static_cast<Float32>(p));
                const Float32 position = Exchange(source->unit(), kValueToPosition, id, value);
                // The values are compared, not the positions: where two positions share a value,
                // the way back may land on either of them and still be right.
                ASSERT_EQ(Exchange(source->unit(), kPositionToValue, id, position), value)
                    << "parameter " << id << " at position " << p;
            }
    }
}

// A stereo file of quiet noise, bursts and a decaying tone, through the wrapped gate and
// through its kernel directly, block by block: the two agree sample for sample.
TEST_F(Wrapper, ProcessesAFileExactlyAsItsKernelDoes)
{
    testsupport::TemporaryDirectory folder;
    const std::string path = (folder.path() / "gate-input.wav").string();
    // Three seconds, which is twelve stretches of 11025 frames.
    constexpr int kFrames = 3 * 44100;
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> frames(2 * kFrames);
        // A fixed seed gives the same noise on every run. The unsigned arithmetic below wraps
        // around by definition, so overflow is no concern.
        unsigned state = 99;
        for (int i = 0; i < kFrames; ++i) {
            state = state * 1664525u + 1013904223u;
            // The shift leaves 24 bits, 0 to 16777215. Dividing by 8388608 and taking away 1 gives
            // -1 up to just under 1, so the noise stays within 0.004 either way.
            const float noise = 0.004f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
            // Every third stretch of 11025 frames is a burst, starting with the second. Frame
            // 12000 gives 12000 / 11025 = 1 and lies in one; frame 5000 gives 0 and holds noise
            // alone, which the last check relies on.
            const bool burst = (i / 11025) % 3 == 1;
            // The decay restarts with each burst: the level begins at 0.6 and falls to about 0.04
            // by the end of the stretch.
            const float tone = burst ? 0.6f * std::exp(-float(i % 11025) / 4000.0f)
                    * std::sin(2.0f * std::numbers::pi_v<float> * 330.0f * float(i) / 44100.0f)
                                     : 0.0f;
            frames[2 * i] = noise + tone;
            // The right channel carries the tone inverted and at half level, so swapped or merged
            // channels would not go unnoticed.
            frames[2 * i + 1] = noise - 0.5f * tone;
        }
        ASSERT_EQ(sf_writef_float(file, frames.data(), kFrames), kFrames);
        sf_close(file);
    }
    // One vector per channel, filled below from the interleaved frames of the file. The file holds
    // 32-bit floats, so writing and reading do not round the samples.
    Signal input(2, std::vector<float>(kFrames));
    {
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> frames(2 * kFrames);
        ASSERT_EQ(sf_readf_float(file, frames.data(), kFrames), kFrames);
        sf_close(file);
        for (int i = 0; i < kFrames; ++i) {
            input[0][i] = frames[2 * i];
            input[1][i] = frames[2 * i + 1];
        }
    }

    auto host = OpenGate();
    // Parameters 3 and 10 are left out and stay at their default position 0.
    const std::vector<std::pair<AudioUnitParameterID, float>> positions
        = { { 1, 70 }, { 2, 30 }, { 4, 5 }, { 5, 10 }, { 6, 20 }, { 7, 80 }, { 8, 20 }, { 9, 25 } };
    for (const auto& [id, position] : positions)
        ASSERT_EQ(host->SetParameter(id, position), noErr);
    // Eleven slots, so that the parameter id is the index; slot 0 is not used.
    float values[11] = {};
    // The kernel takes values, not positions. Reading the positions back and converting them
    // through the wrapper gives both sides the same settings.
    for (AudioUnitParameterID id = 1; id <= 10; ++id)
        values[id] = Exchange(host->unit(), kPositionToValue, id, host->GetParameter(id));
    // The direct run below also works in blocks of 512, so both sides see the same block borders.
    const Signal wrapped = host->Process(input, 512);
    ASSERT_EQ(wrapped.size(), 2u);

    CNoisegate kernel;
    ASSERT_EQ(kernel.Setup(2, 2, 44100.0f), 0);
    kernel.SetKeyInput(2);
    // Every parameter is passed in the order of its id, followed by the sample rate.
    kernel.Coefficients(values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8],
        values[9], values[10], 44100.0f);
    Signal direct(2, std::vector<float>(kFrames));
    for (int start = 0; start < kFrames; start += 512) {
        // The last block is shorter: 258 full blocks make 132096 frames, which leaves 204.
        const int frames = std::min(512, kFrames - start);
        auto channel = [&](std::vector<float>& samples) {
            SDXfer d;
            // Points into the vector without copying, so the kernel writes straight into direct
            // and the vectors must not be resized during the loop.
            d.samples = samples.data() + start;
            d.frames = frames;
            return d;
        };
        // Four inputs for two channels: entries 2 and 3 repeat the signal, and SetKeyInput(2)
        // above names the first of them.
        SDXfer in[4] = { channel(input[0]), channel(input[1]), channel(input[0]), channel(input[1]) };
        SDXfer out[2] = { channel(direct[0]), channel(direct[1]) };
        kernel.Process(in, out, start);
    }
    // Compared for equality without a tolerance, so any difference in settings, block borders or
    // arithmetic that reaches a sample fails the test.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(wrapped[c][i], direct[c][i]) << "channel " << c << ", frame " << i;
    EXPECT_EQ(host->RenderAllocations(), 0u);
    // The gate did something: the quiet noise between the bursts is held down.
    EXPECT_LT(std::fabs(wrapped[0][5000]), 1e-4f);
}
