/*
 * Runs an effect's editor between the host and the controllers. OpenEditor builds the view tree
 * when there is none, and CloseEditor only hides it, so a reopened editor keeps its views. User
 * input enters through Event, goes to the root view and comes back from the controls as messages
 * to Listen, which moves the controllers. The way back is SyncController, which copies dirty
 * controllers into the controls, both at idle time and right after a move. Both directions share
 * m_ppControls, a table of control pointers by slot that is cleared together with the root view.
 */
#include "Harnix/PlugIn/CFXGraphPlugIn.h"

#include "Foundation/DistributedNotificationCenter.h"
#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/Editors/EditorViews.h"
#include "Strennic/Controls/GButton.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GSeparatorItem.h"
#include "Strennic/Controls/GTextMenuItem.h"
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GResException.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Core/GSystemException.h"
#include "Strennic/Drawing/Rect.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GPicture.h"
#include "Strennic/Views/GWindow.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

extern "C" const char* const VORNUserMovedControlNotification = "com.orvane.Quarnel VORN Something Moved";

namespace {

using editorviews::Info;

// Longest text without its terminator; the buffers in SyncController are one character larger.
constexpr long kTextLength = 255;
constexpr long kUnitLength = 31;

} // namespace

// calloc gets at least one entry, since a size of zero may answer null. A null table then has one
// meaning, that memory ran out, and CreateEditor throws on it.
CFXGraphPlugIn::CFXGraphPlugIn(long width, long height, unsigned long slotCount)
    : m_lEditorWidth(width)
    , m_lEditorHeight(height)
    , m_ulSlots(slotCount)
    , m_ppControls(static_cast<GControl**>(std::calloc(slotCount > 0 ? slotCount : 1, sizeof(GControl*))))
{
}

CFXGraphPlugIn::CFXGraphPlugIn(const EditorDescription& editor)
    : CFXGraphPlugIn(editor.width, editor.height, editor.slotCount)
{
}

CFXGraphPlugIn::~CFXGraphPlugIn()
{
    // Has to run before the table is freed, because it also clears the table.
    DeleteRootView();
    std::free(m_ppControls);
}

// The slots are zeroed with the view tree they point into, so GetControl answers null until an
// editor is built again. The minimum of one entry matches the allocation in the constructor.
void CFXGraphPlugIn::DeleteRootView()
{
    delete m_pRootView;
    m_pRootView = nullptr;
    if (m_ppControls)
        std::memset(m_ppControls, 0, sizeof(GControl*) * (m_ulSlots > 0 ? m_ulSlots : 1));
}

// Failures leave here as exceptions, which OpenEditor turns into error codes. An existing view is
// deleted first, so pointers taken earlier from GetRootView or GetControl must not be used after a
// second call.
long CFXGraphPlugIn::CreateEditor()
{
    m_lLastError = 0;
    DeleteRootView();
    if (!m_ppControls)
        throw GSysMemoryException();
    GView::TInfo info;
    CREATE_INFO(
        info, 0, m_lEditorLeft, m_lEditorTop, m_lEditorWidth, m_lEditorHeight, false, false, true, true, false, false);
    m_pRootView = GBaseView::Create(info);
    if (!m_pRootView)
        throw GSysMemoryException();
    // The view stays hidden while OnCreateEditor adds the controls; OpenEditor shows it once the
    // window is set and OnOpenEditor has run.
    m_pRootView->Hide();
    OnCreateEditor();
    m_pRootView->Update(true, 0, true);
    m_lLastError = 0;
    return 1;
}

// Success answers 1 and an exception 2, 3 or 4, so a caller must compare with 1 rather than test
// for non-zero. Each handler deletes the root view, so the next call builds from the start instead
// of showing a half-made editor.
long CFXGraphPlugIn::OpenEditor(void* window, long idOffset)
{
    try {
        m_lIdOffset = idOffset;
        if (!m_pRootView)
            CreateEditor();
        if (!m_pRootView)
            return m_lLastError;
        m_pRootView->SetWindowPtr(static_cast<GWindow*>(window));
        OnOpenEditor();
        m_pRootView->Show();
        return 1;
    } catch (const GResException&) {
        DeleteRootView();
        return m_lLastError = kErrResource;
    } catch (const std::bad_alloc&) {
        DeleteRootView();
        return m_lLastError = kErrOutOfMemory;
    } catch (const std::exception&) {
        // Handlers are tried in order, so this general one has to stay below the more specific
        // ones.
        DeleteRootView();
        return m_lLastError = kErrOther;
    } catch (...) {
        DeleteRootView();
        return kErrOther;
    }
}

// Answers the root view's own result, or 0 when there is no view or closing throws.
long CFXGraphPlugIn::CloseEditor()
{
    if (!m_pRootView)
        return 0;
    try {
        const long result = m_pRootView->Close();
        m_pRootView->Hide();
        return result;
    } catch (...) {
        return 0;
    }
}

// Reports the size at the origin, not the place SetRect stored. The edges are 16-bit, so a width
// or height above 32767 would not fit.
long CFXGraphPlugIn::GetRect(Rect* rect)
{
    if (!rect)
        return 0;
    rect->top = 0;
    rect->left = 0;
    rect->bottom = static_cast<std::int16_t>(m_lEditorHeight);
    rect->right = static_cast<std::int16_t>(m_lEditorWidth);
    return 1;
}

// Takes only the top left corner; the size stays the editor's own. For a 400 by 300 editor, left
// 10 and top 20 give the frame 10, 20, 410, 320. Without a view the corner is just stored, and
// CreateEditor uses it later.
long CFXGraphPlugIn::SetRect(Rect* rect)
{
    if (!rect)
        return 0;
    // The host's port starts at the window's origin here, so its bounds add nothing.
    m_lEditorLeft = rect->left;
    m_lEditorTop = rect->top;
    if (m_pRootView)
        m_pRootView->SetFrame(
            { m_lEditorLeft, m_lEditorTop, m_lEditorLeft + m_lEditorWidth, m_lEditorTop + m_lEditorHeight });
    return 1;
}

long CFXGraphPlugIn::Event(void* eventRecord)
{
    if (!m_pRootView || !m_pRootView->IsOpen() || !eventRecord)
        return 0;
    if (m_pRootView->GetFrame().Width() == 0 || m_pRootView->GetFrame().Height() == 0)
        return 0;
    try {
        const auto& event = *static_cast<const GEventRecord*>(eventRecord);
        const long result = m_pRootView->HandleEvent(event);
        if (event.what == GEventRecord::kKeyDown || event.what == GEventRecord::kKeyUp)
            return result;
        // Idle time: the controls take the controllers' values first, then the effect's idle hook
        // runs, and the update comes last so that it covers the changes of both.
        if (event.what == GEventRecord::kNullEvent) {
            SyncController();
            HandleIdleTime();
            m_pRootView->Update(false, 0, true);
        }
        return result;
    } catch (...) {
        // An exception from a control or an idle hook ends here and does not reach the caller.
        return 1;
    }
}

// Works in two passes over the controllers, from index 1. The first writes each dirty controller
// into all controls that show it, the second clears the dirty state and calls OnSync. When OnSync
// runs, the controls of all dirty controllers have therefore been written. The answer is 1 if at
// least one control was updated, not a count.
long CFXGraphPlugIn::SyncController()
{
    long updated = 0;
    const long count = GetNumControllers();
    char text[kTextLength + 1];
    char unit[kUnitLength + 1];
    for (long i = 1; i < count; ++i) {
        CCTRLController* controller = GetController(static_cast<int>(i));
        if (!controller || controller->GetDirtyCount() <= 0)
            continue;
        for (unsigned long j = kFirstControllerSlot; j < m_ulSlots; ++j) {
            GControl* control = m_ppControls ? m_ppControls[j] : nullptr;
            long key = 0;
            // One control can serve several controllers; the key tells which part of it belongs to
            // controller i and goes along with each call below.
            if (!control || !control->HasControlUser(i, &key))
                continue;
            auto* menu = dynamic_cast<CCTRLMenu*>(controller);
            auto* popup = dynamic_cast<GPopUpMenu*>(control);
            // The range is the highest position, not the number of entries: a range of 3 visits
            // items 0 to 3.
            if (menu && popup && static_cast<std::uint32_t>(controller->GetType()) == kMenuControllerType)
                for (long item = 0; item <= controller->GetRange(); ++item)
                    if (GMenuItem* entry = popup->GetItem(item))
                        entry->Enable(menu->GetEntryEnabled(item) != 0);
            float value = 0.0f;
            if (!controller->GetValue(value))
                value = 0.0f;
            control->SetControlUserFloat(value, key);
            const long position = controller->GetFaderPosition();
            if (menu && static_cast<std::uint32_t>(controller->GetType()) == kMenuControllerType) {
                // An entry without a short name shows its full name rather than nothing.
                const char* shortText = menu->GetShortValueString(position);
                if (shortText) {
                    std::strncpy(text, shortText, kTextLength);
                    // strncpy writes no terminator when the source has 255 characters or more, so
                    // it is set by hand.
                    text[kTextLength] = '\0';
                } else {
                    controller->GetValueString(text, kTextLength + 1, position);
                }
            } else {
                controller->GetValueString(text, kTextLength + 1, position);
            }
            controller->GetUnitString(unit, kUnitLength + 1);
            control->SetControlValueText(text, key);
            control->SetControlUnitText(unit, key);
            control->Redraw();
            control->SetControlPos(position, key, 0, 0, 0, !control->IsBusy());
            ++updated;
        }
    }
    ClearEditorSyncPending();
    for (long i = 1; i < count; ++i) {
        CCTRLController* controller = GetController(static_cast<int>(i));
        if (controller && controller->GetDirtyCount() > 0) {
            // Cleared even when no control shows the controller, otherwise it would count as dirty
            // at each idle event.
            controller->SetDirty(false);
            OnSync(static_cast<int>(i), 0);
        }
    }
    return updated > 0 ? 1 : 0;
}

// Messages come in two layouts. A value message has the slot in kind, the key in id and the new
// position in value; a gesture message has the slot in id and the key in value. The message is
// stored first, so that the hooks called from here can read it through GetLastMessage.
void CFXGraphPlugIn::Listen(GMessage& message)
{
    m_lastMessage = message;
    const long count = GetNumControllers();
    auto controllerOf = [&](GControl* control, long key) {
        long index = control->GetControlUser(key);
        // Falls back to the hidden user when the visible one names no controller. The result may
        // still be out of range, so both callers check it again.
        if (index == 0 || index >= count)
            index = control->GetControlHiddenUser(key);
        return index;
    };
    switch (message.kind) {
    case kSlotPopup:
        HandlePopUpMenu(message.value);
        return;
    case kSlotLogo:
        HandleLogoClick();
        return;
    case GMessage::kGestureBegin:
    case GMessage::kGestureEnd:
    case GMessage::kStepBegin:
    case GMessage::kStepEnd: {
        // Indexed by the distance from kGestureBegin, so the four gesture kinds must lie directly
        // below one another: a kind two below kGestureBegin sends 6.
        static constexpr long codes[] = { 0, 2, 6, 7 };
        // Slots below kFirstControllerSlot send no automation gestures.
        if (message.id <= 7 || message.id >= static_cast<long>(m_ulSlots))
            return;
        GControl* control = m_ppControls[message.id];
        if (!control)
            return;
        const long index = controllerOf(control, message.value);
        if (index > 0 && index < count)
            AutomationCallback(index, codes[GMessage::kGestureBegin - message.kind]);
        return;
    }
    default:
        break;
    }
    if (message.kind <= 0 || message.kind >= static_cast<long>(m_ulSlots) || !m_ppControls[message.kind])
        return;
    GControl* control = m_ppControls[message.kind];
    const long index = controllerOf(control, message.id);
    if (index > 0 && index < count) {
        if (CCTRLController* controller = GetController(static_cast<int>(index))) {
            // A message that repeats the current position causes no notification and no write, but
            // OnSync below still runs.
            if (controller->GetFaderPosition() != message.value) {
                FireSomethingMovedNotification(static_cast<unsigned long>(index));
                controller->SetFaderPosition(message.value, 0x4000);
                // Other controls on the same controller follow at once instead of waiting for the
                // next idle event.
                SyncController();
            }
        }
    }
    // Here OnSync gets controller 0 and the slot, while SyncController passes the controller and
    // slot 0; an override tells the two apart by the zero.
    OnSync(0, static_cast<int>(message.kind));
}

// The notification carries just its name; the index is not passed on.
void CFXGraphPlugIn::FireSomethingMovedNotification(unsigned long)
{
    foundation::DistributedNotificationCenter::defaultCenter().post(VORNUserMovedControlNotification);
}

// The picture's id is the offset plus kSlotBackground, and Model finds the background by the same
// sum. HandlePlugin must therefore come after the picture has been made.
GPicture* CFXGraphPlugIn::PlaceBackground(GImage* image, bool flag)
{
    if (!image)
        throw GSysMemoryException();
    const GView::TInfo info = Info(
        m_lIdOffset + kSlotBackground, m_lBackgroundLeft, m_lBackgroundTop, image->GetWidth(), image->GetHeight());
    auto* picture = new GPicture(m_pRootView, info, image, flag, 0, 2);
    if (!picture)
        throw GSysMemoryException();
    HandlePlugin();
    return picture;
}

// Needs a root view, so it can be called from OnCreateEditor onwards. The offset given here
// replaces the one OpenEditor stored.
GPicture* CFXGraphPlugIn::CreateBackground(const char* imageName, bool flag, long, long idOffset)
{
    if (!m_pRootView)
        throw GSystemException();
    m_lIdOffset = idOffset;
    return PlaceBackground(GImage::Create(imageName), flag);
}

GPicture* CFXGraphPlugIn::CreateBackground(const QIV::GResFormat* record, bool flag, long, long idOffset)
{
    if (!m_pRootView)
        throw GSystemException();
    m_lIdOffset = idOffset;
    return PlaceBackground(GImage::Create(record), flag);
}

// An unlisted ID leaves rect untouched. An all-zero entry still answers true, so only the return
// value tells whether an ID is listed.
bool CFXGraphPlugIn::LogoRect(long effectId, GGeoRect<long>& rect)
{
    static const std::map<long, GGeoRect<long>> logos {
        { 147, { 221, 198, 291, 223 } },
        { 148, { 384, 241, 454, 266 } },
        { 150, { 351, 204, 421, 229 } },
        { 151, { 416, 341, 486, 366 } },
        { 152, { 145, 193, 215, 218 } },
        { 154, { 355, 193, 425, 218 } },
        { 156, { 287, 12, 357, 37 } },
        { 157, { 344, 191, 414, 216 } },
        { 159, { 27, 165, 97, 190 } },
        { 160, { 87, 94, 157, 119 } },
        { 161, { 399, 307, 469, 332 } },
        { 162, { 380, 137, 450, 152 } },
        { 163, { 298, 182, 368, 195 } },
        { 164, { 195, 171, 265, 196 } },
        { 165, { 196, 169, 266, 194 } },
        { 166, { 354, 19, 424, 44 } },
        { 168, { 129, 187, 199, 212 } },
        { 173, { 315, 325, 385, 350 } },
        // Stored with its bottom above its top; the area between the two edges is meant.
        { 178, GGeoRect<long> { 384, 260, 454, 220 }.Normalized() },
        { 179, { 143, 131, 213, 156 } },
        { 181, { 392, 211, 462, 236 } },
        { 185, { 240, 260, 310, 285 } },
        { 187, { 249, 179, 319, 204 } },
        { 188, { 0, 0, 0, 0 } },
        { 189, { 562, 12, 625, 25 } },
        { 191, { 297, 11, 367, 36 } },
        { 193, { 0, 0, 0, 0 } },
        { 194, { 578, 4, 648, 29 } },
        { 195, { 251, 239, 321, 264 } },
        { 196, { 10, 8, 80, 33 } },
        { 197, { 83, 10, 153, 35 } },
        { 198, { 422, 6, 492, 31 } },
        { 199, { 190, 202, 260, 227 } },
        { 213, { 530, 10, 582, 23 } },
        { 214, { 9, 10, 65, 22 } },
        { 216, { 629, 2, 682, 21 } },
        { 220, { 0, 0, 0, 0 } },
        { 221, { 0, 0, 0, 0 } },
        { 223, { 480, 2, 535, 24 } },
    };
    auto it = logos.find(effectId);
    if (it == logos.end())
        return false;
    rect = it->second;
    return true;
}

void CFXGraphPlugIn::HandlePlugin()
{
    GGeoRect<long> rect;
    if (LogoRect(GetPluginID(), rect))
        Model(0, 0, rect, nullptr);
}

// Adds one control on top of the background: without items the logo button, with items a pop-up
// menu. Does nothing while there is no background.
void CFXGraphPlugIn::Model(long, long, const GGeoRect<long>& rect, const char* items)
{
    GView* background = nullptr;
    if (!m_pRootView || !m_pRootView->FindChild(m_lIdOffset + kSlotBackground, &background) || !background)
        return;
    const GView::TInfo info = Info(0, rect.left, rect.top, rect.Width(), rect.Height());
    if (items) {
        GView::TInfo menuInfo = info;
        menuInfo.id = kSlotPopup;
        auto* popup = new GPopUpMenu(background, menuInfo, { 0, 0, 0, 0 }, { -40, -8 }, false, true);
        if (!popup)
            throw GSysMemoryException();
        if (kSlotPopup < m_ulSlots)
            m_ppControls[kSlotPopup] = popup;
        popup->AddListener(this);
        long number = 0;
        const std::string text = items;
        std::size_t start = 0;
        // Splits the items at each bar. "A|-|B" gives A number 0, a separator that uses up no
        // number, and B number 1, so the highest position is 1. An empty string still makes one
        // blank item, and so does a bar at the end, because start may equal the size.
        while (start <= text.size()) {
            const std::size_t bar = text.find('|', start);
            const std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (item == "-")
                popup->AddItem(new GSeparatorItem(number));
            else
                popup->AddItem(new GTextMenuItem(item.c_str(), number++));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        popup->SetControlMinPos(0);
        popup->SetControlMaxPos(number > 0 ? number - 1 : 0);
        return;
    }
    GView::TInfo logoInfo = info;
    logoInfo.id = kSlotLogo;
    auto* logo = new GButton(background, logoInfo, GButton::kToggle);
    if (!logo)
        throw GSysMemoryException();
    // With too few slots the button still exists and sends its messages, but GetControl cannot
    // find it.
    if (kSlotLogo < m_ulSlots)
        m_ppControls[kSlotLogo] = logo;
    logo->AddListener(this);
}

// Answers 0 when the point hits no view or a view that is not a control.
long CFXGraphPlugIn::GetFXIDFromPoint(long x, long y)
{
    if (!m_pRootView)
        return 0;
    auto* control = dynamic_cast<GControl*>(m_pRootView->FindChild(GGeoPoint<long> { x, y }, false, true));
    return control ? control->GetControlUserFromPoint(x, y) : 0;
}

GPopUpMenu* CFXGraphPlugIn::GetPopupMenu()
{
    return kSlotPopup < m_ulSlots && m_ppControls ? dynamic_cast<GPopUpMenu*>(m_ppControls[kSlotPopup]) : nullptr;
}

GControl* CFXGraphPlugIn::GetControl(unsigned long slot)
{
    return slot < m_ulSlots && m_ppControls ? m_ppControls[slot] : nullptr;
}

// Without a root view the factor is dropped, not remembered for a later one.
void CFXGraphPlugIn::Scale(float factor)
{
    if (m_pRootView)
        m_pRootView->Scale(factor, true);
}

void CFXGraphPlugIn::SetClip(bool clip) { Broadcast(0, 0, clip ? 1 : 0, 0.0f, true); }

// Runs inside OnCreateEditor for declared editors; an exception thrown here travels up to
// OpenEditor, which deletes the partly built tree.
GView* CFXGraphPlugIn::BuildEditor(const EditorDescription& description)
{
    GView* background = CreateBackground(description.background, true, 0, 0);
    // The background is panel 0, so the first declared panel is 1, the second 2 and so on; a row's
    // panel number follows this count.
    std::vector<GView*> panels { background };
    for (const EditorDescription::Panel& panel : description.panels) {
        GView::TInfo info;
        CREATE_INFO(info, panel.id, panel.x, panel.y, panel.width, panel.height, true, true, true, true, false, false);
        GView* view = new GView(background, info);
        if (!view)
            throw GSysMemoryException();
        panels.push_back(view);
    }
    for (const EditorRow& row : description.rows) {
        if (row.panel < 0 || static_cast<std::size_t>(row.panel) >= panels.size())
            throw GSystemException(row.panel, "editor row on a panel the editor does not have");
        row.Build(*this, panels[static_cast<std::size_t>(row.panel)]);
    }
    return background;
}
