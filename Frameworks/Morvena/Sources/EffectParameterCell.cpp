/*
 * Holds the value, bounds and popup menu of one table cell, works out where its parts lie, and
 * turns control actions into values for a data source. The cell's value is either a number or a
 * preset path kept as bytes, and that difference decides how menu items are matched and what a
 * choice sends on. The value and bounds have to be in place before the menu or the number field is
 * prepared, since check marks, tags and formatter limits are computed from them at that moment.
 * Actions then store their value here where they have one to keep, and pass it to the row last
 * given to setTracking.
 */
#include "Morvena/EffectParameterCell.h"

#include <algorithm>
#include <filesystem>

#include <QLocale>

#include "Document/Envelope.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopRow.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/Categories/AUExtras.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "Morvena/MorvenaBundle.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;

namespace {

using MenuItem = EffectParameterCell::MenuItem;

// The action stays None, which is what makes isEnabled() false for the header.
MenuItem headerItem(const char* key)
{
    MenuItem item;
    item.kind = MenuItem::Kind::Header;
    item.title = MorvenaBundle::localizedString(key);
    return item;
}

MenuItem separatorItem()
{
    MenuItem item;
    item.kind = MenuItem::Kind::Separator;
    return item;
}

MenuItem commandItem(const char* key, MenuItem::Action action)
{
    MenuItem item;
    item.title = MorvenaBundle::localizedString(key);
    item.action = action;
    return item;
}

// Bool counts as a number here, so a true value matches an item tagged 1.
bool isNumber(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Int || type == QMetaType::Float || type == QMetaType::Double
        || type == QMetaType::LongLong || type == QMetaType::Bool;
}

// Whether an item's represented object is the cell's value: numbers by value, paths by bytes.
bool represents(const QVariant& represented, const QVariant& value)
{
    // Headers, separators, submenus and commands carry no represented object, so they match
    // nothing, not even a cell without a value.
    if (!represented.isValid() || !value.isValid())
        return false;
    // Both sides are compared as ints because a value may arrive as a float while tags are ints:
    // 3.0f matches tag 3.
    if (isNumber(represented) && isNumber(value))
        return represented.toInt() == value.toInt();
    // The test of path itself matters: two values that hold no path both give nullopt, and those
    // would compare equal. A number against a path also ends up false here.
    const std::optional<std::string> path = EffectParameterCell::presetPathOfValue(represented);
    return path && path == EffectParameterCell::presetPathOfValue(value);
}

// The format with the grouping and decimal separators of the locale in place of "," and ".".
QString localizedFormat(const QString& format, QChar group, QChar decimal)
{
    // One pass over the characters lets the two separators trade places. With "." for grouping and
    // "," for decimals, "#,##0.000" becomes "#.##0,000"; two whole-string replacements in a row
    // would turn both into the same sign.
    QString result = format;
    for (QChar& c : result) {
        if (c == u',')
            c = group;
        else if (c == u'.')
            c = decimal;
    }
    return result;
}

// The path of a user preset below its root: what follows the last "Audio/Presets/" of the path.
std::string pathBelowPresetRoot(const std::string& path)
{
    // The trailing slash keeps a folder whose name merely begins like the marker's last part from
    // matching. A path without the marker comes back whole, so its leading folders count as
    // components for the caller.
    const std::string marker = std::string(PresetFolders::kPresetsSubfolder) + "/";
    const std::size_t at = path.rfind(marker);
    return at == std::string::npos ? path : path.substr(at + marker.size());
}

} // namespace

EffectParameterCell::EffectParameterCell()
    : m_formatter(foundation::make<ValidNumberFormatter>())
{
    const QLocale locale;
    // The locale gives its separators as strings, which may be empty or longer than one character;
    // the first character is used, or the plain sign when there is none.
    const QChar group = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().front();
    const QChar decimal = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    m_formatter->setThousandSeparator(QString(group));
    m_formatter->setDecimalSeparator(QString(decimal));
    m_formatter->setHasThousandSeparators(true);
    m_formatter->setFormat(localizedFormat(QString::fromLatin1(kNumberFormat), group, decimal));
    // Set through the setters although the members already hold these numbers, because the setters
    // also give the bounds to the formatter.
    setMinValue(0.0);
    setMaxValue(1.0);
}

QVariant EffectParameterCell::valueOfPresetPath(const std::string& path)
{
    // The size is passed explicitly, so the bytes are copied in full instead of up to the first
    // zero byte.
    return QVariant(QByteArray(path.data(), qsizetype(path.size())));
}

// Both byte arrays and strings count as paths, a string being converted to UTF-8. Other types,
// including an invalid value, give nullopt, which callers use as the test for "not a preset path".
std::optional<std::string> EffectParameterCell::presetPathOfValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return std::string(bytes.constData(), std::size_t(bytes.size()));
    }
    if (value.typeId() == QMetaType::QString)
        return value.toString().toStdString();
    return std::nullopt;
}

Ref<EffectParameterCell> EffectParameterCell::create() { return Ref<EffectParameterCell>(new EffectParameterCell); }

// The copy gets a formatter of its own from create(), bounded by the cell's minimum and maximum,
// not by converted bounds from prepareNumberFieldForItem. The tracked row is not carried over, so
// the copy's actions reach no data source until setTracking is called on it.
Ref<EffectParameterCell> EffectParameterCell::copy() const
{
    MAIN_THREAD;
    Ref<EffectParameterCell> made = create();
    made->setDisplayMode(m_displayMode);
    // Must follow setDisplayMode, which clears this count for every mode but the indexed slider.
    made->m_numIndexedValues = m_numIndexedValues;
    made->m_enabled = m_enabled;
    made->setMinValue(m_minValue);
    made->setMaxValue(m_maxValue);
    made->m_objectValue = m_objectValue;
    made->m_numberFieldValue = m_numberFieldValue;
    made->m_popupItems = m_popupItems;
    return made;
}

void EffectParameterCell::setDisplayMode(int mode)
{
    MAIN_THREAD;
    m_displayMode = mode;
    if (mode != kShowsIndexedSlider)
        m_numIndexedValues = 0;
}

void EffectParameterCell::setMinValue(double value)
{
    MAIN_THREAD;
    m_minValue = value;
    // The formatter's limit is overwritten again by prepareNumberFieldForItem, so calling this
    // afterwards puts the unconverted bound back.
    m_formatter->setMinimumFromDouble(value);
}

void EffectParameterCell::setMaxValue(double value)
{
    MAIN_THREAD;
    m_maxValue = value;
    m_formatter->setMaximumFromDouble(value);
}

float EffectParameterCell::textFieldWidth() { return float(LoopPreferences::intForKey(EffectParameterTextFieldWidth)); }

ui::Rect EffectParameterCell::sliderFrameFromCellFrame(const ui::Rect& cell, float textFieldWidth)
{
    MAIN_THREAD;
    // Leaves two units free at each end of the cell. For a cell at x 0, 200 wide, with a field of
    // 50, the slider covers 2 to 148 and the number field 148 to 198, so they meet without
    // overlapping.
    return { cell.x + 2.0f, cell.y, cell.width - textFieldWidth - 4.0f, cell.height };
}

ui::Rect EffectParameterCell::textFieldFrameFromCellFrame(const ui::Rect& cell, float textFieldWidth)
{
    MAIN_THREAD;
    return { cell.x + cell.width - textFieldWidth - 2.0f, cell.y, textFieldWidth, cell.height };
}

ui::Rect EffectParameterCell::buttonFrameFromCellFrame(const ui::Rect& cell)
{
    MAIN_THREAD;
    return { cell.x + 2.0f, cell.y - 1.0f, kButtonWidth, cell.height };
}

ui::Rect EffectParameterCell::popupFrameFromCellFrame(const ui::Rect& cell, float naturalWidth)
{
    MAIN_THREAD;
    // The popup takes its natural width, at least kPopupMinimumWidth, but no more than the cell
    // has. With a natural width of 150, a cell of 300 gives a frame 146 wide and a cell of 100
    // gives one 96 wide, after the margins are taken off.
    const float widest = std::max(kPopupMinimumWidth, naturalWidth);
    const float width = cell.width <= widest ? cell.width : widest;
    return { cell.x + 2.0f, cell.y, width - 4.0f, cell.height };
}

ui::Rect EffectParameterCell::onRadioFrameFromCellFrame(const ui::Rect& cell)
{
    MAIN_THREAD;
    return { cell.x + 3.0f, cell.y, kRadioWidth, kRadioHeight };
}

ui::Rect EffectParameterCell::offRadioFrameFromCellFrame(const ui::Rect& cell)
{
    MAIN_THREAD;
    // The offset is the on button's 3 plus kRadioWidth of 34, so the two buttons touch; changing
    // that width means changing this number too.
    return { cell.x + 37.0f, cell.y, kRadioWidth, kRadioHeight };
}

// Builds one menu level and calls itself for each folder. holdsChosen is set to true but never
// reset here, so the caller has to start it at false; through it a chosen preset deep in the tree
// marks every folder above it as mixed.
void EffectParameterCell::addPopupItemsFromDict(
    const UserPresets& presets, std::vector<MenuItem>& menu, bool& holdsChosen) const
{
    // The presets are kept in order of their names without regard to case.
    for (const UserPresetEntry& entry : presets) {
        MenuItem item;
        item.title = entry.name;
        if (entry.isFolder) {
            item.kind = MenuItem::Kind::Submenu;
            bool chosenInside = false;
            addPopupItemsFromDict(entry.children, item.submenu, chosenInside);
            if (chosenInside) {
                item.state = MenuItem::kMixed;
                holdsChosen = true;
            }
        } else {
            item.action = MenuItem::Action::SelectPopup;
            item.representedObject = valueOfPresetPath(entry.path);
            if (represents(item.representedObject, m_objectValue)) {
                item.state = MenuItem::kOn;
                holdsChosen = true;
            }
        }
        menu.push_back(std::move(item));
    }
}

// Rebuilds the whole menu, so pointers from selectedPopupItem no longer hold afterwards. The
// cell's value and minimum must already be set, as they decide the check marks, the current preset
// block and the tags.
void EffectParameterCell::setPopupItems(
    const std::vector<std::string>& titles, const UserPresets& secondary, bool useLoadSaveItems)
{
    MAIN_THREAD;
    m_popupItems.clear();
    bool currentBlock = false;
    if (const std::optional<std::string> held = presetPathOfValue(m_objectValue)) {
        const std::string& path = *held;
        // Counts path components: "Maker/Unit/Bass/Deep.x" has four and gets the block, while
        // "Maker/Unit/Deep.x" has three and does not, since that preset is already visible at the
        // menu's top level.
        const std::filesystem::path below(pathBelowPresetRoot(path));
        // Manufacturer, unit, at least one folder and the file: the preset lies in a folder of its own.
        if (std::distance(below.begin(), below.end()) >= 4) {
            m_popupItems.push_back(headerItem("CURRENT_PRESET"));
            MenuItem current;
            current.title = std::filesystem::path(path).stem().string();
            current.action = MenuItem::Action::SelectPopup;
            current.state = MenuItem::kOn;
            current.representedObject = m_objectValue;
            m_popupItems.push_back(std::move(current));
            currentBlock = true;
        }
    }
    if (!titles.empty()) {
        if (!m_popupItems.empty())
            m_popupItems.push_back(separatorItem());
        // With a current preset block the menu now holds its header, the preset and a separator,
        // so index 3 is right after them; without one the menu is empty and the header goes first.
        // This must run before the titles are added.
        if (useLoadSaveItems)
            m_popupItems.insert(m_popupItems.begin() + (currentBlock ? 3 : 0), headerItem("FACTORY_PRESETS"));
        for (std::size_t i = 0; i < titles.size(); ++i) {
            MenuItem item;
            item.title = titles[i];
            item.action = MenuItem::Action::SelectPopup;
            // Tags count up from the minimum, so they are the values themselves and not list
            // positions: a minimum of 2 with three titles gives 2, 3 and 4.
            item.tag = int(m_minValue + double(i));
            item.representedObject = QVariant(item.tag);
            if (represents(item.representedObject, m_objectValue))
                item.state = MenuItem::kOn;
            m_popupItems.push_back(std::move(item));
        }
    }
    if (!secondary.empty()) {
        if (!m_popupItems.empty())
            m_popupItems.push_back(separatorItem());
        if (useLoadSaveItems)
            m_popupItems.push_back(headerItem("USER_PRESETS"));
        // Required by the recursive call, but not read afterwards: the top level has no parent
        // item to mark.
        bool holdsChosen = false;
        addPopupItemsFromDict(secondary, m_popupItems, holdsChosen);
    }
    if (titles.empty() && secondary.empty() && useLoadSaveItems)
        m_popupItems.push_back(headerItem("NO_PRESETS"));
    if (useLoadSaveItems) {
        if (!m_popupItems.empty())
            m_popupItems.push_back(separatorItem());
        m_popupItems.push_back(commandItem("SAVE_PRESET", MenuItem::Action::SavePreset));
        m_popupItems.push_back(commandItem("MANAGE_PRESETS", MenuItem::Action::ManagePresets));
    }
}

const EffectParameterCell::MenuItem* EffectParameterCell::selectedPopupItem() const
{
    MAIN_THREAD;
    if (m_popupItems.empty())
        return nullptr;
    // A path is tested for separately because its bytes could themselves read as the number -1.
    // The search covers top-level items, so a preset inside a submenu is found just when the
    // current preset block repeats it; otherwise the first item is returned, which may be a
    // header.
    if (intValue() != -1 || presetPathOfValue(m_objectValue))
        for (const MenuItem& item : m_popupItems)
            if (represents(item.representedObject, m_objectValue))
                return &item;
    return &m_popupItems.front();
}

bool EffectParameterCell::popupItemStandsForValue(const MenuItem& item) const
{
    MAIN_THREAD;
    // The first condition keeps a value of -1, set by the save and manage commands, from matching
    // an item whose tag happens to be -1.
    return !(intValue() == -1 && !presetPathOfValue(m_objectValue))
        && represents(item.representedObject, m_objectValue);
}

void EffectParameterCell::preparePopupForItem(foundation::Object* item)
{
    MAIN_THREAD;
    if (auto* parameter = dynamic_cast<LoopParameter*>(item)) {
        // The bounds come before the menu because setPopupItems tags the titles from the minimum.
        setMinValue(parameter->minimumValue());
        setMaxValue(parameter->maximumValue());
        // A parameter without value names gives an empty menu, for which selectedPopupItem returns
        // null.
        setPopupItems(
            AUExtras::indexedParameterValueStrings(parameter).value_or(std::vector<std::string> {}), {}, false);
    } else if (auto* manager = dynamic_cast<LoopEffectPresetManager*>(item)) {
        // Has to run before userPresets() is read below, so that the menu shows the presets as
        // they are now.
        manager->findUserPresets();
        setMinValue(0.0);
        setMaxValue(double(manager->numberOfPresets() - 1));
        setPopupItems(manager->factoryPresets(), manager->userPresets(), true);
    }
}

void EffectParameterCell::prepareNumberFieldForItem(
    DataSource& dataSource, const std::string& column, foundation::Object* item)
{
    MAIN_THREAD;
    if (!dynamic_cast<LoopParameter*>(item))
        return;
    m_numberFieldValue = dataSource.getTextBoxValueForTableColumn(column, item);
    // Converts the cell's bounds into the units the number field shows, so they must be set for
    // this row first. The cell's own minimum and maximum keep the parameter's units for the
    // slider; only the formatter's limits change.
    m_formatter->setMinimumFromDouble(dataSource.getTextBoxValueFromParameterValue(float(m_minValue), column, item));
    m_formatter->setMaximumFromDouble(dataSource.getTextBoxValueFromParameterValue(float(m_maxValue), column, item));
}

QString EffectParameterCell::numberFieldText() const
{
    MAIN_THREAD;
    return m_formatter->stringForObjectValue(QVariant(double(m_numberFieldValue)));
}

void EffectParameterCell::setTracking(DataSource* dataSource, std::string column, foundation::Object* item)
{
    MAIN_THREAD;
    // The data source is a plain pointer that the cell does not own, so it must outlive the
    // tracking or be replaced by null. The item is held through a Ref.
    m_dataSource = dataSource;
    m_trackingColumn = std::move(column);
    m_trackingItem = item;
}

bool EffectParameterCell::isLockedByAutomation(const foundation::Object* item)
{
    MAIN_THREAD;
    // Follows the parameter to its effect, row and envelope; a missing link anywhere, or an item
    // that is no parameter, means not locked. An envelope with a single point does not lock
    // either.
    const auto* parameter = dynamic_cast<const LoopParameter*>(item);
    LoopEffect* effect = parameter ? parameter->effect() : nullptr;
    LoopRow* row = effect ? effect->row() : nullptr;
    const Envelope* envelope = row ? row->envelopeForParameter(parameter) : nullptr;
    return envelope && envelope->numberOfEnvelopePoints() > 1;
}

void EffectParameterCell::setValueInTableWhileTracking(const QVariant& value)
{
    MAIN_THREAD;
    // Without a data source or a tracked item the value is dropped silently, though the calling
    // action may already have changed the cell.
    if (m_dataSource && m_trackingItem)
        m_dataSource->setObjectValue(value, m_trackingColumn, m_trackingItem.get());
}

void EffectParameterCell::changeParameterValue(double sliderValue)
{
    MAIN_THREAD;
    // The value is narrowed to float both here and for the data source, so the two hold the same
    // number.
    setFloatValue(float(sliderValue));
    setValueInTableWhileTracking(QVariant(float(sliderValue)));
}

// Sends 1 as a signal that the button was pressed; the cell's own value stays as it was.
void EffectParameterCell::clickButton() { setValueInTableWhileTracking(QVariant(1.0f)); }

void EffectParameterCell::onRadioClicked(bool onRadioState)
{
    MAIN_THREAD;
    // The cell keeps an int while the data source receives a bool.
    setIntValue(onRadioState ? 1 : 0);
    setValueInTableWhileTracking(QVariant(onRadioState));
}

void EffectParameterCell::offRadioClicked(bool offRadioState)
{
    MAIN_THREAD;
    // The argument is the off button's own state, so it is inverted: true stores 0 and sends
    // false.
    setIntValue(offRadioState ? 0 : 1);
    setValueInTableWhileTracking(QVariant(!offRadioState));
}

void EffectParameterCell::selectPopup(const MenuItem& item)
{
    MAIN_THREAD;
    // The commands return early, so their default tag of 0 is never taken for a chosen value.
    // Items without an action, such as headers, change nothing.
    switch (item.action) {
    case MenuItem::Action::SavePreset:
        savePreset();
        return;
    case MenuItem::Action::ManagePresets:
        managePreset();
        return;
    case MenuItem::Action::SelectPopup:
        break;
    case MenuItem::Action::None:
        return;
    }
    // Must be tested before the tag is used: a user preset's item keeps the default tag 0, which
    // would otherwise select the value 0.
    if (presetPathOfValue(item.representedObject)) {
        setObjectValue(item.representedObject);
        setValueInTableWhileTracking(item.representedObject);
        return;
    }
    setIntValue(item.tag);
    setValueInTableWhileTracking(QVariant(item.tag));
}

void EffectParameterCell::savePreset()
{
    MAIN_THREAD;
    // The cell drops its chosen value, so the popup falls back to its first item. The -1 stays in
    // the cell and is not sent to the data source; if the tracked item is no preset manager, this
    // is the only effect.
    setIntValue(-1);
    if (auto* manager = dynamic_cast<LoopEffectPresetManager*>(m_trackingItem.get()))
        manager->beginSavePreset();
}

void EffectParameterCell::managePreset()
{
    MAIN_THREAD;
    // Clears the choice just as savePreset does, before the manager is asked to start.
    setIntValue(-1);
    if (auto* manager = dynamic_cast<LoopEffectPresetManager*>(m_trackingItem.get()))
        manager->beginManagePresets();
}
