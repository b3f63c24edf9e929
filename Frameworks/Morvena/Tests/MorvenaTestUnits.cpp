/*
 * Supplies the components the effect-interface tests work on and registers each with the component
 * manager the first time it is asked for. A channel unit's subtype is its place in a table plus
 * one: registering hands the subtypes out in that order and opening turns one back into a table
 * row, which then serves as the instance's storage. The preset unit keeps its values in the unit
 * base and adds the descriptions, value names and factory presets. Its editor pane knows the unit
 * only by handle and changes it through the same calls a host makes. The unit names its view by
 * type, subtype and manufacturer, so that description has to agree with the one the view is
 * registered under.
 */
#include "Morvena/Tests/MorvenaTestUnits.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <QComboBox>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include "Audio/AudioUnitParameters.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "VORNv2/AUCarbonViewBase.h"

namespace morvenatest {

// The index is the preset number, in the unit's list and in the editor's pop-up alike. Harsh is
// number 2, so choosing it sets Drive to 0.3 and Shape to 2.
const char* const kPresetUnitFactoryNames[kPresetUnitFactoryPresets] = { "Gentle", "Bright", "Harsh" };

namespace {

// Built on first use and handed out by reference. Opened units keep pointers to its elements, so
// the table must not grow or be reordered once units are registered.
std::vector<ChannelForm>& channelForms()
{
    constexpr OSType kMusicEffect = FourCharCode("aumf");
    constexpr OSType kMixer = FourCharCode("klv!");
    // A row that gives only a name and pairs takes the defaults of ChannelForm: it answers its
    // pairs and is a plain effect of the tests' own manufacturer. Position decides the subtype,
    // from 1 for the first row to 18 for the last, so a row put in the middle shifts the subtypes
    // of those after it.
    static std::vector<ChannelForm> forms {
        { "Channels: Mono Only", { { 1, 1 } } },
        { "Channels: Mono And Stereo", { { 1, 1 }, { 2, 2 } } },
        { "Channels: Any To Two Or Fewer", { { -1, -2 } } },
        { "Channels: Any To Same", { { -1, -1 } }, ChannelForm::kPairs, kMusicEffect },
        { "Channels: Any To Stereo", { { -1, 2 } } },
        { "Channels: Stereo To Any", { { 2, -1 } } },
        { "Channels: Stereo To Mono", { { 2, 1 } } },
        { "Channels: No Configurations", {} },
        { "Channels: Unreadable Size", {}, ChannelForm::kInfoFails },
        { "Channels: Unreadable Pairs", { { 1, 1 } }, ChannelForm::kReadFails },
        { "Channels: Cannot Open", { { 2, 2 } }, ChannelForm::kOpenFails },
        { "Channels: Crush", { { 2, 2 } } },
        { "Channels: delay", { { 2, 2 } } },
        { "Channels:AUFilter", { { 2, 2 } } },
        { "lowercase maker: Thing", { { 2, 2 } }, ChannelForm::kPairs, kAudioUnitType_Effect, FourCharCode("lcMK") },
        { "Orvane: Chorus", { { 2, 2 } }, ChannelForm::kPairs, kAudioUnitType_Effect, FourCharCode("orvn") },
        { "Mixer: Built In", { { 2, 2 } }, ChannelForm::kPairs, kAudioUnitType_Effect, kMixer },
        { "Mixer: Music", { { 2, 2 } }, ChannelForm::kPairs, kMusicEffect, kMixer },
    };
    return forms;
}

// A unit that answers nothing but its channel configurations; its storage is its form.
ComponentResult channelUnitEntry(ComponentParameters* params, void* storage)
{
    // Open stores the form, so it may be looked into only by the calls that follow a successful
    // open.
    const auto* form = static_cast<const ChannelForm*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* args = ComponentArguments<ComponentOpenArgs>(params);
        ComponentDescription description {};
        GetComponentInfo(args->instance, &description, nullptr, nullptr);
        // Subtype 2 leads to index 1, the mono and stereo form. A subtype of 0 would wrap round to
        // a huge unsigned number and be turned away by the size check below.
        const std::size_t index = description.componentSubType - 1;
        if (index >= channelForms().size() || channelForms()[index].answer == ChannelForm::kOpenFails)
            return badComponentType;
        // The instance borrows its table row and allocates nothing, which is why close has nothing
        // to free.
        SetComponentInstanceStorage(args->instance, &channelForms()[index]);
        return noErr;
    }
    case kComponentCloseSelect:
        return noErr;
    case kAudioUnitGetPropertyInfoSelect: {
        auto* args = ComponentArguments<AudioUnitGetPropertyInfoArgs>(params);
        // A kReadFails form gets past this point and reports a size, then refuses the read itself;
        // a kInfoFails form refuses both.
        if (args->inID != kAudioUnitProperty_SupportedNumChannels || form->answer == ChannelForm::kInfoFails)
            return kAudioUnitErr_InvalidProperty;
        // An empty list reports size 0 with noErr, which a caller can tell from a property that is
        // not there. The form with two pairs reports twice the size of one AUChannelInfo.
        if (args->outDataSize)
            *args->outDataSize = UInt32(form->pairs.size() * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitGetPropertySelect: {
        auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params);
        if (args->inID != kAudioUnitProperty_SupportedNumChannels || form->answer != ChannelForm::kPairs)
            return kAudioUnitErr_InvalidProperty;
        const UInt32 size = UInt32(form->pairs.size() * sizeof(AUChannelInfo));
        // A buffer too small for all pairs gets none of them, and the caller's size stays as it
        // was.
        if (*args->ioDataSize < size)
            return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(args->outData, form->pairs.data(), size);
        *args->ioDataSize = size;
        return noErr;
    }
    // Everything else, initializing and rendering included, is refused, so these units can be
    // opened and asked but not run.
    default:
        return badComponentSelector;
    }
}

// The effect behind the preset tests. Some of its starting values disagree with the ranges it
// reports: Drive starts at 5 in a range of 0 to 1, and Rate starts as not a number, so code that
// reads the unit before writing to it meets both.
class PresetUnit : public AUEffectBase {
public:
    explicit PresetUnit(ComponentInstance instance)
        : AUEffectBase(instance)
    {
        Globals()->SetParameter(kDrive, 5.0f);
        Globals()->SetParameter(kTempo, 0.0f);
        Globals()->SetParameter(kShape, 1.0f);
        Globals()->SetParameter(kMeter, 0.0f);
        Globals()->SetParameter(kBackwards, 7.0f);
        Globals()->SetParameter(kSteps, 0.0f);
        Globals()->SetParameter(kRate, std::numeric_limits<float>::quiet_NaN());
        Globals()->SetParameter(kDelay, 250.0f);
        // A host that asks for the present preset before it has set one gets number 0, which the
        // preset tests expect as the default.
        SetAFactoryPresetAsCurrent({ 0, kPresetUnitFactoryNames[0] });
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        // Only the global scope has parameters, and this check also keeps the ID inside the table
        // below.
        if (scope != kAudioUnitScope_Global || id >= kPresetUnitParameterCount)
            return kAudioUnitErr_InvalidParameter;
        struct Row {
            const char* name;
            UInt32 unit;
            float minimum, maximum, defaultValue;
            bool writable;
        };
        // Indexed by parameter ID, so the order must follow the PresetUnitParameter enum. Meter is
        // the one row that is not writable, and Backwards has its minimum of 10 above its maximum
        // of 5.
        static const Row rows[kPresetUnitParameterCount] = {
            { "Drive", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.5f, true },
            { "Tempo", kAudioUnitParameterUnit_BPM, 0.0f, 126.0f, 0.0f, true },
            { "Shape", kAudioUnitParameterUnit_Indexed, 0.0f, 3.0f, 1.0f, true },
            { "Meter", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f, false },
            { "Backwards", kAudioUnitParameterUnit_Generic, 10.0f, 5.0f, 7.0f, true },
            { "Steps", kAudioUnitParameterUnit_Indexed, 0.0f, 3.0f, 0.0f, true },
            { "Rate", kAudioUnitParameterUnit_Generic, 0.0f, 10.0f, 2.0f, true },
            { "Delay", kAudioUnitParameterUnit_Milliseconds, 0.0f, 1000.0f, 250.0f, true },
        };
        const Row& row = rows[id];
        // Cleared first, so that fields not filled in below hold zero and not what the caller had
        // there.
        info = AudioUnitParameterInfo {};
        std::snprintf(info.name, sizeof info.name, "%s", row.name);
        info.unit = row.unit;
        info.minValue = row.minimum;
        info.maxValue = row.maximum;
        info.defaultValue = row.defaultValue;
        info.flags = kAudioUnitParameterFlag_IsReadable | (row.writable ? kAudioUnitParameterFlag_IsWritable : 0u);
        return noErr;
    }
    OSStatus GetParameterValueStrings(
        AudioUnitScope scope, AudioUnitParameterID id, std::vector<std::string>*& strings) override
    {
        // Steps is indexed too but goes to the base with the rest, which is what leaves it without
        // names.
        if (id != kShape)
            return AUEffectBase::GetParameterValueStrings(scope, id, strings);
        // The position of a name is the value it stands for, so Saw is 2. The new vector is handed
        // over through the pointer and not kept here.
        strings = new std::vector<std::string> { "Sine", "Square", "Saw", "Noise" };
        return noErr;
    }
    OSStatus GetPresets(std::vector<AUPreset>*& presets) override
    {
        // Handed over like the value names above, with the loop index as each preset's number.
        presets = new std::vector<AUPreset>;
        for (int i = 0; i < kPresetUnitFactoryPresets; ++i)
            presets->push_back({ i, kPresetUnitFactoryNames[i] });
        return noErr;
    }
    // The present preset: read and set here, applying factory presets by number.
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override
    {
        if (id == kAudioUnitProperty_PresentPreset && scope == kAudioUnitScope_Global) {
            outDataSize = sizeof(AUPreset);
            outWritable = true;
            return noErr;
        }
        // Room for one description, matching the single view that GetProperty copies out.
        if (id == kAudioUnitProperty_GetUIComponentList && scope == kAudioUnitScope_Global) {
            outDataSize = sizeof(ComponentDescription);
            outWritable = false;
            return noErr;
        }
        return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override
    {
        if (id == kAudioUnitProperty_PresentPreset && scope == kAudioUnitScope_Global) {
            // Copies the structure with its name pointer, not the text of the name.
            std::memcpy(outData, &GetCurrentPreset(), sizeof(AUPreset));
            return noErr;
        }
        if (id == kAudioUnitProperty_GetUIComponentList && scope == kAudioUnitScope_Global) {
            // The answer is the same whether or not registerPresetUnitView has run; a host can
            // open the view only after it has.
            const ComponentDescription view { kAudioUnitType_View, kPresetSubtype, kPresetManufacturer, 0, 0 };
            std::memcpy(outData, &view, sizeof view);
            return noErr;
        }
        return AUEffectBase::GetProperty(id, scope, element, outData);
    }
    // The present preset is the current one of the unit base, set through it.
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override
    {
        if (id != kAudioUnitProperty_PresentPreset || scope != kAudioUnitScope_Global)
            return AUEffectBase::SetProperty(id, scope, element, inData, inDataSize);
        // Goes out through the component call on the unit's own instance, so it takes the way a
        // host's request for the current preset takes.
        return AudioUnitSetProperty(
            GetComponentInstance(), kAudioUnitProperty_CurrentPreset, scope, element, inData, inDataSize);
    }
    // In this revision of the unit base an answer other than 0 makes the preset the current one.
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        // A number past the last factory preset changes no parameter, and its noErr leaves the
        // current preset as it was.
        if (preset.presetNumber >= kPresetUnitFactoryPresets)
            return noErr;
        // Preset 1, Bright, gives 0.1 × 2 = 0.2 for Drive and 1 for Shape; the other parameters
        // keep their values.
        Globals()->SetParameter(kDrive, 0.1f * float(preset.presetNumber + 1));
        Globals()->SetParameter(kShape, float(preset.presetNumber));
        return kAudioUnitErr_InvalidProperty;
    }
};

// The preset unit's view: what it made, kept so that closing the view takes it away.
struct PresetView {
    // Becomes null by itself when the parent window deletes the pane first, so closing the view
    // afterwards does not delete it twice.
    QPointer<QWidget> pane;
};

ComponentResult presetViewEntry(ComponentParameters* params, void* storage)
{
    auto* view = static_cast<PresetView*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* args = ComponentArguments<ComponentOpenArgs>(params);
        // Each open view has a record of its own, freed by the close call.
        SetComponentInstanceStorage(args->instance, new PresetView);
        return noErr;
    }
    case kComponentCloseSelect:
        if (view)
            delete view->pane.data();
        delete view;
        return noErr;
    case kAudioUnitCarbonViewCreateSelect: {
        auto* args = ComponentArguments<AudioUnitCarbonViewCreateArgs>(params);
        if (!args || !view || !args->inParentControl || !args->outControl)
            return paramErr;
        AudioUnit unit = args->inEditAudioUnit;
        // The parent control owns the pane in the Qt sense, while closing the view may delete it
        // earlier.
        auto* pane = new QWidget(args->inParentControl);
        pane->setObjectName("presetUnitView");
        pane->setGeometry(int(args->inLocation->x), int(args->inLocation->y), kPresetViewWidth, kPresetViewHeight);
        auto* slider = new QSlider(Qt::Horizontal, pane);
        slider->setObjectName("driveSlider");
        slider->setRange(0, 1000);
        slider->setGeometry(12, 12, kPresetViewWidth - 24, 24);
        AudioUnitParameterValue drive = 0.0f;
        AudioUnitGetParameter(unit, kDrive, kAudioUnitScope_Global, 0, &drive);
        // Set before the slider is connected, so opening the editor writes nothing to the unit.
        // With Drive at its starting 5 this asks for position 5000, the slider stops at 1000, and
        // the unit still holds 5.
        slider->setValue(int(std::lround(drive * 1000.0f)));
        // The pane is the connection's context, so the connection ends with it. The unit is held
        // as a bare handle and has to stay open as long as the pane can be used.
        QObject::connect(slider, &QSlider::valueChanged, pane, [unit](int position) {
            const AudioUnitParameter parameter { unit, kDrive, kAudioUnitScope_Global, 0 };
            // Position 250 sets Drive to 0.25.
            AUParameterSet(nullptr, nullptr, &parameter, float(position) / 1000.0f, 0);
        });
        auto* presets = new QComboBox(pane);
        presets->setObjectName("presetChooser");
        for (const char* name : kPresetUnitFactoryNames)
            presets->addItem(name);
        presets->setGeometry(12, 50, kPresetViewWidth - 24, 28);
        // Qt sends activated only when the user chooses an entry, not when code changes the
        // selection. The pop-up is not set from the unit, so it opens on the first name whatever
        // preset is present.
        QObject::connect(presets, &QComboBox::activated, pane, [unit](int index) {
            const AUPreset preset { index, kPresetUnitFactoryNames[index] };
            AudioUnitSetProperty(
                unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset);
        });
        // A widget added to a parent that is already visible stays hidden until it is shown.
        pane->show();
        view->pane = pane;
        *args->outControl = pane;
        return noErr;
    }
    default:
        return badComponentSelector;
    }
}

} // namespace

const std::vector<ChannelForm>& registerChannelUnits()
{
    // Initializing a static local runs once, which is what makes a second call register nothing
    // more.
    static const bool registered = [] {
        OSType subtype = 1;
        for (const ChannelForm& form : channelForms()) {
            // Counts up with the table, so that channelUnitEntry finds the same row again from the
            // subtype.
            ComponentDescription description { form.type, subtype++, form.manufacturer, 0, 0 };
            RegisterComponent(
                &description, channelUnitEntry, registerComponentGlobal, form.fullName.c_str(), "test unit");
        }
        return true;
    }();
    (void)registered;
    // Lets a caller pair row n with the unit of subtype n + 1.
    return channelForms();
}

void registerPresetUnit()
{
    static const bool registered = [] {
        ComponentDescription description { kAudioUnitType_Effect, kPresetSubtype, kPresetManufacturer, 0, 0 };
        RegisterComponent(&description, ComponentEntryPoint<PresetUnit>::Dispatch, registerComponentGlobal,
            kPresetUnitName, "a test effect with presets");
        return true;
    }();
    (void)registered;
}

void registerPresetUnitView()
{
    static const bool registered = [] {
        // Subtype and manufacturer must match what PresetUnit answers for its list of views.
        ComponentDescription description { kAudioUnitType_View, kPresetSubtype, kPresetManufacturer, 0, 0 };
        RegisterComponent(&description, presetViewEntry, registerComponentGlobal, "Testworks: AUPreset Gain View",
            "the preset unit's editor view");
        return true;
    }();
    (void)registered;
}
} // namespace morvenatest
