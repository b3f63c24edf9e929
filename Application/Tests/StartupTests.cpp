// The program's start-up without a display or sound: the delegate opens MIDI without virtual
// endpoints and makes the one MiddleMan and Configuration; the hardware check, the version
// text, the Help menu, the key equivalents, the preferences and opening files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>

#include "Application/Tests/NotificationLog.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTUIController.h"
#include "Foundation/HostServices.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MidiServices.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/HardwareUtilities.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"

namespace {

// Checks start-up by making the program's main controller inside the test process and looking at
// what it built. The fixture chooses the null audio backend and installs a MIDI service that only
// counts its opens; start() then makes the controller and registers it as the application's
// delegate, and cases that need the menus or the hardware check go on to awakeFromNib(). Services,
// documents and preferences belong to the whole process, so what one case leaves behind would
// reach the next. The cases about limits, version text and the Help menu call static functions and
// need no controller.
class CountingMidi : public MidiServices {
public:
    int nullOpens = 0;
    void OpenNullMidi() override { ++nullOpens; }
};

class StartupTest : public ::testing::Test {
protected:
    // Runs before any controller exists. The last argument of setenv overwrites an inherited
    // value, so the null backend is chosen whatever the environment says.
    void SetUp() override
    {
        ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        MidiServices::install(&midi);
    }
    void TearDown() override
    {
        // The controller goes first, while the MIDI service it was started with is still
        // installed. Documents are closed next, and the events they leave are processed before the
        // service is taken away.
        controller.reset();
        for (const auto& document : ui::DocumentController::shared().documents())
            document->close();
        uitest::processEvents();
        MidiServices::install(nullptr);
        // An empty probe replaces the one a case may have set, so that a forced "no output" does
        // not last into the next case.
        HardwareUtilities::setOutputProbe({});
    }
    // Kept apart from SetUp so that a case can change the environment, a preference or the probe
    // before the controller is constructed.
    void start()
    {
        controller = std::make_unique<ZTMainController>();
        ui::Application::setDelegate(controller.get());
    }

    // Declared before the controller, so it is destroyed after it; the installed pointer refers to
    // this member.
    CountingMidi midi;
    std::unique_ptr<ZTMainController> controller;
};

TEST_F(StartupTest, HeadlessStartMakesTheMidiSubsystemMiddleManAndConfiguration)
{
    start();
    // awakeFromNib() has not run yet, so this one open comes from the constructor.
    EXPECT_EQ(midi.nullOpens, 1);
    ASSERT_NE(controller->playbackMiddleMan(), nullptr);
    ASSERT_NE(controller->playbackConfiguration(), nullptr);
    EXPECT_EQ(controller->playbackConfiguration()->middleMan(), controller->playbackMiddleMan());
    EXPECT_EQ(controller->configuration(), controller->playbackConfiguration());
    EXPECT_EQ(controller->middleMan(), controller->playbackMiddleMan());
    EXPECT_EQ(foundation::HostServices::configuration(), controller->configuration());
    EXPECT_EQ(foundation::HostServices::middleMan(), controller->middleMan());
    EXPECT_FALSE(MediaManager::sharedMediaManager()->allowsOfflineSources());
    EXPECT_FLOAT_EQ(LoopWaveformOpacity, 1.0f);
    EXPECT_FLOAT_EQ(LoopWaveformColor.green, 93.0f / 255.0f);
    EXPECT_EQ(ZTMainController::shared(), controller.get());
    EXPECT_FALSE(ZTMainController::applicationIsTerminating());

    // Made before awakeFromNib() so that an alert raised there would be recorded here instead of
    // shown.
    ui::ScriptedDialogService dialogs;
    EXPECT_TRUE(controller->awakeFromNib()) << "the device without sound was chosen";
    EXPECT_TRUE(dialogs.alerts().empty());
    ASSERT_EQ(controller->mainMenu().size(), 10);
    EXPECT_EQ(ui::Application::shared()->mainMenu(), controller->mainMenu());

    // The log starts only now, so its single entry can come only from the termination below.
    tagtest::NotificationLog log({ ZTStopTransportNotification });
    controller->applicationWillTerminate();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].object(), static_cast<const void*>(controller.get()));
    EXPECT_TRUE(ZTMainController::applicationIsTerminating());
    // Termination takes down the shared services while the controller object itself still exists;
    // code that runs later must expect null from both.
    EXPECT_EQ(foundation::HostServices::configuration(), nullptr);
    EXPECT_EQ(controller->playbackMiddleMan(), nullptr);
}

TEST_F(StartupTest, WithoutASoundOutputTheProgramShowsTheRequirementAndEnds)
{
    ::unsetenv("TESSARYN_AUDIO_BACKEND");
    // The variable and the preference can each choose the device without sound, so both must be
    // off for the probe's answer to count.
    LoopPreferences::setBool(false, LoopUseNullAudioDeviceKey);
    HardwareUtilities::setOutputProbe([] { return false; });
    start();
    ui::ScriptedDialogService dialogs;
    EXPECT_FALSE(controller->awakeFromNib());
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].style, ui::AlertRequest::Style::Critical);
    EXPECT_EQ(dialogs.alerts()[0].title, "No sound output was found");
    EXPECT_NE(dialogs.alerts()[0].message.find("TESSARYN_AUDIO_BACKEND=null"), std::string::npos);
    EXPECT_TRUE(ui::Application::shared()->isTerminating());

    // The probe still reports no output, so only the preference can turn the answer to true. The
    // key is removed afterwards to keep it from later cases.
    LoopPreferences::setBool(true, LoopUseNullAudioDeviceKey);
    EXPECT_TRUE(controller->checkHardware()) << "the preference chooses the device without sound";
    LoopPreferences::removeObjectForKey(LoopUseNullAudioDeviceKey);
}

// The limit in a child process whose hard limit was first set to hardLimit; -1 on failure.
long long openFileLimitUnder(rlim_t hardLimit)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    // A lowered hard limit cannot be raised again without privilege, so the change is made in a
    // child and the test process keeps its own limits.
    const pid_t child = fork();
    if (child == 0) {
        rlimit start {};
        getrlimit(RLIMIT_NOFILE, &start);
        // Taking the smaller value never asks for more than the inherited hard limit:
        // RLIM_INFINITY leaves it as it is, 2048 lowers it to 2048.
        start.rlim_max = std::min(start.rlim_max, hardLimit);
        // setrlimit refuses a soft limit above the hard one, so a soft limit of 4096 under a hard
        // limit of 2048 becomes 2048 first.
        start.rlim_cur = std::min(start.rlim_cur, start.rlim_max);
        long long soft = -1;
        if (setrlimit(RLIMIT_NOFILE, &start) == 0 && ZTMainController::raiseOpenFileLimit() == 0) {
            rlimit now {};
            getrlimit(RLIMIT_NOFILE, &now);
            soft = static_cast<long long>(now.rlim_cur);
        }
        [[maybe_unused]] auto written = ::write(pipe[1], &soft, sizeof soft);
        // _exit skips the exit handlers and output buffers copied from the parent, which would
        // otherwise run or be flushed a second time.
        _exit(0);
    }
    ::close(pipe[1]);
    long long soft = -1;
    // The parent has closed its own write end, so a child that dies without writing gives end of
    // file here, and the short read becomes -1.
    if (::read(pipe[0], &soft, sizeof soft) != sizeof soft)
        soft = -1;
    ::close(pipe[0]);
    waitpid(child, nullptr, 0);
    return soft;
}

TEST(Startup, TheOpenFileLimitRisesTo10240OrAsFarAsTheHardLimitAllows)
{
    rlimit current {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max < 10240)
        GTEST_SKIP() << "this machine's hard limit is below 10240";
    EXPECT_EQ(openFileLimitUnder(RLIM_INFINITY), 10240);
    // Raising the hard limit again takes a privilege the process may or may not have.
    const long long underLowerHardLimit = openFileLimitUnder(2048);
    // 2048 is the result when the hard limit stays, 10240 when the process may raise it. A refusal
    // would arrive as -1 and fail both.
    EXPECT_TRUE(underLowerHardLimit == 2048 || underLowerHardLimit == 10240)
        << underLowerHardLimit << ": a lower hard limit is no reason to refuse to start";
}

TEST(Startup, VersionCreditsAreTheTextInTheFirstParentheses)
{
    // The parentheses must be closed, and a pair at the very start does not count: "(1.0) x" gives
    // nothing, while "x (1.0) (2.0)" gives the first pair's text.
    const struct {
        const char* info;
        const char* version;
    } cases[] = { { "Tessaryn Loop Utility", "" }, { "x (1.0)", "1.0" }, { "x (1.0", "" }, { "(1.0) x", "" },
        { "x (1.0) (2.0)", "1.0" }, { "", "" }, { "x ()", "" } };
    for (const auto& c : cases)
        EXPECT_EQ(ZTMainController::versionCreditsString(c.info), c.version) << c.info;
}

TEST(Startup, TheHelpMenuListsThePDFsWithTheApplicationsOwnFirst)
{
    ZTMainController::initialize();
    testsupport::TemporaryDirectory folder;
    // One menu serves all three calls. The counts of 1, 3 and 3 show that each call rebuilds the
    // menu instead of adding to it.
    QMenu menu;
    ZTMainController::setupHelpMenu(&menu, folder.path());
    ASSERT_EQ(menu.actions().size(), 1) << "no PDFs: the help item alone, no separator";
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_EQ(menu.actions()[0]->text(), "Tessaryn Loop Utility Help");
    EXPECT_EQ(menu.actions()[0]->shortcut(), QKeySequence("?"));

    std::ofstream(folder / "Tagging Guide.pdf") << "%PDF";
    std::ofstream(folder / "Notes.txt") << "text";
    ZTMainController::setupHelpMenu(&menu, folder.path());
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_FALSE(menu.actions()[0]->isEnabled()) << "no PDF is named like the help";
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[2]->text(), "Tagging Guide");

    // The program's own PDF enables the first item and becomes its data; it gets no row of its
    // own, so the count stays at 3.
    std::ofstream(folder / "Tessaryn Loop Utility Help.pdf") << "%PDF";
    ZTMainController::setupHelpMenu(&menu, folder.path());
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    EXPECT_EQ(menu.actions()[0]->data().toString().toStdString(), (folder / "Tessaryn Loop Utility Help.pdf").string());
    EXPECT_EQ(menu.actions()[2]->text(), "Tagging Guide");
}

QAction* withTag(QMenu* menu, int tag)
{
    // Data that was never set converts to 0, so separators are skipped or a search for tag 0 could
    // return one. Callers use the result unchecked, so a missing tag crashes the test.
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && item->data().toInt() == tag)
            return item;
    return nullptr;
}

TEST_F(StartupTest, KeyEquivalentsOfTheTaggingMenus)
{
    start();
    ASSERT_TRUE(controller->awakeFromNib());
    // Tags 48 to 59 climb one octave by semitones: natural notes take their letter, and the sharp
    // above takes Shift with it, as 54 is F sharp on Shift+F.
    const struct {
        int tag;
        const char* keys;
    } keys[] = { { 48, "C" }, { 49, "Shift+C" }, { 50, "D" }, { 51, "Shift+D" }, { 52, "E" }, { 53, "F" },
        { 54, "Shift+F" }, { 55, "G" }, { 56, "Shift+G" }, { 57, "A" }, { 58, "Shift+A" }, { 59, "B" } };
    for (const auto& k : keys)
        EXPECT_EQ(withTag(controller->keyMenu(), k.tag)->shortcut(), QKeySequence(k.keys)) << k.tag;
    EXPECT_TRUE(withTag(controller->keyMenu(), 0)->shortcut().isEmpty()) << "other tags are left alone";
    // Plain B already belongs to key tag 59; tag 4 takes Shift+B, which no key tag uses.
    const struct {
        int tag;
        const char* keys;
    } scales[] = { { 1, "M" }, { 2, "Shift+M" }, { 3, "N" }, { 4, "Shift+B" } };
    for (const auto& s : scales)
        EXPECT_EQ(withTag(controller->scaleMenu(), s.tag)->shortcut(), QKeySequence(s.keys)) << s.tag;
    const auto descriptors = controller->descriptorMenu()->actions();
    ASSERT_EQ(descriptors.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(descriptors[i]->shortcut(), QKeySequence(QString::number(i + 1)));
    EXPECT_EQ(controller->noFocusMenuItem()->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(controller->sensitivityMenuItem(true, false)->shortcut(), QKeySequence("="));
    EXPECT_EQ(controller->sensitivityMenuItem(false, false)->shortcut(), QKeySequence("-"));
    EXPECT_EQ(controller->sensitivityMenuItem(true, true)->shortcut(), QKeySequence("Shift+="));
    EXPECT_EQ(controller->sensitivityMenuItem(false, true)->shortcut(), QKeySequence("Shift+-"));
    // On a JIS keyboard "=" is typed as Shift with "-", which is already another item's shortcut,
    // so the plain key becomes "^".
    controller->applyKeyEquivalents(true);
    EXPECT_EQ(controller->sensitivityMenuItem(true, false)->shortcut(), QKeySequence("^")) << "JIS layout";
}

// In the tagging window, with its menus, every key does one thing, on either keyboard layout.
TEST_F(StartupTest, NoKeyOfTheTaggingWindowDoesTwoThings)
{
    start();
    ASSERT_TRUE(controller->awakeFromNib());
    ZTUIController::install();
    auto document = foundation::make<ZTDocument>();
    document->makeWindowControllers();
    QMainWindow* window = document->controller()->window();
    ASSERT_NE(window, nullptr);
    // The second pass works on the same window and menus, so a shortcut left over from the first
    // layout would show as a duplicate.
    for (const bool japanese : { false, true }) {
        controller->applyKeyEquivalents(japanese);
        EXPECT_EQ(uitest::duplicateShortcuts(*window), std::vector<std::string> {}) << japanese;
    }
    // The window controller factory is shared by all documents, so it is cleared before another
    // case makes one.
    ZTDocument::setWindowControllerFactory({});
    document->close();
}

TEST_F(StartupTest, PreferencesRoundTripThroughTheirWindow)
{
    start();
    // Both preferences are written before the window is first asked for, so the checks below show
    // that it reads them.
    LoopPreferences::setBool(true, ZTOpenPanelOnLaunchKey);
    LoopPreferences::setInt(ZTMainController::kKeepWAV, ZTSwitchAfterConvertKey);
    ASSERT_TRUE(controller->respondsToAction("showPreferences:"));
    controller->performAction("showPreferences:", nullptr);
    QDialog* window = controller->preferencesWindow();
    auto* check = window->findChild<QCheckBox*>("openPanelPrefButton");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(window->findChild<QAbstractButton*>("switchEditingPref3")->isChecked());

    check->click();
    // The click alone stores the value; there is no confirming step. Button 3 goes with kKeepWAV,
    // 2 with kSwitchToAIFF and 0 with kAskEachTime.
    EXPECT_FALSE(LoopPreferences::boolForKey(ZTOpenPanelOnLaunchKey));
    window->findChild<QAbstractButton*>("switchEditingPref2")->click();
    EXPECT_EQ(LoopPreferences::intForKey(ZTSwitchAfterConvertKey), ZTMainController::kSwitchToAIFF);
    window->findChild<QAbstractButton*>("switchEditingPref0")->click();
    EXPECT_EQ(LoopPreferences::intForKey(ZTSwitchAfterConvertKey), ZTMainController::kAskEachTime);
    window->adjustSize();
    EXPECT_TRUE(window->grab().save(uitest::screenshotFolder() + "/tagging-preferences.png"));
    window->close();
}

TEST_F(StartupTest, OpeningAFileWithoutADocumentMakesOneFirst)
{
    start();
    ASSERT_TRUE(ui::DocumentController::shared().documents().empty());
    EXPECT_TRUE(controller->applicationOpenFile("/loops/first.aif"));
    ASSERT_EQ(ui::DocumentController::shared().documents().size(), 1u);
    auto* document = dynamic_cast<ZTDocument*>(ui::DocumentController::shared().documents()[0].get());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->fileType(), "AIFF");
    std::vector<std::string> read;
    // The reader is set after the first file was opened, so the list holds only the second path.
    document->setFileReader([&read](const std::string& path) { read.push_back(path); });
    EXPECT_TRUE(controller->applicationOpenFile("/loops/second.aif"));
    EXPECT_EQ(ui::DocumentController::shared().documents().size(), 1u) << "the one document takes further files";
    EXPECT_EQ(read, std::vector<std::string> { "/loops/second.aif" });
}

} // namespace
