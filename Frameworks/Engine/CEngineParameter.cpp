/*
 * Reads, writes and describes one mixer parameter on behalf of the interface. Values pass through
 * the optional converter on the way in and on the way out, so callers see interface units and the
 * mixer sees its own. Each public operation first checks that the engine and the parameter are
 * there, and trackIsInvalid clears the engine pointer to turn them all off. A mixer call that
 * fails is handed to throwIfFailed.
 */
#include "Engine/CEngineParameter.h"

#include <memory>
#include <strings.h>

#include "Engine/CEngine.h"
#include "Engine/EngineStatus.h"
#include "Foundation/PropertyList.h"

namespace loop {

namespace {

// The audio-unit parameter flag of a value the host may write.
constexpr UInt32 kParameterIsWritable = 0x80000000u;

} // namespace

CEngineParameter::CEngineParameter(CEngine* engine, KVParameter* parameter, EValueConverter converter)
    : m_parameter(parameter)
    , m_engine(engine)
    , m_converter(CEngineParameterValueConverter::makeValueConverter(converter))
{
}

CEngineParameter::~CEngineParameter() = default;

void CEngineParameter::engineToUI(float* ioValue) const
{
    // Without a converter the value stays as it is, so callers need no check of their own.
    if (m_converter)
        m_converter->EngineToUI(ioValue);
}

void CEngineParameter::UIToEngine(float* ioValue) const
{
    if (m_converter)
        m_converter->UIToEngine(ioValue);
}

void CEngineParameter::setValue(float value)
{
    if (!getEngine() || !m_parameter)
        return;
    // The conversion works in place on this call's own copy of the value.
    UIToEngine(&value);
    throwIfFailed(KVParameterSetCurrentValue(m_parameter, value), "KVParameterSetCurrentValue");
}

float CEngineParameter::getValue() const
{
    // A detached parameter reads as a plain 0.0 that has not gone through the converter.
    if (!getEngine() || !m_parameter)
        return 0.0f;
    Float32 value = 0.0f;
    throwIfFailed(KVParameterGetCurrentValue(m_parameter, &value), "KVParameterGetCurrentValue");
    engineToUI(&value);
    return value;
}

float CEngineParameter::getValueRefresh() const
{
    if (!getEngine() || !m_parameter)
        return 0.0f;
    Float32 value = 0.0f;
    // Same path as getValue, except that the value is asked of the audio unit and not of the
    // mixer's parameter.
    throwIfFailed(
        KVParameterGetCurrentValueFromAudioUnit(m_parameter, &value), "KVParameterGetCurrentValueFromAudioUnit");
    engineToUI(&value);
    return value;
}

void CEngineParameter::scheduleSetValueAtBeat(float value, double beat)
{
    // The pointer is loaded once, so the null check and the use below see the same value even if
    // trackIsInvalid runs in between.
    CEngine* engine = getEngine();
    if (!engine || !m_parameter)
        return;
    UIToEngine(&value);
    // The mixer takes its time in samples, so the beat goes through the engine's tempo map first.
    double time = engine->beatsToSamplesWithTempoMap(beat);
    throwIfFailed(KVParameterPostValueAtTime(m_parameter, value, time), "KVParameterPostValueAtTime");
}

void CEngineParameter::copyName(std::string* outName)
{
    if (!outName || !getEngine() || !m_parameter)
        return;
    CFStringRef name = nullptr;
    throwIfFailed(KVParameterCopyName(m_parameter, &name), "KVParameterCopyName");
    // The copied name belongs to this call, and the holder releases it on every way out.
    std::unique_ptr<foundation::PropertyList> owned(name);
    // A missing name, or one that is not a string, leaves the caller's text as it was.
    if (owned && owned->is(foundation::PropertyList::Type::String))
        *outName = owned->stringValue();
}

void CEngineParameter::getRange(float* outMin, float* outMax, float* outDefault, unsigned long* outUnit)
{
    getRange(outMin, outMax, outDefault, outUnit, nullptr);
}

void CEngineParameter::getRange(
    float* outMin, float* outMax, float* outDefault, unsigned long* outUnit, unsigned long* outFlags)
{
    // A detached parameter writes none of the outputs, so callers should set their own defaults
    // beforehand.
    if (!getEngine() || !m_parameter)
        return;
    Float32 minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    UInt32 unit = 0, flags = 0;
    throwIfFailed(KVParameterGetRangeInfo(m_parameter, &minimum, &maximum, &defaultValue, &unit, &flags),
        "KVParameterGetRangeInfo");
    unsigned long shownUnit = unit;
    // The limits, the default and the unit are converted together so that they agree: a pan range
    // of -1..1 comes out as -100..100. The flags are passed on unconverted.
    if (m_converter) {
        m_converter->EngineToUI(&minimum);
        m_converter->EngineToUI(&maximum);
        m_converter->EngineToUI(&defaultValue);
        m_converter->EngineToUIMeasurementUnit(&shownUnit);
    }
    if (outMin)
        *outMin = minimum;
    if (outMax)
        *outMax = maximum;
    if (outDefault)
        *outDefault = defaultValue;
    if (outUnit)
        *outUnit = shownUnit;
    if (outFlags)
        *outFlags = flags;
}

bool CEngineParameter::getIsMeter()
{
    if (!getEngine() || !m_parameter)
        return false;
    std::string name;
    copyName(&name);
    // The unit the mixer reports, not the one a converter shows.
    UInt32 unit = 0, flags = 0;
    throwIfFailed(
        KVParameterGetRangeInfo(m_parameter, nullptr, nullptr, nullptr, &unit, &flags), "KVParameterGetRangeInfo");
    // All three must hold: the name is "Meter" in any letter case, the writable bit is clear, and
    // the mixer's own unit is linear gain (14). A gain converter would show another unit, so
    // getRange would not do here.
    return strcasecmp(name.c_str(), "Meter") == 0 && (flags & kParameterIsWritable) == 0
        && unit == CEngineParameterValueConverter::kUnitLinearGain;
}

void CEngineParameter::getIndexedValueStrings(std::vector<std::string>* outStrings)
{
    if (!outStrings || !getEngine() || !m_parameter)
        return;
    CFArrayRef names = nullptr;
    throwIfFailed(KVParameterCopyValueNames(m_parameter, &names), "KVParameterCopyValueNames");
    std::unique_ptr<foundation::PropertyList> owned(names);
    // From here on a parameter without value names gives an empty list, while the early return
    // above leaves the caller's list untouched.
    outStrings->clear();
    if (!owned || !owned->is(foundation::PropertyList::Type::Array))
        return;
    for (const foundation::PropertyList& element : owned->elements())
        if (element.is(foundation::PropertyList::Type::String))
            outStrings->push_back(element.stringValue());
}

bool CEngineParameter::getIsRealTime()
{
    if (!getEngine() || !m_parameter)
        return false;
    Boolean realtime = false;
    throwIfFailed(KVParameterIsRealtime(m_parameter, &realtime), "KVParameterIsRealtime");
    return realtime != 0;
}

// The release store pairs with the acquire load in getEngine. m_parameter keeps its value, so each
// operation has to check the engine before it touches the parameter.
void CEngineParameter::trackIsInvalid() { m_engine.store(nullptr, std::memory_order_release); }

} // namespace loop
