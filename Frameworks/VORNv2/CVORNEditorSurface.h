#pragma once
// Where a wrapped effect's editor shows in the host's window: a widget over
// the window's content that paints the editor's root view (only within the
// editor's frame) and hands no events on by itself; the wrapper's event
// handler takes them.
#include "Strennic/Host/GEditorWidget.h"

class GBaseView;

class CVORNEditorSurface : private GEditorWidget::Client, public GEditorWidget {
public:
    explicit CVORNEditorSurface(QWidget* window);
    ~CVORNEditorSurface() override;

    void EditorAttached(GBaseView* root) override { m_root = root; }
    void EditorGeometryChanged() override;

private:
    long HandleEvent(GEventRecord&) override { return 0; }
    GBaseView* GetRootView() override { return m_root; }

    GBaseView* m_root = nullptr;
};
