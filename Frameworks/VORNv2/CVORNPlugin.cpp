/*
 * Wraps audio effects and their editors as audio units. Enter registers an effect component for
 * each usable descriptor, plus a view component where there is an editor, and Exit takes them
 * back. An instance finds its effect by the component's subtype; global-scope calls are answered
 * from m_effect and others go to AUEffectBase. Initialize sets the effect up for m_channelCount
 * and builds the parameter table that the information calls read, after which Render can run the
 * effect. Between OpenEditor and CloseEditor a timer and window events drive the editor.
 */
#include "VORNv2/CVORNPlugin.h"

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Foundation/PropertyList.h"
#include "VORNv2/CVORNEditorSurface.h"
#include "VORNv2/CVORNPluginView.h"
#include "VORNv2/CarbonEventHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Audio/Realtime.h"
#include <QTimer>
#include <QWidget>

std::unique_ptr<CDuskoLoader> CVORNPlugin::s_pcLoader;
std::vector<Component> CVORNPlugin::s_atComponent;
std::vector<Component> CVORNPlugin::s_atView;
// Static, so changes to the parameters of different wrapper units exclude each other too.
zeltrix::CMutex CVORNPlugin::s_setParameterValueMutex;
zeltrix::CMutex CVORNPlugin::s_idleProcMutex;

namespace {

constexpr AudioUnitParameterValue kReadWrite = 0xC0000000u;
constexpr int kValueTextSize = 64;
// A parameter change that meets another one tries again this often before it gives up.
constexpr int kParameterLockAttempts = 64;

// Faders whose unit their unit text does not tell: indexed, boolean and tempo values.
struct FaderUnit {
    UInt32 effect;
    long fader;
    UInt32 unit;
};
// Found by effect ID and fader number, where faders count from 1 as parameter IDs do: { 162, 6 }
// is fader 6 of effect 162.
constexpr FaderUnit kFaderUnits[] = {
    { 162, 6, kAudioUnitParameterUnit_Indexed },
    { 162, 11, kAudioUnitParameterUnit_Indexed },
    { 163, 3, kAudioUnitParameterUnit_Indexed },
    { 152, 7, kAudioUnitParameterUnit_Indexed },
    { 148, 12, kAudioUnitParameterUnit_Indexed },
    { 148, 14, kAudioUnitParameterUnit_Indexed },
    { 173, 2, kAudioUnitParameterUnit_Indexed },
    { 173, 7, kAudioUnitParameterUnit_Indexed },
    { 173, 16, kAudioUnitParameterUnit_Indexed },
    { 173, 21, kAudioUnitParameterUnit_Indexed },
    { 147, 8, kAudioUnitParameterUnit_Indexed },
    { 162, 14, kAudioUnitParameterUnit_Boolean },
    { 154, 7, kAudioUnitParameterUnit_Boolean },
    { 154, 8, kAudioUnitParameterUnit_Boolean },
    { 173, 1, kAudioUnitParameterUnit_Boolean },
    { 173, 6, kAudioUnitParameterUnit_Boolean },
    { 173, 11, kAudioUnitParameterUnit_Boolean },
    { 173, 15, kAudioUnitParameterUnit_Boolean },
    { 173, 20, kAudioUnitParameterUnit_Boolean },
    { 181, 9, kAudioUnitParameterUnit_Boolean },
    { 181, 10, kAudioUnitParameterUnit_Boolean },
    { 179, 10, kAudioUnitParameterUnit_Boolean },
    { 147, 10, kAudioUnitParameterUnit_BPM },
    { 148, 16, kAudioUnitParameterUnit_BPM },
};

// The unit text decides first, and the table is searched when the text is none of these. Fader 6
// of effect 162 is indexed if its text is not listed here; a fader without an entry is generic.
UInt32 UnitOf(UInt32 effect, long fader, const std::string& unitText)
{
    if (unitText == "Hz")
        return kAudioUnitParameterUnit_Hertz;
    if (unitText == "dB")
        return kAudioUnitParameterUnit_Decibels;
    if (unitText == "ms")
        return kAudioUnitParameterUnit_Seconds;
    if (unitText == "%")
        return kAudioUnitParameterUnit_Percent;
    if (unitText == "m")
        return kAudioUnitParameterUnit_Meters;
    for (const FaderUnit& entry : kFaderUnits)
        if (entry.effect == effect && entry.fader == fader)
            return entry.unit;
    return kAudioUnitParameterUnit_Generic;
}

// Enter registers a view under the same subtype as its effect, so the effect's ID is enough to
// find the view that belongs to it.
ComponentDescription ViewDescription(UInt32 effectID)
{
    return { kAudioUnitType_View, effectID, CVORNPlugin::kManufacturer, 0, 0 };
}

// Every wrapper unit that is alive, so that a pointer handed out through a property can be checked.
std::mutex& LiveLock()
{
    // A local static is built on first use, so the lock is ready whenever the first unit is made.
    static std::mutex lock;
    return lock;
}
std::unordered_set<const CVORNPlugin*>& LiveUnits()
{
    static std::unordered_set<const CVORNPlugin*> units;
    return units;
}

// Property data arrives as an untyped pointer that need not be aligned for T, so the bytes are
// copied instead of being read through a cast pointer.
template <class T> T Load(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

template <class T> void Store(void* data, const T& value) { std::memcpy(data, &value, sizeof value); }

// A fader position from a parameter value, limited before the conversion so that it is always defined.
long PositionOf(AudioUnitParameterValue value)
{
    // Casting a float outside the range of long is undefined, and long may have 32 bits; 2.0e9
    // fits there too. NaN would pass through clamp, so callers test for it first.
    constexpr AudioUnitParameterValue kLimit = 2.0e9f;
    return static_cast<long>(std::clamp(value, -kLimit, kLimit));
}

} // namespace

CVORNPlugin::CVORNPlugin(ComponentInstance instance)
    : AUEffectBase(instance)
{
    ComponentDescription description {};
    // Enter must have made the loader by now. For another kind of component, or an ID without an
    // effect, m_effect stays null; the other methods test for that and then refuse or leave the
    // call to the base.
    if (s_pcLoader && GetComponentInfo(instance, &description, nullptr, nullptr) == noErr
        && description.componentType == kAudioUnitType_Effect && description.componentManufacturer == kManufacturer) {
        m_effectID = description.componentSubType;
        m_effect = std::make_unique<CDuskoPlugin>(static_cast<int>(m_effectID));
        if (!m_effect->HasEffect())
            m_effect.reset();
    }
    // Comes last, so that IsLive does not answer for a unit whose effect is still being made.
    std::lock_guard lock(LiveLock());
    LiveUnits().insert(this);
}

// The handler installed on the editor's window for the wrapper unit.
class CVORNPlugin::EditorEvents : public CarbonEventHandler {
public:
    explicit EditorEvents(CVORNPlugin* unit)
        : m_unit(unit)
    {
    }
    bool HandleEvent(const CarbonEvent& event) override { return EventHandler(event, m_unit) == noErr; }

private:
    CVORNPlugin* m_unit;
};

CVORNPlugin::~CVORNPlugin()
{
    {
        // Leaving the set comes first, so FromAudioUnit stops handing out this address before the
        // editor is torn down.
        std::lock_guard lock(LiveLock());
        LiveUnits().erase(this);
    }
    CloseEditor();
}

// The answer holds for the moment of the call: the lock is released on return, so the caller must
// know that the unit is not destroyed before it is used.
bool CVORNPlugin::IsLive(const void* candidate)
{
    std::lock_guard lock(LiveLock());
    return LiveUnits().contains(static_cast<const CVORNPlugin*>(candidate));
}

CVORNPlugin* CVORNPlugin::FromAudioUnit(AudioUnit unit)
{
    void* answer = nullptr;
    UInt32 size = sizeof answer;
    if (!unit || AudioUnitGetProperty(unit, kVORNProperty_Plugin, kAudioUnitScope_Global, 0, &answer, &size) != noErr
        || size != sizeof answer)
        return nullptr;
    // Any unit can answer this property: the address is compared with the living wrapper units
    // before it is taken for one, and never followed before.
    return IsLive(answer) ? static_cast<CVORNPlugin*>(answer) : nullptr;
}

ComponentResult CVORNPlugin::Dispatch(ComponentParameters* params, void* storage)
{
    return ComponentEntryPoint<CVORNPlugin>::Dispatch(params, storage);
}

void CVORNPlugin::Enter()
{
    // A second call without Exit replaces the first set rather than leaving it registered twice.
    Exit();
    s_pcLoader = std::make_unique<CDuskoLoader>();
    const long count = s_pcLoader->NumDescriptors();
    if (count <= 0)
        return;
    // Both tables run parallel to the descriptor indices. A null entry stands for an effect that
    // was skipped or, in the view table, one without an editor; Exit passes over these.
    s_atComponent.assign(static_cast<std::size_t>(count), nullptr);
    s_atView.assign(static_cast<std::size_t>(count), nullptr);
    for (long i = 0; i < count; ++i) {
        const CDuskoDescriptor* descriptor = s_pcLoader->Descriptor(static_cast<int>(i));
        if (!descriptor || !(descriptor->CanMono() || descriptor->CanStereo()))
            continue;
        // The descriptor's unique ID becomes the subtype, from which the constructor later knows
        // which effect to make.
        ComponentDescription description { kAudioUnitType_Effect, static_cast<OSType>(descriptor->UniqueID()),
            kManufacturer, 0, 0 };
        char name[256];
        const char* longName = *descriptor->LongName() ? descriptor->LongName() : "<Plugin>";
        std::snprintf(name, sizeof name, "Zorbek: %s", longName);
        s_atComponent[static_cast<std::size_t>(i)]
            = RegisterComponent(&description, &CVORNPlugin::Dispatch, registerComponentLocal, name, nullptr);
        if (descriptor->HasEditor()) {
            description.componentType = kAudioUnitType_View;
            s_atView[static_cast<std::size_t>(i)]
                = RegisterComponent(&description, &CVORNPluginView::Dispatch, registerComponentLocal, name, nullptr);
        }
    }
}

void CVORNPlugin::Exit()
{
    // The loader is the sign that Enter has run, so a repeated Exit, or the one at the start of a
    // first Enter, does nothing.
    if (!s_pcLoader)
        return;
    // The components go before the loader, since a unit made without a loader would have no
    // effect.
    for (std::vector<Component>* table : { &s_atComponent, &s_atView })
        for (Component component : *table)
            if (component)
                UnregisterComponent(component);
    s_atComponent.clear();
    s_atView.clear();
    s_pcLoader.reset();
}

// Brings the effect into line with m_channelCount. m_setUpChannels is the count the effect was
// last set up for, or 0 while no set-up has succeeded; when the two differ, Render gives silence.
void CVORNPlugin::SetUpEffect()
{
    if (m_setUpChannels != 0 && m_setUpChannels != m_channelCount) {
        // The effect's kernels were made for the other count: make it anew and carry its settings over.
        // Its editor goes with it.
        CloseEditor();
        // Called with null, GetSettings answers with the size in bytes; a negative answer is taken
        // as no settings.
        std::vector<unsigned char> settings(static_cast<std::size_t>(std::max(0l, m_effect->GetSettings(nullptr))));
        if (!settings.empty())
            m_effect->GetSettings(settings.data());
        m_effect = std::make_unique<CDuskoPlugin>(static_cast<int>(m_effectID));
        // Cleared before the new set-up is tried, so that a failure leaves 0 here and not a count
        // that the new effect was not made for.
        m_setUpChannels = 0;
        if (m_effect->Setup(m_channelCount)) {
            m_setUpChannels = m_channelCount;
            if (!settings.empty())
                m_effect->SetSettings(settings.data(), static_cast<long>(settings.size()));
        }
        return;
    }
    // A second set-up with the same count is refused by the effect and changes nothing.
    if (m_effect->Setup(m_channelCount))
        m_setUpChannels = m_channelCount;
}

OSStatus CVORNPlugin::Initialize()
{
    if (m_initialised)
        return noErr;
    if (!HasEffect())
        return memFullErr;
    // Must come first: it may replace m_effect, and the sample rate and the reset have to reach
    // the effect that will run.
    SetUpEffect();
    m_effect->SetSamplerate(static_cast<float>(GetSampleRate()));
    m_effect->Reset();
    const long faders = m_effect->NumFaders();
    // Fader 0 is not published. The parameters are faders 1 to NumFaders() - 1, so 12 faders give
    // 11 parameters with the IDs 1 to 11.
    m_parameterCount = faders > 1 ? static_cast<UInt32>(faders - 1) : 0;
    if (m_parameterCount != 0)
        BuildParameterTable();
    m_initialised = 1;
    return AUEffectBase::Initialize();
}

// The record of fader n lands at index n - 1, which the look-ups by parameter ID rely on.
void CVORNPlugin::BuildParameterTable()
{
    m_parameters.clear();
    m_parameters.reserve(m_parameterCount);
    for (UInt32 fader = 1; fader <= m_parameterCount; ++fader)
        m_parameters.push_back(MakeRecord(static_cast<long>(fader)));
}

// Describes one fader as a parameter whose values are raw positions from 0 to the fader's range,
// not the quantity shown to the user. What a position means is told by its entry in valueStrings,
// so the index there must equal the position.
CVORNPlugin::ParameterRecord CVORNPlugin::MakeRecord(long fader)
{
    ParameterRecord record {};
    const std::string name = m_effect->GetFaderName(fader);
    const std::string unit = m_effect->GetFaderUnitString(fader);
    // The unit text becomes part of the name: "Gain" with "dB" reads "Gain [dB]". snprintf cuts a
    // name that does not fit.
    if (unit.empty())
        std::snprintf(record.info.name, sizeof record.info.name, "%s", name.c_str());
    else
        std::snprintf(record.info.name, sizeof record.info.name, "%s [%s]", name.c_str(), unit.c_str());
    const long range = m_effect->GetFaderRange(fader);
    record.info.unit = UnitOf(m_effectID, fader, unit);
    record.info.minValue = 0.0f;
    record.info.maxValue = static_cast<AudioUnitParameterValue>(range);
    record.info.defaultValue = static_cast<AudioUnitParameterValue>(m_effect->GetFaderPosition(fader));
    record.info.flags = kReadWrite;
    // Both ends count, so a range of 4 gives 5 texts, for positions 0 to 4. The max keeps a
    // negative range from becoming a huge unsigned size.
    record.valueStrings.reserve(static_cast<std::size_t>(std::max(0l, range) + 1));
    for (long position = 0; position <= range; ++position) {
        char text[kValueTextSize] = {};
        m_effect->GetFaderValueString(fader, text, kValueTextSize, position);
        record.valueStrings.emplace_back(text);
    }
    return record;
}

// Drops the table but keeps the effect and its settings, so the next Initialize can go on with
// them and build the table again.
void CVORNPlugin::Cleanup()
{
    m_parameters.clear();
    m_parameters.shrink_to_fit();
    AUEffectBase::Cleanup();
    m_initialised = 0;
}

OSStatus CVORNPlugin::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Global && element == 0 && HasEffect()) {
        // The rate may have changed since the last call, so the effect gets the current one before
        // it starts afresh.
        m_effect->SetSamplerate(static_cast<float>(GetSampleRate()));
        m_effect->Reset();
    }
    return AUEffectBase::Reset(scope, element);
}

OSStatus CVORNPlugin::GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters)
{
    if (!m_initialised || !HasEffect() || scope != kAudioUnitScope_Global)
        return AUEffectBase::GetParameterList(scope, outList, outNumParameters);
    outNumParameters = m_parameterCount;
    // A null list asks for the count alone; the caller can then come back with room for that many
    // IDs.
    if (outList)
        for (UInt32 i = 0; i < m_parameterCount; ++i)
            outList[i] = i + 1;
    return noErr;
}

OSStatus CVORNPlugin::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    if (!HasEffect() || scope != kAudioUnitScope_Global)
        return AUEffectBase::GetParameterInfo(scope, id, outInfo);
    // The table is empty before Initialize and after Cleanup, so its size is checked as well as
    // the ID.
    if (!ValidParameter(id) || m_parameters.size() < id)
        return kAudioUnitErr_InvalidPropertyValue;
    outInfo = m_parameters[id - 1].info;
    return noErr;
}

OSStatus CVORNPlugin::GetParameterValueStrings(
    AudioUnitScope scope, AudioUnitParameterID id, std::vector<std::string>*& outStrings)
{
    if (m_parameters.empty() || scope != kAudioUnitScope_Global || !ValidParameter(id) || m_parameters.size() < id)
        return AUEffectBase::GetParameterValueStrings(scope, id, outStrings);
    // The caller gets its own copy on the heap and has to delete it, as the AUVParameter
    // constructor does.
    outStrings = new std::vector<std::string>(m_parameters[id - 1].valueStrings);
    return noErr;
}

OSStatus CVORNPlugin::GetParameter(
    AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue& outValue)
{
    if (!HasEffect() || !ValidParameter(id) || scope != kAudioUnitScope_Global || element != 0)
        return AUEffectBase::GetParameter(id, scope, element, outValue);
    outValue = static_cast<AudioUnitParameterValue>(m_effect->GetFaderPosition(static_cast<long>(id)));
    return noErr;
}

OSStatus CVORNPlugin::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
    AudioUnitParameterValue value, UInt32 bufferOffset)
{
    // The lock is only ever tried, since the render thread sets parameters too; a change that
    // cannot have it is refused, not dropped behind a success.
    bool locked = false;
    for (int attempt = 0; attempt < kParameterLockAttempts && !locked; ++attempt)
        locked = s_setParameterValueMutex.lockWithoutBlocking();
    if (!locked)
        return kErrBusy;
    // The base throws for an element it does not have; the lock is released all the same.
    struct Unlock {
        ~Unlock() { s_setParameterValueMutex.unlock(); }
    } unlock;
    if (!HasEffect() || !ValidParameter(id) || scope != kAudioUnitScope_Global || element != 0)
        return AUEffectBase::SetParameter(id, scope, element, value, bufferOffset);
    // PositionOf would let NaN through to an undefined cast and turn infinity into its limit, so
    // both are refused here.
    if (!std::isfinite(value))
        return kAudioUnitErr_InvalidPropertyValue;
    m_effect->SetFaderPosition(static_cast<long>(id), PositionOf(value), true);
    return noErr;
}

OSStatus CVORNPlugin::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
    const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat)
{
    const UInt32 channels = newFormat.mChannelsPerFrame;
    // The rate test is written as a negation so that NaN, for which both comparisons are false, is
    // refused too.
    if (!HasEffect() || (channels != 1 && channels != 2) || !m_effect->SupportsIOConfig(channels)
        || !(newFormat.mSampleRate > 0.0 && newFormat.mSampleRate < 1.0e7))
        return kAudioUnitErr_InvalidPropertyValue;
    // The running effect's kernels are made for their channel count: another one waits for the next Initialize.
    if (IsInitialized() && m_setUpChannels != 0 && channels != m_setUpChannels)
        return kAudioUnitErr_InvalidPropertyValue;
    // This records the count that is wanted; the effect itself is set up for it by SetUpEffect at
    // the next Initialize.
    m_channelCount = channels;
    const OSStatus status = AUEffectBase::ChangeStreamFormat(scope, element, prevFormat, newFormat);
    m_effect->SetSamplerate(static_cast<float>(GetSampleRate()));
    m_effect->TickleControllerChange();
    return status;
}

OSStatus CVORNPlugin::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    if (!HasEffect() || !m_initialised || (m_channelCount != 1 && m_channelCount != 2))
        return -1;
    const double sampleTime = inTimeStamp.mSampleTime;
    // Converting a NaN, infinite or too large double to an integer is undefined. The limit of
    // 9.0e18 lies below the largest 64-bit value, about 9.22e18; times outside it count as
    // position 0.
    m_effect->SetProcessPosition(std::isfinite(sampleTime) && std::fabs(sampleTime) < 9.0e18
            ? static_cast<long>(static_cast<std::int64_t>(sampleTime))
            : 0);
    m_effect->SetSamplerate(static_cast<float>(GetSampleRate()));

    AUInputElement* input = GetInput(0);
    AUOutputElement* output = GetOutput(0);
    if (!input || !output)
        return kAudioUnitErr_InvalidElement;
    // The pull comes before the buffers are looked at, because it is what brings the input samples
    // into them.
    if (input->IsActive())
        input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    AUBufferList& inList = input->GetBufferList();
    AUBufferList& outList = output->GetBufferList();
    if (!inList.IsValid() || !outList.IsValid())
        return -1;
    const AudioBufferList& in = inList.GetBufferList();
    AudioBufferList& out = outList.GetBufferList();
    // The size of one channel: 512 frames need 2048 bytes.
    const UInt32 bytes = inNumberFrames * sizeof(Float32);
    // Every channel the effect reads or writes must be there, and long enough.
    if (in.mNumberBuffers < m_channelCount || out.mNumberBuffers < m_channelCount)
        return kAudioUnitErr_FormatNotSupported;
    for (UInt32 c = 0; c < m_channelCount; ++c)
        if (in.mBuffers[c].mDataByteSize < bytes || out.mBuffers[c].mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;

    // Clears the output's buffers beyond m_channelCount too, and in each no more than it holds.
    auto silence = [&] {
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c)
            if (out.mBuffers[c].mData)
                std::memset(out.mBuffers[c].mData, 0, std::min(bytes, out.mBuffers[c].mDataByteSize));
    };
    if (!in.mBuffers[0].mData) {
        silence();
        return noErr;
    }
    if (IsBypassEffect()) {
        // When input and output share a buffer the samples are already in place, and memcpy must
        // not be given overlapping memory.
        for (UInt32 c = 0; c < m_channelCount; ++c)
            if (out.mBuffers[c].mData && in.mBuffers[c].mData && out.mBuffers[c].mData != in.mBuffers[c].mData)
                std::memcpy(out.mBuffers[c].mData, in.mBuffers[c].mData, bytes);
        return noErr;
    }
    // An effect that could not be set up for this channel count would leave the output as it was.
    if (m_setUpChannels != m_channelCount) {
        silence();
        return noErr;
    }

    auto descriptor = [inNumberFrames](void* data) {
        CACDCBuffer buffer;
        buffer.samples = static_cast<float*>(data);
        buffer.frames = static_cast<std::int32_t>(inNumberFrames);
        return buffer;
    };
    // The effect takes four inputs and two outputs. In mono, inputs 0 and 1 both refer to the
    // single channel and the rest keep their defaults; in stereo, inputs 2 and 3 repeat channels 0
    // and 1. The descriptors point at the samples and copy nothing.
    CACDCBuffer inputs[4];
    CACDCBuffer outputs[2];
    if (m_channelCount == 1) {
        inputs[0] = inputs[1] = descriptor(in.mBuffers[0].mData);
    } else {
        inputs[0] = inputs[2] = descriptor(in.mBuffers[0].mData);
        inputs[1] = inputs[3] = descriptor(in.mBuffers[1].mData);
        outputs[1] = descriptor(out.mBuffers[1].mData);
    }
    outputs[0] = descriptor(out.mBuffers[0].mData);
    m_effect->Execute(inputs, outputs);
    return noErr;
}

// Gives the tail in seconds, worked out from the current fader values of the effects listed by ID;
// the others report 0. The lambda v reads a fader's value, not its position.
Float64 CVORNPlugin::GetTailTime()
{
    if (!HasEffect())
        return 0.0;
    auto v = [this](long fader) {
        float value = 0.0f;
        m_effect->GetFaderValue(fader, value);
        return static_cast<double>(value);
    };
    switch (m_effectID) {
    case 147:
        // With fader 2 at 500 and fader 4 at -50 this gives 0.5 + 51 / 5 = 10.7 seconds; the sign
        // of fader 4 makes no difference.
        return v(2) / 1000.0 + (std::fabs(v(4)) + 1.0) / 5.0;
    case 148: {
        // The formula of effect 147, once for faders 3 and 5 and once for faders 4 and 6; the
        // longer of the two tails counts.
        const float left = static_cast<float>(v(3) / 1000.0 + (std::fabs(v(5)) + 1.0) / 5.0);
        const float right = static_cast<float>(v(4) / 1000.0 + (std::fabs(v(6)) + 1.0) / 5.0);
        return std::max(left, right);
    }
    case 151:
        return v(2) / 1000.0 + v(7) / 1000.0 + v(9);
    case 181:
        return std::fabs(v(7));
    default:
        return 0.0;
    }
}

OSStatus CVORNPlugin::SaveState(foundation::PropertyList& outData)
{
    if (!HasEffect())
        return -1;
    // Asked twice, first for the size and then for the bytes. If the second answer differs from
    // the first, the chunk does not match its buffer and nothing is saved.
    const long size = m_effect->GetSettings(nullptr);
    if (size <= 0)
        return -1;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(size));
    if (m_effect->GetSettings(chunk.data()) != size)
        return -1;
    // The state is put together in a local list and moved to outData at the end, so a failure
    // leaves the caller's list as it was.
    foundation::PropertyList state;
    const OSStatus status = AUEffectBase::SaveState(state);
    if (status != noErr)
        return status;
    state.set("data", foundation::PropertyList(std::move(chunk)));
    outData = std::move(state);
    return noErr;
}

OSStatus CVORNPlugin::RestoreState(const foundation::PropertyList& state)
{
    if (!HasEffect())
        return -1;
    const foundation::PropertyList* data
        = state.is(foundation::PropertyList::Type::Dictionary) ? state.find("data") : nullptr;
    if (!data || !data->is(foundation::PropertyList::Type::Data))
        return -1;
    std::vector<std::uint8_t> chunk = data->dataValue();
    // An empty chunk carries no settings; the effect keeps the ones it has and the call succeeds.
    if (chunk.empty())
        return noErr;
    // A chunk the effect refuses (another effect's, damaged, no numbers) changes nothing and says so.
    if (!m_effect->SetSettings(chunk.data(), static_cast<long>(chunk.size())))
        return kAudioUnitErr_InvalidPropertyValue;
    return noErr;
}

OSStatus CVORNPlugin::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    if (HasEffect() && scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_GetUIComponentList: {
            const ComponentDescription view = ViewDescription(m_effectID);
            // A size of 0 tells the host that there is no view to open, as for an effect without
            // an editor, for which Enter registered none.
            outDataSize = CountComponents(&view) == 1 ? sizeof(ComponentDescription) : 0;
            outWritable = false;
            return noErr;
        }
        case kVORNProperty_TextBoxValue:
        case kVORNProperty_TextBoxValueToParameter:
        case kVORNProperty_ParameterToTextBoxValue:
            outDataSize = sizeof(Float32);
            outWritable = id != kVORNProperty_TextBoxValue;
            return noErr;
        case kVORNProperty_Plugin:
            outDataSize = sizeof(CVORNPlugin*);
            outWritable = false;
            return noErr;
        default:
            break;
        }
    }
    return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus CVORNPlugin::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (HasEffect() && scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_GetUIComponentList:
            Store(outData, ViewDescription(m_effectID));
            return noErr;
        case kVORNProperty_TextBoxValue: {
            if (!ValidParameter(element))
                return kAudioUnitErr_InvalidElement;
            Float32 value = 0.0f;
            m_effect->GetFaderValue(static_cast<long>(element), value);
            Store(outData, value);
            return noErr;
        }
        case kVORNProperty_TextBoxValueToParameter:
            return ValueToPosition(element, outData);
        case kVORNProperty_ParameterToTextBoxValue:
            return PositionToValue(element, outData);
        case kVORNProperty_Plugin:
            // Hands out this unit's own address, which FromAudioUnit checks against the living
            // units before using it.
            Store(outData, this);
            return noErr;
        default:
            break;
        }
    }
    return AUEffectBase::GetProperty(id, scope, element, outData);
}

// Converts in place: data holds the shown value on entry and the fader position on return, both as
// Float32. The element carries the fader number, and on failure data is left as it was.
OSStatus CVORNPlugin::ValueToPosition(AudioUnitElement fader, void* data)
{
    if (!ValidParameter(fader))
        return kAudioUnitErr_InvalidElement;
    const Float32 value = Load<Float32>(data);
    long position = 0;
    if (!std::isfinite(value) || !m_effect->MapValueToFaderPos(static_cast<long>(fader), value, position))
        return kAudioUnitErr_InvalidPropertyValue;
    Store(data, static_cast<Float32>(position));
    return noErr;
}

// The reverse of ValueToPosition, through the same storage. The position loses its fraction before
// it is mapped, so 3.7 is looked up as 3.
OSStatus CVORNPlugin::PositionToValue(AudioUnitElement fader, void* data)
{
    if (!ValidParameter(fader))
        return kAudioUnitErr_InvalidElement;
    const Float32 position = Load<Float32>(data);
    Float32 value = 0.0f;
    if (!std::isfinite(position)
        || !m_effect->MapFaderPosToValue(static_cast<long>(fader), PositionOf(position), value))
        return kAudioUnitErr_InvalidPropertyValue;
    Store(data, value);
    return noErr;
}

OSStatus CVORNPlugin::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    // Setting this property runs one idle tick of the editor; the data passed in is not read.
    if (HasEffect() && scope == kAudioUnitScope_Global && id == kVORNProperty_TextBoxValueToParameter) {
        IdleTick();
        return noErr;
    }
    return AUEffectBase::SetProperty(id, scope, element, inData, inDataSize);
}

void CVORNPlugin::IdleTick()
{
    // The lock is static and is tried once, without waiting: a tick that meets one of another unit
    // is dropped, and the timer soon brings the next.
    if (!s_idleProcMutex.lockWithoutBlocking())
        return;
    // Without an open editor there is nothing to tick.
    if (m_effect && m_editorWindow)
        SendEvent(GEventRecord::kNullEvent);
    s_idleProcMutex.unlock();
}

void CVORNPlugin::IdleProc(QTimer* timer, CVORNPlugin* unit)
{
    // The first tick comes after 0.1 s, the others every 0.06 s.
    if (timer && timer->interval() != 60)
        timer->setInterval(60);
    if (unit)
        unit->IdleTick();
}

// Fractions of the coordinates are cut off. There must be an effect, which both callers, IdleTick
// and HandleEvent, check beforehand.
bool CVORNPlugin::SendEvent(std::int32_t what, Float32 x, Float32 y)
{
    CDuskoPlugin::TEvent event { what, 0, 0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0 };
    return m_effect->Event(&event) != 0;
}

// The left and top edges belong to the editor, the right and bottom ones do not: from 10 to 110, x
// = 10 is inside and x = 110 outside.
bool CVORNPlugin::InEditor(Float32 x, Float32 y) const
{
    return x >= static_cast<Float32>(m_editorRect.left) && x < static_cast<Float32>(m_editorRect.right)
        && y >= static_cast<Float32>(m_editorRect.top) && y < static_cast<Float32>(m_editorRect.bottom);
}

bool CVORNPlugin::HasEditorEventHandler() const { return m_eventHandler && m_eventHandler->HasEventHandler(); }

OSStatus CVORNPlugin::OpenEditor(QWidget* window, Float32 xOffset, Float32 yOffset)
{
    if (!m_effect || !window)
        return memFullErr;
    // An editor already open is closed first, so that no handler or timer is left behind.
    CloseEditor();
    Rect rect {};
    m_effect->GetRect(&rect);
    // The effect's rectangle is moved to the origin and then by the offsets, whose fractions are
    // cut off: left 20 and right 320 become 0 and 300, and an xOffset of 15.8 makes them 15 and
    // 315.
    rect.right = static_cast<std::int16_t>(rect.right - rect.left);
    rect.bottom = static_cast<std::int16_t>(rect.bottom - rect.top);
    rect.top = rect.left = 0;
    const auto dx = static_cast<std::int16_t>(static_cast<int>(xOffset));
    const auto dy = static_cast<std::int16_t>(static_cast<int>(yOffset));
    rect.left = static_cast<std::int16_t>(rect.left + dx);
    rect.right = static_cast<std::int16_t>(rect.right + dx);
    rect.top = static_cast<std::int16_t>(rect.top + dy);
    rect.bottom = static_cast<std::int16_t>(rect.bottom + dy);
    m_effect->SetRect(&rect);
    m_editorRect = rect;

    // The local pointer owns the surface until the effect has accepted it, so a refusal deletes it
    // on return.
    auto surface = std::make_unique<CVORNEditorSurface>(window);
    // The effect draws into a toolkit window: the surface seen as one.
    if (!m_effect->OpenEditor(static_cast<GWindow*>(surface.get()), 0))
        return memFullErr;
    surface->show();
    m_editorSurface = std::move(surface);
    m_dragging = false;
    // From here on IdleTick takes the editor as open and sends it ticks.
    m_editorWindow = window;

    using E = CarbonEvent;
    // The window's paints are not passed on: the editor keeps its picture up to date on its idle
    // ticks and the surface shows it; an editor told to draw on each paint asks for the next one.
    m_eventHandler = std::make_unique<EditorEvents>(this);
    m_eventHandler->WantEventTypes(m_editorSurface.get(),
        { { E::kClassMouse, E::kMouseDown }, { E::kClassMouse, E::kMouseUp }, { E::kClassMouse, E::kMouseDragged } },
        window);
    // The given window may be a child widget, while activating, moving and closing happen to the
    // top-level window, so these events are asked for there.
    m_eventHandler->WantEventTypes(window->window(),
        { { E::kClassWindow, E::kWindowClickContentRgn }, { E::kClassWindow, E::kWindowActivated },
            { E::kClassWindow, E::kWindowResizeCompleted }, { E::kClassWindow, E::kWindowDragCompleted },
            { E::kClassWindow, E::kWindowClose } });

    m_idleTimer = std::make_unique<QTimer>();
    m_idleTimer->setTimerType(Qt::PreciseTimer);
    QTimer* timer = m_idleTimer.get();
    // The connection ends with the timer. The timer belongs to this unit and CloseEditor, which
    // the destructor calls too, deletes it, so the captured pointer stays valid.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, this] { IdleProc(timer, this); });
    m_idleTimer->start(100);
    return noErr;
}

// The order matters: the timer and the handler go first, so that no tick or window event reaches
// the editor while it closes, and the surface goes last, because the effect holds it as its window
// until then. With no editor open the call does nothing.
void CVORNPlugin::CloseEditor()
{
    m_idleTimer.reset();
    m_eventHandler.reset();
    const bool open = m_editorWindow != nullptr || m_editorSurface != nullptr;
    m_editorWindow = nullptr;
    if (open && m_effect)
        m_effect->CloseEditor();
    m_editorSurface.reset();
}

OSStatus CVORNPlugin::EventHandler(const CarbonEvent& event, CVORNPlugin* unit)
{
    return unit && unit->HandleEvent(event) ? noErr : eventNotHandledErr;
}

bool CVORNPlugin::HandleEvent(const CarbonEvent& event)
{
    if (!m_effect)
        return false;
    using E = CarbonEvent;
    const Float32 x = event.x;
    // Event positions count from above the title bar; taking its height off gives the coordinates
    // that m_editorRect uses.
    const Float32 y = event.y - E::kTitleBarHeight;
    if (event.type.eventClass == E::kClassMouse) {
        switch (event.type.kind) {
        case E::kMouseDown:
        case E::kMouseDragged:
            // A drag is passed to the editor as a mouse-down, wherever the pointer is, so that a
            // knob can be turned beyond the editor's edge. A plain press counts inside the editor
            // alone, and m_dragging lets the release after a drag through even when it happens
            // outside.
            m_dragging = event.type.kind == E::kMouseDragged;
            if (!m_dragging && !InEditor(x, y))
                return false;
            // The null event gives the editor the new pointer position before the press arrives
            // there.
            SendEvent(GEventRecord::kNullEvent, x, y);
            return SendEvent(GEventRecord::kMouseDown, x, y);
        case E::kMouseUp: {
            const bool handled = (m_dragging || InEditor(x, y)) && SendEvent(GEventRecord::kMouseUp, x, y);
            m_dragging = false;
            return handled;
        }
        default:
            return false;
        }
    }
    if (event.type.eventClass != E::kClassWindow)
        return false;
    switch (event.type.kind) {
    case E::kWindowActivated:
        return SendEvent(GEventRecord::kActivate);
    case E::kWindowUpdate:
    case E::kWindowDrawContent:
    case E::kWindowResizeCompleted:
    case E::kWindowDragCompleted:
        return SendEvent(GEventRecord::kUpdate);
    case E::kWindowClose:
        CloseEditor();
        // Reported as not handled, so that the window still carries out its own closing.
        return false;
    case E::kWindowClickContentRgn:
        if (!InEditor(x, y))
            return false;
        SendEvent(GEventRecord::kNullEvent, x, y);
        return SendEvent(GEventRecord::kMouseDown, x, y);
    default:
        return false;
    }
}
