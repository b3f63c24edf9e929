/*
 * Shows one effect parameter as a row of controls and sends what the user does with them to the
 * effect editor. The controls are all built at the start; display() copies the cell, makes visible
 * what its display mode asks for and places the parts. Gestures run through perform() and act
 * through trackingCell() or the editor; those that change a value then ask the outline to refresh
 * the row. The slider's pressed state, m_editing and m_menuOpen keep display() from overwriting a
 * control in use. Number editing follows the field's focus and keys, which eventFilter() turns
 * into begin, end and cancel.
 */
#include "Morvena/EffectParameterCellView.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

#include "Document/LoopParameter.h"
#include "Dravune/NSDrvSlider.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/EffectOutline.h"
#include "Morvena/EffectTextFieldCell.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "Morvena/MorvenaBundle.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Desktop/SystemBeep.h"

namespace {

using MenuItem = EffectParameterCell::MenuItem;

// Controls keep a point of air above and below them within the row.
constexpr int kVerticalInset = 1;
// Air between the on and the off radio when their labels push the off radio to the right.
constexpr int kRadioSpacing = 6;

// Position and size are rounded separately, halves away from zero, so the right edge can land one
// off the exact one: x 0.5 with width 10.5 gives 1 and 11, an edge at 12 instead of 11.
QRect toRect(const ui::Rect& frame)
{
    return QRect(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
        int(std::lround(frame.height)));
}

// A submenu that holds the chosen preset shows a dash where a chosen item shows its check.
QIcon mixedStateIcon()
{
    // Drawn once, on the first call, and shared by the submenus after that. A pixmap needs the
    // running application, so this must not become a static at file level.
    static const QIcon icon = [] {
        QPixmap dash(12, 12);
        dash.fill(Qt::transparent);
        QPainter painter(&dash);
        painter.setPen(QPen(QColor(60, 60, 60), 2));
        painter.drawLine(3, 6, 9, 6);
        return QIcon(dash);
    }();
    return icon;
}

// A button that opens its menu, drawn as the desktop draws a pop-up list.
class PopUpButton : public QPushButton {
public:
    explicit PopUpButton(QWidget* parent)
        : QPushButton(parent)
    {
    }

protected:
    // Replaces the push button's own painting and nothing else: the press, the click and the
    // attached menu still behave as QPushButton has them.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.editable = false;
        option.currentText = text();
        option.frame = true;
        // The pressed look lasts as long as the menu is open, not just while the mouse button is
        // down.
        if (isDown() || (menu() && menu()->isVisible()))
            option.state |= QStyle::State_Sunken | QStyle::State_On;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// The view starts without a parent, and its parts are its children, so they are deleted with it.
// The item is held by a reference, the outline by a plain pointer the view doesn't own. Members
// are initialised in the order the header declares them: m_popup has to stay ahead of m_menu,
// which takes it as its parent.
EffectParameterCellView::EffectParameterCellView(EffectOutline* outline, foundation::Object* item)
    : QWidget(nullptr)
    , m_outline(outline)
    , m_item(item)
    , m_cell(EffectParameterCell::create())
    , m_slider(new NSDrvSlider(Qt::Horizontal, this))
    , m_field(new QLineEdit(this))
    , m_button(new QPushButton(QString::fromStdString(MorvenaBundle::localizedString("EDIT_EFFECT_BUTTON")), this))
    , m_popup(new PopUpButton(this))
    , m_menu(new QMenu(m_popup))
    , m_onRadio(new QRadioButton(QString::fromStdString(MorvenaBundle::localizedString("ON_RADIO")), this))
    , m_offRadio(new QRadioButton(QString::fromStdString(MorvenaBundle::localizedString("OFF_RADIO")), this))
    , m_radios(new QButtonGroup(this))
{
    MAIN_THREAD;
    setObjectName("parameterCell");
    m_slider->setObjectName("parameterSlider");
    m_field->setObjectName("numberField");
    m_button->setObjectName("editorButton");
    m_popup->setObjectName("parameterPopup");
    m_onRadio->setObjectName("onRadio");
    m_offRadio->setObjectName("offRadio");

    QFont small = font();
    small.setPointSizeF(EffectParameterCell::kNumberFieldFontSize);
    m_field->setFont(small);
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_radios->addButton(m_onRadio);
    m_radios->addButton(m_offRadio);
    m_radios->setExclusive(true);
    m_popup->setMenu(m_menu);
    // The slider's keys are the slider's; the field's Tab goes back to the outline.
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // From here on eventFilter() sees the field's focus changes and keys before the field does.
    m_field->installEventFilter(this);
    // Hidden explicitly, so that showing the view doesn't bring them up; they wait for display()
    // to choose among them.
    for (QWidget* part :
        std::initializer_list<QWidget*> { m_slider, m_field, m_button, m_popup, m_onRadio, m_offRadio })
        part->hide();

    QObject::connect(m_slider, &NSDrvSlider::triggered, this, [this](NSDrvSlider* sender) {
        double value = sender->doubleValue();
        // An indexed parameter takes whole values only.
        if (m_cell->displayMode() == EffectParameterCell::kShowsIndexedSlider)
            value = std::round(value);
        // The value is already final here: on an indexed parameter a slider at 2.6 passes on 3.
        perform("Change Parameter", [&] { trackingCell().changeParameterValue(value); });
        refreshRow();
    });
    // Press and release bracket the drag, so the value changes in between fall inside one tracking
    // span of the editor. A begin needs its matching end.
    QObject::connect(m_slider, &QSlider::sliderPressed, this,
        [this] { perform("Change Parameter", [this] { m_outline->editor()->beginParameterTracking(); }); });
    // The slider no longer counts as pressed when this signal arrives, so a display() that follows
    // from the refresh may set its range and value again.
    QObject::connect(m_slider, &QSlider::sliderReleased, this, [this] {
        perform("Change Parameter", [this] { m_outline->editor()->endParameterTracking(); });
        refreshRow();
    });
    QObject::connect(m_button, &QPushButton::clicked, this,
        [this] { perform("Open Effect Editor", [this] { trackingCell().clickButton(); }); });
    // clicked comes from the user or from click(), not from setChecked(), so display() can set the
    // radios without storing a value.
    QObject::connect(m_onRadio, &QRadioButton::clicked, this, [this](bool checked) {
        perform("Change Parameter", [&] { trackingCell().onRadioClicked(checked); });
        refreshRow();
    });
    QObject::connect(m_offRadio, &QRadioButton::clicked, this, [this](bool checked) {
        perform("Change Parameter", [&] { trackingCell().offRadioClicked(checked); });
        refreshRow();
    });
    QObject::connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // Raised before the preparation, so that a display() arriving meanwhile leaves the menu
        // alone; it is filled once, below, from the prepared items.
        m_menuOpen = true;
        // The pop-up is filled for the row as it opens: a preset row reads its user presets again.
        perform("Show Menu", [this] { trackingCell().preparePopupForItem(m_item.get()); });
        fillMenu();
    });
    QObject::connect(m_menu, &QMenu::aboutToHide, this, [this] { m_menuOpen = false; });
    // Takes out what the formatter refuses while the user types. The text is set only when it
    // differs, because setText() moves the caret to the end; it doesn't emit textEdited, so this
    // handler isn't entered again.
    QObject::connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString accepted = EffectTextFieldCell::acceptedPartialText(m_cell->formatter(), text);
        if (accepted != text)
            m_field->setText(accepted);
    });
}

// A view that goes away in the middle of an edit takes back the outline's editing flag. The typed
// text is dropped, not stored.
EffectParameterCellView::~EffectParameterCellView()
{
    if (m_outline && m_editing)
        m_outline->setEditingParameter(false);
}

// Runs the body inside the action boundary, under the given action name and for this view's
// window. Several callers capture locals by reference, so the body has to be finished when this
// returns.
void EffectParameterCellView::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, window(), body);
}

// Points the copy at the editor, the parameter column and this item on each call. display()
// replaces m_cell, so a target set once would be lost with the old copy. The outline must be
// there.
EffectParameterCell& EffectParameterCellView::trackingCell()
{
    m_cell->setTracking(m_outline->editor(), EffectEditor::kParameterColumn, m_item.get());
    return *m_cell;
}

void EffectParameterCellView::refreshRow()
{
    if (m_outline)
        m_outline->refreshItem(m_item.get());
}

bool EffectParameterCellView::isTracking() const { return m_slider->isSliderDown() || m_editing || m_menuOpen; }

// Can be called at any time, also in the middle of a gesture: the parts in use keep their state
// and the rest follow the new cell. A display mode that none of the tests below matches leaves all
// the parts hidden.
void EffectParameterCellView::display(const EffectParameterCell& cell)
{
    MAIN_THREAD;
    m_cell = cell.copy();
    const int mode = m_cell->displayMode();
    const bool slider = mode == EffectParameterCell::kShowsSlider || mode == EffectParameterCell::kShowsIndexedSlider;
    m_slider->setVisible(slider);
    m_field->setVisible(slider);
    m_button->setVisible(mode == EffectParameterCell::kShowsButton);
    m_popup->setVisible(mode == EffectParameterCell::kShowsPopup);
    m_onRadio->setVisible(mode == EffectParameterCell::kShowsRadios);
    m_offRadio->setVisible(mode == EffectParameterCell::kShowsRadios);
    for (QWidget* part :
        std::initializer_list<QWidget*> { m_slider, m_field, m_button, m_popup, m_onRadio, m_offRadio })
        part->setEnabled(m_cell->isEnabled());

    if (slider) {
        // During a drag the range and the value stay as they are, or the knob would jump away from
        // the mouse.
        if (!m_slider->isSliderDown()) {
            m_slider->setMinValue(m_cell->minValue());
            m_slider->setMaxValue(m_cell->maxValue());
            m_slider->setDoubleValue(m_cell->floatValue());
        }
        // The typed text stands until the edit ends; without this test a refresh would replace it
        // half-way.
        if (!m_editing)
            m_field->setText(m_cell->numberFieldText());
    } else if (mode == EffectParameterCell::kShowsPopup) {
        const MenuItem* shown = m_cell->selectedPopupItem();
        m_popup->setText(shown ? QString::fromStdString(shown->title) : QString());
        // Filling starts by clearing the menu, which would remove the actions the user is choosing
        // from. An open menu was already filled when it was about to show.
        if (!m_menuOpen)
            fillMenu();
    } else if (mode == EffectParameterCell::kShowsRadios) {
        (m_cell->intValue() == 1 ? m_onRadio : m_offRadio)->setChecked(true);
    }
    // Needed even when the size is unchanged, since the pop-up's width depends on the items of the
    // new cell.
    layoutParts();
}

// Measures the titles of the top level only; the entries inside submenus don't count. A widest
// title of 84 gives 120, and a cell without items gives 36.
float EffectParameterCellView::popupNaturalWidth() const
{
    MAIN_THREAD;
    const QFontMetrics metrics(m_popup->font());
    int widest = 0;
    std::function<void(const std::vector<MenuItem>&)> measure = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items)
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(item.title)));
    };
    measure(m_cell->popupItems());
    // Room for the insets and the pop-up's arrow.
    return float(widest + 36);
}

void EffectParameterCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Places all the parts, hidden ones included, so their frames are right whichever of them
// display() shows. It runs on a resize and after each display().
void EffectParameterCellView::layoutParts()
{
    const ui::Rect cell { 0.0f, float(kVerticalInset), float(width()), float(height() - 2 * kVerticalInset) };
    const float fieldWidth = EffectParameterCell::textFieldWidth();
    m_slider->setGeometry(toRect(EffectParameterCell::sliderFrameFromCellFrame(cell, fieldWidth)));
    m_field->setGeometry(toRect(EffectParameterCell::textFieldFrameFromCellFrame(cell, fieldWidth)));
    // The button sits a point higher than the other parts; within the row it keeps its point of air.
    QRect button = toRect(EffectParameterCell::buttonFrameFromCellFrame(cell));
    // Only a frame that begins above the row is moved: y -1 is shifted by 1 to 0, while y 0 or
    // more stays where it is.
    m_button->setGeometry(button.translated(0, std::max(0, -button.y())));
    m_popup->setGeometry(toRect(EffectParameterCell::popupFrameFromCellFrame(cell, popupNaturalWidth())));
    // The radio buttons are as wide and high as their labels in the system's font (at least their
    // frames), the second after the first; they stand in the middle of the row.
    const QSize on = m_onRadio->sizeHint();
    const QSize off = m_offRadio->sizeHint();
    // The tallest of the three heights counts, but never more than the row. In a row of 22, a
    // tallest of 18 stands at top 2; a tallest of 26 is cut to 22 and stands at 0.
    const int radioHeight
        = std::min(height(), std::max({ int(EffectParameterCell::kRadioHeight), on.height(), off.height() }));
    const int radioTop = std::max(0, (height() - radioHeight) / 2);
    const QRect onFrame = toRect(EffectParameterCell::onRadioFrameFromCellFrame(cell));
    const QRect offFrame = toRect(EffectParameterCell::offRadioFrameFromCellFrame(cell));
    m_onRadio->setGeometry(onFrame.x(), radioTop, std::max(onFrame.width(), on.width()), radioHeight);
    // QRect::right() is the last column inside the frame, hence the extra 1. With the on radio at
    // x 4 and 40 wide, right() is 43 and the off radio starts at 50 or later; a frame of its own
    // at 60 stays at 60.
    const int offX = std::max(offFrame.x(), m_onRadio->geometry().right() + 1 + kRadioSpacing);
    m_offRadio->setGeometry(offX, radioTop, std::max(offFrame.width(), off.width()), radioHeight);
}

// Rebuilds the menu from the cell's items, calling itself for each submenu. Each of the four kinds
// adds exactly one action to its menu, so an item's index among the top-level items is also its
// action's index. The lookup at the end relies on this; a kind that adds none or two would shift
// it.
void EffectParameterCellView::fillMenu()
{
    m_menu->clear();
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill
        = [&](QMenu* menu, const std::vector<MenuItem>& items) {
              for (const MenuItem& item : items) {
                  switch (item.kind) {
                  case MenuItem::Kind::Separator:
                      menu->addSeparator();
                      break;
                  case MenuItem::Kind::Header: {
                      QAction* header = menu->addAction(QString::fromStdString(item.title));
                      header->setEnabled(false);
                      break;
                  }
                  case MenuItem::Kind::Submenu: {
                      QMenu* submenu = menu->addMenu(QString::fromStdString(item.title));
                      if (item.state == MenuItem::kMixed)
                          submenu->menuAction()->setIcon(mixedStateIcon());
                      fill(submenu, item.submenu);
                      break;
                  }
                  case MenuItem::Kind::Item: {
                      QAction* action = menu->addAction(QString::fromStdString(item.title));
                      // Only items that choose a value carry a check; the others are plain
                      // commands.
                      if (item.action == MenuItem::Action::SelectPopup) {
                          action->setCheckable(true);
                          action->setChecked(item.state == MenuItem::kOn);
                      }
                      // The item is captured by value, because display() may replace the cell, and
                      // its items with it, before the action is triggered.
                      QObject::connect(action, &QAction::triggered, this, [this, item] {
                          perform(item.action == MenuItem::Action::SelectPopup ? "Choose Value" : "Manage Presets",
                              [&] { trackingCell().selectPopup(item); });
                          refreshRow();
                      });
                      break;
                  }
                  }
              }
          };
    fill(m_menu, m_cell->popupItems());
    // The item shown is the one the menu opens on; when no item stands for the value, the first
    // is shown without its check.
    if (const MenuItem* shown = m_cell->selectedPopupItem()) {
        // The distance from the start of the vector is the index, so the third item gives 2. This
        // holds only while the shown item is an element of the cell's own top-level list, not of a
        // submenu or a copy.
        const auto at = qsizetype(shown - m_cell->popupItems().data());
        const QList<QAction*> actions = m_menu->actions();
        if (at < actions.size()) {
            if (!m_cell->popupItemStandsForValue(*shown))
                actions[at]->setChecked(false);
            m_menu->setActiveAction(actions[at]);
        }
    }
}

// Does what a click on the visible control would do, and nothing when that control is disabled.
// For the slider modes it is the field that gets the focus, and the edit then begins in
// eventFilter().
void EffectParameterCellView::activate()
{
    MAIN_THREAD;
    switch (m_cell->displayMode()) {
    case EffectParameterCell::kShowsSlider:
    case EffectParameterCell::kShowsIndexedSlider:
        if (m_field->isEnabled())
            m_field->setFocus(Qt::OtherFocusReason);
        break;
    case EffectParameterCell::kShowsPopup:
        if (m_popup->isEnabled())
            m_popup->showMenu();
        break;
    case EffectParameterCell::kShowsButton:
        // click() ignores a disabled button, so no test is needed here.
        m_button->click();
        break;
    case EffectParameterCell::kShowsRadios:
        // Return flips the pair: with on checked it clicks off, otherwise it clicks on.
        if (m_onRadio->isEnabled())
            (m_onRadio->isChecked() ? m_offRadio : m_onRadio)->click();
        break;
    default:
        break;
    }
}

void EffectParameterCellView::beginEditing()
{
    if (m_editing)
        return;
    // Set ahead of the calls below, so that a display() they may lead to doesn't write into the
    // field, and a second focus event doesn't begin the edit again.
    m_editing = true;
    m_outline->setEditingRow(m_outline->rowForItem(m_item.get()));
    m_outline->setEditingColumn(EffectOutline::kParameterColumn);
    m_outline->setEditingParameter(true);
    perform("Edit Parameter", [this] {
        EffectEditor* editor = m_outline->editor();
        m_cell->prepareNumberFieldForItem(*editor, EffectEditor::kParameterColumn, m_item.get());
    });
    // Read after the preparation, so that the field shows what the cell holds once it has been
    // prepared for this item.
    m_field->setText(m_cell->numberFieldText());
    // The whole number is selected, also after the click that put the caret in it.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field)
            field->selectAll();
    });
}

// Also returns true when there is no edit to end, so callers can take true as leave to move on.
// Refused text leaves m_editing set and the field as it was typed.
bool EffectParameterCellView::endEditing()
{
    MAIN_THREAD;
    // Storing the value below can lead back here; the inner call returns at once and stores
    // nothing.
    if (!m_editing || m_ending)
        return true;
    // Taken while m_editing still protects the field; once that is false, a display() may
    // overwrite the text.
    const QString text = m_field->text();
    if (!EffectTextFieldCell::canEndEditing(m_cell->formatter(), text)) {
        ui::SystemBeep::beep();
        return false;
    }
    m_ending = true;
    const std::optional<float> number
        = EffectTextFieldCell::numberFromText(m_cell->formatter(), text, m_cell->numberOfIndexedValues() > 0);
    m_editing = false;
    m_outline->setEditingParameter(false);
    // Text that may end the edit can still yield no number. Then nothing is stored, but the edit
    // is over all the same.
    if (number) {
        perform("Change Parameter", [&] {
            EffectEditor* editor = m_outline->editor();
            // The typed number is on the scale of the text box; the editor converts it to the
            // parameter's own value before it is stored.
            const float value
                = editor->getParameterValueFromTextBoxValue(*number, EffectEditor::kParameterColumn, m_item.get());
            editor->setObjectValue(QVariant(value), EffectEditor::kParameterColumn, m_item.get());
        });
    }
    m_ending = false;
    // Comes after m_editing is cleared, so that the refreshed row can put the stored number into
    // the field.
    refreshRow();
    return true;
}

// Puts the number of the current cell back into the field. With m_editing already false, the loss
// of focus that follows finds no edit to store.
void EffectParameterCellView::cancelEditing()
{
    MAIN_THREAD;
    if (!m_editing)
        return;
    m_editing = false;
    m_outline->setEditingParameter(false);
    m_field->setText(m_cell->numberFieldText());
}

bool EffectParameterCellView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // The event is swallowed and the focus goes to the outline, so no edit begins on a
        // parameter that automation holds.
        if (EffectParameterCell::isLockedByAutomation(m_item.get())) {
            m_outline->setFocus(Qt::OtherFocusReason);
            return true;
        }
        beginEditing();
        break;
    case QEvent::FocusOut:
        // Leaving the field with a text that is no number keeps the number it had.
        if (m_editing && !endEditing())
            cancelEditing();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The edit ends before the focus moves; in the other order FocusOut would end it
            // first. When the text is refused the focus stays in the field, and the key is
            // consumed either way.
            if (endEditing())
                m_outline->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Cancelling has to come first: moving the focus with the edit still open would make
            // FocusOut store the text that Escape is meant to drop.
            cancelEditing();
            m_outline->setFocus(Qt::OtherFocusReason);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
