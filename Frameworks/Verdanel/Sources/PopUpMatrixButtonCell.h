#pragma once
// The cell of a pop-up matrix button: its items, its pop-up window with the grid, and all the
// tracking. A press pops the window up under the button. Held for half a second, or dragged
// more than 3 points, the press tracks the item under the pointer until the release, which
// chooses it; a quick click leaves the window open until the next click chooses the item under
// the pointer, while a key or another application coming to the front closes it with no
// choice. A choice is taken at once (the button shows the item and sends its action) while the
// item flashes (three toggles, 0.07 s apart) and the window then fades out (0.05 s steps);
// presses during the fade are refused. Timers run on the installed timer scheduler.
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Verdanel/PopUpMatrixItem.h"

#include "Foundation/Ref.h"
#include "UI/Controls/Cell.h"
#include "UI/Events/MenuItem.h"
#include "UI/Timers/Timer.h"

class QWidget;

class PopUpMatrixButtonCell : public ui::Cell {
public:
    // Colours of the pop-up window and of a pressed button's picture.
    static QColor windowBackgroundColor();
    static QColor highlightDarkeningColor();
    // Tracking rules, in seconds and points.
    static constexpr double kHoldDelay = 0.5;
    static constexpr double kClickModePeriod = 0.05;
    static constexpr float kDragThreshold = 3.0f;
    static constexpr double kFlashInterval = 0.07;
    static constexpr double kFadeInterval = 0.05;
    static constexpr double kFadeStep = 0.4;
    // How far the window keeps from the edges of the screen's visible part.
    static constexpr int kScreenMargin = 4;
    static constexpr int kScreenBottomMargin = 10;

    PopUpMatrixButtonCell();
    ~PopUpMatrixButtonCell() override;
    PopUpMatrixButtonCell(const PopUpMatrixButtonCell&) = delete;
    PopUpMatrixButtonCell& operator=(const PopUpMatrixButtonCell&) = delete;

    // Items. Inserting at index 0 also selects item 0.
    void insertItemWithTitle(const QString& title, int index);
    // A null image stands for something that is not an image: a separator is appended instead.
    void insertItemWithImage(const QImage& image, int index);
    void addItemWithTitle(const QString& title);
    void addItemsWithTitles(const QStringList& titles);
    void addItemWithImage(const QImage& image);
    void addItemsWithImages(const std::vector<QImage>& images);
    void addSeparatorItem();
    // An index past the end, or below 0, selects the last item; the list must not be empty. The
    // cell then shows the item's title and picture.
    void selectItemAtIndex(int index);
    int indexOfSelectedItem() const { return m_selectedItem; }
    const std::vector<ui::MenuItem>& itemArray() const { return m_menuItems; }
    int numberOfItems() const { return static_cast<int>(m_menuItems.size()); }
    int numberOfItemsPerRow() const { return m_numItemsPerRow; }
    // 0 counts as 1.
    void setNumberOfItemsPerRow(int count);
    // The size of the grid's places: the size given plus 6 each way.
    ui::Size itemSize() const;
    void setItemSize(ui::Size size);

    const QString& title() const { return m_title; }
    const QImage& image() const { return m_image; }

    // The view that shows the cell, under which the window pops up; not owned.
    void setControlView(QWidget* view) { m_controlView = view; }
    QWidget* controlView() const { return m_controlView; }
    // What sending the cell's action does.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The interior only: the picture scaled to fit and centred (darkened while highlighted), or
    // the title.
    void drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;
    void drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;

    // A press on the control view, at a point of the screen. False, and nothing happens, for a
    // disabled cell, one without items or one whose window still fades.
    bool trackMouse(QPoint pressedAt);
    bool isTracking() const { return m_phase != Phase::Idle; }
    bool isWindowVisible() const { return m_isWindowVisible; }
    bool isFading() const { return m_isFading; }
    bool isFlashing() const { return m_isFlashing; }
    // The window's alpha value as the fade has it (below 0 for the last step).
    double windowAlpha() const { return m_windowAlpha; }
    QWidget* popUpWindow() const { return m_menuWind; }
    PopUpMatrixItem* menuMatrix() const { return m_menuMatrix.data(); }

    // Where the window's top-left corner goes: at the anchor (the button's bottom-left corner),
    // moved inside the screen's visible part.
    static QPoint windowOriginForAnchor(QPoint anchor, QSize size, const QRect& visibleFrame);
    // A darkened copy of the picture, as a pressed button shows it.
    static QImage darkenedImage(const QImage& image);

    // The steps the tracking is made of.
    void updateMenuMatrix();
    void popUpMenuFromView();
    // The item under the pointer (a point of the screen), highlighted; -1 for none.
    int trackMenuSelection(QPoint pointer);
    void flashSelectedPopUpItem();
    void fadePopUpWindow();
    void popUpItemAction();

private:
    enum class Phase { Idle, Pressed, Holding, Clicked };
    class EventTap;
    friend class EventTap;

    // Events of the whole application while tracking; true when the tracking took the event.
    bool tapEvent(QObject* receiver, QEvent* event);
    void enterHoldMode();
    void enterClickMode();
    void finishTracking(int item);
    void ensureWindow();
    void setWindowAlpha(double alpha);

    std::vector<ui::MenuItem> m_menuItems;
    QPointer<QWidget> m_menuWind;
    QPointer<PopUpMatrixItem> m_menuMatrix;
    int m_numItemsPerRow = 3;
    int m_selectedItem = 0;
    foundation::Ref<ui::Timer> m_fadeTimer;
    foundation::Ref<ui::Timer> m_flashTimer;
    bool m_isFading = false;
    bool m_isFlashing = false;
    int m_flashCount = 0;
    int m_lastSelectedRow = -1;
    int m_lastSelectedCol = -1;
    bool m_needsUpdating = true;
    bool m_isWindowVisible = false;
    double m_windowAlpha = 1.0;

    QString m_title;
    QImage m_image;
    QWidget* m_controlView = nullptr;
    std::function<void()> m_action;

    Phase m_phase = Phase::Idle;
    QPoint m_pressedAt;
    int m_trackedItem = -1;
    foundation::Ref<ui::Timer> m_periodic;
    std::unique_ptr<EventTap> m_tap;
};
