/*
 * Checks stored preferences against real files below a temporary folder, to which the fixture
 * points the environment. Most of the work follows one path: set values through one object, write
 * them by synchronizing or destroying it, then make a second object for the same domain, which
 * plays the restarted program. Other tests first put damaged text, a directory or leftover
 * temporaries in the folder, then check what is loaded and which files remain. The environment
 * belongs to the whole process, so these tests cannot share a process with others running at the
 * same time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Foundation/Exception.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/Ref.h"
#include "Foundation/UserDefaults.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::PropertyList;
using foundation::UserDefaults;
namespace fs = std::filesystem;

namespace {

// Points $XDG_CONFIG_HOME and $HOME at a fresh folder for one test.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "XDG_CONFIG_HOME", "HOME" }) {
            // Copied into a string below before the variable is changed, as setenv may invalidate
            // the pointer getenv returned.
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty text, so that
            // TearDown can unset it again.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        ::setenv("HOME", (m_folder / "home").c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Spells out the expected place independently of the tested class: domain "x" gives
    // tessaryn/x.plist in the test's folder.
    fs::path defaultsFile(const std::string& domain) const { return m_folder / "tessaryn" / (domain + ".plist"); }

    // Returns bare names, not paths, so the expected lists need not mention the temporary folder.
    std::vector<fs::path> filesIn(const fs::path& folder) const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().filename());
        // A directory is listed in no particular order; sorting makes the lists comparable and
        // fixes which index a name has.
        std::sort(files.begin(), files.end());
        return files;
    }

    testsupport::TemporaryDirectory m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, not an error.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARestart)
{
    PropertyList frame;
    frame.set("x", 10);
    {
        auto defaults = foundation::make<UserDefaults>("org.tessaryn.test");
        EXPECT_EQ(defaults->path(), defaultsFile("org.tessaryn.test"));
        defaults->setBool("LoopClockReceiveEnable", true);
        defaults->setInt("LoopMTCFrameRate", 29);
        // Minus 2 to the 40th does not fit in 32 bits, so this fails if the value passes through
        // an int anywhere.
        defaults->setInteger("Big", -(std::int64_t(1) << 40));
        defaults->setFloat("LoopDefaultTempoKey", 96.5f);
        // 0.1 has no exact binary form, so the equality below holds only if the file keeps enough
        // digits to restore the same double.
        defaults->setDouble("Precise", 0.1);
        defaults->setString("Name", "Grüße");
        // The length is given because the data starts with a zero byte, at which a C string would
        // end.
        defaults->setObject("Blob", PropertyList::data("\0\1", 2));
        defaults->setObject("List", PropertyList::array({ 1, "two" }));
        defaults->setObject("Frame", frame);
        ASSERT_TRUE(defaults->synchronize());
        // Set after the last synchronize, so only the destructor at the end of this block can
        // bring it into the file.
        defaults->setString("Unsaved but written on destruction", "yes");
    }
    auto restarted = foundation::make<UserDefaults>("org.tessaryn.test");
    EXPECT_TRUE(restarted->boolForKey("LoopClockReceiveEnable"));
    EXPECT_EQ(restarted->intForKey("LoopMTCFrameRate"), 29);
    EXPECT_EQ(restarted->integerForKey("Big"), -(std::int64_t(1) << 40));
    EXPECT_EQ(restarted->floatForKey("LoopDefaultTempoKey"), 96.5f);
    EXPECT_EQ(restarted->doubleForKey("Precise"), 0.1);
    EXPECT_EQ(restarted->stringForKey("Name"), "Grüße");
    EXPECT_EQ(restarted->dataForKey("Blob"), (PropertyList::Data { 0, 1 }));
    EXPECT_EQ(restarted->arrayForKey("List"), (std::vector<PropertyList> { 1, "two" }));
    EXPECT_EQ(restarted->dictionaryForKey("Frame"), frame);
    EXPECT_EQ(restarted->stringForKey("Unsaved but written on destruction"), "yes");
    // The domain "x" serves only to name the folder; no file of that name is made.
    EXPECT_EQ(filesIn(defaultsFile("x").parent_path()), (std::vector<fs::path> { "org.tessaryn.test.plist" }))
        << "no temporary file is left behind";
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreTheFallback)
{
    auto defaults = foundation::make<UserDefaults>("fallback");
    PropertyList registered;
    registered.set("LoopDefaultTempoKey", 120.0);
    registered.set("ZTOpenPanelOnLaunchKey", true);
    registered.set("Name", "Registered");
    defaults->registerDefaults(registered);

    EXPECT_EQ(defaults->floatForKey("LoopDefaultTempoKey"), 120.0f);
    // The user's value hides the registered one without replacing it: 90 is read until the key is
    // removed, then 120 again.
    defaults->setFloat("LoopDefaultTempoKey", 90.0f);
    EXPECT_EQ(defaults->floatForKey("LoopDefaultTempoKey"), 90.0f);
    defaults->removeObjectForKey("LoopDefaultTempoKey");
    EXPECT_EQ(defaults->floatForKey("LoopDefaultTempoKey"), 120.0f);

    defaults->setObject("Name", PropertyList::array());
    EXPECT_EQ(defaults->stringForKey("Name"), "Registered") << "a user value of an unusable type falls back";
    // The untyped getter does not judge the type, so it returns the user's array where
    // stringForKey passed over it.
    EXPECT_EQ(defaults->objectForKey("Name"), PropertyList::array());

    EXPECT_TRUE(defaults->boolForKey("ZTOpenPanelOnLaunchKey"));
    EXPECT_FALSE(defaults->boolForKey("Missing"));
    EXPECT_EQ(defaults->intForKey("Missing"), 0);
    EXPECT_EQ(defaults->stringForKey("Missing"), "");
    // A missing key gives an empty result here, while the typed getters give false, 0, an empty
    // text or an empty dictionary.
    EXPECT_FALSE(defaults->objectForKey("Missing"));
    EXPECT_EQ(defaults->dictionaryForKey("Missing"), PropertyList::dictionary());

    // A second registration adds to the first and replaces what both name, before, among and after its keys.
    PropertyList more;
    more.set("A first key", 1);
    more.set("Name", "Again");
    more.set("Zz last key", 2);
    defaults->registerDefaults(more);
    // Takes away the user's array, so that the registered values alone answer for this key.
    defaults->removeObjectForKey("Name");
    EXPECT_EQ(defaults->integerForKey("A first key"), 1);
    EXPECT_EQ(defaults->stringForKey("Name"), "Again");
    EXPECT_EQ(defaults->integerForKey("Zz last key"), 2);
    // Named only in the first registration, so it must have survived the second.
    EXPECT_EQ(defaults->floatForKey("LoopDefaultTempoKey"), 120.0f);
    EXPECT_TRUE(defaults->boolForKey("ZTOpenPanelOnLaunchKey"));

    // Registered values are never written to the file.
    ASSERT_TRUE(defaults->synchronize());
    // Reads the file directly, because asking the object would find the registered value and hide
    // its absence from the file.
    auto stored = foundation::PropertyListSerialization::readFile(defaults->path());
    EXPECT_EQ(stored.find("ZTOpenPanelOnLaunchKey"), nullptr);
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeADefaultsSystem)
{
    auto defaults = foundation::make<UserDefaults>("conversions");
    // Each row is stored as an object and read through three getters. Fractions are cut toward
    // zero, so -2.9 gives -2; numbers too large for int give its maximum, as 2 to the 40th does.
    // Text is read as a number, spaces around it ignored, and gives 0 if it is none. For bool,
    // "YES" is true although its number is 0, while "words" is false.
    const struct {
        PropertyList value;
        int asInt;
        double asDouble;
        bool asBool;
    } cases[] = {
        { 2.9, 2, 2.9, true },
        { -2.9, -2, -2.9, true },
        { 1e20, std::numeric_limits<int>::max(), 1e20, true },
        { std::int64_t(1) << 40, std::numeric_limits<int>::max(), std::ldexp(1.0, 40), true },
        { true, 1, 1.0, true },
        { false, 0, 0.0, false },
        { "42", 42, 42.0, true },
        { " 2.5 ", 2, 2.5, true },
        { "YES", 0, 0.0, true },
        { "false", 0, 0.0, false },
        { "words", 0, 0.0, false },
    };
    for (const auto& c : cases) {
        defaults->setObject("value", c.value);
        // The expected double is printed on failure to help tell which row it was.
        EXPECT_EQ(defaults->intForKey("value"), c.asInt) << ::testing::PrintToString(c.asDouble);
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("value"), c.asDouble);
        EXPECT_EQ(defaults->boolForKey("value"), c.asBool) << ::testing::PrintToString(c.asDouble);
    }
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndDefaultsApply)
{
    fs::path file = defaultsFile("damaged");
    fs::create_directories(file.parent_path());
    // Breaks off inside the integer. Its 25 differs from the 30 registered below, so a value
    // salvaged from the broken text would show.
    const std::string damaged = "<plist><dict><key>LoopMTCFrameRate</key><integer>25";
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the defaults read it.
    std::ofstream(file, std::ios::binary) << damaged;
    std::ofstream(file.parent_path() / "other.plist") << "untouched";

    // Capturing starts before the object is made, since the file is read, and the warning given,
    // during construction.
    testing::internal::CaptureStderr();
    auto defaults = foundation::make<UserDefaults>("damaged");
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("damaged.plist"), std::string::npos) << warning;

    PropertyList registered;
    registered.set("LoopMTCFrameRate", 30);
    defaults->registerDefaults(registered);
    EXPECT_EQ(defaults->intForKey("LoopMTCFrameRate"), 30);

    auto files = filesIn(file.parent_path());
    // Two files, so the damaged one was renamed and not copied: nothing is left under its old
    // name. Sorted, it comes before other.plist.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], "other.plist");
    EXPECT_TRUE(files[0].string().starts_with("damaged.plist.corrupt-")) << files[0];
    EXPECT_EQ(readFile(file.parent_path() / files[0]), damaged) << "the damaged file is kept as it was";
    EXPECT_EQ(readFile(file.parent_path() / "other.plist"), "untouched");

    // The old name is free again, so a save makes a new file there, and a fresh object reads 24
    // from it.
    defaults->setInt("LoopMTCFrameRate", 24);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(foundation::make<UserDefaults>("damaged")->intForKey("LoopMTCFrameRate"), 24);
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverOverwritten)
{
    fs::path file = defaultsFile("unreadable");
    fs::create_directories(file / "inside"); // a folder where the file belongs cannot be read
    testing::internal::CaptureStderr();
    {
        // The destructor also tries to save, at the end of this block. The folder is checked after
        // that, so the check covers both attempts.
        auto defaults = foundation::make<UserDefaults>("unreadable");
        defaults->setInt("key", 1);
        EXPECT_FALSE(defaults->synchronize());
    }
    // Ends the capture only after the destructor has run, so that its messages are kept out of the
    // test's output too.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(UserDefaultsTest, FolderFollowsTheXDGRules)
{
    EXPECT_EQ(UserDefaults::defaultsFolder(), m_folder / "tessaryn");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // The XDG rules have a relative path ignored, so the folder is the same as with the variable
    // unset: .config below $HOME.
    EXPECT_EQ(UserDefaults::defaultsFolder(), m_folder / "home" / ".config" / "tessaryn");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::defaultsFolder(), m_folder / "home" / ".config" / "tessaryn");

    // The domain becomes a file name, so names that would lead to another folder, such as "a/b" or
    // "../escape", are refused by the constructor.
    for (const char* domain : { "", ".", "..", "a/b", "../escape" })
        EXPECT_THROW(UserDefaults { domain }, foundation::Exception) << domain;
}

TEST_F(UserDefaultsTest, StandardDefaultsUseTheProgramName)
{
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
    // On Linux /proc/self/exe links to the running program, so the expected domain is the name of
    // the test binary, whatever it is called.
    EXPECT_EQ(standard.domain(), fs::canonical("/proc/self/exe").filename().string());
}

TEST_F(UserDefaultsTest, AValueTheFileCannotHoldKeepsOnlyItselfOutOfTheFile)
{
    // A text that is not UTF-8 (a file name's bytes) lasts for the session; everything else is
    // saved, also what is set after it.
    {
        auto defaults = foundation::make<UserDefaults>("bytes");
        // The byte E9 opens a three-byte sequence in UTF-8, but a plain dot follows it, so the
        // text is not valid.
        defaults->setString("Last Song", "/songs/Caf\xe9.tsong");
        defaults->setString("Window", "{{10, 20}, {300, 200}}");
        // Leaving out the unusable value does not count as a failed save.
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(defaults->stringForKey("Last Song"), "/songs/Caf\xe9.tsong");
        // A change after the first save checks that the value left out does not hinder later saves
        // either.
        defaults->setInt("Later", 7);
        EXPECT_TRUE(defaults->synchronize());
    }
    auto restarted = foundation::make<UserDefaults>("bytes");
    EXPECT_EQ(restarted->stringForKey("Window"), "{{10, 20}, {300, 200}}");
    EXPECT_EQ(restarted->intForKey("Later"), 7);
    EXPECT_FALSE(restarted->objectForKey("Last Song"));
}

TEST_F(UserDefaultsTest, TemporariesOfAKilledSaveGoWhenTheFileIsRead)
{
    {
        auto defaults = foundation::make<UserDefaults>("killed");
        defaults->setInt("Value", 1);
        ASSERT_TRUE(defaults->synchronize());
    }
    const fs::path folder = defaultsFile("killed").parent_path();
    // Written by hand to stand for what a save leaves when its process is killed: a hidden file
    // named after the target, with ".saving-" and a suffix.
    std::ofstream(folder / ".killed.plist.saving-Killed") << "half a file";
    std::ofstream(folder / ".other.plist.saving-Others") << "another file's";
    // Making the object reads the file and removes the leftovers of this domain. Those of another
    // domain stay, and the saved value is unharmed.
    auto read = foundation::make<UserDefaults>("killed");
    EXPECT_EQ(read->intForKey("Value"), 1);
    EXPECT_EQ(filesIn(folder), (std::vector<fs::path> { ".other.plist.saving-Others", "killed.plist" }));
}
