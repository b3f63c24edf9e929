// Gain laws, the keyword vocabulary and the audio-output check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/HardwareUtilities.h"
#include "Plinthe/Support/KeywordDictionary.h"
#include "Plinthe/Support/LoopPreferences.h"

TEST(GainUtilities, TaperAndUntaperAreInverseOverTheSliderRange)
{
    const struct {
        float position;
        // The expected values follow 6 + 40 * log10(position): half way gives 6 - 12.0412, about
        // -6.04 dB, and a tenth gives 6 - 40 = -34 dB. Zero has no logarithm and maps to the
        // silence constant.
        float decibels;
    } cases[] = { { 1.0f, 6.0f }, { 0.5f, 6.0f - 12.0412f }, { 0.1f, -34.0f }, { 0.0f, kTaperSilenceDb } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(taperGain(c.position), c.decibels, 1e-3);
        EXPECT_NEAR(untaperGain(c.decibels), c.position, 1e-5);
    }
    // Adding 0.01f gathers rounding error, so the loop may end just short of 1; the table above
    // covers that end exactly.
    for (float p = 0.01f; p <= 1.0f; p += 0.01f)
        EXPECT_NEAR(untaperGain(taperGain(p)), p, 1e-5);
    // Out-of-range and non-finite inputs stay in range.
    EXPECT_EQ(taperGain(2.0f), 6.0f);
    // A NaN fails every ordered comparison, so it needs a defined result of its own: silence
    // rather than full gain.
    EXPECT_EQ(taperGain(NAN), kTaperSilenceDb);
    EXPECT_EQ(untaperGain(40.0f), 1.0f);
    EXPECT_EQ(untaperGain(-INFINITY), 0.0f);
    EXPECT_NEAR(nonlinearToLinear(linearToNonlinear(0.3f)), 0.3f, 1e-6);
    EXPECT_EQ(linearToNonlinear(-1.0f), 0.0f);
}

TEST(KeywordDictionary, TheBundledVocabularyHasCategoriesInstrumentsAndGenres)
{
    const foundation::PropertyList dictionary = KeywordDictionary::load();
    const auto categories = KeywordDictionary::categories(dictionary);
    // Asserted, because an empty list would let the loop below pass without checking anything. The
    // limits are minimums, so the vocabulary can grow.
    ASSERT_GE(categories.size(), 8u);
    for (const auto& category : categories) {
        SCOPED_TRACE(category);
        const auto instruments = KeywordDictionary::instruments(dictionary, category);
        EXPECT_FALSE(instruments.empty());
        // Every keyword fits the 49 bytes of a tag text.
        EXPECT_LE(category.size(), 49u);
        // size() counts bytes, so an accented letter in UTF-8 takes more than one of the 49.
        for (const auto& instrument : instruments)
            EXPECT_LE(instrument.size(), 49u);
    }
    EXPECT_FALSE(KeywordDictionary::instruments(dictionary, "Drums").empty());
    EXPECT_TRUE(KeywordDictionary::instruments(dictionary, "No Such Category").empty());
    EXPECT_GE(KeywordDictionary::genres(dictionary).size(), 10u);
}

TEST(HardwareUtilities, TheNullDeviceCountsAsAnOutputOnlyWhenChosen)
{
    const auto chooseByPreference = [](bool chosen) {
        // Registered defaults stay in memory: the user's own file is not touched.
        foundation::PropertyList defaults = foundation::PropertyList::dictionary();
        defaults.set(LoopUseNullAudioDeviceKey, foundation::PropertyList(chosen));
        LoopPreferences::registerDefaults(defaults);
    };
    ::unsetenv("TESSARYN_AUDIO_BACKEND");
    // A stubbed probe makes the result independent of the sound hardware on the machine running
    // the test.
    HardwareUtilities::setOutputProbe([] { return false; });
    EXPECT_FALSE(HardwareUtilities::hasAudioOutput());
    EXPECT_FALSE(HardwareUtilities::nullDeviceChosen());

    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    EXPECT_TRUE(HardwareUtilities::nullDeviceChosen());
    EXPECT_TRUE(HardwareUtilities::hasAudioOutput());
    ::setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    // Only the choice of the null device stands in for hardware; naming another backend leaves the
    // probe's false in force.
    EXPECT_FALSE(HardwareUtilities::hasAudioOutput());
    ::unsetenv("TESSARYN_AUDIO_BACKEND");

    chooseByPreference(true);
    EXPECT_TRUE(HardwareUtilities::hasAudioOutput());
    // Replaces the registered true, so that the last check sees a real output with no null device
    // chosen.
    chooseByPreference(false);

    HardwareUtilities::setOutputProbe([] { return true; });
    EXPECT_TRUE(HardwareUtilities::hasAudioOutput());
    EXPECT_FALSE(HardwareUtilities::nullDeviceChosen());
    // The probe is shared by the whole process, so the stub must not stay behind for later tests.
    HardwareUtilities::setOutputProbe({});
}
