#pragma once
// The desktop's dialogs: message boxes and the toolkit's own file dialog (the same on every
// desktop), window-modal over their window when they are sheets.
#include "UI/Dialogs/DialogService.h"

namespace ui {

class QtDialogService final : public DialogService {
public:
    int runModalAlert(const AlertRequest& request) override;
    int runModalAlert(const AlertRequest& request, bool& checkBoxState) override;
    std::string runModalSavePanel(const OpenPanelRequest& request) override;
    void beginAlertSheet(const AlertRequest& request, QWidget* window, AlertCompletion completion) override;
    void beginOpenPanel(const OpenPanelRequest& request, QWidget* window, PanelCompletion completion) override;
    void beep() override;
};

} // namespace ui
