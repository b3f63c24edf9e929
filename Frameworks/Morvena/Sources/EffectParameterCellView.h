#pragma once
// What the parameter cell shows on one row of the effect outline: by its display mode the button
// that opens the effect's own editor, a slider with its number field, a pop-up, or the on and off
// radio buttons, each placed in its frame within the cell. Its controls work on a copy of the cell
// made for the row, which passes their values on to the panel. Main thread only.
#include <QPointer>
#include <QWidget>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Morvena/EffectParameterCell.h"

class EffectOutline;
class NSDrvSlider;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

class EffectParameterCellView : public QWidget {
public:
    EffectParameterCellView(EffectOutline* outline, foundation::Object* item);
    ~EffectParameterCellView() override;

    foundation::Object* item() const { return m_item.get(); }
    const EffectParameterCell& cell() const { return *m_cell; }
    // Shows the cell as the panel configured it for the row.
    void display(const EffectParameterCell& cell);
    // A control of the cell is in the user's hands: a slider dragged, a number typed, a menu open.
    bool isTracking() const;

    // The Return key on the row: the number field starts editing, the pop-up opens, the button clicks.
    void activate();
    // The number field's edit ends: stored when its text is a number the field takes; false when
    // it is not (the edit goes on, after a beep).
    bool endEditing();
    // The number field's edit ends without storing anything.
    void cancelEditing();

    NSDrvSlider* slider() const { return m_slider; }
    QLineEdit* numberField() const { return m_field; }
    QPushButton* button() const { return m_button; }
    QPushButton* popup() const { return m_popup; }
    QMenu* popupMenu() const { return m_menu; }
    QRadioButton* onRadio() const { return m_onRadio; }
    QRadioButton* offRadio() const { return m_offRadio; }
    // The width the pop-up needs for its widest item.
    float popupNaturalWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutParts();
    void perform(const char* action, const std::function<void()>& body);
    // The copy of the cell that works for this row now.
    EffectParameterCell& trackingCell();
    void fillMenu();
    void beginEditing();
    void refreshRow();

    EffectOutline* m_outline;
    foundation::Ref<foundation::Object> m_item;
    foundation::Ref<EffectParameterCell> m_cell;
    NSDrvSlider* m_slider;
    QLineEdit* m_field;
    QPushButton* m_button;
    QPushButton* m_popup;
    QMenu* m_menu;
    QRadioButton* m_onRadio;
    QRadioButton* m_offRadio;
    QButtonGroup* m_radios;
    bool m_editing = false;
    bool m_ending = false;
    bool m_menuOpen = false;
};
