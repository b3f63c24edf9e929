/*
 * Shows the current item in a field and, while open, a list drawn as the root view's overlay. The
 * position of element 0 is an item's number, not its index, and IndexOfNumber translates between
 * them. GetOverlayRect fixes the list's place, ItemRect cuts the rows from it, and both hit
 * testing and drawing use those rows, so they agree. Picks from the open list go through Choose,
 * while arrows and the wheel on a closed menu go through StepTo.
 */
#include "Strennic/Controls/GPopUpMenu.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Drawing/GTextPainter.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Views/GBaseView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

GPopUpMenu::GPopUpMenu(
    GView* parent, const TInfo& info, const GGeoRect<long>& menuRect, const GGeoPoint<long>& menuOffset, bool, bool)
    : GControl(parent, info)
    , m_menuRect(menuRect)
    , m_menuOffset(menuOffset)
{
}

void GPopUpMenu::AddItem(GMenuItem* item)
{
    if (!item)
        return;
    m_items.emplace_back(item);
    // Without a value or a controller the range follows the list: a third item raises the maximum
    // to at least 2.
    if (!GetControlPtr(0) || GetControlUser(0) == 0)
        SetControlMaxPos(std::max(GetControlMaxPos(0), GetItemCount() - 1), 0);
    Redraw();
}

GMenuItem* GPopUpMenu::GetItem(long index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<std::size_t>(index)].get() : nullptr;
}

void GPopUpMenu::RemoveAllItems()
{
    // Closing first gives up the overlay and the highlight before the items behind them go.
    CloseMenu();
    m_items.clear();
    Redraw();
}

// The first match wins when numbers repeat. The -1 for no match becomes a null item in GetItem.
long GPopUpMenu::IndexOfNumber(long number) const
{
    for (long i = 0; i < GetItemCount(); ++i)
        if (!m_items[static_cast<std::size_t>(i)]->IsSeparator()
            && m_items[static_cast<std::size_t>(i)]->GetNumber() == number)
            return i;
    return -1;
}

GMenuItem* GPopUpMenu::GetCurrentItem() const { return GetItem(IndexOfNumber(GetControlPos(0))); }

void GPopUpMenu::Open()
{
    if (m_bOpen || m_items.empty())
        return;
    m_bOpen = true;
    // Stays -1 when no item has the current number, so the list opens without a highlight.
    m_lHighlight = IndexOfNumber(GetControlPos(0));
    if (GBaseView* root = GetRoot())
        root->SetOverlay(this);
}

void GPopUpMenu::CloseMenu()
{
    if (!m_bOpen)
        return;
    m_bOpen = false;
    m_lHighlight = -1;
    // The overlay is cleared only while it is still this menu, so that another view's overlay
    // stays up.
    if (GBaseView* root = GetRoot())
        if (root->GetOverlay() == this)
            root->SetOverlay(nullptr);
    Redraw();
}

GGeoRect<long> GPopUpMenu::GetOverlayRect() const
{
    const QFontMetricsF metrics(m_pFont->ToQFont(m_fSize));
    long width = GetFrame().Width();
    // Two pixels above and two below the rows; ItemRect starts its rows at the same inset.
    long height = 4;
    for (const auto& item : m_items) {
        height += item->IsSeparator() ? kSeparatorHeight : kRowHeight;
        // Room for the mark of the chosen entry, the insets and the text.
        const QString shown = QStringLiteral("\u2022 ") + QString::fromStdString(item->GetText());
        width = std::max(width, static_cast<long>(std::ceil(metrics.horizontalAdvance(shown))) + 16);
    }
    const GGeoRect<long> own = GetRootFrame();
    GBaseView* root = const_cast<GPopUpMenu*>(this)->GetRoot();
    const GGeoRect<long> bounds = root ? root->GetRootFrame() : own;
    long left = own.left + m_menuOffset.x;
    // In root coordinates, below the field. If the root ends at 400 and the field runs from 380 to
    // 396, a list 100 high with no offset would reach 496, so it moves up to 280 and ends at the
    // field's top.
    long top = own.bottom + m_menuOffset.y;
    // The list stays inside the editor: moved up or left when it would run out.
    if (top + height > bounds.bottom)
        top = std::max(bounds.top, std::min(own.top - height, bounds.bottom - height));
    // The inner max keeps the upper limit from dropping below the lower one, which std::clamp does
    // not allow; a list wider than the root starts at its left edge.
    left = std::clamp(left, bounds.left, std::max(bounds.left, bounds.right - width));
    return { left, top, left + width, top + height };
}

GGeoRect<long> GPopUpMenu::ItemRect(long index) const
{
    const GGeoRect<long> list = GetOverlayRect();
    long top = list.top + 2;
    // Separators and items differ in height, so the tops are summed row by row. An index outside
    // the list gives a default rectangle.
    for (long i = 0; i < GetItemCount(); ++i) {
        const long h = m_items[static_cast<std::size_t>(i)]->IsSeparator() ? kSeparatorHeight : kRowHeight;
        if (i == index)
            return { list.left + 2, top, list.right - 2, top + h };
        top += h;
    }
    return {};
}

long GPopUpMenu::ItemAt(const GGeoPoint<long>& point) const
{
    const GGeoRect<long> own = GetRootFrame();
    // Points arrive relative to the field while rows are in root coordinates: with the field at
    // 100, 50, the point 5, 20 becomes 105, 70.
    const long x = point.x + own.left;
    const long y = point.y + own.top;
    for (long i = 0; i < GetItemCount(); ++i)
        if (ItemRect(i).Contains(x, y))
            return i;
    return -1;
}

// Does not wrap at either end. From -1 a step down finds the first enabled item, and a step up
// finds nothing.
long GPopUpMenu::NextEnabled(long from, long direction) const
{
    for (long i = from + direction; i >= 0 && i < GetItemCount(); i += direction)
        if (m_items[static_cast<std::size_t>(i)]->IsEnabled() && !m_items[static_cast<std::size_t>(i)]->IsSeparator())
            return i;
    return -1;
}

void GPopUpMenu::Choose(long index)
{
    GMenuItem* item = GetItem(index);
    // The list closes even when the pick is refused, as for -1, a separator or a disabled item.
    CloseMenu();
    if (!item || item->IsSeparator() || !item->IsEnabled())
        return;
    // Choosing the entry already shown still tells the listeners: a menu choice is an action.
    if (!UserSetPos(0, item->GetNumber())) {
        // Carries the position the element holds now, not the item's number.
        GMessage message { GetID(), 0, GetControlPos(0), 0.0f, false };
        Broadcast(message);
    }
}

bool GPopUpMenu::MouseDown(const GGeoPoint<long>& point, long)
{
    // The frame is shifted to the origin to match the point, which is relative to the control.
    const bool onField = GetFrame().Offset(-GetFrame().left, -GetFrame().top).Contains(point.x, point.y);
    m_bMoved = false;
    if (!m_bOpen) {
        if (!onField)
            return false;
        SendGesture(GMessage::kGestureBegin, 0);
        SetBusy(true);
        m_bOpenedByThisPress = true;
        Open();
        return true;
    }
    // A press on a row chooses nothing yet; that waits for MouseUp.
    m_bOpenedByThisPress = false;
    if (ItemAt(point) < 0) {
        // A press outside the open list closes it.
        CloseMenu();
        // With the list closed, the MouseUp that follows returns at once and does not end the
        // gesture again.
        SetBusy(false);
        SendGesture(GMessage::kGestureEnd, 0);
    }
    return true;
}

void GPopUpMenu::MouseDrag(const GGeoPoint<long>& point, long)
{
    if (!m_bOpen)
        return;
    const long index = ItemAt(point);
    // Stays set until the next press, so after touching a row, a release outside the list closes
    // it without a choice.
    if (index >= 0)
        m_bMoved = true;
    // Repaints only when the row under the pointer changes; off the rows the index is -1 and the
    // highlight goes out.
    if (index != m_lHighlight) {
        m_lHighlight = index;
        if (GBaseView* root = GetRoot())
            root->Invalidate(GetOverlayRect());
    }
}

void GPopUpMenu::MouseUp(const GGeoPoint<long>& point, long)
{
    if (!m_bOpen)
        return;
    const long index = ItemAt(point);
    // Releasing on the field right after opening leaves the list open for a second click.
    if (index < 0 && m_bOpenedByThisPress && !m_bMoved)
        return;
    Choose(index);
    SetBusy(false);
    SendGesture(GMessage::kGestureEnd, 0);
}

bool GPopUpMenu::KeyDown(long character, long modifiers)
{
    // An open list consumes every key, including those it has no use for.
    if (m_bOpen) {
        switch (character) {
        case GEventRecord::kUpArrowChar:
        case GEventRecord::kDownArrowChar: {
            const long next = NextEnabled(m_lHighlight, character == GEventRecord::kUpArrowChar ? -1 : 1);
            if (next >= 0) {
                m_lHighlight = next;
                if (GBaseView* root = GetRoot())
                    root->Invalidate(GetOverlayRect());
            }
            return true;
        }
        case GEventRecord::kReturnChar:
        case GEventRecord::kEnterChar:
        case ' ':
            Choose(m_lHighlight);
            return true;
        case GEventRecord::kEscapeChar:
            CloseMenu();
            return true;
        default:
            return true;
        }
    }
    if (character == ' ' || character == GEventRecord::kReturnChar || character == GEventRecord::kEnterChar) {
        Open();
        return true;
    }
    if (character == GEventRecord::kUpArrowChar || character == GEventRecord::kDownArrowChar
        || character == GEventRecord::kLeftArrowChar || character == GEventRecord::kRightArrowChar) {
        const long dir = character == GEventRecord::kUpArrowChar || character == GEventRecord::kLeftArrowChar ? -1 : 1;
        // Steps through the list without opening it. With items 10, a separator and 30, Down at 10
        // skips the separator and sets 30; at an end the key is consumed without a move.
        const long next = NextEnabled(IndexOfNumber(GetControlPos(0)), dir);
        if (next >= 0)
            StepTo(0, m_items[static_cast<std::size_t>(next)]->GetNumber());
        return true;
    }
    return false;
}

bool GPopUpMenu::Wheel(const GGeoPoint<long>&, long steps, long)
{
    // The wheel is refused while the list is open. Otherwise only the sign of steps counts, so 3
    // steps still move one entry.
    if (steps == 0 || m_bOpen)
        return false;
    const long next = NextEnabled(IndexOfNumber(GetControlPos(0)), steps > 0 ? -1 : 1);
    if (next >= 0)
        StepTo(0, m_items[static_cast<std::size_t>(next)]->GetNumber());
    return true;
}

void GPopUpMenu::Draw(QPainter& painter)
{
    const QRectF field(0, 0, GetFrame().Width(), GetFrame().Height());
    if (GImage* image = GetImage(0)) {
        painter.drawImage(field, image->GetQImage());
    } else if (GetFrame().Height() >= 8) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0x5A, 0x60, 0x68), 1.0));
        painter.setBrush(QColor(0x22, 0x25, 0x2A));
        painter.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    // A field lower than 8 pixels shows at most its image, with no text or triangle.
    if (GetFrame().Height() < 8)
        return;
    GMenuItem* item = GetCurrentItem();
    // The 12 pixels kept free on the right hold the triangle, which spans 10.5 to 3.5 pixels from
    // the edge.
    const QRectF textArea = field.adjusted(0, 0, -12, 0);
    GDrawFieldText(
        painter, textArea, item ? item->GetShortText() : "", "", *m_pFont, m_fSize, m_textColour, m_lAlignment);
    // The small triangle that says "this opens".
    const qreal cx = field.right() - 7;
    const qreal cy = field.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_textColour.ToQColor());
    const QPointF arrow[3] = { { cx - 3.5, cy - 2 }, { cx + 3.5, cy - 2 }, { cx, cy + 2.5 } };
    painter.drawPolygon(arrow, 3);
}

void GPopUpMenu::DrawOverlay(QPainter& painter)
{
    if (!m_bOpen)
        return;
    const GGeoRect<long> list = GetOverlayRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x6E, 0x76, 0x80), 1.0));
    painter.setBrush(QColor(0x2A, 0x2E, 0x34, 245));
    painter.drawRoundedRect(QRectF(list.left + 0.5, list.top + 0.5, list.Width() - 1.0, list.Height() - 1.0), 4, 4);
    const long current = IndexOfNumber(GetControlPos(0));
    for (long i = 0; i < GetItemCount(); ++i) {
        const GMenuItem& item = *m_items[static_cast<std::size_t>(i)];
        const GGeoRect<long> r = ItemRect(i);
        if (item.IsSeparator()) {
            painter.setPen(QPen(QColor(0x55, 0x5B, 0x63), 1.0));
            const qreal y = r.top + r.Height() / 2.0;
            painter.drawLine(QPointF(r.left + 4, y), QPointF(r.right - 4, y));
            continue;
        }
        // The pointer can rest on a disabled item, but it gets no highlight, as Choose would
        // refuse it.
        if (i == m_lHighlight && item.IsEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x3D, 0x7E, 0xC8));
            painter.drawRoundedRect(QRectF(r.left, r.top, r.Width(), r.Height()), 2, 2);
        }
        GRGB colour = item.IsEnabled() ? m_textColour : GRGB { 255, 120, 124, 130 };
        const std::string text = (i == current ? "\u2022 " : "  ") + item.GetText();
        GDrawFieldText(
            painter, QRectF(r.left, r.top, r.Width(), r.Height()), text, "", *m_pFont, m_fSize, colour, kTextInset);
    }
    painter.restore();
}
