/*
 * Bridges Qt and an editor: the mouse, wheel and key handlers and the idle timer build event
 * records for the client's HandleEvent, while paintEvent draws the root view's picture at its
 * origin and scale. Input positions go out in widget coordinates, and m_bDragging ties press,
 * moves and release into one gesture. Start fits the widget to the root view and sets the timer
 * going; Stop ends the ticks, though input is still forwarded.
 */
#include "Strennic/Host/GEditorWidget.h"

#include "Strennic/Views/GBaseView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

GEditorWidget::GEditorWidget(Client& client, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    m_idle.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] { Tick(); });
}

void GEditorWidget::Start()
{
    EditorGeometryChanged();
    m_idle.setSingleShot(false);
    m_idle.start(kFirstIdleMs);
}

void GEditorWidget::Stop() { m_idle.stop(); }

void GEditorWidget::Tick()
{
    // The first tick switches the 100 ms start delay to the regular 60 ms; the check keeps later
    // ticks from restarting the timer through setInterval.
    if (m_idle.interval() != kIdleMs)
        m_idle.setInterval(kIdleMs);
    GEventRecord record;
    record.when = GTickCount();
    m_client.HandleEvent(record);
}

void GEditorWidget::InvalidateEditor(const GGeoRect<long>& area)
{
    update(QRect(area.left, area.top, area.Width(), area.Height()).adjusted(-1, -1, 1, 1));
}

void GEditorWidget::EditorGeometryChanged()
{
    if (GBaseView* root = m_client.GetRootView()) {
        const GGeoRect<long>& f = root->GetFrame();
        const float scale = root->GetScale();
        // The size is scaled but the origin is not, and the sum rounds up so no part pixel is cut
        // off: origin 0 and width 401 at scale 1.5 give 601.5, so 602.
        setFixedSize(static_cast<int>(std::ceil(f.left + f.Width() * scale)),
            static_cast<int>(std::ceil(f.top + f.Height() * scale)));
    }
    update();
}

void GEditorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    GBaseView* root = m_client.GetRootView();
    if (!root || !root->IsVisible())
        return;
    const QImage& picture = root->GetPicture();
    const GGeoRect<long>& f = root->GetFrame();
    const float scale = root->GetScale();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1.0f);
    painter.drawImage(QRectF(f.left, f.top, picture.width() * scale, picture.height() * scale), picture);
}

long GEditorWidget::Send(std::uint16_t what, QPointF position, std::uint16_t modifiers, std::uint32_t message)
{
    GEventRecord record;
    record.what = what;
    record.message = message;
    record.when = GTickCount();
    // Window coordinates; the root view takes off its origin and scale itself.
    record.whereH = static_cast<std::int16_t>(std::floor(position.x()));
    record.whereV = static_cast<std::int16_t>(std::floor(position.y()));
    record.modifiers = modifiers;
    return m_client.HandleEvent(record);
}

std::uint16_t GEditorWidget::Modifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= GEventRecord::kShiftKey;
    if (modifiers & Qt::ControlModifier)
        bits |= GEventRecord::kCmdKey;
    if (modifiers & Qt::AltModifier)
        bits |= GEventRecord::kOptionKey;
    if (modifiers & Qt::MetaModifier)
        bits |= GEventRecord::kControlKey;
    return bits;
}

std::uint8_t GEditorWidget::Character(int key, const QString& text)
{
    // Named keys are matched before the text, because some, such as Return and Escape, carry
    // control characters that the printable test below turns down.
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return GEventRecord::kTabChar;
    case Qt::Key_Return:
        return GEventRecord::kReturnChar;
    case Qt::Key_Enter:
        return GEventRecord::kEnterChar;
    case Qt::Key_Escape:
        return GEventRecord::kEscapeChar;
    case Qt::Key_Backspace:
        return GEventRecord::kBackspaceChar;
    case Qt::Key_Delete:
        return GEventRecord::kDeleteChar;
    case Qt::Key_Left:
        return GEventRecord::kLeftArrowChar;
    case Qt::Key_Right:
        return GEventRecord::kRightArrowChar;
    case Qt::Key_Up:
        return GEventRecord::kUpArrowChar;
    case Qt::Key_Down:
        return GEventRecord::kDownArrowChar;
    case Qt::Key_Home:
        return GEventRecord::kHomeChar;
    case Qt::Key_End:
        return GEventRecord::kEndChar;
    case Qt::Key_PageUp:
        return GEventRecord::kPageUpChar;
    case Qt::Key_PageDown:
        return GEventRecord::kPageDownChar;
    default:
        break;
    }
    if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() < 0x7F)
        return static_cast<std::uint8_t>(text.at(0).unicode());
    return 0;
}

void GEditorWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_bDragging = true;
    // This null event brings the editor the press position ahead of the press; with mouse tracking
    // off, no hover moves have reported it.
    Send(GEventRecord::kNullEvent, event->position(), 0);
    Send(GEventRecord::kMouseDown, event->position(), Modifiers(event->modifiers()));
}

void GEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moves during a drag reach the editor as further presses, as from any host.
    if (m_bDragging && (event->buttons() & Qt::LeftButton))
        Send(GEventRecord::kMouseDown, event->position(), Modifiers(event->modifiers()));
}

void GEditorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bDragging)
        return;
    m_bDragging = false;
    Send(GEventRecord::kMouseUp, event->position(), Modifiers(event->modifiers()));
}

void GEditorWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click puts a value back to its default, as an option-click does.
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends a double click in place of the second press, so the flag is set here to let the
    // following moves and release through.
    m_bDragging = true;
    Send(GEventRecord::kMouseDown, event->position(), Modifiers(event->modifiers()) | GEventRecord::kOptionKey);
}

void GEditorWidget::wheelEvent(QWheelEvent* event)
{
    // Fine wheels send parts of a 120 unit notch, so the rest is carried over: 50, 50, 50 gives
    // one step and leaves 30. Division truncates towards zero, so -150 gives -1 and leaves -30.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        Send(GEventRecord::kMouseWheel, event->position(), Modifiers(event->modifiers()),
            static_cast<std::uint32_t>(steps));
    event->accept();
}

void GEditorWidget::keyPressEvent(QKeyEvent* event)
{
    const std::uint8_t character = Character(event->key(), event->text());
    std::uint16_t modifiers = Modifiers(event->modifiers());
    // Backtab goes out as a plain tab character, so the shift bit is what tells it from Tab.
    if (event->key() == Qt::Key_Backtab)
        modifiers |= GEventRecord::kShiftKey;
    // Keys without a code, and those the editor answers with 0, go on to QWidget, which by default
    // ignores them so a parent may take them.
    if (character == 0 || Send(GEventRecord::kKeyDown, QPointF(), modifiers, character) == 0)
        QWidget::keyPressEvent(event);
}
