/*
 * Checks how engine values are turned into the values shown to the user and back, for gain and for
 * pan, and which converter a unit number leads to. The conversions change a float in place through
 * a pointer, so two small helpers wrap them as functions that take and return a value. Each test
 * then states its expectation for one input at a time.
 */
#include <gtest/gtest.h>

#include "Engine/CEPVGainConverter.h"
#include "Engine/CEPVPanConverter.h"
#include "Engine/CEngineParameterValueConverter.h"

namespace {

using loop::CEngineParameterValueConverter;

float toUI(CEngineParameterValueConverter& converter, float value)
{
    converter.EngineToUI(&value);
    return value;
}

float toEngine(CEngineParameterValueConverter& converter, float value)
{
    converter.UIToEngine(&value);
    return value;
}

TEST(EngineValueConverters, GainShowsDecibels)
{
    loop::CEPVGainConverter gain;
    // A gain of 0.5 is 20 * log10(0.5), about -6.0206 dB.
    EXPECT_NEAR(toUI(gain, 0.5f), -6.0206f, 1e-3f);
    EXPECT_NEAR(toEngine(gain, -6.0206f), 0.5f, 1e-5f);
    // The logarithm of zero has no finite value, so silence shows as the floor of -96.
    EXPECT_EQ(toUI(gain, 0.0f), -96.0f);
    EXPECT_NEAR(toUI(gain, 1.0f), 0.0f, 1e-6f);

    unsigned long unit = CEngineParameterValueConverter::kUnitLinearGain;
    gain.EngineToUIMeasurementUnit(&unit);
    EXPECT_EQ(unit, CEngineParameterValueConverter::kUnitDecibels);
}

TEST(EngineValueConverters, PanShowsWholeStepsOfAHundred)
{
    loop::CEPVPanConverter pan;
    struct Case {
        float engine;
        float shown;
    };
    // Shown values are rounded, not cut off: 0.005 is half a step and shows 1, and -0.336 is -33.6
    // steps and shows -34.
    const Case cases[] = { { 0.333f, 33.0f }, { -1.0f, -100.0f }, { 1.0f, 100.0f }, { 0.005f, 1.0f },
        { -0.336f, -34.0f }, { 0.0f, 0.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(toUI(pan, c.engine), c.shown);
    }
    EXPECT_FLOAT_EQ(toEngine(pan, 50.0f), 0.5f);
    EXPECT_FLOAT_EQ(toEngine(pan, -100.0f), -1.0f);

    unsigned long unit = CEngineParameterValueConverter::kUnitPan;
    pan.EngineToUIMeasurementUnit(&unit);
    EXPECT_EQ(unit, CEngineParameterValueConverter::kUnitPan);
}

TEST(EngineValueConverters, UnitSuggestsTheConverter)
{
    EXPECT_EQ(CEngineParameterValueConverter::suggestValueConverterType(14), loop::kValueConverterGain);
    EXPECT_EQ(CEngineParameterValueConverter::suggestValueConverterType(18), loop::kValueConverterPan);
    // The direct neighbours of 14 and 18 must not match, nor may a number too large for a signed
    // 32-bit integer.
    for (unsigned long unit : { 0ul, 13ul, 15ul, 19ul, 4000000000ul })
        EXPECT_EQ(CEngineParameterValueConverter::suggestValueConverterType(unit), loop::kValueConverterNone);

    EXPECT_EQ(CEngineParameterValueConverter::makeValueConverter(loop::kValueConverterNone), nullptr);
    EXPECT_NE(dynamic_cast<loop::CEPVGainConverter*>(
                  CEngineParameterValueConverter::makeValueConverter(loop::kValueConverterGain).get()),
        nullptr);
    EXPECT_NE(dynamic_cast<loop::CEPVPanConverter*>(
                  CEngineParameterValueConverter::makeValueConverter(loop::kValueConverterPan).get()),
        nullptr);
}

} // namespace
