/*
 * Gives a mouse press on the header first to the outline, if there is one, and then to Qt's own
 * header handling.
 */
#include "Morvena/EffectTableHeaderView.h"

#include "Foundation/ThreadKind.h"
#include "Morvena/EffectOutline.h"

EffectTableHeaderView::EffectTableHeaderView(EffectOutline* outline, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_outline(outline)
{
    MAIN_THREAD;
    setObjectName("effectOutlineHeader");
}

void EffectTableHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (m_outline)
        m_outline->endEditing();
    QHeaderView::mousePressEvent(event);
}
