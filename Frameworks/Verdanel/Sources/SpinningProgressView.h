#pragma once
// A view holding a spinning progress indicator, for windows that show work of unknown length.
#include <QWidget>

#include "UI/Controls/SpinningProgressIndicator.h"

class SpinningProgressView : public QWidget {
public:
    explicit SpinningProgressView(QWidget* parent = nullptr);

    ui::SpinningProgressIndicator* progress() const { return m_progress; }
    QWidget* mainView() const { return m_mainView; }

    void startAnimation() { m_progress->startAnimation(); }
    void stopAnimation() { m_progress->stopAnimation(); }
    void setDisplayedWhenStopped(bool flag) { m_progress->setDisplayedWhenStopped(flag); }

private:
    // The "ProgressIndicator" interface: a view with the indicator in its middle.
    void loadProgressIndicatorInterface();

    ui::SpinningProgressIndicator* m_progress = nullptr;
    QWidget* m_mainView = nullptr;
};
