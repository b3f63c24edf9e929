#pragma once
// Base of every effect with a graphical editor: builds and attaches the
// editor's root view, keeps the table of its controls by slot, turns control
// messages into controller changes and automation gestures, posts the moved
// notification when the user really changes a value, brings the controls up to
// date with the controllers at idle time, and places the background and the
// logo hot area.
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Core/GListener.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Core/GSender.h"
#include "Strennic/Drawing/GGeoRect.h"

class GBaseView;
class GControl;
class GPicture;
class GPopUpMenu;
class GView;
struct EditorDescription;
namespace QIV {
class GResFormat;
}

// Name of the distributed notification posted when the user moves a control.
extern "C" const char* const VORNUserMovedControlNotification;

class CFXGraphPlugIn : public CPROCFXPlugIn, public GListener, public GSender {
public:
    enum : long { kErrOutOfMemory = 2, kErrResource = 3, kErrOther = 4 };
    enum : unsigned long { kSlotLogo = 3, kSlotPopup = 4, kSlotBackground = 5, kFirstControllerSlot = 8 };
    static constexpr std::uint32_t kMenuControllerType = 6;

    CFXGraphPlugIn(long width, long height, unsigned long slotCount);
    // Size and slot count of a declared editor.
    explicit CFXGraphPlugIn(const EditorDescription& editor);
    ~CFXGraphPlugIn() override;

    virtual long CreateEditor();
    virtual void Scale(float factor);
    void Listen(GMessage& message) override;
    virtual void HandlePopUpMenu(long item) { OnPopUpMenu(item); }
    virtual void HandleLogoClick() { OnLogoClick(); }
    virtual void OnPopUpMenu(long item) { }
    virtual void OnLogoClick() { }
    virtual void OnCreateEditor() = 0;
    virtual void OnOpenEditor() = 0;
    virtual void OnSync(int controller, int slot) { }
    virtual void HandleIdleTime() { OnIdleTime(); }
    virtual void OnIdleTime() { }

    // The window is a GWindow* (or null for an editor that only paints offscreen).
    long OpenEditor(void* window, long idOffset) override;
    long CloseEditor() override;
    long GetRect(Rect* rect) override;
    long SetRect(Rect* rect) override;
    long Event(void* eventRecord) override;

    long SyncController();
    void FireSomethingMovedNotification(unsigned long index);
    GPicture* CreateBackground(const char* imageName, bool flag, long, long idOffset);
    GPicture* CreateBackground(const QIV::GResFormat* record, bool flag, long, long idOffset);
    void HandlePlugin();
    void Model(long, long, const GGeoRect<long>& rect, const char* items);
    long GetFXIDFromPoint(long x, long y);
    GPopUpMenu* GetPopupMenu();
    GControl* GetControl(unsigned long slot);
    void SetClip(bool clip);

    // Builds the editor that a description gives: background, then every row in order.
    // Answers the background, on which an editor may add what its rows do not say.
    GView* BuildEditor(const EditorDescription& description);

    GBaseView* GetRootView() const { return m_pRootView; }
    GControl** GetControlTable() const { return m_ppControls; }
    unsigned long GetSlotCount() const { return m_ulSlots; }
    long GetEditorWidth() const { return m_lEditorWidth; }
    long GetEditorHeight() const { return m_lEditorHeight; }
    long GetLastEditorError() const { return m_lLastError; }
    const GMessage& GetLastMessage() const { return m_lastMessage; }
    // The logo rectangle of an effect ID (left, top, right, bottom); false for IDs without one.
    static bool LogoRect(long effectId, GGeoRect<long>& rect);

protected:
    long m_lEditorLeft = 0;
    long m_lEditorTop = 0;
    long m_lEditorWidth;
    long m_lEditorHeight;
    long m_lLastError = 0;
    long m_lBackgroundLeft = 0;
    long m_lBackgroundTop = 0;
    unsigned long m_ulSlots;
    long m_lIdOffset = 0;
    GControl** m_ppControls;
    GBaseView* m_pRootView = nullptr;
    GMessage m_lastMessage;

private:
    GPicture* PlaceBackground(class GImage* image, bool flag);
    void DeleteRootView();
};
