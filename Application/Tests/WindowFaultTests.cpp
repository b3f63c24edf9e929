// The tagging window on Qt's offscreen platform where users met faults: every family of action
// (menu item, button, field, posted work, drop) over a model that fails is shown as an alert with
// the file and the reason and leaves the document as it was; Revert of a file damaged on disk
// keeps its edits; a batch that includes a file already listed edits every highlighted file;
// Ctrl+Z in a field undoes the document and Escape releases the field.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "Application/Tests/TaggingWindowFixture.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTaggerSettings.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UndoManager.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Application/Application.h"
#include "UI/Controls/StepperField.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

namespace fs = std::filesystem;

class WindowFaultTest : public tagtest::TaggingWindowFixture {
protected:
    foundation::UndoManager& undo() { return *document->undoManager(); }
    // A model that fails: an observer of the notification throws, the second time when asked.
    foundation::ObserverToken failOn(const char* name, int when = 1)
    {
        return foundation::NotificationCenter::defaultCenter().addObserver(
            name, {}, [this, when](const foundation::Notification&) {
                if (++m_calls == when)
                    throw std::runtime_error("the model failed");
            });
    }
    // The alert of the last failure names the reason.
    void expectReported(int failuresBefore, const char* family)
    {
        EXPECT_EQ(ui::ActionBoundary::failureCount(), failuresBefore + 1) << family;
        ASSERT_FALSE(dialogs.alerts().empty()) << family;
        EXPECT_NE(dialogs.alerts().back().message.find("the model failed"), std::string::npos) << family;
    }
    // The focus widget takes the key as a person's press would: the shortcut override first.
    bool overridesShortcut(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        override.ignore();
        QCoreApplication::sendEvent(&widget, &override);
        return override.isAccepted();
    }

    int m_calls = 0;
};

TEST_F(WindowFaultTest, EveryFamilyOfActionShowsAFailureAndLeavesTheDocumentAsItWas)
{
    tagtest::Tags ann, bob;
    ann.information.mAuthor = "Ann";
    bob.information.mAuthor = "Bob";
    open({ writeLoop("a.aif", ann), writeLoop("b.aif", bob) });
    selectRows({ 0, 1 });
    controller->showWindow();
    ASSERT_EQ(document->currentTaggers().size(), 2u);
    ASSERT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchAuthor)) << "the authors differ";
    auto* authorBox = find<QCheckBox>("authorCheckbox");
    auto* authorField = find<NSDrvTextField>("authorField");

    {
        SCOPED_TRACE("a button: the batch check box, which gives every file the first one's author");
        m_calls = 0;
        auto failing = failOn(ZTAuthorChangedNotification);
        const int before = ui::ActionBoundary::failureCount();
        authorBox->click();
        uitest::processEvents();
        expectReported(before, "button");
        EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchAuthor)) << "the flag is taken back";
        EXPECT_FALSE(authorField->isEnabled());
        EXPECT_EQ(document->currentTaggerAtIndex(1)->author(), "Bob");
        for (ZTTaggerSettings* each : document->currentTaggers())
            EXPECT_FALSE(each->isEdited());
    }
    document->setShouldBatchModify(true, ZTDocument::kBatchAuthor);
    {
        SCOPED_TRACE("a field: the author typed into it");
        m_calls = 0;
        auto failing = failOn(ZTAuthorChangedNotification, 2);
        const int before = ui::ActionBoundary::failureCount();
        authorField->setFocus();
        authorField->setText("Zed");
        authorField->setModified(true);
        emit authorField->returnPressed();
        uitest::processEvents();
        expectReported(before, "field");
        EXPECT_EQ(dialogs.alerts().back().title, "\u201cb.aif\u201d could not be handled");
        EXPECT_EQ(document->currentTaggerAtIndex(0)->author(), "Ann");
        EXPECT_EQ(document->currentTaggerAtIndex(1)->author(), "Bob");
    }
    {
        SCOPED_TRACE("posted work: a queued change notification");
        m_calls = 0;
        auto failing = failOn(ZTKeyChangedNotification);
        const int before = ui::ActionBoundary::failureCount();
        controller->changeKey(50);
        QTimer::singleShot(0, window, [] {});
        uitest::processEvents();
        expectReported(before, "posted");
        EXPECT_EQ(document->currentTaggerAtIndex(0)->keyType(), 50) << "the edit itself was complete";
    }
    {
        SCOPED_TRACE("a drop onto the file list");
        m_calls = 0;
        auto failing = failOn("Files Added To List");
        const int before = ui::ActionBoundary::failureCount();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(writeLoop("c.aif").string())) });
        auto* table = find<ZTFileListTable>("fileListTable");
        QDragEnterEvent enter(QPoint(5, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(QPoint(5, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &move);
        QDropEvent drop(QPointF(5, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_TRUE(waitFor([&] { return list->files().size() == 3 && !list->isLoadingFiles(); }));
        uitest::processEvents();
        expectReported(before, "drop");
    }
}

// Revert of a file another program damaged: the alert names the file and the reason, and the
// edits stay; Revert of a sound file reads it again.
TEST_F(WindowFaultTest, RevertOfAFileDamagedOnDiskKeepsItsEdits)
{
    const fs::path damaged = writeLoop("damaged.aif");
    open({ damaged });
    selectRows({ 0 });
    controller->showWindow();
    controller->changeAuthor("Kept");
    uitest::processEvents();
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "FORM";
    const int before = ui::ActionBoundary::failureCount();
    ASSERT_NE(ui::Application::shared(), nullptr);
    EXPECT_TRUE(ui::Application::shared()->sendAction("revertDocumentToSaved:", nullptr));
    uitest::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), before + 1);
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cdamaged.aif\u201d could not be handled");
    ASSERT_NE(tagger(), nullptr);
    EXPECT_EQ(tagger()->author(), "Kept");
    EXPECT_TRUE(tagger()->isEdited());

    fs::remove(damaged);
    EXPECT_TRUE(ui::Application::shared()->sendAction("revertDocumentToSaved:", nullptr));
    uitest::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), before + 2) << "a removed file too";
    EXPECT_EQ(tagger()->author(), "Kept");
}

// A batch that includes a file already listed: the highlighted rows are the files edited.
TEST_F(WindowFaultTest, ABatchIncludingAListedFileEditsEveryHighlightedFile)
{
    const fs::path a = writeLoop("a.aif"), b = writeLoop("b.aif"), c = writeLoop("c.aif");
    open({ b });
    ASSERT_EQ(document->taggingState(), ZTDocument::kOneFileSelected);
    // The listed file comes last in the batch: the last file examined is not new.
    open({ a, c, b });
    EXPECT_EQ(list->selectedRows(), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(document->taggingState(), ZTDocument::kSeveralFilesSelected);
    ASSERT_EQ(document->currentTaggers().size(), 3u);
    document->setShouldBatchModify(true, ZTDocument::kBatchAuthor);
    controller->changeAuthor("All");
    for (ZTTaggerSettings* each : document->currentTaggers())
        EXPECT_EQ(each->author(), "All");
}

// Ctrl+Z in a field with nothing typed is the document's undo; typing of its own it takes back
// itself. Escape releases the field and the beats box alike.
TEST_F(WindowFaultTest, UndoInAFieldUndoesTheDocumentAndEscapeReleasesIt)
{
    open({ writeLoop("a.aif") });
    selectRows({ 0 });
    controller->showWindow();
    controller->changeAuthor("Ann");
    uitest::processEvents();
    auto* authorField = find<NSDrvTextField>("authorField");
    authorField->setFocus();
    EXPECT_FALSE(overridesShortcut(*authorField, Qt::Key_Z, Qt::ControlModifier))
        << "nothing typed: the window's Undo takes Ctrl+Z";
    EXPECT_FALSE(overridesShortcut(*authorField, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    uitest::key(*authorField, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_TRUE(overridesShortcut(*authorField, Qt::Key_Z, Qt::ControlModifier)) << "typing is the field's to undo";

    auto* beats = find<ui::StepperField>("numberBeatsField");
    beats->setFocus();
    EXPECT_FALSE(overridesShortcut(*beats, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_TRUE(overridesShortcut(*beats, Qt::Key_Escape, Qt::NoModifier));
    uitest::key(*beats, Qt::Key_Escape);
    EXPECT_FALSE(beats->hasFocus());

    authorField->setFocus();
    EXPECT_TRUE(overridesShortcut(*authorField, Qt::Key_Escape, Qt::NoModifier));
    uitest::key(*authorField, Qt::Key_Escape);
    EXPECT_FALSE(authorField->hasFocus());
    EXPECT_EQ(tagger()->author(), "Annx") << "leaving the field ends its editing";
    // The window's Undo, as Ctrl+Z in a field without typing of its own reaches it.
    EXPECT_TRUE(ui::Application::shared()->sendAction("undo:", nullptr));
    uitest::processEvents();
    EXPECT_EQ(tagger()->author(), "Ann");
    EXPECT_EQ(authorField->text(), "Ann");
}

} // namespace
