#pragma once
// The root of an editor's views: paints the tree into its own picture (only
// what changed), hands event records to the views, keeps the keyboard focus
// and the view that follows the mouse, and tells its window what to show anew.
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Views/GView.h"

#include <QImage>
#include <QRect>

#include <vector>

class GWindow;

class GBaseView : public GView {
public:
    // Null when there is no memory.
    static GBaseView* Create(const TInfo& info);
    ~GBaseView() override;

    // The root of a tree, or null for a view that is not one.
    static GBaseView* AsRoot(GView* view);

    // Attaching to a window opens the root view; Close leaves the open state.
    void SetWindowPtr(GWindow* window);
    GWindow* GetWindowPtr() const { return m_pWindow; }
    bool IsOpen() const { return m_bOpen; }
    long Close();

    // Paints what changed since the last paint.
    void Update(bool layout, long, bool draw);
    // Handles one event record (positions in window coordinates); answers 1
    // when a view took it. Every record ends with a paint of what changed.
    long HandleEvent(const GEventRecord& event);

    // The picture of the editor, painted up to date.
    const QImage& GetPicture();
    void Invalidate(const GGeoRect<long>& rootArea);
    bool HasPendingPaint() const { return !m_dirty.empty(); }
    long GetPaintCount() const { return m_lPaintCount; }

    void Scale(float factor, bool flag) override;
    float GetScale() const { return m_fScale; }

    GView* GetFocus() const { return m_pFocus; }
    void SetFocus(GView* view);
    // Moves the focus to the next (or previous) view that takes it, in creation order.
    void FocusNext(bool backwards);
    GView* GetTracking() const { return m_pTracking; }
    void SetOverlay(GView* view);
    GView* GetOverlay() const { return m_pOverlay; }

    // Called by a view that is being deleted.
    void ViewGone(GView* view);

private:
    explicit GBaseView(const TInfo& info);
    GView* TargetAt(const GGeoPoint<long>& point);
    void Paint();
    void PaintArea(class QPainter& painter, const QRect& area);
    void PaintTree(class QPainter& painter, GView* view, long originX, long originY, const QRect& area);

    GWindow* m_pWindow = nullptr;
    bool m_bOpen = false;
    bool m_bRoot = true;
    QImage m_picture;
    // Areas to paint, none overlapping another: each is painted on its own
    // under a rectangular clip, which keeps Qt's blits on its fast paths.
    std::vector<QRect> m_dirty;
    long m_lPaintCount = 0;
    float m_fScale = 1.0f;
    GView* m_pFocus = nullptr;
    GView* m_pTracking = nullptr;
    GView* m_pOverlay = nullptr;
};
