#pragma once
// Shows an editor of the toolkit in a real window: paints the root view's
// picture, turns mouse, wheel and keys into event records for the editor, and
// sends it null events from a timer (first after 0.1 s, then every 0.06 s).
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Views/GWindow.h"

#include <QTimer>
#include <QWidget>

class GBaseView;

class GEditorWidget : public QWidget, public GWindow {
public:
    // What the widget shows and feeds: an editor, seen through its root view and event entry.
    class Client {
    public:
        virtual ~Client() = default;
        virtual long HandleEvent(GEventRecord& event) = 0;
        virtual GBaseView* GetRootView() = 0;
    };

    static constexpr int kFirstIdleMs = 100;
    static constexpr int kIdleMs = 60;

    explicit GEditorWidget(Client& client, QWidget* parent = nullptr);

    // The root view of the editor shown; null before the editor is open.
    GBaseView* RootView() const { return m_client.GetRootView(); }

    // Starts the idle ticks; the editor must be open on this widget by then.
    void Start();
    void Stop();

    void InvalidateEditor(const GGeoRect<long>& area) override;
    void EditorGeometryChanged() override;

    // The classic modifier bits of Qt's modifiers (Ctrl stands for the command key).
    static std::uint16_t Modifiers(Qt::KeyboardModifiers modifiers);
    // The character code of a key, 0 for keys the editors do not use.
    static std::uint8_t Character(int key, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    long Send(std::uint16_t what, QPointF position, std::uint16_t modifiers, std::uint32_t message = 0);
    void Tick();

    Client& m_client;
    QTimer m_idle;
    bool m_bDragging = false;
    int m_wheelRemainder = 0;
};
