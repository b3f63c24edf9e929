// The host program once for real on a virtual X server, with the device without sound: it opens a
// song named on its command line, a row is chosen with the arrow keys, the effects window opens
// with Ctrl+E, an effect is found in the chooser by typing and inserted with Return, a preset is
// saved through its sheet, the song is saved with Ctrl+S, both edits are undone with Ctrl+Z, and
// the program quits with Ctrl+Q. What it did is read back from the files it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QProcess>

#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

foundation::Ref<LoopModel> readSong(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return SongArchive::songWithData(bytes);
}

void writeSong(const fs::path& path)
{
    foundation::Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int i = 0; i < 2; ++i)
        song->createRowWithName("Track " + std::to_string(i + 1), std::uint32_t(i));
    const auto bytes = SongArchive::archivedData(*song);
    foundation::PropertyListSerialization::writeFileAtomically(path, bytes.data(), bytes.size());
}

TEST(HostProgram, EditsASongsEffectsAndPresetsWithRealInputAndUndoesThem)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    testsupport::TemporaryDirectory songs;
    const fs::path songFile = songs / "Session.tsong";
    writeSong(songFile);
    const auto savedAt = fs::last_write_time(songFile);

    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path().string()));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((data / "system").string()));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();

    // The row list has the keyboard: Down chooses the first track after the master row.
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "Down", "ctrl+e" });
    const QString effects = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Effects$" });
    ASSERT_FALSE(effects.isEmpty());
    // From the row pop-up to the manufacturers, then to the effects; typing finds the row.
    xdotool({ "windowfocus", "--sync", effects, "key", "--clearmodifiers", "Tab" });
    xdotool({ "type", "--delay", "80", "Zorbek" });
    xdotool({ "key", "--clearmodifiers", "Tab" });
    xdotool({ "type", "--delay", "80", "Chorus" });
    xdotool({ "key", "--clearmodifiers", "Return" });

    xdotool({ "key", "--clearmodifiers", "alt+s" });
    const QString sheet = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Save Preset$" });
    ASSERT_FALSE(sheet.isEmpty());
    xdotool({ "windowfocus", "--sync", sheet, "type", "--delay", "80", "Live" });
    xdotool({ "key", "--clearmodifiers", "Return" });
    const fs::path preset = data / "Audio" / "Presets" / "Zorbek" / "Chorus" / "Live.aupreset";
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(preset); }, std::chrono::seconds(30)))
        << program.readAllStandardError().toStdString();

    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return fs::last_write_time(songFile) != savedAt; }, std::chrono::seconds(30)));
    foundation::Ref<LoopModel> saved = readSong(songFile);
    ASSERT_TRUE(saved);
    LoopRow* track = saved->rowAtIndex(0);
    ASSERT_EQ(track->numberOfEffects(), 1u) << program.readAllStandardError().toStdString();
    EXPECT_EQ(track->effectAtIndex(0)->name(), "Chorus");
    EXPECT_EQ(track->effectAtIndex(0)->preset(), LoopEffect::Preset(preset.string()));
    EXPECT_EQ(saved->masterRow()->numberOfEffects(), 0u);

    // Both edits undone from the song window, then saved again.
    const auto firstSave = fs::last_write_time(songFile);
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+z", "ctrl+z", "ctrl+s" });
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return fs::last_write_time(songFile) != firstSave; }, std::chrono::seconds(30)));
    saved = readSong(songFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->rowAtIndex(0)->numberOfEffects(), 0u);
    EXPECT_TRUE(fs::exists(preset)) << "the preset file stays: saving it was no edit of the song";

    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(30000)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
}

} // namespace
