#pragma once
// A dialog service for tests: installed while it lives, it answers alerts, sheets and panels
// from a script of answers given beforehand, and keeps what was asked. Sheets answer on the
// main thread after the current piece of work, as a person's click would; a sheet with no
// answer scripted stays pending until the test answers it. A modal alert with no answer
// scripted takes its default button. As with the desktop's, an empty completion is never called,
// and an alert dismissed by Escape or its close button answers its cancelling answer.
#include <deque>
#include <string>
#include <vector>

#include "UI/Dialogs/DialogService.h"

namespace ui {

class ScriptedDialogService final : public DialogService {
public:
    ScriptedDialogService();
    ~ScriptedDialogService() override;
    ScriptedDialogService(const ScriptedDialogService&) = delete;
    ScriptedDialogService& operator=(const ScriptedDialogService&) = delete;

    // The next alert or sheet ends with this answer (kAlertDefaultReturn ...).
    void answerAlert(int returnCode) { m_alertAnswers.push_back(returnCode); }
    // The next alert or sheet is dismissed as Escape or its close button would dismiss it.
    void cancelAlert() { m_alertAnswers.push_back(kDismissed); }
    // The next modal alert with a check box ends with this answer and the box in that state.
    void answerAlert(int returnCode, bool checkBoxState)
    {
        m_alertAnswers.push_back(returnCode);
        m_checkBoxAnswers.push_back(checkBoxState);
    }
    // The next save panel ends with this path; an empty path cancels it.
    void answerSavePanel(std::string path) { m_savePanelAnswers.push_back(std::move(path)); }
    // The next open panel ends with OK and these paths.
    void answerOpenPanel(std::vector<std::string> paths) { m_panelAnswers.push_back({ kPanelOKButton, paths }); }

    // Every alert and sheet asked for, in order.
    const std::vector<AlertRequest>& alerts() const { return m_alerts; }
    const std::vector<OpenPanelRequest>& openPanels() const { return m_panels; }
    const std::vector<OpenPanelRequest>& savePanels() const { return m_savePanels; }
    int beeps() const { return m_beeps; }
    std::size_t pendingSheets() const { return m_pending.size(); }
    // Ends the oldest pending sheet now; false when none waits.
    bool answerPendingSheet(int returnCode);
    // Dismisses the oldest pending sheet as Escape would; false when none waits.
    bool cancelPendingSheet();

    int runModalAlert(const AlertRequest& request) override;
    int runModalAlert(const AlertRequest& request, bool& checkBoxState) override;
    // Without an answer scripted the panel is cancelled.
    std::string runModalSavePanel(const OpenPanelRequest& request) override;
    void beginAlertSheet(const AlertRequest& request, QWidget* window, AlertCompletion completion) override;
    void beginOpenPanel(const OpenPanelRequest& request, QWidget* window, PanelCompletion completion) override;
    void beep() override { ++m_beeps; }

private:
    // An answer standing for Escape or the close button.
    static constexpr int kDismissed = -1000;
    struct PendingSheet {
        AlertRequest request;
        AlertCompletion completion;
    };
    // The answer the request gets from a scripted answer.
    static int resolve(const AlertRequest& request, int answer);

    struct PanelAnswer {
        int returnCode;
        std::vector<std::string> paths;
    };

    DialogService* m_previous;
    std::deque<int> m_alertAnswers;
    std::deque<PanelAnswer> m_panelAnswers;
    std::deque<bool> m_checkBoxAnswers;
    std::deque<std::string> m_savePanelAnswers;
    std::vector<OpenPanelRequest> m_savePanels;
    std::vector<AlertRequest> m_alerts;
    std::vector<OpenPanelRequest> m_panels;
    std::deque<PendingSheet> m_pending;
    int m_beeps = 0;
};

} // namespace ui
