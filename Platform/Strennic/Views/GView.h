#pragma once
// A rectangle of an editor in a tree of views. A parent owns its children and
// deletes them with itself; a view draws itself into the painter its root
// gives it, in its own coordinates, and may take mouse and keyboard input.
#include "Strennic/Core/GRP.h"
#include "Strennic/Drawing/GGeoRect.h"

#include <cstddef>
#include <vector>

class GBaseView;
class GImage;
class QPainter;

class GView {
public:
    struct TInfo {
        long id = 0;
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;
        bool visible = true; // shown when created
        bool tracking = true; // takes mouse input
        bool clipping = true; // children are cut to its frame
        bool enabled = true; // reacts at all
        bool focusable = false; // reserved
        bool transparent = false; // reserved
    };

    GView(GView* parent, const TInfo& info);
    virtual ~GView();
    GView(const GView&) = delete;
    GView& operator=(const GView&) = delete;

    // Views are made with new; a null answer means no memory (the caller throws).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

    long GetID() const { return m_lID; }
    void SetID(long id) { m_lID = id; }
    GView* GetParent() const { return m_pParent; }
    GBaseView* GetRoot();
    const std::vector<GView*>& GetChildren() const { return m_children; }

    // Frame in the parent's coordinates.
    const GGeoRect<long>& GetFrame() const { return m_frame; }
    void SetFrame(const GGeoRect<long>& frame);
    // Frame in the root view's coordinates.
    GGeoRect<long> GetRootFrame() const;
    // The area that takes clicks, in the parent's coordinates (the frame unless set).
    GGeoRect<long> GetClickRect() const { return m_bClickRect ? m_clickRect : m_frame; }
    void SetClickRect(const GGeoRect<long>& rect);

    // Looks for a view with the id among the descendants; nonzero when found.
    long FindChild(long id, GView** found) const;
    // The deepest descendant whose click area holds the point (root coordinates).
    GView* FindChild(const GGeoPoint<long>& rootPoint, bool visibleOnly, bool trackingOnly);

    virtual void Show();
    virtual void Hide();
    bool IsVisible() const { return m_bVisible; }
    // Visible, and every ancestor too.
    bool IsShown() const;
    void SetTracking(bool tracking) { m_bTracking = tracking; }
    bool IsTracking() const { return m_bTracking; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    bool IsClipping() const { return m_bClipping; }

    // Asks for the view to be painted again at the root's next paint.
    void Redraw(long = 0, long = 0);

    // The image list: one image per state (throws GResException for an unknown name).
    void SetImage(long state, const char* name, long number = 0, long = 0);
    void SetImage(long state, GImage* image, long number = 0);
    GImage* GetImage(long state) const;
    long GetImageNumber(long state) const;

    virtual void Scale(float factor, bool flag);

    // Drawing, in the view's own coordinates.
    virtual void Draw(QPainter& painter) { }

    // Input, points in the view's own coordinates. A view that answers true to
    // MouseDown receives the drag and the release.
    virtual bool MouseDown(const GGeoPoint<long>& point, long modifiers) { return false; }
    virtual void MouseDrag(const GGeoPoint<long>& point, long modifiers) { }
    virtual void MouseUp(const GGeoPoint<long>& point, long modifiers) { }
    virtual bool Wheel(const GGeoPoint<long>& point, long steps, long modifiers) { return false; }
    virtual bool KeyDown(long character, long modifiers) { return false; }
    virtual bool AcceptsFocus() const { return false; }
    // Keyboard focus came or went.
    virtual void FocusChanged(bool focused) { }

    // A view that opened an overlay (a menu) draws it above everything, in root
    // coordinates, over the area it names.
    virtual GGeoRect<long> GetOverlayRect() const { return {}; }
    virtual void DrawOverlay(QPainter& painter) { }

    // Point of the root's coordinates in the view's own.
    GGeoPoint<long> ToLocal(const GGeoPoint<long>& rootPoint) const;

protected:
    bool HasFocus() const;

private:
    friend class GBaseView;
    void RemoveChild(GView* child);

    struct ImageSlot {
        long state;
        GRP<GImage> image;
        long number;
    };

    long m_lID;
    GView* m_pParent;
    std::vector<GView*> m_children;
    GGeoRect<long> m_frame;
    GGeoRect<long> m_clickRect;
    bool m_bClickRect = false;
    bool m_bVisible;
    bool m_bTracking;
    bool m_bClipping;
    bool m_bEnabled;
    std::vector<ImageSlot> m_images;
};

// Fills a creation record: id, position, size and the six flags.
void CREATE_INFO(GView::TInfo& info, long id, long x, long y, long width, long height, bool visible, bool tracking,
    bool clipping, bool enabled, bool focusable, bool transparent);
