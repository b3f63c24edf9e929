/*
 * Stands in for the desktop's dialogs by recording requests and taking answers from queues, oldest
 * first. Modal calls return their answer directly, while scripted sheets and open panels post
 * theirs to the main thread, so the caller goes on before its completion runs. A sheet that finds
 * no answer moves into the pending queue, from which answerPendingSheet() ends it.
 */
#include "UI/Dialogs/ScriptedDialogService.h"

#include <utility>

#include "Foundation/MainThread.h"

namespace ui {

ScriptedDialogService::ScriptedDialogService()
    : m_previous(DialogService::install(this))
{
}

// Services that nest must end in reverse order, since each puts back the one it found.
ScriptedDialogService::~ScriptedDialogService() { DialogService::install(m_previous); }

int ScriptedDialogService::resolve(const AlertRequest& request, int answer)
{
    // The cancelling answer depends on the request, so a dismissal is turned into it only once a
    // request is at hand.
    return answer == kDismissed ? cancelAnswerOf(request) : answer;
}

bool ScriptedDialogService::answerPendingSheet(int returnCode)
{
    if (m_pending.empty())
        return false;
    // The sheet leaves the queue before its completion runs, so the completion may itself begin or
    // answer another sheet.
    PendingSheet sheet = std::move(m_pending.front());
    m_pending.pop_front();
    if (sheet.completion)
        sheet.completion(resolve(sheet.request, returnCode));
    return true;
}

bool ScriptedDialogService::cancelPendingSheet() { return answerPendingSheet(kDismissed); }

int ScriptedDialogService::runModalAlert(const AlertRequest& request)
{
    m_alerts.push_back(request);
    if (m_alertAnswers.empty())
        return kAlertDefaultReturn;
    const int answer = m_alertAnswers.front();
    m_alertAnswers.pop_front();
    return resolve(request, answer);
}

int ScriptedDialogService::runModalAlert(const AlertRequest& request, bool& checkBoxState)
{
    checkBoxState = request.checkBoxState;
    // Check box states have a queue of their own, which plain alerts leave untouched.
    if (!m_checkBoxAnswers.empty()) {
        checkBoxState = m_checkBoxAnswers.front();
        m_checkBoxAnswers.pop_front();
    }
    return runModalAlert(request);
}

std::string ScriptedDialogService::runModalSavePanel(const OpenPanelRequest& request)
{
    m_savePanels.push_back(request);
    if (m_savePanelAnswers.empty())
        return {};
    std::string answer = std::move(m_savePanelAnswers.front());
    m_savePanelAnswers.pop_front();
    return answer;
}

void ScriptedDialogService::beginAlertSheet(const AlertRequest& request, QWidget*, AlertCompletion completion)
{
    m_alerts.push_back(request);
    if (m_alertAnswers.empty()) {
        m_pending.push_back({ request, std::move(completion) });
        return;
    }
    const int answer = resolve(request, m_alertAnswers.front());
    m_alertAnswers.pop_front();
    if (completion)
        foundation::MainThread::post([completion = std::move(completion), answer] { completion(answer); });
}

void ScriptedDialogService::beginOpenPanel(const OpenPanelRequest& request, QWidget*, PanelCompletion completion)
{
    m_panels.push_back(request);
    PanelAnswer answer { kPanelCancelButton, {} };
    if (!m_panelAnswers.empty()) {
        answer = std::move(m_panelAnswers.front());
        m_panelAnswers.pop_front();
    }
    // The scripted answer is used up even without a completion, so the next panel gets the next
    // one.
    if (!completion)
        return;
    foundation::MainThread::post([completion = std::move(completion), answer = std::move(answer)]() mutable {
        completion(answer.returnCode, std::move(answer.paths));
    });
}

} // namespace ui
