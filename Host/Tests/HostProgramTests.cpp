// The host program once for real on a virtual X server, with the device without sound and a German
// desktop (numbers with a decimal comma): it opens a song named on its command line, a track is
// chosen with the arrow keys and the effect editor panel opens with Ctrl+E. Effects are found in
// the chooser by typing and added with Return; a parameter changes by dragging its slider and by a
// typed number, another is automated with its box, presets are saved and one recalled from the
// preset row's pop-up, the effects are reordered by dragging one, and the effect's own editor opens
// from its button, where a click moves a control and the panel follows; Ctrl+Z and Ctrl+Shift+Z in
// the editor's window undo and redo that move. Each step is undone with Ctrl+Z. What the program did is read back from
// the song it saves; where rows are on the screen is read from screen captures (the selected row's highlight). Captures
// of the panel and of the editor window land in screenshots/. Then presets are saved again and again with Return and
// Escape, and the user's own preset is the one a name shared with a system folder applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <QImage>
#include <QProcess>

#include "Document/Envelope.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ScopeGuard.h"
#include "Host/Tests/HostSongFiles.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using foundation::Ref;

// The outline's columns as the panel lays them out: the name 190 wide, the automate box 76 at the
// right; the number field beside a slider is 72 wide (the preference's default).
constexpr int kNameColumnWidth = 190;
constexpr int kAutomateColumnWidth = 76;
constexpr int kNumberFieldWidth = 72;

LoopEffect* effectNamed(LoopRow* row, const std::string& name)
{
    for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
        if (row->effectAtIndex(i)->name() == name)
            return row->effectAtIndex(i);
    return nullptr;
}

LoopParameter* parameterNamed(LoopEffect* effect, const std::string& name)
{
    LoopParameterList* list = effect ? effect->parameters() : nullptr;
    for (std::uint32_t i = 0; list && i < list->numberOfParameters(); ++i)
        if (list->parameterAtIndex(i)->name() == name)
            return list->parameterAtIndex(i);
    return nullptr;
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The selected row of the outline on the screen: its top and height, and the outline's left and right.
struct Row {
    int top = 0;
    int height = 0;
    int left = 0;
    int right = 0;
    int centerY(int offset = 0) const { return top + offset * height + height / 2; }
    // The parameter cell's column.
    int cellLeft() const { return left + kNameColumnWidth; }
    int cellWidth() const { return right - left + 1 - kNameColumnWidth - kAutomateColumnWidth; }
};

class RealProgram {
public:
    explicit RealProgram(QProcessEnvironment environment)
        : m_environment(std::move(environment))
    {
    }

    QString xdotool(const QStringList& arguments) const
    {
        return uitest::runXdotool(m_environment, arguments).split('\n').value(0);
    }

    Geometry geometryOf(const QString& window) const
    {
        Geometry geometry;
        for (const QString& line :
            uitest::runXdotool(m_environment, { "getwindowgeometry", "--shell", window }).split('\n')) {
            const QStringList pair = line.split('=');
            const int value = pair.value(1).toInt();
            if (pair[0] == "X")
                geometry.x = value;
            else if (pair[0] == "Y")
                geometry.y = value;
            else if (pair[0] == "WIDTH")
                geometry.width = value;
            else if (pair[0] == "HEIGHT")
                geometry.height = value;
        }
        return geometry;
    }

    // The screen as it is now.
    QImage screen() const
    {
        QProcess capture;
        capture.setProcessEnvironment(m_environment);
        capture.start("/bin/sh", { "-c", "xwd -root -silent | xwdtopnm 2>/dev/null" });
        if (!capture.waitForFinished(uitest::kPatienceMilliseconds))
            capture.kill();
        return QImage::fromData(capture.readAllStandardOutput(), "PPM");
    }

    void saveCapture(const Geometry& area, const char* name) const
    {
        const QImage shot = screen().copy(area.x, area.y, area.width, area.height);
        EXPECT_TRUE(shot.save(uitest::screenshotFolder() + "/" + name)) << name;
    }

    // Where the outline's selected row is: the first band of the selection's colour in the upper
    // part of the panel (the chooser's tables below have selections of their own).
    std::optional<Row> selectedRow(const Geometry& panel) const
    {
        const QImage shot = screen();
        if (shot.isNull())
            return std::nullopt;
        auto selected = [&](int x, int y) {
            const QColor c = shot.pixelColor(x, y);
            return c.blue() > 160 && c.red() < 100 && c.green() > 100 && c.green() < 180;
        };
        // Right in the name column, beyond the names and the branch marks drawn over the selection.
        const int x = panel.x + kNameColumnWidth - 12;
        std::optional<Row> found;
        for (int y = panel.y + 30; y < panel.y + panel.height * 6 / 10; ++y) {
            if (!selected(x, y))
                continue;
            Row row;
            row.top = y;
            while (y < shot.height() && selected(x, y))
                ++y;
            row.height = y - row.top;
            const int middle = row.top + row.height / 2;
            // The outline's left edge: the selection shows between its branch marks and names.
            row.left = panel.x;
            while (row.left < x && !selected(row.left, middle))
                ++row.left;
            row.right = panel.x + panel.width - 1;
            while (row.right > x && !selected(row.right, middle))
                --row.right;
            found = row;
            break;
        }
        return found;
    }

    // Waits for the outline to show a selected row at the place asked, or any when none is asked.
    Row waitForSelectedRow(const Geometry& panel, std::optional<int> top = std::nullopt) const
    {
        std::optional<Row> row;
        testsupport::waitUntil([&] {
            row = selectedRow(panel);
            return row && row->height > 10 && (!top || std::abs(row->top - *top) <= 2);
        });
        EXPECT_TRUE(row && (!top || std::abs(row->top - *top) <= 2))
            << "the selected row is not where it should be: " << (row ? row->top : -1) << " for " << top.value_or(-1);
        return row.value_or(Row {});
    }

    void click(int x, int y) const { xdotool({ "mousemove", QString::number(x), QString::number(y), "click", "1" }); }

    void drag(int fromX, int fromY, int toX, int toY) const
    {
        xdotool({ "mousemove", QString::number(fromX), QString::number(fromY), "mousedown", "1" });
        for (int step = 1; step <= 6; ++step)
            xdotool({ "mousemove", QString::number(fromX + (toX - fromX) * step / 6),
                QString::number(fromY + (toY - fromY) * step / 6) });
        xdotool({ "mouseup", "1" });
    }

private:
    QProcessEnvironment m_environment;
};

TEST(HostProgram, EditsATracksEffectsInThePanelWithRealInputAndUndoesEachStep)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    testsupport::TemporaryDirectory songs;
    const fs::path songFile = songs / "Session.tsong";
    hosttest::writeSongOfTracks(songFile, 2);

    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert("TESSARYN_AUDIO_BACKEND", "null");
    environment.insert("TESSARYN_MIDI_BACKEND", "loopback");
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString((data / "system").string()));
    // A desktop whose numbers have a decimal comma.
    environment.remove("LC_ALL");
    environment.remove("LC_NUMERIC");
    environment.insert("LANG", "de_DE.UTF-8");
    RealProgram real(environment);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString songWindow = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();
    auto errors = [&] { return program.readAllStandardError().toStdString(); };

    // The song saved and read back; each save waits for the file to change.
    auto fileTime = fs::last_write_time(songFile);
    auto saved = [&]() -> Ref<LoopModel> {
        real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != fileTime; })) << errors();
        fileTime = fs::last_write_time(songFile);
        Ref<LoopModel> song = hosttest::readSongFile(songFile);
        EXPECT_TRUE(song);
        return song;
    };

    // The first track, then the panel.
    real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "Down", "ctrl+e" });
    const QString panelWindow = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Effects$" });
    ASSERT_FALSE(panelWindow.isEmpty());
    const Geometry panel = real.geometryOf(panelWindow);
    auto panelKeys = [&](const QStringList& keys) {
        QStringList arguments { "windowfocus", "--sync", panelWindow, "key", "--clearmodifiers" };
        real.xdotool(arguments + keys);
    };
    auto type = [&](const QString& text) { real.xdotool({ "type", "--delay", "80", text }); };

    // From the track pop-up to the makers, then to their effects: typing finds the row, Return adds
    // it (and the outline takes the keyboard); two steps of Tab lead back to the effects.
    panelKeys({ "Tab", "Tab" });
    type("Zorbek");
    panelKeys({ "Tab" });
    type("Chorus");
    panelKeys({ "Return" });
    panelKeys({ "Tab", "Tab" });
    type("Tape");
    panelKeys({ "Return" });
    Ref<LoopModel> song = saved();
    ASSERT_EQ(song->rowAtIndex(0)->numberOfEffects(), 2u) << errors();
    EXPECT_EQ(song->rowAtIndex(0)->effectAtIndex(0)->name(), "Chorus");
    EXPECT_EQ(song->rowAtIndex(0)->effectAtIndex(1)->name(), "Tape Delay");
    auto chorusOf = [](LoopModel* model) { return effectNamed(model->rowAtIndex(0), "Chorus"); };
    auto tapeDelayOf = [](LoopModel* model) { return effectNamed(model->rowAtIndex(0), "Tape Delay"); };
    const float firstSpeed = parameterNamed(chorusOf(song.get()), "Speed [Hz]")->value();

    // Both effects opened (Up from nothing takes the last row; Chorus opens with a preset row and
    // three parameters), and a picture of them.
    panelKeys({ "Up", "Right" });
    panelKeys({ "--repeat", "5", "Up" });
    panelKeys({ "Right" });
    Row chorus = real.waitForSelectedRow(panel);
    ASSERT_GT(chorus.height, 20);
    real.saveCapture(panel, "host-real-effect-editor-panel.png");
    // Tape Delay (row 5) closed again, Chorus chosen.
    panelKeys({ "--repeat", "5", "Down" });
    panelKeys({ "Left" });
    panelKeys({ "--repeat", "5", "Up" });
    chorus = real.waitForSelectedRow(panel, chorus.top);

    // The Mix slider (row 2) dragged from its middle, where its handle is at 50 %.
    const int sliderLeft = chorus.cellLeft() + 2;
    const int sliderWidth = chorus.cellWidth() - kNumberFieldWidth - 4;
    real.drag(sliderLeft + sliderWidth / 2, chorus.centerY(2), sliderLeft + sliderWidth / 2 + 60, chorus.centerY(2));
    song = saved();
    const float draggedMix = parameterNamed(chorusOf(song.get()), "Mix [%]")->value();
    EXPECT_GT(draggedMix, 60.0f) << errors();

    // Speed (row 4) typed in hertz with a decimal comma, then with a decimal point: both read the
    // same (the unit keeps the speed on a scale of its own); Intensity (row 3) automated with its box.
    auto typeSpeed = [&](const QString& text) {
        real.xdotool({ "windowfocus", "--sync", panelWindow });
        real.click(chorus.left + 60, chorus.centerY(4));
        panelKeys({ "Return" });
        type(text);
        panelKeys({ "Return" });
        return parameterNamed(chorusOf(saved().get()), "Speed [Hz]")->value();
    };
    const float typedSpeed = typeSpeed("0,75");
    EXPECT_NE(typedSpeed, firstSpeed) << errors();
    EXPECT_EQ(typeSpeed("0.75"), typedSpeed) << "a decimal point reads as the comma did";
    real.click(chorus.right - kAutomateColumnWidth / 2, chorus.centerY(3));
    song = saved();
    LoopParameter* intensity = parameterNamed(chorusOf(song.get()), "Intensity [%]");
    ASSERT_TRUE(intensity);
    EXPECT_TRUE(intensity->automated());
    EXPECT_TRUE(song->rowAtIndex(0)->envelopeForParameter(intensity));

    // Presets from the preset row's pop-up: "Warm" saved, the Mix typed anew, "Bright" saved, then
    // "Warm" recalled (the pop-up opens on the current preset).
    auto fromPresetMenu = [&](const QStringList& keys) {
        real.xdotool({ "windowfocus", "--sync", panelWindow });
        real.click(chorus.left + 60, chorus.centerY(1));
        panelKeys({ "Return" });
        real.xdotool(QStringList { "key", "--clearmodifiers" } + keys);
    };
    auto savePreset = [&](const QString& name) {
        const QString sheet = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Save Preset$" });
        ASSERT_FALSE(sheet.isEmpty());
        real.xdotool({ "windowfocus", "--sync", sheet });
        type(name);
        real.xdotool({ "key", "--clearmodifiers", "Return" });
    };
    const fs::path presets = data / "Audio" / "Presets" / "Zorbek" / "Chorus";
    fromPresetMenu({ "Down", "Return" });
    savePreset("Warm");
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(presets / "Warm.aupreset"); }));
    real.xdotool({ "windowfocus", "--sync", panelWindow });
    real.click(chorus.left + 60, chorus.centerY(2));
    panelKeys({ "Return" });
    type("20");
    panelKeys({ "Return" });
    fromPresetMenu({ "Down", "Return" });
    savePreset("Bright");
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(presets / "Bright.aupreset"); }));
    song = saved();
    EXPECT_FLOAT_EQ(parameterNamed(chorusOf(song.get()), "Mix [%]")->value(), 20.0f);
    fromPresetMenu({ "Down", "Return" });
    song = saved();
    EXPECT_EQ(chorusOf(song.get())->preset(), LoopEffect::Preset((presets / "Warm.aupreset").string())) << errors();
    EXPECT_NEAR(parameterNamed(chorusOf(song.get()), "Mix [%]")->value(), draggedMix, 0.5f)
        << "the preset's Mix came back";

    // Tape Delay (row 5, below Chorus's rows) dragged above Chorus.
    real.drag(chorus.left + 60, chorus.centerY(5), chorus.left + 60, chorus.top + 3);
    song = saved();
    ASSERT_EQ(song->rowAtIndex(0)->numberOfEffects(), 2u);
    EXPECT_EQ(song->rowAtIndex(0)->effectAtIndex(0)->name(), "Tape Delay") << errors();

    // Tape Delay's own editor from its button (now on row 0): one window titled song : track : effect.
    real.xdotool({ "windowfocus", "--sync", panelWindow });
    real.click(chorus.cellLeft() + 2 + 35, chorus.centerY(0));
    const QString editor
        = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Session.tsong : Track 1 : Tape Delay$" });
    ASSERT_FALSE(editor.isEmpty()) << errors();
    real.click(chorus.cellLeft() + 2 + 35, chorus.centerY(0));
    EXPECT_EQ(real.xdotool({ "search", "--onlyvisible", "--name", "Tape Delay$" }), editor) << "one window";
    const float noteBefore = parameterNamed(tapeDelayOf(saved().get()), "Note")->value();
    real.saveCapture(real.geometryOf(editor), "host-real-custom-editor-window.png");
    // Its last note button, at (179, 81) in the editor.
    real.xdotool({ "mousemove", "--window", editor, "187", "89", "click", "1" });
    float noteAfter = noteBefore;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        noteAfter = parameterNamed(tapeDelayOf(saved().get()), "Note")->value();
        return noteAfter != noteBefore;
    })) << "the panel follows the editor: "
        << noteBefore << errors();
    // Ctrl+Z in the editor's own window takes the move back, Ctrl+Shift+Z there brings it again.
    auto editorKey = [&](const QString& key) {
        real.xdotool({ "windowfocus", "--sync", editor, "key", "--clearmodifiers", key });
        return parameterNamed(tapeDelayOf(saved().get()), "Note")->value();
    };
    EXPECT_EQ(editorKey("ctrl+z"), noteBefore) << errors();
    EXPECT_EQ(editorKey("ctrl+shift+z"), noteAfter) << errors();

    // Every step undone from the panel, one at a time.
    auto undo = [&] {
        panelKeys({ "ctrl+z" });
        return saved();
    };
    song = undo();
    EXPECT_EQ(parameterNamed(tapeDelayOf(song.get()), "Note")->value(), noteBefore) << "the editor's move";
    song = undo();
    EXPECT_EQ(song->rowAtIndex(0)->effectAtIndex(0)->name(), "Chorus") << "the move";
    song = undo();
    EXPECT_EQ(chorusOf(song.get())->preset(), LoopEffect::Preset((presets / "Bright.aupreset").string()))
        << "the recall";
    EXPECT_FLOAT_EQ(parameterNamed(chorusOf(song.get()), "Mix [%]")->value(), 20.0f);
    song = undo();
    EXPECT_EQ(chorusOf(song.get())->preset(), LoopEffect::Preset((presets / "Warm.aupreset").string()))
        << "Bright recorded";
    song = undo();
    EXPECT_NEAR(parameterNamed(chorusOf(song.get()), "Mix [%]")->value(), draggedMix, 0.5f) << "the typed Mix";
    undo();
    song = undo();
    intensity = parameterNamed(chorusOf(song.get()), "Intensity [%]");
    EXPECT_FALSE(intensity->automated()) << "the automation";
    EXPECT_FALSE(song->rowAtIndex(0)->envelopeForParameter(intensity));
    song = undo();
    EXPECT_EQ(parameterNamed(chorusOf(song.get()), "Speed [Hz]")->value(), typedSpeed);
    song = undo();
    EXPECT_EQ(parameterNamed(chorusOf(song.get()), "Speed [Hz]")->value(), firstSpeed) << "the typed Speed";
    song = undo();
    EXPECT_FLOAT_EQ(parameterNamed(chorusOf(song.get()), "Mix [%]")->value(), 50.0f) << "the whole drag at once";
    undo();
    song = undo();
    EXPECT_EQ(song->rowAtIndex(0)->numberOfEffects(), 0u) << "both effects";
    EXPECT_TRUE(fs::exists(presets / "Warm.aupreset")) << "preset files stay: saving them was no edit of the song";

    real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string remaining = errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << remaining;
    EXPECT_EQ(remaining.find("ERROR: AddressSanitizer"), std::string::npos) << remaining;
    EXPECT_EQ(remaining.find("failed"), std::string::npos) << remaining;
}

// Presets saved from the preset row's pop-up with real keys: Return saves every time (the first
// time, after a replace answered with Return, after a replace question left with Escape, after
// the sheet was left with Escape), and Escape saves nothing; each file is read back. Then the name
// a system folder shares with one of the user's applies the user's own.
TEST(HostProgram, SavesEveryPresetConfirmedWithReturnAndChoosesTheUsersOwn)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    testsupport::TemporaryDirectory songs;
    const fs::path songFile = songs / "Presets.tsong";
    hosttest::writeSongOfTracks(songFile, 1);
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert("TESSARYN_AUDIO_BACKEND", "null");
    environment.insert("TESSARYN_MIDI_BACKEND", "loopback");
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString((data / "system").string()));
    RealProgram real(environment);
    // Under a window manager, which gives each new window the keyboard as a desktop does (in the
    // desktop's own data folders, where it finds its settings).
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, server.programEnvironment(settings.path())));
    const foundation::ScopeExit stopWindowManager([&] {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
    });

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString songWindow = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "Presets" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();
    auto errors = [&] { return program.readAllStandardError().toStdString(); };
    auto visible = [&](const QString& name) {
        return !uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", name }, false)
                    .trimmed()
                    .isEmpty();
    };
    // The program's windows on the screen: the replace question is one more.
    auto programWindows = [&] {
        return uitest::runXdotool(
            environment, { "search", "--onlyvisible", "--pid", QString::number(program.processId()) }, false)
            .split('\n', Qt::SkipEmptyParts);
    };
    // A question is up once the window manager gave it the keyboard, as a user sees it.
    auto awaitQuestion = [&](const QStringList& before) {
        return testsupport::waitUntil([&] {
            const QString active = uitest::runXdotool(environment, { "getactivewindow" }, false);
            return !active.isEmpty() && !before.contains(active) && programWindows().contains(active);
        });
    };

    // Chorus on the track, opened in the panel.
    real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "Down", "ctrl+e" });
    const QString panelWindow = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Effects$" });
    ASSERT_FALSE(panelWindow.isEmpty());
    const Geometry panel = real.geometryOf(panelWindow);
    auto panelKeys = [&](const QStringList& keys) {
        real.xdotool(QStringList { "windowfocus", "--sync", panelWindow, "key", "--clearmodifiers" } + keys);
    };
    auto type = [&](const QString& text) { real.xdotool({ "type", "--delay", "80", text }); };
    panelKeys({ "Tab", "Tab" });
    type("Zorbek");
    panelKeys({ "Tab" });
    type("Chorus");
    panelKeys({ "Return" });
    panelKeys({ "Up", "Right" });
    const Row chorus = real.waitForSelectedRow(panel);
    ASSERT_GT(chorus.height, 10);

    // The pop-up opens on the preset the effect has: the newest saved sorts last, and Save Preset
    // follows it.
    auto openSaveSheet = [&] {
        real.xdotool({ "windowfocus", "--sync", panelWindow });
        real.click(chorus.left + 60, chorus.centerY(1));
        panelKeys({ "Return" });
        real.xdotool({ "key", "--clearmodifiers", "Down", "Return" });
        const QString sheet = real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Save Preset$" });
        real.xdotool({ "windowfocus", "--sync", sheet });
    };
    auto key = [&](const QString& name) { real.xdotool({ "key", "--clearmodifiers", name }); };
    auto sheetGone = [&] { return testsupport::waitUntil([&] { return !visible("^Save Preset$"); }); };
    const fs::path presets = data / "Audio" / "Presets" / "Zorbek" / "Chorus";
    const fs::path system = data / "system" / "Audio" / "Presets" / "Zorbek" / "Chorus";
    auto contents = [](const fs::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    };
    auto setMix = [&](const QString& value) {
        real.xdotool({ "windowfocus", "--sync", panelWindow });
        real.click(chorus.left + 60, chorus.centerY(2));
        panelKeys({ "Return" });
        type(value);
        panelKeys({ "Return" });
    };

    openSaveSheet();
    type("A1");
    key("Return");
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(presets / "A1.aupreset"); })) << errors();
    ASSERT_TRUE(sheetGone());
    const std::string firstA1 = contents(presets / "A1.aupreset");

    // The same name again with other settings: the question, answered with Return, replaces it.
    setMix("20");
    openSaveSheet();
    type("A1");
    const QStringList before = programWindows();
    key("Return");
    ASSERT_TRUE(awaitQuestion(before)) << "the replace question " << before.join(",").toStdString() << " now "
                                       << programWindows().join(",").toStdString() << " active "
                                       << uitest::runXdotool(environment, { "getactivewindow" }, false).toStdString();
    key("Return");
    ASSERT_TRUE(testsupport::waitUntil([&] { return contents(presets / "A1.aupreset") != firstA1; })) << errors();
    ASSERT_TRUE(sheetGone());

    // Every save after it confirmed with Return.
    for (const char* name : { "A4", "A5" }) {
        SCOPED_TRACE(name);
        openSaveSheet();
        type(name);
        key("Return");
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(presets / (std::string(name) + ".aupreset")); }))
            << errors();
        ASSERT_TRUE(sheetGone());
    }
    // Escape leaves the sheet and saves nothing; Escape at the question keeps the sheet.
    openSaveSheet();
    type("Gone");
    key("Escape");
    ASSERT_TRUE(sheetGone());
    const std::string a5 = contents(presets / "A5.aupreset");
    openSaveSheet();
    type("A5");
    const QStringList asking = programWindows();
    key("Return");
    ASSERT_TRUE(awaitQuestion(asking)) << "the replace question";
    key("Escape");
    ASSERT_TRUE(testsupport::waitUntil([&] { return programWindows() == asking; }));
    ASSERT_TRUE(visible("^Save Preset$")) << "the sheet stays for another name";
    // Back in the sheet, Escape leaves it.
    real.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Save Preset$", "windowfocus", "--sync" });
    key("Escape");
    ASSERT_TRUE(sheetGone());
    EXPECT_FALSE(fs::exists(presets / "Gone.aupreset"));
    EXPECT_EQ(contents(presets / "A5.aupreset"), a5);
    openSaveSheet();
    type("A6");
    key("Return");
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(presets / "A6.aupreset"); })) << errors();
    ASSERT_TRUE(sheetGone());

    // A system folder's "A4" with the first settings: the user's own "A4" hides it, and chosen
    // from the pop-up (two up from A6) it is the user's that applies, with its Mix of 20.
    fs::create_directories(system);
    std::ofstream(system / "A4.aupreset", std::ios::binary) << firstA1;
    real.xdotool({ "windowfocus", "--sync", panelWindow });
    real.click(chorus.left + 60, chorus.centerY(1));
    panelKeys({ "Return" });
    real.xdotool({ "key", "--clearmodifiers", "Up", "Up", "Return" });
    const auto songTime = fs::last_write_time(songFile);
    real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != songTime; })) << errors();
    Ref<LoopModel> song = hosttest::readSongFile(songFile);
    ASSERT_TRUE(song);
    LoopEffect* chorusEffect = effectNamed(song->rowAtIndex(0), "Chorus");
    ASSERT_TRUE(chorusEffect);
    EXPECT_EQ(chorusEffect->preset(), LoopEffect::Preset((presets / "A4.aupreset").string()));
    EXPECT_FLOAT_EQ(parameterNamed(chorusEffect, "Mix [%]")->value(), 20.0f);
    EXPECT_TRUE(fs::exists(system / "A4.aupreset"));

    real.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string remaining = errors();
    EXPECT_EQ(program.exitCode(), 0) << remaining;
    EXPECT_EQ(remaining.find("ERROR: AddressSanitizer"), std::string::npos) << remaining;
}

} // namespace
