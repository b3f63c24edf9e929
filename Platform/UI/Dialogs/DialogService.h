#pragma once
// Every alert, sheet and file panel of a program goes through the installed dialog service: the
// desktop's dialogs in programs, scripted answers in tests (ScriptedDialogService), so that no
// test needs a person at the screen.
//
// Sheets belong to a window and answer later, through their completion on the main thread;
// the caller carries on meanwhile. Modal alerts answer at once and stop the whole program
// while they are up: only start-up and fatal conditions use them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

// How an alert or sheet ended: by its default (first), alternate (second) or other (third) button.
enum : int { kAlertDefaultReturn = 1, kAlertAlternateReturn = 0, kAlertOtherReturn = -1 };
// How a panel ended.
enum : int { kPanelOKButton = 1, kPanelCancelButton = 0 };

struct AlertRequest {
    enum class Style { Informational, Warning, Critical };

    Style style = Style::Warning;
    std::string title;
    std::string message;
    std::string defaultButton = "OK";
    // Empty: no such button.
    std::string alternateButton;
    std::string otherButton;
    // More text the alert shows when asked (every name of a long list); empty: none.
    std::string details;
    // Empty: no check box. Otherwise a check box under the message, first in this state.
    std::string checkBoxTitle;
    bool checkBoxState = false;
    // The answer Escape and the window's close button give (kAlertDefaultReturn ...): the button
    // that cancels, so that only an explicit choice discards work. Unset: the button titled
    // "Cancel", else the default button.
    std::optional<int> cancelReturn;
};

// The answer an alert gives when it is dismissed without a button (Escape, the close button).
int cancelAnswerOf(const AlertRequest& request);

struct OpenPanelRequest {
    std::string title;
    // The text of the OK button; empty for the desktop's own.
    std::string prompt;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // File-name extensions offered, without the dot; empty offers every file.
    std::vector<std::string> fileTypes;
    // What those files are called in the panel's filter ("Effect presets", "Songs"); empty for loop files.
    std::string fileKind;
    std::string directory;
    // The name a save panel suggests in its name field; empty for none.
    std::string fileName;
};

class DialogService {
public:
    using AlertCompletion = std::function<void(int returnCode)>;
    using PanelCompletion = std::function<void(int returnCode, std::vector<std::string> paths)>;

    virtual ~DialogService() = default;

    // The installed service, else the desktop's.
    static DialogService& current();
    // Null goes back to the desktop's. Answers the one replaced.
    static DialogService* install(DialogService* service);

    // Application-modal; answers how it ended.
    virtual int runModalAlert(const AlertRequest& request) = 0;
    // The same, answering also the check box's final state (checkBoxTitle).
    virtual int runModalAlert(const AlertRequest& request, bool& checkBoxState);
    // Application-modal save panel: the chosen path, or empty when cancelled. fileTypes[0] is
    // the extension required; directory and title propose where and under which name.
    virtual std::string runModalSavePanel(const OpenPanelRequest& request) = 0;
    // A sheet on the window (application-modal when window is null); completion runs once, later,
    // after the sheet is gone; an empty completion is never called.
    virtual void beginAlertSheet(const AlertRequest& request, QWidget* window, AlertCompletion completion) = 0;
    virtual void beginOpenPanel(const OpenPanelRequest& request, QWidget* window, PanelCompletion completion) = 0;
    // The desktop's warning sound for refused input.
    virtual void beep() = 0;
};

} // namespace ui
