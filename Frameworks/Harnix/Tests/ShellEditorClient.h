#pragma once
// Hands a real editor window's events to an effect's editor and shows its root view.
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Host/GEditorWidget.h"

struct ShellEditorClient : GEditorWidget::Client {
    explicit ShellEditorClient(CFXGraphPlugIn& s)
        : shell(s)
    {
    }
    long HandleEvent(GEventRecord& event) override { return shell.Event(&event); }
    GBaseView* GetRootView() override { return shell.GetRootView(); }
    CFXGraphPlugIn& shell;
};
