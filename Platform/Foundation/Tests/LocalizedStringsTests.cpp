/*
 * Feeds strings tables to LocalizedStrings in two forms, quoted key and value text and XML
 * property lists, and checks what lookups give back. Text is parsed from memory, while the file
 * and bundle tests first write their tables into a temporary folder. Reading a bad table directly
 * throws an Exception, but a lookup through a bundle falls back to the key instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Foundation/Bundle.h"
#include "Foundation/Exception.h"
#include "Foundation/LocalizedStrings.h"
#include "Foundation/PropertyList.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::Bundle;
using foundation::LocalizedStrings;
using foundation::PropertyList;
namespace fs = std::filesystem;

TEST(LocalizedStrings, ReadsKeyValueTables)
{
    // The text opens with a UTF-8 byte order mark and a block comment, neither of which may end up
    // in the first key.
    LocalizedStrings table = LocalizedStrings::fromText("\xEF\xBB\xBF/* Alerts */\n"
                                                        "\"ERROR_SAVE\" = \"Could not save \\\"%@\\\"\";\n"
                                                        "// a line comment\n"
                                                        "\"CHANNELS_MONO\"=\"Mono\" ;\n"
                                                        "\"Tab\\tKey\" = \"line\\nbreak \\u00e9\\\\\";\n"
                                                        "\"None\";\n"
                                                        "\"CHANNELS_MONO\" = \"Mono (again)\";\n");
    // Five entries are read, but CHANNELS_MONO occurs twice, which leaves four keys.
    EXPECT_EQ(table.count(), 4u);
    EXPECT_EQ(table.lookup("ERROR_SAVE"), "Could not save \"%@\"");
    EXPECT_EQ(table.lookup("CHANNELS_MONO"), "Mono (again)") << "a later entry wins";
    EXPECT_EQ(table.lookup("Tab\tKey"), "line\nbreak \xC3\xA9\\");
    // An entry without a value stands for its own key. A missing key gives the same answer, so it
    // is the count of 4 above that proves this entry was stored.
    EXPECT_EQ(table.lookup("None"), "None");
    EXPECT_EQ(table.lookup("MISSING_KEY"), "MISSING_KEY");
    EXPECT_EQ(table.lookup("MISSING_KEY", "Fallback"), "Fallback");
}

TEST(LocalizedStrings, MalformedTablesNameTheLine)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        { "\"a\" = \"b\"\n\"c\" = \"d\";", "line 2" },
        { "\"a\" = \"unterminated;", "line 1" },
        { "\n\na = \"b\";", "line 3" },
        { "\"a\" = \"b\"; /* open", "line 1" },
        { "\"a\" = \"\\q\";", "line 1" },
        { "\"a\" = \"\\u12\";", "line 1" },
        { "\"a\" = \"\\u0000\";", "line 1" },
    };
    for (const auto& c : cases) {
        try {
            LocalizedStrings::fromText(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const foundation::Exception& error) {
            EXPECT_NE(error.reason().find(c.line), std::string::npos) << c.text << ": " << error.reason();
        }
    }
}

TEST(LocalizedStrings, ReadsPropertyListTablesAndRefusesOtherValues)
{
    testsupport::TemporaryDirectory folder;
    testsupport::writeTextFile(folder / "good.strings",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>HardwareRequirement</key>"
        "<string>No audio output</string></dict></plist>");
    EXPECT_EQ(LocalizedStrings::fromFile(folder / "good.strings").lookup("HardwareRequirement"), "No audio output");

    // One integer value makes the whole table unreadable, although the property list itself is
    // well formed.
    testsupport::writeTextFile(
        folder / "bad.strings", "<plist version=\"1.0\"><dict><key>n</key><integer>1</integer></dict></plist>");
    EXPECT_THROW(LocalizedStrings::fromFile(folder / "bad.strings"), foundation::Exception);
    EXPECT_THROW(LocalizedStrings::fromFile(folder / "absent.strings"), foundation::Exception);
}

TEST(LocalizedStrings, LooksUpByTableAndBundle)
{
    testsupport::TemporaryDirectory folder;
    fs::path resources = folder / "Strings.bundle" / "Contents" / "Resources";
    testsupport::writeTextFile(resources / "Localizable.strings", "\"Tempo\" = \"Tempo (BPM)\";\n");
    testsupport::writeTextFile(resources / "Errors.strings",
        "<plist version=\"1.0\"><dict><key>ERROR_OK</key><string>OK</string></dict></plist>");
    testsupport::writeTextFile(resources / "Broken.strings", "\"unterminated");
    auto bundle = Bundle::bundleWithPath(folder / "Strings.bundle");
    // Stops the test here on failure, because the lines below dereference the bundle.
    ASSERT_TRUE(bundle);

    // With no table named, the lookup goes to Localizable.
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "Tempo"), "Tempo (BPM)");
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "ERROR_OK", {}, "Errors"), "OK");
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "Tempo", {}, "Errors"), "Tempo") << "tables are separate";
    // An absent table is no error here, unlike in fromFile, and an empty fallback gives way to the
    // key.
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "None", "", "Missing"), "None");
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "ERROR_OK", {}, "Broken"), "ERROR_OK");
    // Followed as a path, this name would reach Errors.strings and give "OK". Getting the key back
    // shows that it is not.
    EXPECT_EQ(LocalizedStrings::localizedString(*bundle, "ERROR_OK", {}, "../Resources/Errors"), "ERROR_OK");
}
