#pragma once
// The cell of the effect editor's "ParameterColumn": on every row one control fitting the row,
// by its display mode: nothing, a button that opens the effect's own editor window, a slider with
// a number field, a popup of named values or of the effect's presets, or a pair of on and off
// radio buttons. The outline's data source configures the cell for each row before it is shown
// and receives the values its controls produce. This class holds the cell's state, the frames of
// its parts within the cell's frame, the popup's menu and what each action passes on; a view
// shows it. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include <QVariant>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Morvena/PresetFolders.h"
#include "UI/Drawing/Geometry.h"
#include "Verdanel/ValidNumberFormatter.h"

class EffectParameterCell : public foundation::Object {
public:
    enum DisplayMode : int {
        kShowsNothing = 0,
        kShowsButton = 1,
        kShowsSlider = 2,
        kShowsPopup = 3,
        kShowsRadios = 4,
        kShowsIndexedSlider = 5,
    };
    // The number field's format, written with "," for grouping and "." for the decimals; the
    // cell's formatter writes it with the separators of the user's locale.
    static constexpr const char* kNumberFormat = "#,##0.000;0.000;-#,##0.000";
    // A popup is never drawn narrower than this unless its cell is.
    static constexpr float kPopupMinimumWidth = 120.0f;
    static constexpr float kButtonWidth = 71.0f;
    static constexpr float kRadioWidth = 34.0f;
    static constexpr float kRadioHeight = 15.0f;
    static constexpr float kNumberFieldFontSize = 9.0f;

    // One entry of the popup's menu.
    struct MenuItem {
        enum class Kind { Item, Header, Separator, Submenu };
        enum class Action { None, SelectPopup, SavePreset, ManagePresets };
        // States of an item: the mixed state marks a submenu that holds the item chosen.
        enum State : int { kMixed = -1, kOff = 0, kOn = 1 };

        Kind kind = Kind::Item;
        std::string title;
        Action action = Action::None;
        int tag = 0;
        // A factory preset's or a value's number (the tag), or a user preset file's path; none
        // for the commands.
        QVariant representedObject;
        int state = kOff;
        std::vector<MenuItem> submenu;

        // Headers can never be chosen: nothing answers them.
        bool isEnabled() const { return kind == Kind::Item && action != Action::None; }
    };

    // What the cell asks of the outline's data source; columns by identifier, items are the
    // outline's (an effect, its preset manager or a parameter).
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual float getTextBoxValueForTableColumn(const std::string& column, foundation::Object* item) = 0;
        virtual float getTextBoxValueFromParameterValue(
            float value, const std::string& column, foundation::Object* item)
            = 0;
        virtual void setObjectValue(const QVariant& value, const std::string& column, foundation::Object* item) = 0;
    };

    // A user preset's path as a value of the cell and of its items: its bytes as they are, since
    // a file's name need not be UTF-8 (a Qt string would replace what is not).
    static QVariant valueOfPresetPath(const std::string& path);
    // The path a value holds; nothing for a number.
    static std::optional<std::string> presetPathOfValue(const QVariant& value);

    static foundation::Ref<EffectParameterCell> create();
    // A cell made the same way that takes over the display mode and whether it is enabled.
    foundation::Ref<EffectParameterCell> copy() const;

    int displayMode() const { return m_displayMode; }
    // Any mode but the indexed slider has no indexed values.
    void setDisplayMode(int mode);
    int numberOfIndexedValues() const { return m_numIndexedValues; }
    void setNumberOfIndexedValues(int count) { m_numIndexedValues = count; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool flag) { m_enabled = flag; }

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    // Also the bounds of the number field's formatter.
    void setMinValue(double value);
    void setMaxValue(double value);
    float floatValue() const { return m_objectValue.toFloat(); }
    int intValue() const { return m_objectValue.toInt(); }
    const QVariant& objectValue() const { return m_objectValue; }
    void setFloatValue(float value) { m_objectValue = QVariant(value); }
    void setIntValue(int value) { m_objectValue = QVariant(value); }
    void setObjectValue(const QVariant& value) { m_objectValue = value; }

    ValidNumberFormatter& formatter() const { return *m_formatter; }
    // The number field's width, from the user default EffectParameterTextFieldWidth.
    static float textFieldWidth();

    // Frames of the parts within a cell's frame.
    static ui::Rect sliderFrameFromCellFrame(const ui::Rect& cell, float textFieldWidth);
    static ui::Rect textFieldFrameFromCellFrame(const ui::Rect& cell, float textFieldWidth);
    static ui::Rect buttonFrameFromCellFrame(const ui::Rect& cell);
    // naturalWidth: what the popup needs to show its widest item.
    static ui::Rect popupFrameFromCellFrame(const ui::Rect& cell, float naturalWidth);
    static ui::Rect onRadioFrameFromCellFrame(const ui::Rect& cell);
    static ui::Rect offRadioFrameFromCellFrame(const ui::Rect& cell);

    // The popup's menu: the titles of P (tagged from the minimum on), the user presets S, and with
    // L the preset headers and the commands that save and manage presets.
    void setPopupItems(const std::vector<std::string>& titles, const UserPresets& secondary, bool useLoadSaveItems);
    const std::vector<MenuItem>& popupItems() const { return m_popupItems; }
    // The item the popup shows: the first top-level item when the cell's value is -1 or no item
    // stands for it (with its check mark removed), else the item that does; null for an empty menu.
    const MenuItem* selectedPopupItem() const;
    // Whether the item stands for the cell's value.
    bool popupItemStandsForValue(const MenuItem& item) const;
    // The popup's menu built from the row's item: a parameter's value names, or a preset
    // manager's presets after its user presets were read again.
    void preparePopupForItem(foundation::Object* item);

    // The number field's value and bounds for the row's item, as the data source shows them.
    void prepareNumberFieldForItem(DataSource& dataSource, const std::string& column, foundation::Object* item);
    float numberFieldValue() const { return m_numberFieldValue; }
    // The number field's text.
    QString numberFieldText() const;

    // The row whose value the actions pass on: set before a control of the row is used.
    void setTracking(DataSource* dataSource, std::string column, foundation::Object* item);
    foundation::Object* trackingItem() const { return m_trackingItem.get(); }
    // A parameter automated by an envelope of more than one point cannot be changed by hand.
    static bool isLockedByAutomation(const foundation::Object* item);

    // The actions of the parts; each passes its value on to the data source for the tracked row.
    void changeParameterValue(double sliderValue);
    void clickButton();
    void onRadioClicked(bool onRadioState);
    void offRadioClicked(bool offRadioState);
    void selectPopup(const MenuItem& item);
    void savePreset();
    void managePreset();
    void setValueInTableWhileTracking(const QVariant& value);

private:
    EffectParameterCell();
    void addPopupItemsFromDict(const UserPresets& presets, std::vector<MenuItem>& menu, bool& holdsChosen) const;

    int m_displayMode = kShowsNothing;
    int m_numIndexedValues = 0;
    bool m_enabled = true;
    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    QVariant m_objectValue;
    float m_numberFieldValue = 0.0f;
    foundation::Ref<ValidNumberFormatter> m_formatter;
    std::vector<MenuItem> m_popupItems;
    DataSource* m_dataSource = nullptr;
    std::string m_trackingColumn;
    foundation::Ref<foundation::Object> m_trackingItem;
};
