// The document framework: one window per document, closing through the save prompt answered
// by a scripted dialog, the document controller's types, files, recent documents and closing
// of every document, and menu actions travelling through the responder chain.
#include <gtest/gtest.h>

#include <fstream>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Foundation/PropertyListSerialization.h"
#include "Foundation/UserDefaults.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowController.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

using foundation::Ref;

// A document of one number, edited through its undo manager; saving succeeds when asked to.
class NumberDocument : public ui::Document {
public:
    int value = 0;
    bool saveSucceeds = true;
    // Counts attempts, including those that fail, so a test can tell a failed save from one that
    // was not tried.
    int saves = 0;

    // The Ref made here ends with the statement, so the controller lives on through what the
    // document keeps of it.
    void makeWindowControllers() override { addWindowController(foundation::make<ui::WindowController>().get()); }
    bool readFromFile(const std::string& path, const std::string&) override
    {
        std::ifstream file(path);
        // The result of the extraction is the answer: a file holding "7" reads as 7, while an
        // empty or missing file gives false and the document is not opened.
        return static_cast<bool>(file >> value);
    }
    void setValue(int newValue)
    {
        const int old = value;
        // Registers the way back before the value changes. Undo calls setValue again, which
        // registers in turn, and that second entry is the redo.
        undoManager()->registerUndo(this, [this, old] { setValue(old); });
        value = newValue;
        // An undo counts the change back instead of adding one: setting 3 and undoing it leaves no
        // changes, and the window loses its modified mark.
        updateChangeCount(undoManager()->isUndoing() ? kChangeUndone : kChangeDone);
    }

protected:
    bool saveDocument() override
    {
        ++saves;
        // Only a save that worked clears the changes. After a failed one the document still counts
        // as edited.
        if (saveSucceeds)
            updateChangeCount(kChangeCleared);
        return saveSucceeds;
    }
};

class DocumentTest : public ::testing::Test {
protected:
    // The controller is shared by the program while the fixture is made anew for each test, so the
    // type is registered again every time, under the same name.
    DocumentTest()
    {
        controller().registerDocumentType("Number", [] { return Ref<ui::Document>(new NumberDocument); }, { "num" });
    }
    ~DocumentTest() override
    {
        // Goes through a copy of the list, because closing a document takes it out of the
        // controller's own list, which would upset the loop.
        for (const auto& document : std::vector(controller().documents()))
            document->close();
        // Runs while the scripted dialogs still exist, since members are destroyed after the
        // destructor's body. Queued work of the closed documents thus cannot reach into the next
        // test.
        uitest::processEvents();
    }
    static ui::DocumentController& controller() { return ui::DocumentController::shared(); }
    NumberDocument* openUntitled()
    {
        auto document = controller().openUntitledDocumentOfType("Number", true);
        // The cast holds because the factory registered for "Number" makes a NumberDocument. The
        // pointer does not own the document; a test that looks at it after closing keeps a Ref of
        // its own.
        return static_cast<NumberDocument*>(document.get());
    }

    ui::ScriptedDialogService dialogs;
};

TEST_F(DocumentTest, AnUntitledDocumentHasOneWindowTitledAndMarkedAfterIt)
{
    NumberDocument* document = openUntitled();
    ASSERT_EQ(document->windowControllers().size(), 1u);
    QMainWindow* window = document->windowControllers().front()->window();
    EXPECT_TRUE(window->isVisible());
    // [*] is Qt's placeholder for the modified mark. windowTitle returns it as it was set, while
    // the window shows an asterisk there when modified.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled[*]"));
    EXPECT_EQ(controller().currentDocument(), document);
    document->setValue(3);
    EXPECT_TRUE(window->isWindowModified());
    document->undoManager()->undo();
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(DocumentTest, ClosingTheWindowAsksAboutUnsavedEditsAndFollowsTheAnswer)
{
    // The three answers are Save, discard and cancel. Only the first tries to save, and it closes
    // the document only if the save succeeds; discarding closes with no save, cancelling does
    // neither.
    const struct {
        int answer;
        bool saveSucceeds;
        bool closes;
        int saves;
    } cases[] = {
        { ui::kAlertDefaultReturn, true, true, 1 },
        // A save that fails keeps the window and the edits.
        { ui::kAlertDefaultReturn, false, false, 1 },
        { ui::kAlertAlternateReturn, true, true, 0 },
        { ui::kAlertOtherReturn, true, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A service for each row starts with an empty list of alerts, so exactly one is expected
        // below. It receives the alerts in place of the fixture's for as long as it lives.
        ui::ScriptedDialogService script;
        // Keeps the document alive after its window has closed, so that isClosed and the number of
        // saves can still be read.
        Ref<NumberDocument> document(openUntitled());
        document->saveSucceeds = c.saveSucceeds;
        document->setValue(1);
        QMainWindow* window = document->windowControllers().front()->window();
        script.answerAlert(c.answer);
        window->close();
        EXPECT_TRUE(window->isVisible()) << "the window waits for the answer";
        uitest::processEvents();
        ASSERT_EQ(script.alerts().size(), 1u);
        EXPECT_EQ(script.alerts().front().defaultButton, "Save");
        EXPECT_EQ(document->isClosed(), c.closes);
        EXPECT_EQ(document->saves, c.saves);
        const auto& open = controller().documents();
        EXPECT_EQ(std::find(open.begin(), open.end(), document) != open.end(), !c.closes);
        // Closes the document directly, without the question a window asks, so the next row starts
        // with none open.
        if (!c.closes)
            document->close();
        uitest::processEvents();
    }
}

TEST_F(DocumentTest, AnUneditedDocumentClosesWithoutAsking)
{
    NumberDocument* document = openUntitled();
    document->windowControllers().front()->window()->close();
    uitest::processEvents();
    EXPECT_TRUE(controller().documents().empty());
    EXPECT_TRUE(dialogs.alerts().empty());
}

TEST_F(DocumentTest, FilesOpenAsDocumentsOfTheirTypeAndBecomeRecent)
{
    testsupport::TemporaryDirectory folder;
    const std::string good = (folder / "seven.num").string();
    const std::string bad = (folder / "empty.num").string();
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before it is opened below.
    std::ofstream(good) << 7;
    std::ofstream(bad) << "";
    // Recent documents are kept in the user defaults, which other tests of the program also write
    // to.
    controller().clearRecentDocuments();

    Ref<ui::Document> document = controller().openDocumentWithContentsOfFile(good, true);
    ASSERT_TRUE(document);
    EXPECT_EQ(static_cast<NumberDocument&>(*document).value, 7);
    EXPECT_EQ(document->displayName(), "seven.num");
    EXPECT_EQ(controller().recentDocuments(), std::vector<std::string> { good });

    // The empty file fails in readFromFile. That must show an alert naming the file and leave no
    // half-opened document in the list.
    EXPECT_FALSE(controller().openDocumentWithContentsOfFile(bad, true));
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_NE(dialogs.alerts().front().title.find("empty.num"), std::string::npos);
    EXPECT_EQ(controller().documents().size(), 1u);

    // The open panel offers the registered extensions; every chosen file opens.
    dialogs.answerOpenPanel({ good, good });
    controller().openDocument(nullptr);
    uitest::processEvents();
    ASSERT_EQ(dialogs.openPanels().size(), 1u);
    EXPECT_EQ(dialogs.openPanels().front().fileTypes, std::vector<std::string> { "num" });
    // One document from before and two from the panel: the same file chosen twice, though already
    // open, opens again each time.
    EXPECT_EQ(controller().documents().size(), 3u);
}

TEST_F(DocumentTest, RecentDocumentsKeepTheTenNewestOnceEach)
{
    controller().clearRecentDocuments();
    // Twelve paths leave the newest ten, 11 down to 2. Noting 5 again moves it to the front and
    // pushes nothing out, so the list reads 5, 11, 10, 9, 8, 7, 6, 4, 3, 2.
    for (int i = 0; i < 12; ++i)
        controller().noteNewRecentDocument("/loops/" + std::to_string(i) + ".num");
    controller().noteNewRecentDocument("/loops/5.num");
    const auto recent = controller().recentDocuments();
    ASSERT_EQ(recent.size(), ui::DocumentController::kMaximumRecentDocumentCount);
    EXPECT_EQ(recent[0], "/loops/5.num");
    EXPECT_EQ(recent[1], "/loops/11.num");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "/loops/5.num"), 1);
    EXPECT_EQ(recent.back(), "/loops/2.num");
}

TEST_F(DocumentTest, RecentDocumentsKeepPathsOfAnyBytesAndEveryOtherPreferenceSaves)
{
    // Paths that are not UTF-8 or hold control characters stay in the list at their own bytes, the
    // preferences file takes them, and what is set after them is saved too.
    controller().clearRecentDocuments();
    // The first path is not valid UTF-8, the third holds a control character and the last is valid
    // UTF-8 beyond ASCII, so each kind of path is stored once beside a plain one.
    const std::vector<std::string> paths { "/songs/Caf\xe9 \xff.num", "/songs/plain.num", "/songs/tab\x01.num",
        "/songs/Gr\xc3\xbc\xc3\x9f.num" };
    for (const std::string& path : paths)
        controller().noteNewRecentDocument(path);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setString("After the recent songs", "kept");
    EXPECT_TRUE(defaults.synchronize());
    // The newest comes first, so the list is the noted paths in reverse.
    EXPECT_EQ(controller().recentDocuments(), std::vector<std::string>(paths.rbegin(), paths.rend()));
    // Reads the file itself, because the defaults in memory would answer correctly even if nothing
    // had been written.
    const foundation::PropertyList file = foundation::PropertyListSerialization::readFile(defaults.path());
    EXPECT_EQ(file.valueForKey("After the recent songs").stringValue(), "kept");
    const auto& stored = file.valueForKey(ui::DocumentController::kRecentDocumentsKey).elements();
    ASSERT_EQ(stored.size(), paths.size());
    EXPECT_EQ(stored[0].stringValue(), paths[3]) << "UTF-8 stays text, as files written before hold it";
    // The oldest path stands last. Its bytes are no valid text, so it is stored as data, byte for
    // byte.
    EXPECT_EQ(stored[3].dataValue(), foundation::PropertyList::Data(paths[0].begin(), paths[0].end()));
}

TEST_F(DocumentTest, ClosingEveryDocumentStopsAtTheFirstRefusal)
{
    NumberDocument* first = openUntitled();
    NumberDocument* second = openUntitled();
    first->setValue(1);
    second->setValue(2);
    // Stays empty until the completion is called, which tells no answer at all from the answer
    // false.
    std::optional<bool> allClosed;
    // The first question is answered with discard, so that document closes. The second is
    // cancelled, which stops the round and leaves one document open.
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    dialogs.answerAlert(ui::kAlertOtherReturn);
    controller().closeAllDocuments([&](bool closed) { allClosed = closed; });
    uitest::processEvents();
    ASSERT_TRUE(allClosed.has_value());
    EXPECT_FALSE(*allClosed);
    EXPECT_EQ(controller().documents().size(), 1u);
}

TEST_F(DocumentTest, MenuActionsTravelTheChainAndShowTheUndoName)
{
    QMenu edit(QStringLiteral("Edit"));
    QAction* undo = edit.addAction(QStringLiteral("Undo"));
    // The object name says which action the item sends, so it is set before connectMenu goes
    // through the menu.
    undo->setObjectName(QStringLiteral("undo:"));
    QAction* unknown = edit.addAction(QStringLiteral("Nothing"));
    unknown->setObjectName(QStringLiteral("noSuchAction:"));
    ui::Application::connectMenu(&edit);
    ui::Application& application = *ui::Application::shared();
    // Set before the document opens, because its new window is expected to show this menu in its
    // menu bar.
    application.setMainMenu({ &edit });

    NumberDocument* document = openUntitled();
    QMainWindow* window = document->windowControllers().front()->window();
    EXPECT_EQ(window->menuBar()->actions().size(), 1);
    EXPECT_EQ(application.firstResponder(), document->windowControllers().front().get());

    document->undoManager()->setActionName("Change Number");
    document->setValue(4);
    // Validating also rewrites the item's text with the name of the step to undo. The item with an
    // action that nothing in the chain answers stays invalid.
    EXPECT_TRUE(application.validateAction(undo));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Change Number"));
    EXPECT_FALSE(application.validateAction(unknown));
    undo->trigger();
    EXPECT_EQ(document->value, 0);
    // The one edit has been undone, so there is nothing left to undo and the item becomes invalid.
    EXPECT_FALSE(application.validateAction(undo));
    // The menu is a local of this test, so the application has to let go of it before it is
    // destroyed.
    application.setMainMenu({});
}

} // namespace
