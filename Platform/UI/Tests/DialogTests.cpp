// The desktop's dialog service and its scripted stand-in answer alike: Escape and the close
// button give an alert's cancelling answer (never a discarding one), each button its own answer,
// once; an empty completion is never called; a completion may close the alert's own window; a
// long name wraps; an alert opens above windows kept on top.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/QtDialogService.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

// One alert and the answer that dismissing it must give. The desktop tests and the scripted one
// run through the same list, which is what holds the two services to the same behaviour.
struct AlertCase {
    const char* name;
    ui::AlertRequest request;
    // The answer Escape and the close button give.
    int cancelled;
};

// Leaving cancelReturn out makes the service work out the cancelling answer from the button
// titles.
ui::AlertRequest alertOf(std::string defaultButton, std::string alternateButton, std::string otherButton,
    std::optional<int> cancelReturn = std::nullopt)
{
    ui::AlertRequest request;
    request.title = "Question";
    request.defaultButton = std::move(defaultButton);
    request.alternateButton = std::move(alternateButton);
    request.otherButton = std::move(otherButton);
    request.cancelReturn = cancelReturn;
    return request;
}

std::vector<AlertCase> alertCases()
{
    // The named answer wins if its button exists, then a button titled "Cancel", then the default
    // button. So "Replace" and "Cancel" give the alternate answer, while "OK" with a cancelReturn
    // for the missing third button gives the default one. "Don't Save" is not chosen in any row.
    return {
        { "save question", alertOf("Save", "Don't Save", "Cancel", ui::kAlertOtherReturn), ui::kAlertOtherReturn },
        { "save question by its titles", alertOf("Save All", "Don't Save", "Cancel"), ui::kAlertOtherReturn },
        { "replace question", alertOf("Replace", "Cancel", ""), ui::kAlertAlternateReturn },
        { "safe default", alertOf("Don\u2019t Add", "Add Anyway", "", ui::kAlertDefaultReturn),
            ui::kAlertDefaultReturn },
        { "no cancel button", alertOf("Choose", "Try Again", ""), ui::kAlertDefaultReturn },
        { "cancel named but missing", alertOf("OK", "", "", ui::kAlertOtherReturn), ui::kAlertDefaultReturn },
        { "one button", alertOf("OK", "", ""), ui::kAlertDefaultReturn },
        { "no title at all", alertOf("", "", ""), ui::kAlertDefaultReturn },
    };
}

// Finds the alert through Qt's list of top-level widgets, as the service does not hand it out.
// Hidden boxes are skipped, since one that has ended can stay in the list until it is deleted.
// Answers null when none is open.
QMessageBox* openAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

int openAlerts()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    return count;
}

// Ends an open alert one way; the way answers how the test ended it.
using Ending = std::function<void(QMessageBox&)>;

// Opens the request as a sheet on a window, ends it and answers each answer the completion got.
std::vector<int> answersOf(const ui::AlertRequest& request, const Ending& end)
{
    // The window and the answers outlive the sheet because the events are processed before the
    // function returns; the completion writes to the answers by reference.
    QMainWindow window;
    window.show();
    std::vector<int> answers;
    ui::QtDialogService service;
    service.beginAlertSheet(request, &window, [&answers](int answer) { answers.push_back(answer); });
    QMessageBox* box = openAlert();
    // A marker answer reports that no alert opened, since a fatal assertion cannot be used in a
    // function that returns a value.
    if (!box)
        return { -99 };
    end(*box);
    // The second round delivers what the first one queued, so a completion called late or twice
    // would still be counted.
    uitest::processEvents();
    uitest::processEvents();
    EXPECT_EQ(openAlerts(), 0) << "the alert is gone";
    return answers;
}

TEST(QtDialogService, EscapeAndTheCloseButtonCancelAndEachButtonAnswersOnce)
{
    for (const AlertCase& alert : alertCases()) {
        SCOPED_TRACE(alert.name);
        EXPECT_EQ(ui::cancelAnswerOf(alert.request), alert.cancelled);
        // Compared as a whole list, so a missing answer and a repeated one both fail.
        const std::vector<int> once { alert.cancelled };
        EXPECT_EQ(answersOf(alert.request, [](QMessageBox& box) { uitest::key(box, Qt::Key_Escape); }), once);
        EXPECT_EQ(answersOf(alert.request, [](QMessageBox& box) { box.close(); }), once);

        // Pairs each title with the answer its button must give. The titles are pointed at, not
        // copied, and belong to the case of the outer loop.
        const std::pair<const std::string*, int> buttons[] = {
            { &alert.request.defaultButton, ui::kAlertDefaultReturn },
            { &alert.request.alternateButton, ui::kAlertAlternateReturn },
            { &alert.request.otherButton, ui::kAlertOtherReturn },
        };
        for (const auto& [title, answer] : buttons) {
            // An empty title means the alert has no such button to click.
            if (title->empty())
                continue;
            SCOPED_TRACE(*title);
            // Looks the button up by its visible text. If no button bears the title nothing is
            // clicked, and the empty list of answers fails the comparison.
            const auto click = [title = QString::fromStdString(*title)](QMessageBox& box) {
                for (QAbstractButton* button : box.buttons())
                    if (button->text() == title)
                        button->click();
            };
            EXPECT_EQ(answersOf(alert.request, click), std::vector<int> { answer });
        }
        if (alert.request.defaultButton.empty())
            continue;
        // Return presses the default button, whatever Escape presses.
        EXPECT_EQ(answersOf(alert.request, [](QMessageBox& box) { uitest::key(box, Qt::Key_Return); }),
            std::vector<int> { ui::kAlertDefaultReturn });
    }
}

TEST(QtDialogService, ModalAlertsCancelAlike)
{
    ui::QtDialogService service;
    for (const AlertCase& alert : alertCases()) {
        SCOPED_TRACE(alert.name);
        for (const bool byKey : { true, false }) {
            // Queued before the alert opens because runModalAlert blocks: its own event loop runs
            // this call, which then finds the alert as the active modal widget. Posted after the
            // call, it would come too late to end it.
            QMetaObject::invokeMethod(
                qApp,
                [byKey] {
                    if (QWidget* box = QApplication::activeModalWidget(); box && byKey)
                        uitest::key(*box, Qt::Key_Escape);
                    else if (box)
                        box->close();
                },
                Qt::QueuedConnection);
            bool checked = true;
            ui::AlertRequest request = alert.request;
            // Only the round ended by key has a check box, so the cancelling answer is checked
            // with and without one.
            request.checkBoxTitle = byKey ? "Apply to all" : "";
            EXPECT_EQ(service.runModalAlert(request, checked), alert.cancelled);
        }
    }
}

// No empty completion is called, and a sheet ended by its close button may take its window down
// (a save question answered by closing the document) without harm.
TEST(QtDialogService, AnEmptyCompletionIsNeverCalledAndACompletionMayCloseTheWindow)
{
    ui::QtDialogService service;
    // The counter is shared by the program and may already stand above zero, so the test compares
    // it with its starting value.
    const int failures = ui::ActionBoundary::failureCount();
    QMainWindow window;
    window.show();
    service.beginAlertSheet(alertOf("OK", "", ""), &window, {});
    ASSERT_NE(openAlert(), nullptr);
    // Return ends the alert through its button, the path on which a completion would be called if
    // there were one.
    uitest::key(*openAlert(), Qt::Key_Return);
    uitest::processEvents();
    uitest::processEvents();
    EXPECT_EQ(openAlerts(), 0) << "one alert, closed once, none after it";
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures);

    for (const bool byKey : { true, false }) {
        // QPointer turns null when its object is deleted, which lets the checks below ask whether
        // the window and the alert are gone without touching them.
        QPointer<QMainWindow> document = new QMainWindow;
        document->show();
        int calls = 0;
        service.beginAlertSheet(alertOf("Save", "Don't Save", "Cancel"), document, [&](int) {
            ++calls;
            // Deletes the window the sheet was opened on while the answer is still being
            // delivered. Anything the service does after the completion has to cope with the
            // window being gone.
            delete document.data();
        });
        QPointer<QMessageBox> box = openAlert();
        ASSERT_NE(box, nullptr);
        if (byKey)
            uitest::key(*box, Qt::Key_Escape);
        else
            box->close();
        uitest::processEvents();
        uitest::processEvents();
        // One call, although the window went away during it: deleting the window must not count as
        // dismissing the alert again.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(document.isNull());
        EXPECT_TRUE(box.isNull());
    }
}

TEST(QtDialogService, ALongNameWrapsAndTheAlertOpensAboveWindowsKeptOnTop)
{
    ui::QtDialogService service;
    QMainWindow window;
    window.show();
    // A visible window with the on-top hint is what makes the service give the alert the same
    // hint; without it the alert could open underneath.
    QWidget editor(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    editor.show();
    ui::AlertRequest request = alertOf("Replace", "Cancel", "");
    // 300 letters without a space, so ordinary wrapping at words finds no place to break. The name
    // stands in both the title and the message.
    const std::string name(300, 'n');
    request.title = "\u201c" + name + "\u201d already exists";
    request.message = "Do you want to replace the preset \u201c" + name + "\u201d?";
    service.beginAlertSheet(request, &window, {});
    QMessageBox* box = openAlert();
    ASSERT_NE(box, nullptr);
    // Lets the pending layout work finish before the width is measured and the picture is taken.
    uitest::processEvents();
    EXPECT_LT(box->width(), 700) << "the name wraps instead of widening the alert";
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    box->grab().save(uitest::screenshotFolder() + QStringLiteral("/long-name-alert.png"));
    uitest::key(*box, Qt::Key_Escape);
    uitest::processEvents();
    // Hidden before the next alert opens, so that no visible window with the hint is left and the
    // second alert must come without it.
    editor.hide();

    service.beginAlertSheet(alertOf("OK", "", ""), &window, {});
    ASSERT_NE(openAlert(), nullptr);
    EXPECT_FALSE(openAlert()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        << "with no window kept on top, an alert stays among the program's windows";
    openAlert()->close();
    uitest::processEvents();
}

// The stand-in answers as the desktop's: a dismissed alert gives its cancelling answer, an
// empty completion is never called.
TEST(QtDialogService, AFilePanelNamesTheKindOfFileItOffers)
{
    ui::QtDialogService dialogs;
    // Extensions become patterns joined by spaces after the kind, so "aiff" and "wav" give
    // "(*.aiff *.wav)". An empty kind falls back to "Loop files".
    const struct {
        const char* kind;
        std::vector<std::string> types;
        const char* filter;
    } panels[] = {
        { "Effect presets", { "aupreset" }, "Effect presets (*.aupreset)" },
        { "Songs", { "tsong" }, "Songs (*.tsong)" },
        { "", { "aiff", "wav" }, "Loop files (*.aiff *.wav)" },
    };
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.filter);
        ui::OpenPanelRequest request;
        request.fileKind = panel.kind;
        request.fileTypes = panel.types;
        std::vector<int> answers;
        dialogs.beginOpenPanel(
            request, nullptr, [&](int answer, std::vector<std::string>) { answers.push_back(answer); });
        uitest::processEvents();
        // The panel is found among the top-level widgets like the alerts. It is closed again in
        // each round, so the one visible dialog belongs to the current row.
        QFileDialog* open = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                open = dialog;
        ASSERT_TRUE(open);
        EXPECT_EQ(open->nameFilters(), QStringList { panel.filter });
        // Rejecting stands for the user's cancel, and the completion must get the cancel answer
        // once. The events are processed before the answers it writes to go out of scope.
        open->reject();
        uitest::processEvents();
        EXPECT_EQ(answers, (std::vector<int> { ui::kPanelCancelButton }));
    }
}

TEST(ScriptedDialogService, DismissingAnswersAsTheDesktopDoes)
{
    ui::ScriptedDialogService dialogs;
    for (const AlertCase& alert : alertCases()) {
        SCOPED_TRACE(alert.name);
        // Scripts the dismissal of the next alert, so it has to come before the alert is opened;
        // each scripted answer serves one alert.
        dialogs.cancelAlert();
        EXPECT_EQ(dialogs.runModalAlert(alert.request), alert.cancelled);
        std::vector<int> answers;
        dialogs.cancelAlert();
        dialogs.beginAlertSheet(alert.request, nullptr, [&](int answer) { answers.push_back(answer); });
        // The script was used up by the sheet before this one, so this sheet stays pending until
        // cancelPendingSheet ends it. Both ways must give the same answer.
        dialogs.beginAlertSheet(alert.request, nullptr, [&](int answer) { answers.push_back(answer); });
        EXPECT_TRUE(dialogs.cancelPendingSheet());
        uitest::processEvents();
        EXPECT_EQ(answers, (std::vector<int> { alert.cancelled, alert.cancelled }));
    }
    const int failures = ui::ActionBoundary::failureCount();
    // Again one sheet answered by the script and one answered while pending, now with empty
    // completions; the open panel after them has an empty one too.
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    dialogs.beginAlertSheet(alertOf("OK", "", ""), nullptr, {});
    dialogs.beginAlertSheet(alertOf("OK", "", ""), nullptr, {});
    EXPECT_TRUE(dialogs.answerPendingSheet(ui::kAlertDefaultReturn));
    dialogs.beginOpenPanel({}, nullptr, {});
    uitest::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures);
}

} // namespace
