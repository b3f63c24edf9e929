/*
 * Chooses which dialog service answers, and which button a dismissed alert stands for. An
 * installed service takes precedence over a desktop one built on the first request.
 */
#include "UI/Dialogs/DialogService.h"

#include <algorithm>
#include <cctype>

#include "UI/Dialogs/QtDialogService.h"

namespace ui {

namespace {

// Not owned: whoever installs a service must keep it alive until it is replaced.
DialogService* g_installed = nullptr;

} // namespace

DialogService& DialogService::current()
{
    // Never destroyed: a dialog may be asked for while the program ends.
    static auto* desktop = new QtDialogService;
    return g_installed ? *g_installed : *desktop;
}

int DialogService::runModalAlert(const AlertRequest& request, bool& checkBoxState)
{
    // Unless a service overrides this version, the caller gets the box's initial state back.
    checkBoxState = request.checkBoxState;
    return runModalAlert(request);
}

int cancelAnswerOf(const AlertRequest& request)
{
    const auto titleOf = [&](int answer) -> const std::string& {
        return answer == kAlertOtherReturn    ? request.otherButton
            : answer == kAlertAlternateReturn ? request.alternateButton
                                              : request.defaultButton;
    };
    // Ignores case. The length test comes first because std::equal would read past the end of
    // "cancel" for a longer title.
    const auto isCancel = [](const std::string& title) {
        return title.size() == 6 && std::equal(title.begin(), title.end(), "cancel", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    // The default button is there even untitled (it then says OK); the others only when titled.
    if (request.cancelReturn
        && (*request.cancelReturn == kAlertDefaultReturn || !titleOf(*request.cancelReturn).empty()))
        return *request.cancelReturn;
    // With "Save", "Cancel" and "Don't Save" the third title fails and the second matches, giving
    // kAlertAlternateReturn.
    for (const int answer : { kAlertOtherReturn, kAlertAlternateReturn })
        if (isCancel(titleOf(answer)))
            return answer;
    return kAlertDefaultReturn;
}

DialogService* DialogService::install(DialogService* service)
{
    DialogService* previous = g_installed;
    g_installed = service;
    return previous;
}

} // namespace ui
