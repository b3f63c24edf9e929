#pragma once
// Counts the idle ticks of the editors shown in the application while it lives: the firings of their idle
// timers, which send the editors the null events they bring their pictures up to date on (every 0.06 s
// once running). A test waits for a few of them, however late a loaded machine runs them, before it
// looks at an editor's picture.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "Strennic/Host/GEditorWidget.h"

namespace strennic_test {

class EditorIdleTicks : public QObject {
public:
    EditorIdleTicks() { QCoreApplication::instance()->installEventFilter(this); }
    ~EditorIdleTicks() override { QCoreApplication::instance()->removeEventFilter(this); }
    EditorIdleTicks(const EditorIdleTicks&) = delete;
    EditorIdleTicks& operator=(const EditorIdleTicks&) = delete;

    int count() const { return m_count; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            if (const auto* timer = qobject_cast<QTimer*>(watched);
                timer && timer->interval() == GEditorWidget::kIdleMs)
                ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace strennic_test
