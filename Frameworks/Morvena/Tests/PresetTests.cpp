// The preset manager over preset folders of the test's own: factory presets of the units,
// user preset files found, merged, applied, saved, renamed, imported and removed, with the
// sheets' questions answered by scripted dialogs.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "Document/LoopParameterList.h"
#include "Document/SongArchive.h"
#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyListSerialization.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/PresetFolders.h"
#include "Morvena/Tests/MorvenaRig.h"
#include "TestSupport/AudioUnitHost.h"
#include "TestSupport/TestNoise.h"

namespace morvenatest {
namespace {

namespace fs = std::filesystem;

// Each test starts with a bound song, one preset unit on the first row and a preset manager for
// it. Tests compare three places that can differ: the running unit, the song's parameter values
// and the preset stored with the effect.
class Presets : public MorvenaRig {
protected:
    void SetUp() override
    {
        // Comes first because the rows have no tracks before the song is bound, and the effect
        // needs a track chain for its engine effect.
        bindSong();
        // The effect's name in the song differs from the unit's own name on purpose of comparison:
        // alerts and logs show this one, while preset folders are named after the unit.
        effect = addEffect(row(0), kPresetUnit, "Preset Gain");
        manager = managerFor(effect);
    }

    // The effect's folder below a root.
    static fs::path folderIn(const fs::path& root) { return root / "Testworks" / "AUPreset Gain"; }
    // Asked for anew at every call, since tests remove and remake engine effects. It must not be
    // called while the effect has no engine effect.
    AudioUnit unit() const { return EffectUtilities::engineEffect(effect)->getAudioUnit(); }
    static float valueOf(AudioUnit unit, AudioUnitParameterID id)
    {
        // Stays 0 if the unit refuses the read.
        AudioUnitParameterValue value = 0.0f;
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
        return value;
    }
    // Hides the rig's function of the same name, which takes an effect; this one always reads the
    // fixture's own unit.
    float unitValue(AudioUnitParameterID id) const { return valueOf(unit(), id); }
    // The engine call takes a position in the effect's parameter list. For the preset unit
    // positions and IDs are the same numbers; for the chorus they are not, as the recall test
    // below shows.
    void setUnitValue(AudioUnitParameterID id, float value) { EffectUtilities::setEngineValue(effect, value, id); }
    // The song's copy of the value. It can lag behind the unit, for instance while a document only
    // records changes.
    float modelValue(std::uint32_t id) const { return effect->parameters()->parameterAtIndex(id)->value(); }

    // A preset file of the preset unit with Drive at the value, written where asked.
    static void writePreset(const fs::path& file, float drive, const std::string& name = "Written")
    {
        // A separate unit makes the file, so the effect under test is left alone.
        testsupport::AudioUnitHost host(kPresetUnit);
        // A failed ASSERT leaves only this helper, and the test goes on without the file.
        ASSERT_TRUE(host.unit());
        host.SetParameter(kDrive, drive);
        // Audio units use a negative number for a user preset. The name ends up inside the file,
        // and its default of "Written" differs from the file names used below, so a list that
        // shows file names did not take them from the contents.
        AUPreset preset { -1, name.c_str() };
        AudioUnitSetProperty(
            host.unit(), kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset);
        fs::create_directories(file.parent_path());
        foundation::PropertyListSerialization::writeFile(
            *stateOf(host.unit()), file, foundation::PropertyListSerialization::Format::XML);
    }
    // The unit hands out a property list by pointer and the caller becomes its owner. If the read
    // fails, the failure is recorded and the result is null.
    static std::unique_ptr<foundation::PropertyList> stateOf(AudioUnit unit)
    {
        foundation::PropertyList* state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(
            AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
        return std::unique_ptr<foundation::PropertyList>(state);
    }
    static std::vector<std::string> namesOf(const UserPresets& presets)
    {
        std::vector<std::string> names;
        // The slash tells a folder from a preset of the same name, as in "Folder/" beside
        // "Folder".
        for (const UserPresetEntry& entry : presets)
            names.push_back(entry.isFolder ? entry.name + "/" : entry.name);
        return names;
    }
    // What the system's property-list tool reads from the file.
    static std::string plistutilReading(const fs::path& file)
    {
        // The quotes keep a path with spaces, such as "My Sound.aupreset", in one piece. Error
        // output is merged in, so a failed expectation prints what the tool complained about.
        const std::string command = "plistutil -i '" + file.string() + "' -f xml 2>&1";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            // Collects output of any length in pieces of up to 4096 bytes, ending when a read
            // brings nothing.
            while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, count);
            pclose(pipe);
        }
        return output;
    }
    // Permission bits do not hold root back, so a test that relies on a read-only folder has to
    // leave that part out.
    static bool runningAsRoot() { return geteuid() == 0; }

    // A plain pointer to an effect that belongs to the song; the manager below is held by
    // reference count.
    LoopEffect* effect = nullptr;
    Ref<LoopEffectPresetManager> manager;
};

// A unit with factory presets offers them with number 0 as the default; a unit without any gives
// an empty list and -1.
TEST_F(Presets, FactoryPresetsAndTheDefaultComeFromTheUnit)
{
    EXPECT_EQ(manager->factoryPresets(), (std::vector<std::string> { "Gentle", "Bright", "Harsh" }));
    EXPECT_EQ(manager->numberOfPresets(), 3);
    EXPECT_EQ(manager->presetAtIndex(1), "Bright");
    // One past the last preset gives an empty name and no failure.
    EXPECT_EQ(manager->presetAtIndex(3), "");
    EXPECT_EQ(manager->defaultPresetID(), 0);
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0))) << "an effect without a preset takes the default";

    LoopEffect* chorus = addEffect(row(1), kChorus, "Chorus");
    // Set before the manager is made, so the last check shows that making a manager leaves the
    // stored -1 alone when there is no default to take.
    chorus->setPreset(LoopEffect::Preset(std::int32_t(-1)));
    Ref<LoopEffectPresetManager> wrapped = managerFor(chorus);
    EXPECT_TRUE(wrapped->factoryPresets().empty());
    EXPECT_EQ(wrapped->defaultPresetID(), -1);
    EXPECT_EQ(chorus->preset(), LoopEffect::Preset(std::int32_t(-1)));
}

// The same change is made twice: without a document the manager writes to the song itself, with
// one it sends the changes there and leaves the song to the document.
TEST_F(Presets, AFactoryPresetReachesTheUnitAndTheSong)
{
    manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(2)));
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.3f);
    EXPECT_EQ(unitValue(kShape), 2.0f);
    EXPECT_FLOAT_EQ(modelValue(kDrive), 0.3f) << "the parameters are read back into the song";
    EXPECT_EQ(modelValue(kShape), 2.0f);
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));

    // From here until the end of the test this is the song's document. It only logs, so the preset
    // and values in the song stay at those of preset 2.
    RecordingDocument document(song.get());
    manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(1)));
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2))) << "the document records it";
    ASSERT_FALSE(document.log.empty());
    // The preset is the last message, so the parameter changes that belong to it were sent before
    // it.
    EXPECT_EQ(document.log.back(), "preset Preset Gain 1");
    // Preset 1 gives Drive 0.1 × 2, logged as 0.2, while the song goes on showing 0.3 from preset
    // 2.
    EXPECT_NE(std::find(document.log.begin(), document.log.end(), "change Drive to 0.2"), document.log.end());
    EXPECT_FLOAT_EQ(modelValue(kDrive), 0.3f) << "the document changes the song's values";
}

TEST_F(Presets, ThePresetTheEffectHasIsAppliedOnceAndOnlyWhenAUnitTookIt)
{
    // The stored preset 0 reaches the unit the first time.
    setUnitValue(kDrive, 0.9f);
    // The effect already stores preset 0 by default, but no change has gone through yet, so this
    // one is carried out and takes Drive from 0.9 to 0.1.
    manager->setCurrentPreset(effect->preset());
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.1f);
    setUnitValue(kDrive, 0.9f);
    // The same request again leaves the 0.9 set by hand, so choosing the current preset a second
    // time does not wipe out edits.
    manager->setCurrentPreset(effect->preset());
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.9f) << "once a preset went through, the same one does nothing";

    // A change that found no engine effect counts for nothing: the stored preset still goes through later.
    LoopEffect* late = addEffect(row(2), kPresetUnit, "Late");
    Ref<LoopEffectPresetManager> lateManager = managerFor(late);
    // Taken away after the manager exists, so the next request finds no unit that could take the
    // preset.
    EffectUtilities::removeEngineEffect(late);
    ASSERT_FALSE(EffectUtilities::engineEffect(late));
    late->setPreset(LoopEffect::Preset(std::int32_t(2)));
    lateManager->setCurrentPreset(late->preset());
    // The attempt without a unit must end like any other, or later requests would be ignored.
    EXPECT_FALSE(lateManager->isSettingPreset());
    EffectUtilities::makeEngineEffect(late);
    // The stored preset and the request are the same 2 as before, yet it is applied now because
    // the earlier attempt reached no unit. Drive becomes 0.1 × 3 = 0.3.
    lateManager->setCurrentPreset(late->preset());
    AudioUnit lateUnit = EffectUtilities::engineEffect(late)->getAudioUnit();
    EXPECT_FLOAT_EQ(valueOf(lateUnit, kDrive), 0.3f);
}

// A document that asks for another preset while one is recorded, and can fail.
class ReenteringDocument : public RecordingDocument {
public:
    using RecordingDocument::RecordingDocument;
    // Runs in the middle of the manager's change and tries to start two more, one by a direct call
    // for preset 0 and one by a notification for preset 1. Were the direct call let through, it
    // would come back into this method again and again.
    void performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset) override
    {
        RecordingDocument::performSetEffectPreset(effect, preset);
        settingDuring = manager->isSettingPreset();
        manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(0)));
        foundation::NotificationCenter::defaultCenter().post(
            LoopPresetChangedNotification, effect, { { "preset", std::int32_t(1) } });
        // Unlike the recording document, this one carries the change out, so the test can read the
        // result from the effect.
        effect->setPreset(preset);
    }
    void performChangeEffectParameter(LoopParameter* parameter, float value) override
    {
        // Fails before anything is logged, so the exception comes up through the manager while its
        // change is under way.
        if (failParameters)
            throw foundation::Exception("TestFailure", "the document cannot change " + parameter->name());
        RecordingDocument::performChangeEffectParameter(parameter, value);
    }
    // Set by the test before the first preset change, since the method above uses it without
    // asking whether it is there.
    LoopEffectPresetManager* manager = nullptr;
    bool settingDuring = false;
    bool failParameters = false;
};

// Covers the manager's mark for a change under way: it holds while the document is called, and it
// is taken back both after success and after an exception.
TEST_F(Presets, AChangeUnderWayIgnoresChangesItCausesAndNeverBlocksLaterOnes)
{
    ReenteringDocument document(song.get());
    document.manager = manager.get();
    manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(2)));
    // Read from inside the document's callback; the next line reads the same mark after the change
    // has ended.
    EXPECT_TRUE(document.settingDuring);
    EXPECT_FALSE(manager->isSettingPreset());
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)))
        << "neither the call nor the notification came through";
    // The unit tells more than the stored preset here, because the document stores preset 2 last
    // in any case. A nested change to preset 0 would have left Drive at 0.1.
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.3f);

    document.failParameters = true;
    // The exception reaches the caller and is not swallowed.
    EXPECT_THROW(manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(1))), foundation::Exception);
    EXPECT_FALSE(manager->isSettingPreset()) << "a failure leaves no change under way";
    document.failParameters = false;
    // Asks for the very preset that just failed. It has to go through, so a failed change must not
    // count as the preset already applied.
    manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(1)));
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(1)));

    // The unit's own editor announcing a preset.
    foundation::NotificationCenter::defaultCenter().post(
        LoopPresetChangedNotification, effect, { { "preset", std::int32_t(0) } });
    // The same kind of notification that was ignored during the change is taken now that none is
    // under way.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));
}

// The roots merge in the order of the platform's data folders: the user's first, its preset
// hiding a system one of the same name, and a folder of one name gathering what each root holds.
TEST_F(Presets, UserPresetsOfTheThreeRootsMergeInOrderAndDamagedFilesAreLeftOut)
{
    // Files that share a name get different Drive values and, more to the point, different paths,
    // and the paths show below which root won.
    writePreset(folderIn(roots.user()) / "A.aupreset", 0.1f);
    writePreset(folderIn(roots.user()) / "Folder" / "Deep.aupreset", 0.2f);
    // Holds a file but no preset, so it is listed as a folder with no children.
    fs::create_directories(folderIn(roots.user()) / "Empty");
    testsupport::writeTextFile(folderIn(roots.user()) / "Empty" / "notes.txt", "not a preset");
    testsupport::writeTextFile(folderIn(roots.user()) / "Damaged.aupreset", "<?xml version=\"1.0\"?><plist><dict>");
    // An empty file, which is reported as damaged just as the cut-off one above is.
    testsupport::writeTextFile(folderIn(roots.user()) / "Other.aupreset", "");
    {
        // A preset of another unit in the same folder.
        testsupport::AudioUnitHost chorus(kChorus);
        ASSERT_TRUE(chorus.unit());
        foundation::PropertyListSerialization::writeFile(*stateOf(chorus.unit()),
            folderIn(roots.user()) / "Chorus Sound.aupreset", foundation::PropertyListSerialization::Format::XML);
    }
    writePreset(folderIn(roots.local()) / "A.aupreset", 0.3f);
    writePreset(folderIn(roots.local()) / "B.aupreset", 0.4f);
    writePreset(folderIn(roots.local()) / "Folder" / "Deep.aupreset", 0.25f);
    writePreset(folderIn(roots.local()) / "Folder" / "Wide.aupreset", 0.26f);
    // Its name without the extension equals that of the folder beside it, which must not make one
    // hide the other.
    writePreset(folderIn(roots.local()) / "Folder.aupreset", 0.27f);
    writePreset(folderIn(roots.network()) / "B.aupreset", 0.5f);
    writePreset(folderIn(roots.network()) / "C.aupreset", 0.6f);

    manager->findUserPresets();
    const UserPresets& presets = manager->userPresets();
    // Sorted by name over all three roots, with a folder ahead of a preset of the same name. The
    // two damaged files and the chorus preset are missing.
    EXPECT_EQ(namesOf(presets), (std::vector<std::string> { "A", "B", "C", "Empty/", "Folder/", "Folder" }));
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets[0].path, (folderIn(roots.user()) / "A.aupreset").string()) << "the user's hides the local root's";
    EXPECT_EQ(presets[1].path, (folderIn(roots.local()) / "B.aupreset").string())
        << "the local root's hides the network root's";
    EXPECT_EQ(presets[2].path, (folderIn(roots.network()) / "C.aupreset").string());
    EXPECT_TRUE(presets[3].children.empty());
    // "Deep" is in both the user's and the local folder and appears once; "Wide" comes from the
    // local one alone.
    EXPECT_EQ(namesOf(presets[4].children), (std::vector<std::string> { "Deep", "Wide" }));
    EXPECT_EQ(presets[4].children[0].path, (folderIn(roots.user()) / "Folder" / "Deep.aupreset").string());
    EXPECT_EQ(presets[5].path, (folderIn(roots.local()) / "Folder.aupreset").string())
        << "a folder and a preset of one name are both there";

    const std::vector<std::string>& warnings = manager->warnings();
    // True if some warning mentions the file name, whatever the rest of its wording.
    auto warned = [&](const std::string& file) {
        return std::any_of(
            warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(file) != std::string::npos; });
    };
    EXPECT_TRUE(warned("Damaged.aupreset"));
    EXPECT_TRUE(warned("Other.aupreset"));
    EXPECT_FALSE(warned("Chorus Sound.aupreset")) << "another unit's preset is no damage";

    // A name leads where the list does.
    EXPECT_EQ(manager->pathToPresetWithName("A"), (folderIn(roots.user()) / "A.aupreset").string());
    EXPECT_EQ(manager->pathToPresetWithName("B"), (folderIn(roots.local()) / "B.aupreset").string());
    EXPECT_EQ(manager->pathToPresetWithName("C"), (folderIn(roots.network()) / "C.aupreset").string());
    // "Deep" exists, but only inside a folder; the search by name looks at the top level alone.
    EXPECT_FALSE(manager->pathToPresetWithName("Deep")) << "folders are not searched";
}

// Where a system folder holds a preset of the same name, the user's own is the one listed, chosen
// and just saved; a preset of a system folder is applied as any other, but only the user's own
// files are renamed and removed, even where the account may write to the system's folder.
TEST_F(Presets, TheUsersOwnPresetIsTheOneItsNameAppliesAndOnlyItIsChanged)
{
    // The two folders hold files of the same names with different Drive values, so the value in
    // the unit tells which file was read.
    const fs::path mine = folderIn(roots.user());
    const fs::path system = folderIn(roots.local());
    writePreset(mine / "G12.aupreset", 0.9f);
    writePreset(system / "G12.aupreset", 0.1f);
    writePreset(system / "Warm.aupreset", 0.2f);
    writePreset(system / "Shared.aupreset", 0.3f);
    manager->findUserPresets();
    // Looked up by full path, since the name alone does not say which of the two files is meant.
    const UserPresetEntry* g12 = PresetFolders::find(manager->userPresets(), (mine / "G12.aupreset").string());
    ASSERT_TRUE(g12);
    // G12 is listed once although two roots hold it.
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "G12", "Shared", "Warm" }));
    manager->setCurrentPreset(LoopEffect::Preset(g12->path));
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.9f);

    // Saved under a name a system folder holds: no question, the user's file, and the one its name leads to.
    setUnitValue(kDrive, 0.6f);
    manager->beginSavePreset();
    manager->controlTextDidChange("Warm");
    manager->savePreset();
    pump();
    // The question about replacing concerns only a file in the user's own folder, and there was no
    // "Warm" there yet.
    EXPECT_TRUE(dialogs.alerts().empty());
    EXPECT_EQ(effect->preset(), LoopEffect::Preset((mine / "Warm.aupreset").string()));
    EXPECT_EQ(manager->pathToPresetWithName("Warm"), (mine / "Warm.aupreset").string());
    // Moves to another preset first, because asking for the one the effect already has does
    // nothing and would prove nothing about the saved file.
    manager->setCurrentPreset(LoopEffect::Preset((mine / "G12.aupreset").string()));
    manager->setCurrentPreset(LoopEffect::Preset(*manager->pathToPresetWithName("Warm")));
    // 0.6 is the value just saved; the system's "Warm" would have given 0.2.
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.6f);

    // A system preset applies, and is shown in the sheet, but stays as it is.
    manager->setCurrentPreset(LoopEffect::Preset((system / "Shared.aupreset").string()));
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.3f);
    manager->beginManagePresets();
    EXPECT_EQ(manager->manageSheet().selectedPath, (system / "Shared.aupreset").string());
    EXPECT_FALSE(manager->manageSheet().selectedIsUsers);
    // Acts on the selected preset, the system's "Shared" here, and is refused with the first
    // alert; the renaming after it is refused with the second.
    manager->removePreset();
    manager->setPresetName((system / "Shared.aupreset").string(), "Mine Now");
    // The refusal rests on where the file lies and not on permissions, since the test could write
    // to this folder.
    EXPECT_TRUE(fs::exists(system / "Shared.aupreset"));
    EXPECT_FALSE(fs::exists(system / "Mine Now.aupreset"));
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_EQ(dialogs.alerts()[0].title, "The preset \u201cShared\u201d could not be removed");
    EXPECT_NE(dialogs.alerts()[0].message.find("your own presets"), std::string::npos) << dialogs.alerts()[0].message;
    EXPECT_EQ(dialogs.alerts()[1].title, "The preset \u201cShared\u201d could not be renamed");
    // The user's own of a shared name goes; the system's comes back into the list.
    ASSERT_TRUE(manager->selectPreset((mine / "G12.aupreset").string()));
    EXPECT_TRUE(manager->manageSheet().selectedIsUsers);
    manager->removePreset();
    // Only the user's file is gone. The system's file of that name was hidden by it and now
    // answers to the name.
    EXPECT_FALSE(fs::exists(mine / "G12.aupreset"));
    EXPECT_TRUE(fs::exists(system / "G12.aupreset"));
    EXPECT_EQ(manager->pathToPresetWithName("G12"), (system / "G12.aupreset").string());
    // Still the two refusals from above: removing the user's own preset raised no alert.
    EXPECT_EQ(dialogs.alerts().size(), 2u);
}

// Preset files whose names are no UTF-8 are listed, applied, renamed and removed under their own
// bytes; an imported one keeps its name.
TEST_F(Presets, PresetFilesNamedWithAnyBytesAreListedAppliedRenamedAndRemoved)
{
    const fs::path mine = folderIn(roots.user());
    // The byte E9 opens a longer sequence in UTF-8, and neither the letter nor the space after it
    // can continue one. The bytes FF and FE of the next name do not occur in UTF-8 at all.
    const std::string latin1 = "\xe9t\xe9 bad";
    const std::string broken = "\xff\xfe bad";
    writePreset(mine / (latin1 + ".aupreset"), 0.4f);
    writePreset(mine / (broken + ".aupreset"), 0.7f);
    manager->findUserPresets();
    // The names come back byte for byte. A conversion to text and back would have replaced the odd
    // bytes, and the path made from such a name would lead to no file.
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { latin1, broken }));
    const std::string brokenPath = (mine / (broken + ".aupreset")).string();
    const std::string latin1Path = (mine / (latin1 + ".aupreset")).string();

    manager->setCurrentPreset(LoopEffect::Preset(brokenPath));
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.7f);
    // The effect stores the path with the same bytes, which is what lets the sheet below find and
    // select the preset.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(brokenPath));
    manager->beginManagePresets();
    EXPECT_EQ(manager->manageSheet().selectedPath, brokenPath);
    EXPECT_TRUE(manager->manageSheet().selectedIsUsers);
    manager->setPresetName(brokenPath, "Good");
    EXPECT_FALSE(fs::exists(brokenPath));
    EXPECT_TRUE(fs::exists(mine / "Good.aupreset"));
    // The effect follows the renamed file, so its stored path does not point at a name that is
    // gone.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset((mine / "Good.aupreset").string()));

    // Removing works on the selection, so the file has to be selected first.
    ASSERT_TRUE(manager->selectPreset(latin1Path));
    manager->removePreset();
    EXPECT_FALSE(fs::exists(latin1Path));
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "Good" }));

    testsupport::TemporaryDirectory downloads;
    const std::string imported = "\xfc" + std::string(".aupreset");
    writePreset(downloads / imported, 0.5f);
    manager->importPresetFile((downloads / imported).string());
    // The name is taken over as it is, not made into valid text on the way.
    EXPECT_TRUE(fs::exists(mine / imported));
    EXPECT_TRUE(dialogs.alerts().empty());
    manager->finishManagingPresets();
}

// Follows one name through its first save, a refused replacement and an accepted one, and then
// tries to save with no unit running.
TEST_F(Presets, SavingWritesAPropertyListAndAsksBeforeReplacing)
{
    manager->beginSavePreset();
    EXPECT_TRUE(manager->saveSheet().open);
    // Save is off while no name has been typed.
    EXPECT_FALSE(manager->saveSheet().saveEnabled);
    manager->controlTextDidChange("My Sound");
    EXPECT_TRUE(manager->saveSheet().saveEnabled);
    // Changes the unit behind the song's back. Saving takes the settings from the unit and also
    // brings them into the song, as the check of the model value shows.
    setUnitValue(kDrive, 0.77f);
    setUnitValue(kShape, 3.0f);
    manager->savePreset();
    const fs::path file = folderIn(roots.user()) / "My Sound.aupreset";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(manager->saveSheet().open);
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(file.string()));
    EXPECT_FLOAT_EQ(modelValue(kDrive), 0.77f);
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "My Sound" }));

    // A reader that shares no code with the serializer, so an error made alike in writing and
    // reading would still show.
    const std::string reading = plistutilReading(file);
    EXPECT_NE(reading.find("<key>name</key>"), std::string::npos) << reading;
    EXPECT_NE(reading.find("<string>My Sound</string>"), std::string::npos) << reading;
    EXPECT_NE(reading.find("<key>manufacturer</key>"), std::string::npos) << reading;
    EXPECT_NE(reading.find("<key>data</key>"), std::string::npos) << reading;
    // Lists whatever the save left in the folder, to catch a working file that was not cleaned up.
    const std::vector<std::string> leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }();
    EXPECT_EQ(leftovers, (std::vector<std::string> { "My Sound.aupreset" })) << "no temporary file is left";

    // The same name again: the alternate button keeps the sheet and the file.
    setUnitValue(kDrive, 0.11f);
    manager->beginSavePreset();
    manager->controlTextDidChange("My Sound");
    // The answer is laid ready before the save asks its question; pump then delivers it.
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    manager->savePreset();
    pump();
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "A preset with this name already exists");
    EXPECT_NE(dialogs.alerts()[0].message.find("\u201cMy Sound\u201d"), std::string::npos);
    EXPECT_EQ(dialogs.alerts()[0].defaultButton, "Replace");
    EXPECT_TRUE(manager->saveSheet().open);
    EXPECT_EQ(manager->saveSheet().name, "My Sound");
    // Read after the refusal and before the replacement, so it holds the settings of the first
    // save, with Drive at 0.77.
    const auto kept = foundation::PropertyListSerialization::readFile(file);

    dialogs.answerAlert(ui::kAlertDefaultReturn);
    // Saves again without opening the sheet anew, because the refusal left it open with its name.
    manager->savePreset();
    pump();
    EXPECT_FALSE(manager->saveSheet().open);
    // The unit has had Drive at 0.11 since before the first question, so a true replacement must
    // differ from the kept contents.
    EXPECT_NE(foundation::PropertyListSerialization::readFile(file), kept) << "replaced with the new settings";

    // An effect whose unit does not run has nothing to save: the sheet closes, and says why.
    EffectUtilities::removeEngineEffect(effect);
    manager->beginSavePreset();
    manager->controlTextDidChange("Nothing");
    manager->savePreset();
    pump();
    EXPECT_FALSE(manager->saveSheet().open);
    EXPECT_FALSE(fs::exists(folderIn(roots.user()) / "Nothing.aupreset"));
    // Two questions about replacing and this failure make three.
    ASSERT_EQ(dialogs.alerts().size(), 3u);
    EXPECT_EQ(dialogs.alerts()[2].title, "The preset \u201cNothing\u201d could not be saved");
    EXPECT_NE(dialogs.alerts()[2].message.find("not running"), std::string::npos) << dialogs.alerts()[2].message;
}

// Checks names at both levels: through the save sheet, and then directly in the functions that
// judge a preset name and make a folder name.
TEST_F(Presets, NamesThatAreNoSingleFileNameAreRefused)
{
    // Spaces alone are no name, as none is not: Save stays off, and a save asked all the same is told.
    manager->beginSavePreset();
    manager->controlTextDidChange("   ");
    EXPECT_FALSE(manager->saveSheet().saveEnabled);
    // Spaces around a letter do not matter; one visible character is enough to turn Save on.
    manager->controlTextDidChange(" a ");
    EXPECT_TRUE(manager->saveSheet().saveEnabled);
    manager->cancelSave();
    // A way up out of the folder, a slash, a leading dot, a control character, and spaces alone.
    // Each is saved in spite of the state of the button, and each has to leave the sheet open.
    for (const char* name : { "../Escape", "a/b", ".hidden", "tab\there", "   " }) {
        manager->beginSavePreset();
        manager->controlTextDidChange(name);
        manager->savePreset();
        EXPECT_TRUE(manager->saveSheet().open) << name;
        ASSERT_FALSE(dialogs.alerts().empty()) << name;
        EXPECT_EQ(dialogs.alerts().back().title, std::string("The preset \u201c") + name + "\u201d could not be saved");
        // Dismisses the alert before the next round, so each name starts with no sheet waiting for
        // an answer.
        dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    }
    // Where "../Escape" would have landed, one level above the effect's folder.
    EXPECT_FALSE(fs::exists(roots.user() / "Testworks" / "Escape.aupreset"));
    // Counts files at every depth below the user's root, so a preset written into an unexpected
    // place is noticed too.
    std::size_t files = 0;
    if (fs::exists(roots.user()))
        for (const auto& entry : fs::recursive_directory_iterator(roots.user()))
            files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);

    std::string reason;
    EXPECT_TRUE(PresetFolders::isValidPresetName("Warm Pad (2)", &reason));
    // With ".aupreset" the name would come to 259 bytes, more than the 255 that common file
    // systems allow for one name.
    EXPECT_FALSE(PresetFolders::isValidPresetName(std::string(250, 'x'), &reason));
    // Names of makers and units become folder names by replacement and not by refusal: a slash
    // turns into a dash, and a name that is empty or means the parent folder turns into an
    // underscore.
    EXPECT_EQ(PresetFolders::folderComponent("Lo/Hi"), "Lo-Hi");
    EXPECT_EQ(PresetFolders::folderComponent(".."), "_");
    EXPECT_EQ(PresetFolders::folderComponent(""), "_");
}

// Two ways a save can fail on disk: the folder cannot be made, and the folder is there but not
// writable. The sheet stays open both times, so the typed name is not lost.
TEST_F(Presets, AFolderThatCannotBeMadeFailsWithAnAlertAndKeepsTheSheet)
{
    // A file stands where the manufacturer's folder would go.
    testsupport::writeTextFile(roots.user() / "Testworks", "in the way");
    manager->beginSavePreset();
    manager->controlTextDidChange("Blocked");
    manager->savePreset();
    EXPECT_TRUE(manager->saveSheet().open);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "The preset \u201cBlocked\u201d could not be saved");
    EXPECT_NE(dialogs.alerts()[0].message.find((roots.user() / "Testworks").string()), std::string::npos)
        << dialogs.alerts()[0].message;
    EXPECT_EQ(dialogs.alerts()[0].defaultButton, "OK");
    dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    // Clears the way so that the folder can be made for the second half.
    fs::remove(roots.user() / "Testworks");

    if (runningAsRoot())
        return;
    fs::create_directories(folderIn(roots.user()));
    // Readable but not writable, so the folder is found and the failure comes only when the file
    // is to be made.
    chmod(folderIn(roots.user()).c_str(), 0555);
    // Uses the sheet and the name "Blocked" still open from the first failure.
    manager->savePreset();
    // Given back before any check, so that a failing expectation cannot leave behind a folder that
    // is hard to delete.
    chmod(folderIn(roots.user()).c_str(), 0755);
    EXPECT_TRUE(manager->saveSheet().open);
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_NE(dialogs.alerts()[1].message.find("cannot be written"), std::string::npos) << dialogs.alerts()[1].message;
    EXPECT_FALSE(fs::exists(folderIn(roots.user()) / "Blocked.aupreset"));
}

// Saves the chorus with all parameters moved, disturbs them, recalls the file and compares in
// three ways: value by value, by the whole settings chunk, and by rendered sound.
TEST_F(Presets, RecallingASavedPresetRestoresEveryParameterExactly)
{
    LoopEffect* chorus = addEffect(row(1), kChorus, "Chorus");
    Ref<LoopEffectPresetManager> chorusPresets = managerFor(chorus);
    LoopParameterList* list = chorus->parameters();
    AudioUnit chorusUnit = EffectUtilities::engineEffect(chorus)->getAudioUnit();
    for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i) {
        LoopParameter* p = list->parameterAtIndex(i);
        // Gives the parameters different places within their ranges. With a range of 0 to 100 the
        // first goes to 9.09, rounded to 9, and the second to 18.18, rounded to 18.
        const float value = p->minimumValue() + (p->maximumValue() - p->minimumValue()) * float(i + 1) / 11.0f;
        EffectUtilities::setEngineValue(chorus, std::round(value), i);
    }
    std::vector<float> saved;
    // Taken from the unit and not from the figures computed above, so the comparison is with what
    // the unit really holds. The chorus counts its parameter IDs from 1, hence i + 1 beside the
    // list's i.
    for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i)
        saved.push_back(valueOf(chorusUnit, i + 1));
    const auto savedState = stateOf(chorusUnit);

    chorusPresets->beginSavePreset();
    chorusPresets->controlTextDidChange("Every Fader");
    chorusPresets->savePreset();
    const fs::path file = roots.user() / "Zorbek" / "Chorus" / "Every Fader.aupreset";
    ASSERT_TRUE(fs::exists(file));

    // Moves the parameters to their minimum, so a recall that did nothing could not pass.
    for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i)
        EffectUtilities::setEngineValue(chorus, list->parameterAtIndex(i)->minimumValue(), i);
    // The save made the file the effect's preset, and asking for the same preset again does
    // nothing. Going to -1 first makes the recall a real change.
    chorusPresets->setCurrentPreset(LoopEffect::Preset(std::int32_t(-1)));
    chorusPresets->setCurrentPreset(LoopEffect::Preset(file.string()));
    for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i) {
        // Compared exactly and without tolerance, in the unit here and in the song on the next
        // line.
        EXPECT_EQ(valueOf(chorusUnit, i + 1), saved[i]) << list->parameterAtIndex(i)->name();
        EXPECT_EQ(list->parameterAtIndex(i)->value(), saved[i]) << list->parameterAtIndex(i)->name();
    }
    EXPECT_EQ(stateOf(chorusUnit)->valueForKey("data"), savedState->valueForKey("data"))
        << "the effect's whole settings chunk is back";
    EXPECT_EQ(chorus->preset(), LoopEffect::Preset(file.string()));

    // What is heard: a unit given the file sounds as one given the saved faders, not as a fresh one.
    const testsupport::AudioUnitHost::Signal input { testsupport::Noise(8192, 7), testsupport::Noise(8192, 8) };
    // Renders the same noise through a new unit each time, so no tail from an earlier run gets in.
    // The preparation comes after initializing, as a change to a running unit would.
    auto render = [&](const std::function<void(testsupport::AudioUnitHost&)>& prepare) {
        testsupport::AudioUnitHost host(kChorus);
        EXPECT_EQ(host.SetFormat(2, 44100.0), noErr);
        EXPECT_EQ(host.Initialize(), noErr);
        prepare(host);
        return host.Process(input, 512);
    };
    const auto fromFile = render([&](testsupport::AudioUnitHost& host) {
        const foundation::PropertyList state = foundation::PropertyListSerialization::readFile(file);
        // The property's value is a pointer to the list, so the call gets the address of the
        // pointer and the size of a pointer. The list itself has to live until the call returns.
        const foundation::PropertyList* pointer = &state;
        EXPECT_EQ(AudioUnitSetProperty(
                      host.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &pointer, sizeof pointer),
            noErr);
    });
    const auto fromFaders = render([&](testsupport::AudioUnitHost& host) {
        for (std::uint32_t i = 0; i < saved.size(); ++i)
            host.SetParameter(i + 1, saved[i]);
    });
    // The counter-check: had the untouched unit sounded the same, the equality of the other two
    // would say nothing.
    const auto fresh = render([](testsupport::AudioUnitHost&) {});
    EXPECT_EQ(fromFile, fromFaders);
    EXPECT_NE(fromFile, fresh);
}

TEST_F(Presets, ADamagedOrForeignPresetIsNeverAppliedInPart)
{
    setUnitValue(kDrive, 0.6f);
    manager->setCurrentPreset(LoopEffect::Preset(std::int32_t(1)));
    // Preset 1 had set Drive to 0.2. The value is moved to 0.6, which no file here holds, so that
    // even a partly applied preset would show.
    setUnitValue(kDrive, 0.6f);
    const fs::path folder = folderIn(roots.user());

    // The first record of the state is good, the next names a scope no unit has.
    writePreset(folder / "Half.aupreset", 0.95f);
    foundation::PropertyList half = foundation::PropertyListSerialization::readFile(folder / "Half.aupreset");
    // The state is taken apart and bytes are added after what the unit wrote itself. A reader that
    // applied records as it met them would have set Drive to 0.95 before it reached the bad one.
    std::vector<std::uint8_t> data = half.valueForKey("data").dataValue();
    for (std::uint8_t byte : { 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0x80, 0, 0 })
        data.push_back(byte);
    half.set("data", foundation::PropertyList(std::move(data)));
    foundation::PropertyListSerialization::writeFile(
        half, folder / "Half.aupreset", foundation::PropertyListSerialization::Format::XML);
    testsupport::writeTextFile(folder / "Garbage.aupreset", "\x01\x02 not a property list");
    {
        testsupport::AudioUnitHost chorus(kChorus);
        foundation::PropertyListSerialization::writeFile(
            *stateOf(chorus.unit()), folder / "Foreign.aupreset", foundation::PropertyListSerialization::Format::XML);
    }

    // "Missing" was never written, so a path to no file is treated like a damaged one.
    for (const char* name : { "Half", "Garbage", "Foreign", "Missing" }) {
        const std::size_t warningsBefore = manager->warnings().size();
        manager->setCurrentPreset(LoopEffect::Preset((folder / (std::string(name) + ".aupreset")).string()));
        EXPECT_FLOAT_EQ(unitValue(kDrive), 0.6f) << name;
        // The effect keeps preset 1, so the song does not name a preset the unit never took.
        EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(1))) << name;
        // Each failure has to add a warning of its own, besides the alert checked below.
        EXPECT_GT(manager->warnings().size(), warningsBefore) << name;
        EXPECT_FALSE(manager->isSettingPreset());
        ASSERT_FALSE(dialogs.alerts().empty()) << name;
        EXPECT_EQ(
            dialogs.alerts().back().title, "The preset \u201c" + std::string(name) + "\u201d could not be applied");
        EXPECT_NE(dialogs.alerts().back().message.find(std::string(name) + ".aupreset: "), std::string::npos)
            << dialogs.alerts().back().message;
    }
    EXPECT_EQ(dialogs.alerts().size(), 4u) << "one alert for each preset chosen";
}

TEST_F(Presets, APresetTooLargeToReadAtOnceIsRefusedUnread)
{
    const fs::path folder = folderIn(roots.user());
    writePreset(folder / "Small.aupreset", 0.3f);
    // Legal presets of the unit, padded to just under and just over the size a scan can afford.
    for (const auto& [name, bytes] : { std::pair { "Under", PresetFolders::kMaximumFileSize - 4096 },
             std::pair { "Over", PresetFolders::kMaximumFileSize + 1 } }) {
        foundation::PropertyList preset = foundation::PropertyListSerialization::readFile(folder / "Small.aupreset");
        preset.set("padding", std::string(bytes, 'x'));
        foundation::PropertyListSerialization::writeFile(
            preset, folder / (std::string(name) + ".aupreset"), foundation::PropertyListSerialization::Format::XML);
    }
    // These two make sure the files really lie on either side of the limit, or the checks after
    // them would prove nothing.
    ASSERT_GT(fs::file_size(folder / "Over.aupreset"), PresetFolders::kMaximumFileSize);
    ASSERT_LE(fs::file_size(folder / "Under.aupreset"), PresetFolders::kMaximumFileSize);
    std::string why;
    EXPECT_FALSE(PresetFolders::readPreset(folder / "Over.aupreset", &why)) << fs::file_size(folder / "Over.aupreset");
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    manager->findUserPresets();
    // "Under" is listed like the small one, so padding as such is no reason for refusal, only the
    // size.
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "Small", "Under" }));
    ASSERT_FALSE(manager->warnings().empty());
    EXPECT_NE(manager->warnings().back().find("too large"), std::string::npos) << manager->warnings().back();

    setUnitValue(kDrive, 0.6f);
    // The limit holds on this way too, where a path is applied directly and not picked from the
    // list.
    manager->setCurrentPreset(LoopEffect::Preset((folder / "Over.aupreset").string()));
    EXPECT_FLOAT_EQ(unitValue(kDrive), 0.6f);
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_NE(dialogs.alerts().back().message.find("too large"), std::string::npos);
}

// A preset is applied only if its file really lies in one of the effect's preset folders, whatever
// the path looks like. The file outside is a good preset with Drive at 0.95, so only its place can
// be the reason for refusing it.
TEST_F(Presets, APresetPathCannotLeadOutOfTheEffectsPresetFolders)
{
    testsupport::TemporaryDirectory elsewhere;
    writePreset(elsewhere / "Outside.aupreset", 0.95f);
    const fs::path folder = folderIn(roots.user());
    writePreset(folder / "Inside.aupreset", 0.35f);
    // One link to a file and, two lines down, one to a folder: both paths begin inside the preset
    // folder and end outside it.
    fs::create_symlink(elsewhere / "Outside.aupreset", folder / "Link.aupreset");
    fs::create_directories(folder / "Sub");
    fs::create_directory_symlink(elsewhere.path(), folder / "Sub" / "Linked Folder");
    setUnitValue(kDrive, 0.6f);

    // A path a song file may hold, straight or through "..", or through a link in the folder.
    const std::string straight = (elsewhere / "Outside.aupreset").string();
    // Starts with the preset folder and climbs out of it by "..", so comparing the beginning of
    // the path as text would let it pass.
    const std::string climbing = (folder / fs::relative(elsewhere / "Outside.aupreset", folder)).string();
    ASSERT_NE(climbing.find(".."), std::string::npos);
    for (const std::string& path : { straight, climbing, (folder / "Link.aupreset").string(),
             (folder / "Sub" / "Linked Folder" / "Outside.aupreset").string() }) {
        manager->setCurrentPreset(LoopEffect::Preset(path));
        EXPECT_FLOAT_EQ(unitValue(kDrive), 0.6f) << path;
    }
    manager->findUserPresets();
    // "Sub" is a real folder and is listed, but the linked folder in it is not, which leaves it
    // without children.
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "Inside", "Sub/" }))
        << "links out of the folder are not listed";
    EXPECT_TRUE(manager->userPresets()[1].children.empty());

    // A song stored with such a path keeps it, but the unit never reads the file.
    effect->setPreset(LoopEffect::Preset(straight));
    // Goes through the archive and back, since a song file is one way such a path can come in.
    Ref<LoopModel> reopened = SongArchive::songWithData(SongArchive::archivedData(*song));
    // The reopened song has to be the configuration's current one before its effect has an engine
    // effect to ask.
    configuration->setCurrentModel(reopened.get());
    LoopEffect* stored = reopened->rowAtIndex(0)->effectAtIndex(0);
    ASSERT_EQ(stored->preset(), LoopEffect::Preset(straight));
    Ref<LoopEffectPresetManager> storedPresets = managerFor(stored);
    storedPresets->setCurrentPreset(stored->preset());
    // The stored path equals the one requested, so this also covers the case where the effect
    // already has the preset when its song is opened.
    EXPECT_NE(valueOf(EffectUtilities::engineEffect(stored)->getAudioUnit(), kDrive), 0.95f);

    // Lets go of the manager for the old song's effect before making one for the reopened effect.
    manager = nullptr;
    manager = managerFor(stored);
    manager->setCurrentPreset(LoopEffect::Preset((folder / "Inside.aupreset").string()));
    EXPECT_FLOAT_EQ(valueOf(EffectUtilities::engineEffect(stored)->getAudioUnit(), kDrive), 0.35f)
        << "a preset inside the folder is applied";
}

TEST_F(Presets, RenamingMovesTheFileAndNeverLosesOne)
{
    const fs::path folder = folderIn(roots.user());
    // Here the name inside the file matches the file name, so the check after renaming shows that
    // both were changed.
    writePreset(folder / "First.aupreset", 0.2f, "First");
    writePreset(folder / "Second.aupreset", 0.4f, "Second");
    effect->setPreset(LoopEffect::Preset((folder / "First.aupreset").string()));
    manager->beginManagePresets();
    EXPECT_TRUE(manager->manageSheet().open);
    EXPECT_EQ(manager->manageSheet().selectedPath, (folder / "First.aupreset").string())
        << "the current preset is selected";

    // Renaming moves the file, rewrites the name within it, and takes the effect's stored path and
    // the sheet's selection along.
    manager->setPresetName((folder / "First.aupreset").string(), "Renamed");
    EXPECT_FALSE(fs::exists(folder / "First.aupreset"));
    ASSERT_TRUE(fs::exists(folder / "Renamed.aupreset"));
    EXPECT_EQ(
        foundation::PropertyListSerialization::readFile(folder / "Renamed.aupreset").valueForKey("name").stringValue(),
        "Renamed");
    EXPECT_EQ(effect->preset(), LoopEffect::Preset((folder / "Renamed.aupreset").string()));
    EXPECT_EQ(manager->manageSheet().selectedPath, (folder / "Renamed.aupreset").string());
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "Renamed", "Second" }));
    EXPECT_TRUE(dialogs.alerts().empty());

    // Onto another preset's name, an unusable name, or no name: both files stay as they are.
    const auto second = foundation::PropertyListSerialization::readFile(folder / "Second.aupreset");
    // Five attempts bring two alerts, the first for the name already taken. The last one gives the
    // preset the name it has, which must not count as a clash with itself.
    manager->setPresetName((folder / "Renamed.aupreset").string(), "Second");
    manager->setPresetName((folder / "Renamed.aupreset").string(), "../Second");
    manager->setPresetName((folder / "Renamed.aupreset").string(), "");
    manager->setPresetName((folder / "Renamed.aupreset").string(), "  ");
    manager->setPresetName((folder / "Renamed.aupreset").string(), "Renamed");
    EXPECT_TRUE(fs::exists(folder / "Renamed.aupreset"));
    // Compared by content, because a rename that overwrote the other preset would still leave a
    // file of this name.
    EXPECT_EQ(foundation::PropertyListSerialization::readFile(folder / "Second.aupreset"), second);
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_EQ(dialogs.alerts()[0].title, "The preset \u201cRenamed\u201d could not be renamed");
    EXPECT_NE(dialogs.alerts()[0].message.find("already exists"), std::string::npos);
}

TEST_F(Presets, RemovingAndImportingPresets)
{
    const fs::path folder = folderIn(roots.user());
    writePreset(folder / "Gone Soon.aupreset", 0.2f);
    effect->setPreset(LoopEffect::Preset((folder / "Gone Soon.aupreset").string()));
    manager->beginManagePresets();
    // Opening the sheet selected the effect's current preset, and this refused selection must not
    // disturb that, as the next line removes what is selected.
    EXPECT_FALSE(manager->selectPreset(folder.string())) << "only files can be selected";
    manager->removePreset();
    EXPECT_FALSE(fs::exists(folder / "Gone Soon.aupreset"));
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(-1))) << "the removed preset is no longer the effect's";
    EXPECT_TRUE(manager->manageSheet().selectedPath.empty());

    testsupport::TemporaryDirectory downloads;
    writePreset(downloads / "Shared.aupreset", 0.45f);
    {
        testsupport::AudioUnitHost chorus(kChorus);
        foundation::PropertyListSerialization::writeFile(
            *stateOf(chorus.unit()), downloads / "Chorus.aupreset", foundation::PropertyListSerialization::Format::XML);
    }
    testsupport::writeTextFile(downloads / "Broken.aupreset", "broken");
    // Folders stay visible in the panel so that the user can walk through them; files are shown
    // only if they are readable presets of this unit.
    EXPECT_TRUE(manager->panelShouldShowFilename(downloads.path().string()));
    EXPECT_TRUE(manager->panelShouldShowFilename((downloads / "Shared.aupreset").string()));
    EXPECT_FALSE(manager->panelShouldShowFilename((downloads / "Chorus.aupreset").string()));
    EXPECT_FALSE(manager->panelShouldShowFilename((downloads / "Broken.aupreset").string()));

    // The panel's answer is laid ready before the panel opens, and pump hands it over.
    dialogs.answerOpenPanel({ (downloads / "Shared.aupreset").string() });
    manager->loadPreset();
    pump();
    ASSERT_EQ(dialogs.openPanels().size(), 1u);
    EXPECT_EQ(dialogs.openPanels()[0].fileTypes, (std::vector<std::string> { "aupreset" }));
    EXPECT_TRUE(fs::exists(folder / "Shared.aupreset"));
    EXPECT_EQ(namesOf(manager->userPresets()), (std::vector<std::string> { "Shared" }));
    EXPECT_TRUE(dialogs.alerts().empty());

    // A second import of the name, another unit's preset, a broken file and a named pipe no program
    // writes into (refused at once, not waited on) are each refused with an alert.
    ASSERT_EQ(::mkfifo((downloads / "Pipe.aupreset").c_str(), 0644), 0);
    for (const char* file : { "Shared.aupreset", "Chorus.aupreset", "Broken.aupreset", "Pipe.aupreset" })
        manager->importPresetFile((downloads / file).string());
    // The alerts follow the order of the list above: taken name, other unit, broken file, pipe.
    ASSERT_EQ(dialogs.alerts().size(), 4u);
    EXPECT_EQ(dialogs.alerts()[0].title, "The preset \u201cShared\u201d could not be imported");
    EXPECT_NE(dialogs.alerts()[1].message.find("another effect"), std::string::npos);
    EXPECT_EQ(dialogs.alerts()[3].title, "The preset \u201cPipe\u201d could not be imported");
    EXPECT_NE(dialogs.alerts()[3].message.find("not a file"), std::string::npos) << dialogs.alerts()[3].message;
    // "Shared" is not among these checks because its first import rightly left a file in the
    // folder.
    EXPECT_FALSE(fs::exists(folder / "Chorus.aupreset"));
    EXPECT_FALSE(fs::exists(folder / "Broken.aupreset"));
    EXPECT_FALSE(fs::exists(folder / "Pipe.aupreset"));
    manager->finishManagingPresets();
    EXPECT_FALSE(manager->manageSheet().open);
}

} // namespace
} // namespace morvenatest
