/*
 * Builds the indicator inside a main view and lets that view fill the widget through a layout
 * without margins.
 */
#include "Verdanel/SpinningProgressView.h"

#include <QGridLayout>

SpinningProgressView::SpinningProgressView(QWidget* parent)
    : QWidget(parent)
{
    if (!m_mainView)
        loadProgressIndicatorInterface();
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mainView);
}

void SpinningProgressView::loadProgressIndicatorInterface()
{
    // Both members must be set before the constructor goes on: it puts m_mainView into its layout,
    // and startAnimation and the other forwarding methods use m_progress unchecked.
    m_mainView = new QWidget(this);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    m_progress = new ui::SpinningProgressIndicator(m_mainView);
    m_progress->setObjectName(QStringLiteral("progress"));
    auto* layout = new QGridLayout(m_mainView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_progress, 0, 0, Qt::AlignCenter);
}
