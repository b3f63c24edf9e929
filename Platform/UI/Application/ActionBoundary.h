#pragma once
// Where a user's action runs: a menu item or key equivalent, a button, a field's edit, a timer, a
// drop. Whatever the action throws ends there: it is logged, shown as an alert on the window
// (through the dialog service) with the file it concerned and the reason, and the program goes
// on. Code that works on a file names it with an ActionSubject, so that the alert can say which
// file failed; code that changes a document takes back a half-done change before it lets the
// exception go (see foundation::UndoManager::beginRollbackPoint).
//
// The pattern of a window: its rules live in a presenter that includes no widget header and
// shows its decisions through a view interface the window implements; the presenter runs each
// edit with performAsOneStep() (one undo step, taken back whole when it fails), and the window
// binds every widget to the presenter through perform(), so no exception reaches Qt. Menu items
// and key equivalents get the same boundary from ui::Application, and any other event handled on
// the event loop (timers, posted work, drops) from its last net in ui::Application::notify.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {
class UndoManager;
} // namespace foundation

#include "UI/Dialogs/DialogService.h"

class QWidget;

namespace ui {

// The file an action is working on while it lives. When an exception leaves the scope, the
// innermost subject is kept for the alert of the boundary that catches it.
class ActionSubject {
public:
    explicit ActionSubject(std::string path);
    ~ActionSubject();
    ActionSubject(const ActionSubject&) = delete;
    ActionSubject& operator=(const ActionSubject&) = delete;

private:
    std::string m_path;
    ActionSubject* m_outer;
    int m_uncaught;
};

class ActionBoundary {
public:
    // The texts of the alert; "%@" in titleForFile stands for the file's name.
    struct Texts {
        std::string title = "The action could not be completed";
        std::string titleForFile = "\u201c%@\u201d could not be handled";
        std::string nothingChanged = "Nothing was changed.";
        // Shown for a reason that is a lower layer's code ("KVTransportStart failed with 560227702"),
        // which says nothing to a user; the code itself goes to the log.
        std::string internalFailure = "Something went wrong inside the program; the details were written to its log.";
        std::string button = "OK";
    };
    struct Failure {
        std::string action;
        // The file the action worked on when it failed; empty when none was named.
        std::string path;
        std::string reason;
        // The alert's title, whole, where the texts' does not fit, and what the failure left as it
        // was where that is not "nothing was changed"; empty: the texts'.
        std::string title;
        std::string outcome;
        // Several files that failed alike, each with its reason: the alert lists them by name (the
        // first twelve, then an ellipsis) after the reason and before the outcome, and every one of
        // them in its details when there are more.
        std::vector<std::pair<std::string, std::string>> files;
        // The reason is already the whole message as the user reads it: shown as written, with no
        // outcome after it.
        bool toldWhole = false;
        // What is reported was not lost but is worth knowing (a file read only as far as it goes,
        // text refused as it was typed): a warning.
        bool warning = false;
    };

    // Runs the action; answers whether it ended normally. A failure is reported as above.
    static bool perform(std::string_view action, QWidget* window, const std::function<void()>& body);
    // Runs the action as perform does, but only answers its failure, reporting nothing: for a
    // caller that decides whether to tell it (with report), such as one that runs again and again.
    static std::optional<Failure> attempt(std::string_view action, const std::function<void()>& body);
    // Runs an edit as one undo step with that name (empty: the name set inside); when it throws,
    // what it registered is taken back before the exception goes on. Without an undo manager the
    // edit simply runs.
    static void performAsOneStep(
        foundation::UndoManager* undo, const std::string& name, const std::function<void()>& body);
    // Reports the exception being handled (call from a catch block).
    static void reportCurrentException(std::string_view action, QWidget* window);
    // Reports a failure that did not end an action by an exception (a file refused, a save that
    // failed and was caught): the same log line and alert as an action's.
    static void report(const Failure& failure, QWidget* window);
    // The same, as an alert the caller waits for (a step that cannot go on before it is read).
    static void reportModally(const Failure& failure);
    // The alert of a failure, as the dialog service shows it.
    static AlertRequest alertFor(const Failure& failure);
    // A reason as a sentence for an alert whose title names the file already: the call and the
    // path that lower layers put in front ("Cannot open \"/a/b.aif\": ") go, what follows them
    // starts with a capital, and the sentence ends with a full stop.
    static std::string readableReason(std::string reason);
    // Whether the text carries a lower layer's status code rather than words ("X failed with -50").
    static bool carriesInternalCode(const std::string& text);

    // Programs set their localized texts once.
    static void setTexts(Texts texts);
    static const Texts& texts();
    // Failures reported so far in this process (tests look at them).
    static int failureCount();
};

} // namespace ui
