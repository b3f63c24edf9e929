#include "UI/Dialogs/DialogService.h"

#include "UI/Dialogs/QtDialogService.h"

namespace ui {

namespace {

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
    checkBoxState = request.checkBoxState;
    return runModalAlert(request);
}

DialogService* DialogService::install(DialogService* service)
{
    DialogService* previous = g_installed;
    g_installed = service;
    return previous;
}

} // namespace ui
