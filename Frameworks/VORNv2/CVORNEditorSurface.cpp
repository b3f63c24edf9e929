#include "VORNv2/CVORNEditorSurface.h"

#include "Strennic/Views/GBaseView.h"

#include <QRegion>

CVORNEditorSurface::CVORNEditorSurface(QWidget* window)
    : GEditorWidget(*this, window)
{
    move(0, 0);
}

CVORNEditorSurface::~CVORNEditorSurface()
{
    // The editor keeps its root view for another opening; it must not keep this window.
    if (m_root)
        m_root->SetWindowPtr(nullptr);
}

void CVORNEditorSurface::EditorGeometryChanged()
{
    GEditorWidget::EditorGeometryChanged();
    if (m_root) {
        const GGeoRect<long>& f = m_root->GetFrame();
        setMask(QRegion(static_cast<int>(f.left), static_cast<int>(f.top), static_cast<int>(f.Width()),
            static_cast<int>(f.Height())));
    }
}
