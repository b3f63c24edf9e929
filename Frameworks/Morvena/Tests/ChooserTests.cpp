// The effect chooser over the real component registry: the wrapped effects, the plug-ins, the
// mixer's units and the test units of every channel form.
#include <algorithm>

#include "Document/LoopEffect.h"
#include "Foundation/HostServices.h"
#include "Foundation/ParameterAssertion.h"
#include "Morvena/AudioUnitInfo.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/Tests/MorvenaRig.h"

namespace morvenatest {
namespace {

// Keeps the chooser's order, so comparing the result with a list checks the sorting as well as the
// contents.
std::vector<std::string> namesOf(const EffectChooser& chooser, const std::string& manufacturer)
{
    std::vector<std::string> names;
    for (const auto& info : chooser.effectsOf(manufacturer))
        names.push_back(info->displayName());
    return names;
}

// A panel that takes the effects the chooser inserts.
struct TakingPanel : EffectChooser::Panel {
    // Records each call instead of building anything. The Refs hold effect and info, so the tests
    // can look at them after the chooser has returned.
    void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, bool checkForDuplicates) override
    {
        added.push_back({ Ref<LoopEffect>(effect), Ref<AudioUnitInfo>(info), index, checkForDuplicates });
    }
    LoopRow* currentRow() const override { return row; }

    struct Added {
        Ref<LoopEffect> effect;
        Ref<AudioUnitInfo> info;
        int index;
        bool checkForDuplicates;
    };
    std::vector<Added> added;
    // Null until a test sets it, which is how the chooser sees a panel without a current row.
    LoopRow* row = nullptr;
};

// Runs each full name through the three functions in turn. The name is what follows the first
// colon, so "Acme: Echo: Long" gives "Echo: Long"; the display name also loses a leading "AU".
TEST(AudioUnitInfoNames, SplitsNameAndManufacturerAsTheComponentNameGivesThem)
{
    // The table knows one manufacturer code. A hit wins over the prefix, so "Acme: Echo" with the
    // known component belongs to "Zorbek"; on a miss the prefix counts, and a name without one
    // gives "Other".
    const std::map<std::string, std::string> table { { "ZRBK", "Zorbek" } };
    constexpr ComponentDescription known { kAudioUnitType_Effect, 1, FourCharCode("ZRBK"), 0, 0 };
    constexpr ComponentDescription unknown { kAudioUnitType_Effect, 1, FourCharCode("xXxX"), 0, 0 };
    struct Case {
        const char* fullName;
        ComponentDescription component;
        const char* name;
        const char* displayName;
        const char* manufacturer;
    };
    const Case cases[] = {
        { "Acme: Echo", unknown, "Echo", "Echo", "Acme" },
        { "Acme:Echo", unknown, "Echo", "Echo", "Acme" },
        { "Acme: Echo: Long", unknown, "Echo: Long", "Echo: Long", "Acme" },
        { "Acme: Echo", known, "Echo", "Echo", "Zorbek" },
        { "AUReverb", known, "AUReverb", "Reverb", "Zorbek" },
        { "AUReverb", unknown, "AUReverb", "Reverb", "Other" },
        { "Acme: AULimiter", unknown, "AULimiter", "Limiter", "Acme" },
        { "", unknown, "", "", "Other" },
    };
    for (const Case& c : cases) {
        const std::string name = AudioUnitInfo::nameFromAUName(c.fullName);
        EXPECT_EQ(name, c.name) << c.fullName;
        // Takes the name already split, not the full one: "Acme: AULimiter" becomes "AULimiter"
        // first and "Limiter" after that.
        EXPECT_EQ(AudioUnitInfo::displayNameFromName(name), c.displayName) << c.fullName;
        EXPECT_EQ(AudioUnitInfo::manufacturerFromAUName(c.fullName, c.component, table), c.manufacturer) << c.fullName;
    }
}

// Here no table is passed in, unlike in the test above; the last check looks a code up in the
// library's own.
TEST(AudioUnitInfoNames, ReadsTheLibrarysManufacturerTable)
{
    const Ref<AudioUnitInfo> info = AudioUnitInfo::create(
        { kAudioUnitType_Effect, 145, FourCharCode("ZRBK"), 0, 0 }, "Zorbek: Chorus", "the chorus");
    EXPECT_EQ(info->manufacturer(), "Zorbek");
    EXPECT_EQ(info->name(), "Chorus");
    EXPECT_EQ(info->info(), "the chorus");
    EXPECT_EQ(AudioUnitInfo::manufacturerTable().at("orvn"), "Orvane");
}

// Each pair is inputs, outputs, and one stereo pair in the list is enough: {1,1} alone fails,
// {1,1} with {2,2} passes. -1 fits any count, so {2,-1} and {-1,2} pass while {-1,1} fails on its
// single output. -2 does not pass beside a fixed 2 but does beside -1. An empty list is not
// stereo.
TEST(EffectChooserStereo, EachChannelPairFormAsTheRuleGivesIt)
{
    struct Case {
        std::vector<std::pair<int, int>> pairs;
        bool stereo;
    };
    const Case cases[] = {
        { { { 1, 1 } }, false },
        { { { 1, 1 }, { 2, 2 } }, true },
        { { { 2, 2 } }, true },
        { { { 2, -1 } }, true },
        { { { 2, 1 } }, false },
        { { { 2, -2 } }, false },
        { { { -1, -1 } }, true },
        { { { -1, 2 } }, true },
        { { { -1, -2 } }, true },
        { { { -1, 1 } }, false },
        { { { 0, 2 } }, false },
        { {}, false },
    };
    for (const Case& c : cases) {
        // Spells the pairs out, as in "(1,1)(2,2)", so that a failure names its case.
        std::string text;
        for (const auto& [in, out] : c.pairs)
            text += "(" + std::to_string(in) + "," + std::to_string(out) + ")";
        EXPECT_EQ(EffectChooser::channelPairsAreStereo(c.pairs), c.stereo) << text;
    }
}

using EffectChooserTest = MorvenaRig;

// Compares the whole list for each manufacturer, so a unit too many fails as surely as one
// missing. bindSong() has to come before the reload, or the plug-ins' units would not be
// registered when the chooser looks.
TEST_F(EffectChooserTest, ListsEveryStereoEffectOfTheRegistryByManufacturer)
{
    // Building the song's tracks loads the plug-in bundles, which register their units.
    bindSong();
    chooser->reloadChooser();

    // The order disregards case: "lowercase maker" stands between "Channels" and "Orvane", where a
    // plain byte comparison would put it last.
    EXPECT_EQ(chooser->sortedCategoryKeys(),
        (std::vector<std::string> { "Channels", "lowercase maker", "Orvane", "Orvane Mixer", "Testworks", "Zorbek" }));
    EXPECT_EQ(namesOf(*chooser, "Channels"),
        (std::vector<std::string> { "Any To Same", "Any To Stereo", "Any To Two Or Fewer", "Filter", "Crush", "delay",
            "Mono And Stereo", "Stereo To Any", "Unreadable Pairs", "Unreadable Size" }))
        << "sorted by name (\"AUFilter\") without regard to case"
        << "units that are mono only, stereo to mono, report no configurations or cannot be opened are left out";
    EXPECT_EQ(
        namesOf(*chooser, "Orvane"), (std::vector<std::string> { "Chorus", "Tessaryn AutoFilter", "Tessaryn Reverb" }));
    EXPECT_EQ(namesOf(*chooser, "Orvane Mixer"), (std::vector<std::string> { "Music" }))
        << "the mixer's own effect units are hidden, its music effects are not";
    EXPECT_EQ(namesOf(*chooser, "Testworks"), (std::vector<std::string> { "Preset Gain" }));

    // Every wrapped effect the registry publishes that takes stereo, and nothing else of 'ZRBK'.
    std::vector<std::string> wrapped;
    // Zero in a field of the search matches any value, so this finds every effect of that
    // manufacturer whatever its subtype.
    const ComponentDescription search { kAudioUnitType_Effect, 0, kWrapped, 0, 0 };
    // Each call goes on from the component found before, and null ends the walk.
    for (Component c = FindNextComponent(nullptr, &search); c; c = FindNextComponent(c, &search)) {
        std::string name;
        GetComponentInfo(c, nullptr, &name, nullptr);
        // Applies the stereo test to each unit itself, so the expected list follows the registry
        // and needs no change when a wrapped effect is added.
        if (EffectChooser::unitIsStereoInAndOut({}, c))
            wrapped.push_back(AudioUnitInfo::nameFromAUName(name));
    }
    // Has to be the chooser's own ordering for the lists to match. These are names and the
    // chooser's are display names, which agree as long as no wrapped effect's name starts with
    // "AU".
    std::sort(wrapped.begin(), wrapped.end(), AudioUnitInfo::caseInsensitiveLess);
    // A lower bound, because two empty lists would be equal below and the test would pass with
    // nothing registered.
    EXPECT_GE(wrapped.size(), 12u);
    EXPECT_EQ(namesOf(*chooser, "Zorbek"), wrapped);
    for (const char* published : { "Chorus", "Flanger", "Tape Delay", "KelborVerb", "AutoFilter" })
        EXPECT_NE(std::find(wrapped.begin(), wrapped.end(), published), wrapped.end()) << published;
}

// Follows one session from start to end: reload, choose a manufacturer, choose an effect, add it,
// drag it, choose another manufacturer. Each step builds on the state the one before left, so the
// order matters.
TEST_F(EffectChooserTest, TablesFollowTheChosenManufacturerAndInsertTheChosenEffect)
{
    TakingPanel panel;
    chooser->setPanel(&panel);
    std::vector<int> reloads;
    std::vector<bool> addStates;
    // Both handlers are set before the reload so that its own notifications are recorded too.
    chooser->setReloadHandler([&](int table) { reloads.push_back(table); });
    chooser->setAddButtonHandler([&](bool enabled) { addStates.push_back(enabled); });
    chooser->reloadChooser();
    EXPECT_EQ(reloads, (std::vector<int> { EffectChooser::kManufacturerTable, EffectChooser::kEffectTable }));
    EXPECT_EQ(chooser->numberOfRows(EffectChooser::kEffectTable), 0) << "no manufacturer chosen yet";
    // A table number the chooser does not know has no rows.
    EXPECT_EQ(chooser->numberOfRows(7), 0);

    const auto& keys = chooser->sortedCategoryKeys();
    const int zorbek = int(std::find(keys.begin(), keys.end(), "Zorbek") - keys.begin());
    // A failed search gives the index one past the end, which stops the test here before it is
    // used as a row.
    ASSERT_LT(std::size_t(zorbek), keys.size());
    EXPECT_EQ(chooser->objectValue(EffectChooser::kManufacturerTable, zorbek), "Zorbek");
    // More than a question: answering yes also makes the row's manufacturer the current one and
    // reloads the effect table, as the next two checks show.
    EXPECT_TRUE(chooser->shouldSelectRow(EffectChooser::kManufacturerTable, zorbek));
    EXPECT_EQ(chooser->currentCategory(), "Zorbek");
    EXPECT_EQ(reloads.back(), EffectChooser::kEffectTable);
    const int rows = chooser->numberOfRows(EffectChooser::kEffectTable);
    ASSERT_GT(rows, 0);
    // Stays -1 when no row is called "Chorus", and the assertion after the loop then ends the
    // test.
    int chorus = -1;
    for (int r = 0; r < rows; ++r)
        if (chooser->objectValue(EffectChooser::kEffectTable, r) == "Chorus")
            chorus = r;
    ASSERT_GE(chorus, 0);

    chooser->setSelectedEffectRow(chorus);
    // The button's state is worked out in this call, which is why it is made again once the panel
    // has a row: the selection is the same, only the panel has changed.
    chooser->selectionDidChange();
    EXPECT_FALSE(chooser->addEffectButtonEnabled()) << "the panel has no current row";
    panel.row = row(1);
    chooser->selectionDidChange();
    EXPECT_TRUE(chooser->addEffectButtonEnabled());
    EXPECT_TRUE(addStates.back());

    // Adds the effect chosen above. It arrives enabled, collapsed and with preset number -1, at
    // index -1 and with the check for duplicates asked for.
    chooser->effectDoubleClick();
    ASSERT_EQ(panel.added.size(), 1u);
    EXPECT_EQ(panel.added[0].effect->name(), "Chorus");
    EXPECT_EQ(panel.added[0].effect->componentDescription().componentSubType, 145u);
    EXPECT_EQ(panel.added[0].index, -1);
    EXPECT_TRUE(panel.added[0].checkForDuplicates);
    EXPECT_EQ(panel.added[0].info->manufacturer(), "Zorbek");
    EXPECT_TRUE(panel.added[0].effect->enabled());
    EXPECT_FALSE(panel.added[0].effect->expanded());
    EXPECT_EQ(panel.added[0].effect->preset(), LoopEffect::Preset(std::int32_t(-1)));

    // Drags carry the row; only effect rows are dragged, and only rows of the current list are taken back.
    EXPECT_FALSE(chooser->writeRows(EffectChooser::kManufacturerTable, { 0 }));
    // Two rows are offered and the drag carries the first of them, here the chorus.
    const auto payload = chooser->writeRows(EffectChooser::kEffectTable, { chorus, 0 });
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->type, "Effect Chooser Drag Type");
    EXPECT_EQ(payload->propertyList.valueForKey("Row").int32Value(), chorus);
    EXPECT_EQ(chooser->rowOfDrag(payload->propertyList), chorus);
    foundation::PropertyList outside = foundation::PropertyList::dictionary();
    // A number beyond the current list is refused, and so is the text "1" further down, which is
    // no number even though it reads like a row.
    outside.set("Row", rows + 5);
    EXPECT_FALSE(chooser->rowOfDrag(outside));
    outside.set("Row", "1");
    EXPECT_FALSE(chooser->rowOfDrag(outside));
    // The first index past the end; the last valid row is rows - 1.
    EXPECT_EQ(chooser->audioUnitInfoForRow(rows), nullptr);
    EXPECT_EQ(chooser->audioUnitInfoForRow(-1), nullptr);

    // Choosing another manufacturer forgets the chosen effect.
    EXPECT_TRUE(chooser->shouldSelectRow(EffectChooser::kManufacturerTable, 0));
    chooser->selectionDidChange();
    EXPECT_FALSE(chooser->addEffectButtonEnabled());
    // With no effect chosen this adds nothing, so the count stays at the one from the double
    // click.
    chooser->addEffect();
    EXPECT_EQ(panel.added.size(), 1u);
}

// Without a manufacturer only Orvane's and then Zorbek's units are searched; with one, only that
// manufacturer's. "Chorus" exists in both lists and so shows the order, "Flanger" the second step,
// and "Crush", a unit of "Channels", the limit.
TEST_F(EffectChooserTest, LooksUnitsUpByNameAndByEffect)
{
    // The lookups need the collected units only, not the tables, so no reload is made.
    chooser->findEffects();
    AudioUnitInfo* chorus = chooser->audioUnitInfoForName("Chorus", std::nullopt);
    ASSERT_TRUE(chorus);
    EXPECT_EQ(chorus->manufacturer(), "Orvane") << "Orvane's list is searched before Zorbek's";
    AudioUnitInfo* wrapped = chooser->audioUnitInfoForName("Chorus", std::string("Zorbek"));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->component().componentManufacturer, kWrapped);
    EXPECT_TRUE(chooser->audioUnitInfoForName("Flanger", std::nullopt)) << "found among Zorbek's";
    EXPECT_FALSE(chooser->audioUnitInfoForName("Crush", std::nullopt)) << "no other manufacturer is searched";
    EXPECT_TRUE(chooser->audioUnitInfoForName("Crush", std::string("Channels")));
    EXPECT_FALSE(chooser->audioUnitInfoForName("Crush", std::string("Zorbek")));

    // Flags of the effect's description do not take part.
    Ref<LoopEffect> effect = LoopEffect::create("Chorus", { kAudioUnitType_Effect, 145, kWrapped, 7, 9 });
    EXPECT_EQ(chooser->audioUnitInfoForEffect(effect.get()), wrapped);
    Ref<LoopEffect> unknown = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, kWrapped, 0, 0 });
    EXPECT_EQ(chooser->audioUnitInfoForEffect(unknown.get()), nullptr);
}

// Being absent from the chooser's list is not the same as missing: the mono unit is left out of
// the list for its channels, yet does not count as missing.
TEST_F(EffectChooserTest, TellsMissingEffectsAndEditorViews)
{
    bindSong();
    chooser->findEffects();
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, kWrapped, 0, 0 });
    EXPECT_TRUE(chooser->effectIsMissing(gone.get())) << "no such unit is registered";
    Ref<LoopEffect> chorus = LoopEffect::create("Chorus", kChorus);
    EXPECT_FALSE(chooser->effectIsMissing(chorus.get()));
    Ref<LoopEffect> monoOnly
        = LoopEffect::create("Mono Only", { kAudioUnitType_Effect, 1, kChannelManufacturer, 0, 0 });
    EXPECT_FALSE(chooser->effectIsMissing(monoOnly.get())) << "its manufacturer has units listed";

    // Added to a row of the bound song, so an engine effect exists that can be asked for its view.
    // The flag starts out false and changes only when findCustomUIForEffect() is called.
    LoopEffect* withView = addEffect(row(0), kPresetUnit, "Preset Gain");
    EXPECT_FALSE(withView->hasCustomUI());
    chooser->findCustomUIForEffect(withView);
    EXPECT_TRUE(withView->hasCustomUI());
    Ref<LoopEffect> loose = LoopEffect::create("Loose", kPresetUnit);
    chooser->findCustomUIForEffect(loose.get());
    EXPECT_FALSE(loose->hasCustomUI()) << "an effect in no song has no engine effect to ask";
}

// Expects the list to be refused with a ParameterAssertion and not to come back empty.
TEST_F(EffectChooserTest, WithoutTheHostsConfigurationTheListIsAFailedPrecondition)
{
    foundation::HostServices::setConfiguration(nullptr);
    try {
        chooser->findEffects();
        FAIL() << "no precondition failed";
    } catch (const foundation::ParameterAssertion& failure) {
        // The condition is the checked expression alone; the reason is the whole sentence with
        // that expression at its end.
        EXPECT_EQ(failure.condition(), "configuration");
        EXPECT_EQ(std::string(failure.reason()), "Invalid parameter not satisfying: configuration");
    }
    foundation::HostServices::setConfiguration(configuration.get());
}

} // namespace
} // namespace morvenatest
