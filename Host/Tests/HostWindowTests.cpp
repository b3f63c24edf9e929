// The effect editor panel and the host's song window on Qt's offscreen platform, driven with
// synthetic input over a song of the host whose document records every edit for undo: effects
// added from the chooser, parameters changed by slider and by typed numbers, automation, presets,
// reordering by drag and drop, the keys of the outline and the chooser, the effects' own editor
// windows and the panel following them, and an action that fails. Screenshots land in the build
// folder's screenshots/.
#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTreeWidget>
#include <QUrl>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Dravune/NSDrvSlider.h"
#include "Foundation/UserDefaults.h"
#include "Host/HostController.h"
#include "Host/HostSongPresenter.h"
#include "Host/HostWindowController.h"
#include "Host/Tests/HostRig.h"
#include "Morvena/CustomEffectWindow.h"
#include "Morvena/EffectChooserView.h"
#include "Morvena/EffectEditorWindow.h"
#include "Morvena/EffectOutline.h"
#include "Morvena/EffectParameterCellView.h"
#include "Morvena/EffectTable.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/PresetFolders.h"
#include "Morvena/PresetPanels.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Strennic/Tests/EditorIdleTicks.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Desktop/SystemBeep.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowFrame.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"
#include "Verdanel/Files/DraggedFilesMimeData.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;
using foundation::Object;
using morvenatest::kDrive;
using morvenatest::kRate;

// Counts the paints of a window's widgets while it lives.
class PaintCounter : public QObject {
public:
    // The window is kept as a plain pointer and must outlive the counter, or at least its address
    // must not be reused while counting.
    explicit PaintCounter(QWidget* window)
        : m_window(window)
    {
        // The filter sits on the application because a filter on the window would see just the
        // events sent to the window itself, not those of its child widgets.
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Taking the filter off here lets a counter live in an inner block, so later paints go
    // uncounted.
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each painted widget counts by itself: one repaint of a window that also repaints two
        // children adds three.
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == m_window)
                ++count;
        // False passes the event on, so counting does not stop the widget from painting.
        return false;
    }
    // Starts at zero with each counter, so paints from before its construction are not in it.
    int count = 0;

private:
    // Not owned; it is compared by address and not used otherwise.
    QWidget* m_window;
};

// Adds the effect editor panel to the rig, with helpers that work it by synthetic clicks and keys.
// An ASSERT inside a void helper or lambda leaves just that helper, so a test goes on after it;
// tests therefore check again what they depend on.
class HostWindows : public HostRig {
protected:
    // The rig's editor has to exist before this runs, since the panel is built on a raw pointer to
    // it. The window is shown because the tests check visibility and click at laid-out positions.
    void SetUp() override
    {
        PresetPanels::install();
        window = std::make_unique<EffectEditorWindow>(editor.get());
        window->resize(640, 720);
        window->show();
        uitest::processEvents();
    }
    // The effects' own windows are closed first, while the panel and editor still exist, and then
    // the panel goes. The sheet factory is held by the class and not by an object, so it would
    // carry over into the next test if it were not reset. The last call runs the events the
    // closing left behind.
    void TearDown() override
    {
        editor->closeCustomUIWindows();
        window.reset();
        LoopEffectPresetManager::setSheetViewFactory(nullptr);
        uitest::processEvents();
    }
    // Valid from SetUp until TearDown resets the window; there is no null check.
    EffectOutline& outline() const { return *window->outline(); }
    // Runs the main thread until the condition holds (or the patience has passed).
    static bool settle(
        const std::function<bool()>& condition, std::chrono::milliseconds within = testsupport::kPatience)
    {
        // The steady clock keeps the deadline right even if the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + within;
        // The condition is tested before the clock, so one that already holds succeeds even with
        // no time allowed, and the events of the last round are still judged before giving up.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            uitest::processEvents();
        }
        return true;
    }
    // Follows the undo with endGesture, as the tests do after an edit, before they read the
    // result.
    void undo()
    {
        editor->undo();
        endGesture();
    }
    // The entry is a position in the pop-up, not a track number. Entry 0 is the master row and
    // entry 1 a separator, so entry 2 is Track 1, which is row(0), and entry 3 is row(1).
    void chooseTrack(int entry)
    {
        // Setting the index from code does not emit activated, which a combo box sends just for a
        // user's choice, so the signal is emitted by hand.
        window->trackPopup()->setCurrentIndex(entry);
        emit window->trackPopup()->activated(entry);
        uitest::processEvents();
    }
    // Finds the first row whose first column has exactly this text, or gives -1, which clickCell
    // then reports as a failure. Each row must have an item in column 0.
    static int rowOf(QTableWidget* table, const QString& text)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == text)
                return r;
        return -1;
    }
    static void clickCell(QTableWidget* table, int row)
    {
        ASSERT_GE(row, 0);
        // The row is scrolled into view first, because the rectangle of a row outside the viewport
        // gives a point no click could reach. The rectangle is in viewport coordinates, so the
        // press goes to the viewport and not to the table.
        table->scrollToItem(table->item(row, 0));
        const QRect cell = table->visualItemRect(table->item(row, 0));
        uitest::press(*table->viewport(), cell.center());
        uitest::release(*table->viewport(), cell.center());
        uitest::processEvents();
    }
    // Without a point the middle of the widget is clicked. A null point means the same, so a click
    // at exactly (0, 0) cannot be asked for.
    static void click(QWidget& widget, QPoint at = {})
    {
        const QPoint point = at.isNull() ? widget.rect().center() : at;
        uitest::press(widget, point);
        uitest::release(widget, point);
        uitest::processEvents();
    }
    // Adds the effect to the row the editor is bound to, so chooseTrack or bindToRow comes first.
    // The effect's row is looked up after the maker has been clicked, since the effect table
    // follows the chosen maker. A disabled button ignores click(), so a selection that failed adds
    // nothing.
    void addFromChooser(const QString& manufacturer, const QString& effect)
    {
        EffectChooserView* chooser = window->chooserView();
        clickCell(chooser->manufacturerTable(), rowOf(chooser->manufacturerTable(), manufacturer));
        clickCell(chooser->effectTable(), rowOf(chooser->effectTable(), effect));
        chooser->addButton()->click();
        endGesture();
    }
    // Looks the view up anew at each call. Ask again after the outline was reloaded or its rows
    // changed, rather than keeping a reference from before.
    EffectParameterCellView& cellOf(Object* item) const
    {
        EffectParameterCellView* view = outline().cellViewForItem(item);
        EXPECT_TRUE(view);
        return *view;
    }
    // Clicks the outline's row of the item in the column, at the middle or at a point of its own.
    void clickRow(Object* item, int column, std::optional<QPoint> at = std::nullopt)
    {
        // The optional point counts from the cell's top left corner. The outline's rectangles are
        // in viewport coordinates, so the click is sent there.
        const QRect cell = outline().visualRect(outline().indexOfItem(item, column));
        click(*outline().viewport(), at ? cell.topLeft() + *at : cell.center());
    }
    // Qt's key codes for letters and digits equal the upper-case character code, so "a" is sent as
    // Key_A with the text "a". The text keeps its case, and that is what a field inserts.
    static void typeText(QWidget& field, const QString& text)
    {
        for (QChar c : text)
            uitest::key(field, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
    static void screenshot(QWidget& widget, const char* name)
    {
        // The picture format comes from the name's ending. A folder that cannot be written makes
        // save return false and fails the test.
        EXPECT_TRUE(widget.grab().save(uitest::screenshotFolder() + "/" + name));
    }
    // Null both when the effect has no window and when its window is of another type, so the tests
    // use it to ask whether an editor is open.
    static CustomEffectWindow* customWindowOf(LoopEffect* effect)
    {
        return dynamic_cast<CustomEffectWindow*>(effect->customWindowState().window.get());
    }

    // Made in SetUp and destroyed in TearDown, before the sheet factory is reset.
    std::unique_ptr<EffectEditorWindow> window;
};

// Adds one effect by button and one by key, then opens both in the outline. The song's row, the
// engine and the outline are counted separately, because each could miss a change the others took.
TEST_F(HostWindows, EffectsComeFromTheChooserIntoTheChosenTrack)
{
    // The master entry, the separator and four tracks make six.
    ASSERT_GE(window->trackPopup()->count(), 6);
    EXPECT_EQ(window->trackPopup()->itemText(0), "Master Effects");
    EXPECT_TRUE(window->trackPopup()->itemText(1).isEmpty()) << "a separator";
    EXPECT_EQ(window->trackPopup()->itemText(2), "Track 1");
    chooseTrack(2);
    ASSERT_EQ(editor->currentRow(), row(0));
    // With no effect selected yet there is nothing to add, so the button is off.
    EXPECT_FALSE(window->chooserView()->addButton()->isEnabled());

    addFromChooser("Zorbek", "Chorus");
    EXPECT_EQ(row(0)->numberOfEffects(), 1u);
    // The engine's own count shows that the effect reached the sound chain and not just the song.
    EXPECT_EQ(engineEffectCount(0), 1u);
    // Return in the effect table adds too.
    EffectTable* effects = window->chooserView()->effectTable();
    clickCell(effects, rowOf(effects, "Tape Delay"));
    EXPECT_TRUE(uitest::key(*effects, Qt::Key_Return));
    endGesture();
    // An assertion rather than an expectation, because the next lines take both effects by index.
    ASSERT_EQ(row(0)->numberOfEffects(), 2u);
    LoopEffect* chorus = row(0)->effectAtIndex(0);
    LoopEffect* tape = row(0)->effectAtIndex(1);
    EXPECT_EQ(tape->name(), "Tape Delay");
    // Two closed effects take one row each; their presets and parameters are not listed yet.
    ASSERT_EQ(outline().numberOfRows(), 2);
    EXPECT_EQ(outline().itemAtRow(1), tape);
    EXPECT_TRUE(tape->hasCustomUI()) << "the wrapper offers its editor view";
    EXPECT_EQ(cellOf(tape).cell().displayMode(), EffectParameterCell::kShowsButton);
    EXPECT_TRUE(cellOf(tape).button()->isVisible());

    // Both opened: each shows its preset row and its parameters.
    outline().selectItems({ chorus, tape });
    // Works on the whole selection, so one call opens both effects.
    outline().moveRight();
    uitest::processEvents();
    EXPECT_TRUE(chorus->expanded());
    // The 4 is two effect rows and two preset rows. Effects with 3 and 5 displayable parameters
    // would give 4 + 8 = 12 rows.
    EXPECT_EQ(outline().numberOfRows(),
        4 + int(chorus->numberOfDisplayableParameters() + tape->numberOfDisplayableParameters()));
    // The preset row comes directly under its effect, ahead of the parameters.
    EXPECT_EQ(outline().itemAtRow(1), chorus->presetManager());
    EXPECT_EQ(cellOf(chorus->presetManager()).cell().displayMode(), EffectParameterCell::kShowsPopup);
    outline().selectItems({ chorus->displayableParameterAtIndex(1) });
    uitest::processEvents();
    screenshot(*window, "effect-editor-panel.png");

    undo();
    EXPECT_EQ(row(0)->numberOfEffects(), 1u);
    // Chorus is still open after the undo: one row for the effect, one for its presets and one for
    // each parameter.
    EXPECT_EQ(outline().numberOfRows(), 1 + 1 + int(chorus->numberOfDisplayableParameters()));
    undo();
    EXPECT_EQ(row(0)->numberOfEffects(), 0u);
    EXPECT_EQ(outline().numberOfRows(), 0);
}

// No key of the panel or of an effect's own editor does two things, so Undo and Redo both answer
// their keys in the panel.
TEST_F(HostWindows, EveryKeyOfThePanelAndTheEditorsDoesOneThingAndRedoWorksFromThePanel)
{
    // The list is compared with an empty one, not tested for emptiness, so that a failure prints
    // the keys that clash.
    EXPECT_EQ(uitest::duplicateShortcuts(*window), std::vector<std::string> {});
    chooseTrack(2);
    addFromChooser("Zorbek", "Tape Delay");
    LoopEffect* tape = row(0)->effectAtIndex(0);
    ASSERT_TRUE(tape && tape->hasCustomUI());
    // The editor window does not exist until the button is clicked, and its keys can be checked no
    // sooner.
    click(*cellOf(tape).button());
    ASSERT_TRUE(customWindowOf(tape));
    EXPECT_EQ(uitest::duplicateShortcuts(*customWindowOf(tape)->widget()), std::vector<std::string> {});

    ASSERT_TRUE(uitest::triggerShortcut(*window, QKeySequence(Qt::CTRL | Qt::Key_Z)));
    endGesture();
    EXPECT_EQ(row(0)->numberOfEffects(), 0u);
    // The platform's bindings for Redo differ from system to system, so Ctrl+Shift+Z is added by
    // hand. If the platform lists it too it is tried twice, which does no harm because each round
    // ends with an undo.
    for (const QKeySequence& redo : QKeySequence::keyBindings(QKeySequence::Redo)
            + QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) }) {
        ASSERT_TRUE(uitest::triggerShortcut(*window, redo)) << redo.toString().toStdString();
        endGesture();
        EXPECT_EQ(row(0)->numberOfEffects(), 1u) << redo.toString().toStdString();
        // Takes the effect out again so that the next key has something to redo and starts from
        // zero effects.
        ASSERT_TRUE(uitest::triggerShortcut(*window, QKeySequence(Qt::CTRL | Qt::Key_Z)));
        endGesture();
    }
}

// Makes four edits in a row: the effect added, one slider drag, and 6.25 and 4.5 typed. A refused
// entry follows. The four undos at the end then have to pass through exactly the earlier values,
// so a step too many or too few shows up.
TEST_F(HostWindows, AParameterChangesBySliderAndByTypedNumbersAndEachStepUndoes)
{
    chooseTrack(3);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(1)->effectAtIndex(0);
    ASSERT_TRUE(effect);
    // Called to open the effect, its result being unused; the parameter rows appear in the outline
    // with the reload that follows.
    editor->shouldExpandItem(effect);
    editor->reloadOutline();
    LoopParameter* rate = effect->parameters()->parameterAtIndex(kRate);
    EffectParameterCellView& cell = cellOf(rate);
    ASSERT_TRUE(cell.slider()->isVisible());
    // Kept for the last undo of the value, which must return to it exactly.
    const float start = rate->value();

    // A drag on the slider's handle: one edit however far it goes.
    NSDrvSlider& slider = *cell.slider();
    // The option is filled in by hand so that the style can be asked where the handle is drawn. A
    // press beside the handle would land on the groove and would not start a drag.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.orientation = Qt::Horizontal;
    const QPoint handle
        = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
    uitest::press(slider, handle);
    // Six moves of 10 pixels, with events run between them, so the value changes several times
    // during one press. A single undo later has to take all of them back.
    for (int dx = 10; dx <= 60; dx += 10) {
        uitest::drag(slider, handle + QPoint(dx, 0));
        uitest::processEvents();
    }
    uitest::release(slider, handle + QPoint(60, 0));
    endGesture();
    const float dragged = rate->value();
    // How far 60 pixels carry the value depends on the slider's width, so a lower bound is checked
    // and the value reached is used from here on.
    EXPECT_GT(dragged, start + 0.5f);
    // The value is read back from the effect's unit as well, to show that the drag reached the
    // engine.
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kRate), dragged);
    // The expected text comes from the formatter of a fresh cell, so the test does not fix the
    // number of decimals.
    EXPECT_EQ(cell.numberField()->text(),
        QString::fromStdString(EffectParameterCell::create()->formatter().stringForObjectValue(dragged).toStdString()));

    // Typed numbers, with a decimal comma where the locale has one and with a point where it has that.
    const QLocale before;
    // One round of typing: the locale in force, the text as typed in it and the number it must
    // give.
    struct Typed {
        QLocale locale;
        const char* text;
        float value;
    };
    for (const Typed& typed : { Typed { QLocale(QLocale::German, QLocale::Germany), "6,25", 6.25f },
             Typed { QLocale(QLocale::English, QLocale::UnitedKingdom), "4.5", 4.5f } }) {
        // The default applies to locales made from now on, so the outline is reloaded to have its
        // numbers written in the new one.
        QLocale::setDefault(typed.locale);
        editor->reloadOutline();
        outline().selectItems({ rate });
        // Return on a selected parameter row starts editing its number.
        uitest::key(outline(), Qt::Key_Return);
        uitest::processEvents();
        // Asked for again in each round, since the reload may have put another view in the row.
        QLineEdit* field = cellOf(rate).numberField();
        ASSERT_TRUE(outline().isEditingParameter());
        EXPECT_EQ(outline().editingRow(), outline().rowForItem(rate));
        // The typed characters replace the old number; without this they would be added to it.
        field->selectAll();
        typeText(*field, typed.text);
        // The field took each character as typed, the decimal comma included, before anything is
        // parsed.
        EXPECT_EQ(field->text(), typed.text);
        uitest::key(*field, Qt::Key_Return);
        endGesture();
        EXPECT_FALSE(outline().isEditingParameter());
        EXPECT_FLOAT_EQ(rate->value(), typed.value) << typed.text;
        EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kRate), typed.value);
    }
    // The default locale belongs to the whole process and would otherwise stay changed for the
    // tests that follow.
    QLocale::setDefault(before);
    editor->reloadOutline();

    // A number the parameter cannot take beeps and keeps the edit going; Escape leaves it.
    int beeps = 0;
    // Setting a handler gives back the one before it. That one is put back below, because this one
    // refers to a local counter.
    const auto beeper = ui::SystemBeep::setHandler([&] { ++beeps; });
    outline().selectItems({ rate });
    uitest::key(outline(), Qt::Key_Return);
    QLineEdit* field = cellOf(rate).numberField();
    field->selectAll();
    // A lone minus sign is a possible start of a number but not a number in itself.
    typeText(*field, "-");
    uitest::key(*field, Qt::Key_Return);
    EXPECT_TRUE(outline().isEditingParameter()) << "no number";
    // At least one beep; the exact count is left open.
    EXPECT_GE(beeps, 1);
    ui::SystemBeep::setHandler(beeper);
    // Escape drops the minus sign, and the value stays at the 4.5 typed before.
    uitest::key(*field, Qt::Key_Escape);
    EXPECT_FALSE(outline().isEditingParameter());
    EXPECT_FLOAT_EQ(rate->value(), 4.5f);

    // The first undo gives 6.25 and not 4.5 again, which shows that the refused entry left no step
    // behind.
    undo();
    EXPECT_FLOAT_EQ(rate->value(), 6.25f);
    undo();
    EXPECT_FLOAT_EQ(rate->value(), dragged);
    undo();
    EXPECT_FLOAT_EQ(rate->value(), start) << "the whole drag at once";
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kRate), start);
    // The fourth undo takes out the added effect. The document then counts as unedited, which it
    // would not if a move of the drag had been counted as a change of its own.
    undo();
    EXPECT_FALSE(document->isDocumentEdited()) << "each step counted once, the drag too";
}

// Automates a parameter and then picks a factory preset, each as one edit, and undoes them in
// reverse order. The preset undo must leave the automation in place for the second undo to remove.
TEST_F(HostWindows, AutomationAndPresetsAreChosenInTheOutlineAndUndone)
{
    chooseTrack(2);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(0)->effectAtIndex(0);
    editor->shouldExpandItem(effect);
    editor->reloadOutline();
    LoopParameter* drive = effect->parameters()->parameterAtIndex(kDrive);

    // The automate box: only a click on the box itself works it.
    const QRect box = outline().visualRect(outline().indexOfItem(drive, EffectOutline::kAutomateColumn));
    // Four pixels from the cell's left edge at half its height is inside the cell but beside the
    // box, which sits in the middle of the column.
    clickRow(drive, EffectOutline::kAutomateColumn, QPoint(4, box.height() / 2));
    endGesture();
    EXPECT_FALSE(drive->automated()) << "beside the box";
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { drive }) << "the click selected the row";
    // Without a point of its own the click goes to the middle of the cell, and so onto the box.
    clickRow(drive, EffectOutline::kAutomateColumn);
    endGesture();
    EXPECT_TRUE(drive->automated());
    // Automating a parameter gives the row an envelope for it, which goes away again with the
    // undo.
    ASSERT_TRUE(row(0)->envelopeForParameter(drive));
    EXPECT_EQ(outline().model()->data(outline().indexOfItem(drive, EffectOutline::kAutomateColumn), Qt::CheckStateRole),
        Qt::Checked);

    // A factory preset from the preset row's pop-up.
    EffectParameterCellView& presets = cellOf(effect->presetManager());
    ASSERT_TRUE(presets.popup()->isVisible());
    EXPECT_EQ(presets.popup()->text(), "Gentle");
    // The menu is not opened on screen. Its signal is emitted by hand, so that whatever fills or
    // refreshes the items on opening has run before they are read.
    emit presets.popupMenu()->aboutToShow();
    QAction* harsh = nullptr;
    for (QAction* action : presets.popupMenu()->actions())
        if (action->text() == "Harsh")
            harsh = action;
    ASSERT_TRUE(harsh);
    // A menu closes before the chosen action triggers, and the same order is kept here. The action
    // therefore has to survive aboutToHide.
    emit presets.popupMenu()->aboutToHide();
    harsh->trigger();
    endGesture();
    // A preset is either a number, for a factory preset, or a path, for a user's own. The cast
    // picks the number.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));
    EXPECT_FLOAT_EQ(drive->value(), 0.3f);
    // The view is asked for anew, as the row may have been rebuilt with the new preset.
    EXPECT_EQ(cellOf(effect->presetManager()).popup()->text(), "Harsh");
    screenshot(*presets.popup(), "effect-editor-preset-popup.png");

    // One undo returns both the preset and the drive value it had set, from 2 and 0.3 to 0 and
    // 0.1.
    undo();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));
    EXPECT_FLOAT_EQ(drive->value(), 0.1f);
    undo();
    EXPECT_FALSE(drive->automated());
    EXPECT_FALSE(row(0)->envelopeForParameter(drive));
}

// Follows a preset through saving, renaming and a refused file, and then the song through a save
// under a new name. After each step the visible texts are read, with no extra reload.
TEST_F(HostWindows, PresetsAndTheSongShowTheirNewNamesAtOnce)
{
    document->makeWindowControllers();
    document->showWindows();
    chooseTrack(2);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(0)->effectAtIndex(0);
    LoopEffectPresetManager* presets = presetsOf(effect);
    ASSERT_TRUE(presets);
    // The pop-up's text and the names of its checked items.
    auto shown = [&] {
        // Gives the button's text and the checked names in one string. "First | First" means both
        // agree; a second checked item would appear after a comma, and none would leave the right
        // side empty.
        EffectParameterCellView& cell = cellOf(presets);
        emit cell.popupMenu()->aboutToShow();
        QStringList checked;
        // A std::function, because the lambda calls itself for submenus. An action that opens a
        // submenu is not counted, just the items inside it.
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    walk(action->menu());
                else if (action->isChecked())
                    checked << action->text();
            }
        };
        walk(cell.popupMenu());
        emit cell.popupMenu()->aboutToHide();
        return cell.popup()->text() + " | " + checked.join(", ");
    };
    // These are the steps of the save sheet called directly: begin, give the name, save.
    presets->beginSavePreset();
    presets->controlTextDidChange("First");
    presets->savePreset();
    endGesture();
    EXPECT_EQ(shown(), "First | First");
    // A user's preset is known by the path of its file. The path is kept because the rename asks
    // for the preset by it.
    const std::string first = std::get<std::string>(effect->preset());

    presets->beginManagePresets();
    presets->setPresetName(first, "Renamed");
    presets->finishManagingPresets();
    endGesture();
    EXPECT_EQ(shown(), "Renamed | Renamed");
    EXPECT_TRUE(dialogs.alerts().empty());

    // A preset the effect refuses is named in an alert with the reason, and changes nothing.
    const std::string renamed = std::get<std::string>(effect->preset());
    // The file has the right ending but no preset inside, so it is listed like the others and
    // fails when it is applied.
    testsupport::writeTextFile(fs::path(renamed).parent_path() / "Broken.aupreset", "not a preset");
    // Looks through the folder again, since the file was written there behind the manager's back.
    presets->findUserPresets();
    presets->setCurrentPreset(LoopEffect::Preset((fs::path(renamed).parent_path() / "Broken.aupreset").string()));
    endGesture();
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    // The title names the preset without its ending, while the message gives the file name with
    // it.
    EXPECT_EQ(dialogs.alerts().back().title, "The preset \u201cBroken\u201d could not be applied");
    EXPECT_NE(dialogs.alerts().back().message.find("Broken.aupreset: "), std::string::npos)
        << dialogs.alerts().back().message;
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(renamed));

    // The song saved under a name: its window and the effect's own editor window say it.
    EffectUtilities::showCustomUI(effect);
    ASSERT_TRUE(customWindowOf(effect));
    // The title is made of the song, the track and the effect. A song not saved yet is called
    // "Untitled".
    EXPECT_EQ(customWindowOf(effect)->widget()->windowTitle(), "Untitled : Track 1 : Preset Gain");
    testsupport::TemporaryDirectory folder;
    // The answer is set before the action, because the save panel asks for it while the action
    // runs.
    dialogs.answerSavePanel((folder / "My Song.tsong").string());
    document->performAction("saveDocumentAs:", nullptr);
    endGesture();
    // The mark "[*]" is Qt's placeholder for the sign of unsaved changes, and windowTitle()
    // returns it unreplaced.
    EXPECT_EQ(document->mainWindow()->windowTitle(), "My Song.tsong[*]");
    EXPECT_EQ(customWindowOf(effect)->widget()->windowTitle(), "My Song.tsong : Track 1 : Preset Gain");
}

// A preset and a song saved from their save paths under file names of 240 to 256 bytes, in plain
// and in two-byte letters: each name the file system takes saves and opens again, leaving no
// temporary file; a name longer than its limit is refused with an alert naming it and why.
TEST_F(HostWindows, PresetsAndSongsNamedUpToTheFileSystemsLimitSaveAndOpenAgain)
{
    // The song's windows are made before the save-as actions below.
    document->makeWindowControllers();
    document->showWindows();
    chooseTrack(2);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(0)->effectAtIndex(0);
    LoopEffectPresetManager* presets = presetsOf(effect);
    ASSERT_TRUE(presets);
    testsupport::TemporaryDirectory songs;
    // A name of the length in bytes; two-byte letters end with a plain one where the length is odd.
    auto nameOf = [](std::size_t bytes, bool twoByte) {
        // Two-byte letters are added while two more bytes fit, and plain ones fill the rest. For
        // 245 bytes that is 122 letters of two bytes and one "a"; for 246 it is 123 letters and
        // nothing to fill.
        std::string name;
        while (twoByte && name.size() + 2 <= bytes)
            name += "\u00e9";
        return name + std::string(bytes - name.size(), 'a');
    };
    // The usual limit for one file name, counted in bytes and not in letters; the folders before
    // it do not count.
    constexpr std::size_t kLimit = 255;
    // Every length in plain letters; in two-byte letters the lengths where a cut could split one.
    for (const bool twoByte : { false, true })
        for (std::size_t bytes = twoByte ? kLimit - 2 : 240; bytes <= kLimit + 1; ++bytes) {
            SCOPED_TRACE(std::to_string(bytes) + (twoByte ? " bytes of two-byte letters" : " bytes"));
            // Alerts pile up over the rounds, so each round counts from what was there before it.
            const std::size_t alerts = dialogs.alerts().size();

            // The ending is part of the file name: at 255 bytes in all, ".aupreset" leaves 246 for
            // the name.
            const std::string presetName = nameOf(bytes - std::string(".aupreset").size(), twoByte);
            presets->beginSavePreset();
            presets->controlTextDidChange(presetName);
            presets->savePreset();
            endGesture();
            const fs::path presetFile = *presets->userPresetFolder() / (presetName + ".aupreset");
            if (bytes <= kLimit) {
                EXPECT_EQ(dialogs.alerts().size(), alerts);
                EXPECT_EQ(effect->preset(), LoopEffect::Preset(presetFile.string()));
                std::string why;
                // Read back from the disk, not just looked up in the list, so a file cut short
                // would be noticed.
                EXPECT_TRUE(PresetFolders::readPreset(presetFile, &why)) << why;
                EXPECT_TRUE(PresetFolders::find(presets->userPresets(), presetFile.string()));
            } else {
                // Exactly one alert for the preset; the song's refusal further down adds the
                // second.
                ASSERT_EQ(dialogs.alerts().size(), alerts + 1);
                EXPECT_NE(dialogs.alerts().back().title.find("could not be saved"), std::string::npos);
                EXPECT_NE(dialogs.alerts().back().message.find("too long"), std::string::npos)
                    << dialogs.alerts().back().message;
                // The refused save was not completed, so it is left here before the next round
                // begins another.
                presets->cancelSave();
            }

            const fs::path songFile = songs / (nameOf(bytes - std::string(".tsong").size(), twoByte) + ".tsong");
            dialogs.answerSavePanel(songFile.string());
            document->performAction("saveDocumentAs:", nullptr);
            endGesture();
            if (bytes <= kLimit) {
                EXPECT_EQ(document->fileName(), songFile.string());
                // A second document reads the file, so what is checked comes from the disk and not
                // from the song still open.
                Ref<HostDocument> reopened = foundation::make<HostDocument>();
                EXPECT_NO_THROW(reopened->readSong(songFile.string()));
                EXPECT_EQ(reopened->model()->rowAtIndex(0)->numberOfEffects(), 1u);
                reopened->close();
            } else {
                // A save that failed must not give the document the name it could not be saved
                // under.
                EXPECT_NE(document->fileName(), songFile.string());
                ASSERT_EQ(dialogs.alerts().size(), alerts + 2);
                EXPECT_NE(dialogs.alerts().back().title.find("could not be saved"), std::string::npos);
                EXPECT_NE(dialogs.alerts().back().message.find(songFile.string()), std::string::npos)
                    << dialogs.alerts().back().message;
                EXPECT_NE(dialogs.alerts().back().message.find("too long"), std::string::npos)
                    << dialogs.alerts().back().message;
                // For a name that is too long, the system reports an error rather than a missing
                // file, and the form of exists without an error code would throw.
                std::error_code error;
                EXPECT_FALSE(fs::exists(songFile, error));
            }
        }
    // Only the saved files are left: no temporary file beside them.
    for (const fs::path& folder : { *presets->userPresetFolder(), songs.path() }) {
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The saved files must not have a save's temporary file left beside them.
            EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
            ++files;
        }
        // 16 plain names, from 240 to 255 bytes, and 3 two-byte names, from 253 to 255, make 19
        // files in each folder. The names over the limit left none.
        EXPECT_EQ(files, (kLimit - 240 + 1) + 3u) << folder;
    }
}

// The preset sheets and the pop-up with presets named with bytes that are no UTF-8 and with a
// system folder's preset: each is shown (with replacement marks for what is no text), chosen and
// applied under its own bytes; the user's own are renamed and removed in the manage sheet, the
// system's stay. Return in the save sheet saves, whichever control holds the focus.
TEST_F(HostWindows, PresetsOfAnyNameAndTheSystemsAreChosenAndManagedInTheSheets)
{
    chooseTrack(2);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(0)->effectAtIndex(0);
    LoopEffectPresetManager* presets = presetsOf(effect);
    ASSERT_TRUE(presets);
    LoopParameter* drive = effect->parameters()->parameterAtIndex(kDrive);
    auto topLevel = [](const char* name) -> QWidget* {
        // Sheets are separate top-level windows, so they are found by object name in the whole
        // application. A hidden one is found as well, which is why visibility is checked apart.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(name))
                return widget;
        return nullptr;
    };

    // Saved from the sheet with Return: once with the focus in the name field, once on Cancel.
    auto saveWithReturn = [&](float value, const QString& name, bool focusOnCancel) {
        // The drive value is set before saving, so each preset can be told by its number: 0.4 for
        // "one", 0.7 for "two" and 0.3 for "sys".
        EffectUtilities::setEngineValue(effect, value, kDrive);
        presets->beginSavePreset();
        endGesture();
        QWidget* sheet = topLevel("savePresetSheet");
        ASSERT_TRUE(sheet && sheet->isVisible());
        auto* field = sheet->findChild<QLineEdit*>("presetNameField");
        typeText(*field, name);
        QWidget* target = field;
        if (focusOnCancel) {
            target = sheet->findChild<QPushButton*>("cancelSaveButton");
            // Return on a focused Cancel button could press that button; here it has to save all
            // the same.
            target->setFocus();
        }
        uitest::key(*target, Qt::Key_Return);
        endGesture();
        EXPECT_FALSE(sheet->isVisible()) << name.toStdString();
    };
    saveWithReturn(0.4f, "one", false);
    saveWithReturn(0.7f, "two", true);
    saveWithReturn(0.3f, "sys", false);
    // The user's folder is asked for once the presets have been saved, and the files are then
    // handled directly on the disk.
    const fs::path mine = *presets->userPresetFolder();
    ASSERT_TRUE(fs::exists(mine / "one.aupreset"));
    ASSERT_TRUE(fs::exists(mine / "two.aupreset"));
    // Named with bytes that are no UTF-8, and one of a system folder.
    const std::string broken = "\xff\xfe bad";
    // In UTF-8 the byte 0xe9 starts a sequence of three bytes, and a "t" cannot continue it.
    const std::string latin1 = "\xe9t\xe9";
    // Nothing tells the preset manager about these renames, so the pop-up opened below has to find
    // the files as they are now.
    fs::rename(mine / "one.aupreset", mine / (broken + ".aupreset"));
    fs::rename(mine / "two.aupreset", mine / (latin1 + ".aupreset"));
    const fs::path system = roots.local() / "Testworks" / "AUPreset Gain";
    fs::create_directories(system);
    // The file changes its name to "Sys" along with its folder, so that title can come from
    // nowhere but the system folder.
    fs::rename(mine / "sys.aupreset", system / "Sys.aupreset");
    const std::string brokenPath = (mine / (broken + ".aupreset")).string();

    // Chosen from the pop-up under its bytes.
    EffectParameterCellView& cell = cellOf(presets);
    emit cell.popupMenu()->aboutToShow();
    QAction* chosen = nullptr;
    QStringList titles;
    for (QAction* action : cell.popupMenu()->actions()) {
        titles << action->text();
        // Both sides turn the bytes that are no text into the same replacement marks, so the
        // titles can be compared although the bytes cannot be shown.
        if (action->text() == QString::fromStdString(broken))
            chosen = action;
    }
    emit cell.popupMenu()->aboutToHide();
    // A failure lists the titles that were there.
    ASSERT_TRUE(chosen) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Sys"));
    chosen->trigger();
    endGesture();
    // The text after the check is evaluated on failure alone, so back() is not called on an empty
    // list.
    EXPECT_TRUE(dialogs.alerts().empty()) << dialogs.alerts().back().message;
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(brokenPath));
    // 0.4 was saved as "one", the file that now has the unreadable name, so the right file was
    // applied.
    EXPECT_FLOAT_EQ(drive->value(), 0.4f);
    EXPECT_EQ(cellOf(presets).popup()->text(), QString::fromStdString(broken)) << "the pop-up shows it chosen";

    // The manage sheet opens on it; a system preset can be chosen there but not renamed or removed.
    presets->beginManagePresets();
    endGesture();
    QWidget* sheet = topLevel("managePresetsSheet");
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto* outline = sheet->findChild<QTreeWidget*>("userPresetOutline");
    auto* rename = sheet->findChild<QPushButton*>("renamePresetButton");
    auto* remove = sheet->findChild<QPushButton*>("removePresetButton");
    ASSERT_TRUE(outline && rename && remove);
    // The sheet keeps the path with its true bytes, although its list shows replacement marks.
    EXPECT_EQ(presets->manageSheet().selectedPath, brokenPath);
    ASSERT_EQ(outline->selectedItems().size(), 1);
    EXPECT_EQ(outline->selectedItems().front()->text(0), QString::fromStdString(broken));
    EXPECT_TRUE(remove->isEnabled());
    // The search goes into the folders of the tree. Exactly one match is required, so the click
    // cannot land on another preset of the same title.
    auto clickItem = [&](const QString& text) {
        const QList<QTreeWidgetItem*> found = outline->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        const QRect place = outline->visualItemRect(found.front());
        click(*outline->viewport(), place.center());
        endGesture();
    };
    clickItem("Sys");
    EXPECT_EQ(presets->manageSheet().selectedPath, (system / "Sys.aupreset").string());
    EXPECT_FALSE(rename->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    // Without this flag the tree opens no editor on the row, so the name cannot be changed by a
    // double click or key either.
    EXPECT_FALSE(outline->selectedItems().front()->flags() & Qt::ItemIsEditable);

    // Renamed in place: a commit that changed nothing leaves it, a new name moves its bytes.
    clickItem(QString::fromStdString(latin1));
    EXPECT_EQ(presets->manageSheet().selectedPath, (mine / (latin1 + ".aupreset")).string());
    ASSERT_TRUE(rename->isEnabled());
    click(*rename);
    endGesture();
    // Renaming opens a line edit inside the tree, which takes the focus and is found that way.
    // From here on "editor" is this field and hides the fixture's own editor.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    // The field shows replacement marks in place of the real bytes. If an unchanged commit were
    // written back, the file would be renamed to those marks.
    uitest::key(*editor, Qt::Key_Return);
    endGesture();
    EXPECT_TRUE(fs::exists(mine / (latin1 + ".aupreset")));
    // The rename starts over from the selection, because Return ended the first edit.
    clickItem(QString::fromStdString(latin1));
    click(*rename);
    endGesture();
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    // The new name replaces the old text as a whole, marks included.
    editor->selectAll();
    typeText(*editor, "Renamed");
    uitest::key(*editor, Qt::Key_Return);
    endGesture();
    EXPECT_FALSE(fs::exists(mine / (latin1 + ".aupreset")));
    EXPECT_TRUE(fs::exists(mine / "Renamed.aupreset"));

    // Removed: its own file goes, and with it the effect's preset.
    clickItem(QString::fromStdString(broken));
    ASSERT_TRUE(remove->isEnabled());
    click(*remove);
    endGesture();
    EXPECT_FALSE(fs::exists(brokenPath));
    // The removed file was the effect's current preset, so -1 takes the place of its path.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(-1)));
    EXPECT_TRUE(fs::exists(system / "Sys.aupreset"));
    EXPECT_TRUE(dialogs.alerts().empty());
    // The key goes to the list, which is where the focus is after the clicks.
    uitest::key(*outline, Qt::Key_Return);
    endGesture();
    EXPECT_FALSE(sheet->isVisible()) << "Return is Done";
}

// Checks the on and off buttons of each yes-or-no parameter for font, size and place, so that no
// label is cut off or covers the other.
TEST_F(HostWindows, OnOffRadiosShowTheirWholeLabels)
{
    chooseTrack(2);
    // Made from a component description instead of being picked in the chooser, and held by the
    // test as well as by the row.
    Ref<LoopEffect> gate
        = LoopEffect::create("Noise Gate", { kAudioUnitType_Effect, 179, morvenatest::kWrapped, 0, 0 });
    editor->addEffect(gate.get(), nullptr, -1);
    endGesture();
    editor->shouldExpandItem(gate.get());
    editor->reloadOutline();
    uitest::processEvents();
    int radios = 0;
    for (std::uint32_t i = 0; i < gate->numberOfDisplayableParameters(); ++i) {
        LoopParameter* parameter = gate->displayableParameterAtIndex(i);
        // Parameters of other units are not shown as an on and off pair and are passed over.
        if (parameter->unitType() != kAudioUnitParameterUnit_Boolean)
            continue;
        ++radios;
        EffectParameterCellView& cell = cellOf(parameter);
        for (QRadioButton* radio : { cell.onRadio(), cell.offRadio() }) {
            ASSERT_TRUE(radio->isVisible());
            EXPECT_EQ(radio->font(), cell.font()) << "the system's font";
            EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->text().toStdString();
            // A button whose preferred height is more than the row offers may fill the row and no
            // more: with a hint of 24 in a row of 20, at least 20 is asked.
            EXPECT_GE(radio->height(), std::min(radio->sizeHint().height(), cell.height()));
            EXPECT_LE(radio->geometry().right(), cell.width());
        }
        EXPECT_GT(cell.offRadio()->x(), cell.onRadio()->geometry().right()) << "side by side";
    }
    // Without this the test would pass on an effect that has no yes-or-no parameter at all.
    EXPECT_GT(radios, 0);
    screenshot(*window, "effect-editor-on-off-radios.png");
}

// Sends the events of a drag straight to the outline's viewport, since a real QDrag would run an
// event loop of its own.
TEST_F(HostWindows, EffectsAreReorderedByDragAndDrop)
{
    chooseTrack(2);
    for (const QString name : { "Chorus", "Tape Delay", "Flanger" })
        addFromChooser("Zorbek", name);
    ASSERT_EQ(row(0)->numberOfEffects(), 3u);
    LoopEffect* chorus = row(0)->effectAtIndex(0);
    auto names = [&] {
        std::vector<std::string> shown;
        // Read from the song's row, so the order is that of the effects themselves and not just of
        // the rows shown.
        for (const auto& effect : row(0)->arrayWithEffects())
            shown.push_back(effect->name());
        return shown;
    };
    // The first row dragged below the last.
    std::unique_ptr<QMimeData> data(outline().model()->mimeData({ outline().indexOfItem(chorus, 0) }));
    ASSERT_TRUE(data);
    const QRect last = outline().visualRect(outline().indexOfItem(row(0)->effectAtIndex(2), 0));
    // Two pixels above the lower edge of the last row, a point that counts as below the row and
    // not as on it.
    const QPoint below(last.center().x(), last.bottom() - 2);
    QWidget& viewport = *outline().viewport();
    // Enter, move and drop come in the order of a real drag, with the payload the outline's own
    // model made.
    QDragEnterEvent enter(below, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &enter);
    QDragMoveEvent move(below, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(below, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &drop);
    endGesture();
    EXPECT_EQ(names(), (std::vector<std::string> { "Tape Delay", "Flanger", "Chorus" }));
    EXPECT_EQ(outline().itemAtRow(2), chorus);
    EXPECT_EQ(engineEffectCount(0), 3u);

    // A drag of another outline's payload is no reorder.
    QMimeData foreign;
    // The same format and the same bytes, but in an object this outline did not make. The bytes
    // alone must not be enough to reorder.
    foreign.setData(EffectReorderDragType, data->data(EffectReorderDragType));
    // Four pixels from the top lies in the first row, so a drop taken by mistake would change the
    // order visibly.
    QDropEvent stranger(QPoint(last.center().x(), 4), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &stranger);
    endGesture();
    EXPECT_EQ(names(), (std::vector<std::string> { "Tape Delay", "Flanger", "Chorus" }));

    // One undo brings the first order back, so the foreign drop left no step of its own.
    undo();
    EXPECT_EQ(names(), (std::vector<std::string> { "Chorus", "Tape Delay", "Flanger" }));
    EXPECT_EQ(outline().itemAtRow(0), chorus);
}

// Goes through the keys of the outline and then those of the chooser. Each part starts from a
// known selection, because the same key gives different results with and without one.
TEST_F(HostWindows, TheKeysMoveTheSelectionOpenEffectsTypeAndDelete)
{
    chooseTrack(2);
    for (const QString name : { "Chorus", "Tape Delay", "Flanger" })
        addFromChooser("Zorbek", name);
    LoopEffect* chorus = row(0)->effectAtIndex(0);
    LoopEffect* flanger = row(0)->effectAtIndex(2);
    outline().setFocus();
    // An empty selection is a case of its own: Up then takes the last row and Down the first.
    outline().selectItems({});
    uitest::key(outline(), Qt::Key_Up);
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { flanger }) << "from nothing Up takes the last row";
    uitest::key(outline(), Qt::Key_Down);
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { flanger }) << "nothing below the last row";
    outline().selectItems({});
    uitest::key(outline(), Qt::Key_Down);
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { chorus });
    uitest::key(outline(), Qt::Key_Right);
    EXPECT_TRUE(chorus->expanded());
    // Chorus is open now, so the next row down is its preset row and not the second effect.
    uitest::key(outline(), Qt::Key_Down);
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { chorus->presetManager() });
    uitest::key(outline(), Qt::Key_Left);
    EXPECT_TRUE(chorus->expanded()) << "Left on a preset row does nothing";
    EXPECT_EQ(editor->buttons().resetTitle, "Reset Effect");
    // A preset row cannot be deleted, so the button is off while just that is selected.
    EXPECT_FALSE(window->deleteButton()->isEnabled());

    // Typing selects by name; Delete with only parameter rows selected removes nothing.
    for (const QChar c : QString("fl"))
        uitest::key(outline(), 0, Qt::NoModifier, QString(c));
    // The two letters are taken together as the beginning of a name. They are sent with key code
    // 0, so the text alone decides.
    EXPECT_EQ(outline().selectedItems(), std::vector<Object*> { flanger });
    EXPECT_TRUE(window->deleteButton()->isEnabled());
    outline().selectItems({ chorus->displayableParameterAtIndex(0) });
    // The effect the selected parameter belongs to must stay; all three are counted after it.
    uitest::key(outline(), Qt::Key_Delete);
    endGesture();
    EXPECT_EQ(row(0)->numberOfEffects(), 3u);
    outline().selectItems({ flanger });
    uitest::key(outline(), Qt::Key_Delete);
    endGesture();
    EXPECT_EQ(row(0)->numberOfEffects(), 2u);
    undo();
    EXPECT_EQ(row(0)->numberOfEffects(), 3u);

    // The chooser: Right from a maker to its first effect, Left back, typing finds a maker.
    EffectTable* makers = window->chooserView()->manufacturerTable();
    EffectTable* effects = window->chooserView()->effectTable();
    makers->setFocus();
    for (const QChar c : QString("zo"))
        uitest::key(*makers, 0, Qt::NoModifier, QString(c));
    // The typed letters also choose the maker, so the effect table now lists that maker's effects
    // for the next key.
    EXPECT_EQ(editor->effectChooser()->currentCategory(), "Zorbek");
    uitest::key(*makers, Qt::Key_Right);
    EXPECT_EQ(effects->currentRow(), 0);
    EXPECT_TRUE(effects->hasFocus() || QApplication::focusWidget() == effects);
    uitest::key(*effects, Qt::Key_Left);
    // Going back to the makers clears the effect selection, so nothing stays marked for adding.
    EXPECT_TRUE(effects->selectedItems().isEmpty());
    // The counter is the caller's and is carried from call to call. With all three modifiers held,
    // the first four drags give false, the fifth true and the sixth false again.
    int count = 0;
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    std::vector<bool> special;
    for (int drag = 0; drag < 6; ++drag)
        special.push_back(EffectTable::shouldCustomizeDragImage(all, count));
    EXPECT_EQ(special, (std::vector<bool> { false, false, false, false, true, false }));
    // One modifier alone is not enough.
    EXPECT_FALSE(EffectTable::shouldCustomizeDragImage(Qt::ControlModifier, count));
    EXPECT_TRUE(EffectTable::effectDragImage()) << "the drag image is among the library's resources";
}

// Follows one editor window through its life: opened once, drawn, used, undone, hidden, shown
// again and closed with its effect. The panel and the song have to agree with it at each step.
TEST_F(HostWindows, AnEffectsOwnEditorOpensOnceAndThePanelFollowsIt)
{
    chooseTrack(2);
    addFromChooser("Zorbek", "Tape Delay");
    LoopEffect* tape = row(0)->effectAtIndex(0);
    ASSERT_TRUE(tape && tape->hasCustomUI());
    click(*cellOf(tape).button());
    CustomEffectWindow* custom = customWindowOf(tape);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->widget()->windowTitle(), "Untitled : Track 1 : Tape Delay");
    EXPECT_TRUE(tape->userOpenedCustomUI());
    // The second click must find the open window; the pointers are compared, so a new one would
    // show.
    click(*cellOf(tape).button());
    EXPECT_EQ(customWindowOf(tape), custom) << "one window per effect";
    EXPECT_GE(custom->widget()->width(), 280) << "the editor's size";
    // The editor draws on its idle ticks: a few of them go by before the picture.
    const strennic_test::EditorIdleTicks ticks;
    ASSERT_TRUE(settle([&] { return ticks.count() >= 4; }));
    screenshot(*custom->widget(), "effect-custom-editor-window.png");
    {
        // Once drawn, the window rests: no paint asks for the next one, tick after tick.
        PaintCounter paints(custom->widget());
        const int drawn = ticks.count();
        ASSERT_TRUE(settle([&] { return ticks.count() >= drawn + 5; }));
        // Five more ticks pass. A window that repainted on each of them would reach five, while up
        // to two stray paints are allowed.
        EXPECT_LE(paints.count, 2);
    }

    // A click on the editor's last note button; the song follows, as one edit.
    std::vector<float> before;
    // All values are kept because the change is looked for by comparison, not by assuming which
    // place in the list it has.
    for (std::uint32_t i = 0; i < tape->parameters()->numberOfParameters(); ++i)
        before.push_back(tape->parameters()->parameterAtIndex(i)->value());
    // Eight pixels right and down from the corner (179, 81), so (187, 89) in the window's
    // coordinates.
    const QPoint button(179 + 8, 81 + 8);
    QWidget* target = custom->widget()->childAt(button);
    ASSERT_TRUE(target);
    // The click goes to the child widget under the point, with the position converted to that
    // child's own coordinates.
    click(*target, target->mapFrom(custom->widget(), button));
    // The unit changes first and the song follows by way of events, so the two are waited for one
    // after the other.
    ASSERT_TRUE(settle([&] { return valueOf(unitOf(tape), 8) == 3.0f; })) << valueOf(unitOf(tape), 8);
    // -1 stands for no change found. If several values differ, the last one is kept.
    int changed = -1;
    EXPECT_TRUE(settle([&] {
        for (std::uint32_t i = 0; i < before.size(); ++i)
            if (tape->parameters()->parameterAtIndex(i)->value() != before[i])
                changed = int(i);
        return changed >= 0;
    }));
    ASSERT_GE(changed, 0);
    endGesture();
    EXPECT_EQ(document->undoManager()->undoActionName(), "Change Effect Parameter");
    undo();
    // Compared exactly, since undo puts back the stored value and does not compute it again.
    EXPECT_EQ(tape->parameters()->parameterAtIndex(std::uint32_t(changed))->value(), before[std::size_t(changed)]);
    EXPECT_NE(valueOf(unitOf(tape), 8), 3.0f) << "the unit, and so the editor, went back too";

    // Hiding keeps where the window was; showing brings it back there.
    custom->widget()->move(120, 90);
    // This way of closing marks the window as hidden, and showCustomUIWindows opens just what was
    // hidden so.
    editor->closeCustomUIWindows();
    uitest::processEvents();
    EXPECT_FALSE(tape->userOpenedCustomUI());
    EXPECT_TRUE(tape->isCustomEffectWindowHidden());
    editor->showCustomUIWindows();
    ASSERT_TRUE(customWindowOf(tape));
    EXPECT_EQ(customWindowOf(tape)->widget()->pos(), QPoint(120, 90));

    // Removing the effect closes its window first.
    outline().selectItems({ tape });
    window->deleteButton()->click();
    endGesture();
    EXPECT_FALSE(tape->userOpenedCustomUI());
    // The editor's view has to go along with the effect, not just its window.
    EXPECT_FALSE(tape->customWindowState().editView);
}

// The place of a window is kept under a name made from the kind of effect. It therefore serves
// reopening on the same effect as well as another effect of the same kind on another track.
TEST_F(HostWindows, AnEffectsOwnEditorOpensWhereAnEditorOfItsKindWasLastLeft)
{
    chooseTrack(2);
    addFromChooser("Zorbek", "Tape Delay");
    LoopEffect* tape = row(0)->effectAtIndex(0);
    ASSERT_TRUE(tape && tape->hasCustomUI());
    const std::string name = EffectUtilities::customWindowFrameName(tape);
    // The name holds the component's type, its subtype as a decimal number and its maker, and
    // nothing of the track or the single effect.
    EXPECT_EQ(name, "Effect Editor aufx " + std::to_string(tape->componentDescription().componentSubType) + " ZRBK");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A frame left by an earlier run would keep the first opening from being centred.
    defaults.removeObjectForKey("NSWindow Frame " + name);
    auto open = [&](LoopEffect* effect) {
        click(*cellOf(effect).button());
        CustomEffectWindow* custom = customWindowOf(effect);
        EXPECT_TRUE(custom && custom->widget()->isVisible());
        // Null when no window opened, so the callers assert on it before they use it.
        return custom ? custom->widget() : nullptr;
    };

    // The first opening is centred; moved and closed by the user, it opens again where it was left.
    QWidget* first = open(tape);
    ASSERT_TRUE(first);
    const QPoint centred = first->pos();
    // Relative to the centred place, so the new position differs from it whatever the screen size.
    const QPoint moved = centred + QPoint(-70, 45);
    first->move(moved);
    first->close();
    uitest::processEvents();
    // Closed on the window itself, it is gone and not merely hidden, so the next click has to
    // build a new one.
    ASSERT_FALSE(customWindowOf(tape));
    QWidget* again = open(tape);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pos(), moved);
    EXPECT_EQ(ui::WindowFrame::stored(name), ui::WindowFrame::of(*again)) << "kept for the next run";

    // As after a restart: only the kept frame is left, and an editor of the kind opens there.
    const QSize size = again->size();
    again->close();
    uitest::processEvents();
    const QPoint kept = centred + QPoint(40, -30);
    // A place used neither by the first window nor after its move. An editor that opens there can
    // have it from the stored frame alone.
    defaults.setString("NSWindow Frame " + name, ui::WindowFrame::stringFromFrame(QRect(kept, size)));
    chooseTrack(3);
    addFromChooser("Zorbek", "Tape Delay");
    // An effect on another track that has had no window yet, so it has no position of its own to
    // return to.
    LoopEffect* other = row(1)->effectAtIndex(0);
    ASSERT_TRUE(other);
    QWidget* reopened = open(other);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->pos(), kept);
    reopened->close();
    uitest::processEvents();
    // The settings outlast the test, so the entry is removed again.
    defaults.removeObjectForKey("NSWindow Frame " + name);
}

// Here the effect's view sets values on its unit by itself, and the song learns of them through
// listeners. That takes events to arrive, so the results are waited for and not read at once.
TEST_F(HostWindows, AViewThatSetsParametersAndPresetsIsFollowedThroughItsListeners)
{
    chooseTrack(2);
    addFromChooser("Testworks", "Preset Gain");
    LoopEffect* effect = row(0)->effectAtIndex(0);
    ASSERT_TRUE(effect->hasCustomUI());
    EffectUtilities::showCustomUI(effect);
    CustomEffectWindow* custom = customWindowOf(effect);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->widget()->size(), QSize(morvenatest::kPresetViewWidth, morvenatest::kPresetViewHeight));
    EXPECT_EQ(gPropertyID.load(), kAudioUnitProperty_PresentPreset);
    EXPECT_TRUE(effect->parameterListenerRef());

    auto* slider = custom->widget()->findChild<QSlider*>("driveSlider");
    ASSERT_TRUE(slider);
    // The slider counts in thousandths: 750 becomes 0.75, which a float holds exactly and which
    // can therefore be compared with ==.
    slider->setValue(750);
    LoopParameter* drive = effect->parameters()->parameterAtIndex(kDrive);
    EXPECT_TRUE(settle([&] { return drive->value() == 0.75f; })) << drive->value();
    endGesture();
    EXPECT_EQ(document->undoManager()->undoActionName(), "Change Effect Parameter");

    auto* presets = custom->widget()->findChild<QComboBox*>("presetChooser");
    ASSERT_TRUE(presets);
    presets->setCurrentIndex(1);
    // Setting the index does not emit activated, so the user's choice is signalled by hand.
    emit presets->activated(1);
    EXPECT_TRUE(settle([&] { return effect->preset() == LoopEffect::Preset(std::int32_t(1)); }));
    endGesture();
    // The preset brings its own drive value, 0.2, over the 0.75 set by the slider.
    EXPECT_FLOAT_EQ(drive->value(), 0.2f);
    // One undo takes back the preset alone; the slider's change is an earlier step.
    undo();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));

    // Closing the window takes its view and listeners along.
    custom->widget()->close();
    uitest::processEvents();
    EXPECT_FALSE(effect->userOpenedCustomUI());
    // The listener goes with the window, so nothing reports to a view that no longer exists.
    EXPECT_FALSE(effect->parameterListenerRef());
    EXPECT_FALSE(effect->customWindowState().editView);
}

// Adding an effect that cannot be loaded has to end in one alert and leave the song, the outline
// and the row as they were.
TEST_F(HostWindows, AFailingActionIsShownAndChangesNothing)
{
    chooseTrack(2);
    // The count runs on for the whole process, so the test compares it with the value from before.
    const int failures = ui::ActionBoundary::failureCount();
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, morvenatest::kWrapped, 0, 0 });
    // The call goes through the boundary, which turns the failure into a counted alert instead of
    // letting it out into the test.
    ui::ActionBoundary::perform("Add Effect", window.get(), [&] { editor->addEffect(gone.get(), nullptr, -1, true); });
    uitest::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_EQ(dialogs.alerts().back().message,
        "The effect \u201cGone\u201d could not be loaded, so it was not added.\n\nNothing was changed.");
    EXPECT_EQ(row(0)->numberOfEffects(), 0u);
    EXPECT_EQ(outline().numberOfRows(), 0);
}

// Compares the song window's list with the rows behind it, and then adds an effect to see that the
// list follows without losing its current row.
TEST_F(HostWindows, TheSongWindowShowsTheRowsWithTheirEffectsAndChoosesTheRow)
{
    document->makeWindowControllers();
    document->showWindows();
    uitest::processEvents();
    auto* controller = dynamic_cast<HostWindowController*>(document->windowControllers().front().get());
    ASSERT_TRUE(controller);
    QTreeWidget* rows = controller->rowList();
    // The master row and four tracks. Item 0 is the master, so item n belongs to row(n - 1), and
    // item 3 selects row(2).
    ASSERT_EQ(rows->topLevelItemCount(), 5);
    EXPECT_EQ(rows->topLevelItem(0)->text(0), "Master Effects");
    EXPECT_EQ(rows->topLevelItem(1)->text(0), "Track 1");

    rows->setCurrentItem(rows->topLevelItem(3));
    uitest::processEvents();
    EXPECT_TRUE(row(2)->selected());
    // The panel is bound to the row by hand, so that the chooser adds to the row chosen in the
    // list.
    editor->bindToRow(row(2));
    addFromChooser("Zorbek", "Chorus");
    EXPECT_EQ(rows->topLevelItem(3)->text(1), "Chorus");
    // The list was updated for the new effect and must still have the same item as its current
    // one.
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(3));
    controller->window()->resize(640, 360);
    screenshot(*controller->window(), "host-song-window.png");
}

// Drops loop files in each form a drag can bring them in: the browser's own format, a URL list and
// plain text. Good drops are undone again, so each part starts with empty tracks, and refused ones
// must leave them empty.
TEST_F(HostWindows, LoopsDroppedOnATrackArePlacedAtThePlayheadOneAfterTheOther)
{
    testsupport::TemporaryDirectory folder;
    // Spaces, "#" and "%" have meanings of their own in URLs, so these names show whether paths
    // are encoded and decoded properly on the way.
    browsertest::writeClickLoop(folder / "kick #1.aif", {}); // four beats
    browsertest::ClickLoop eight;
    eight.beats = 8;
    eight.seconds = 4.0;
    browsertest::writeClickLoop(folder / "bass 100%.aif", eight);
    // Has a loop file's ending but only text inside, so it is refused for its contents and not for
    // its name.
    testsupport::writeTextFile(folder / "notes.aif", "no sound in here");
    const std::string kick = (folder / "kick #1.aif").string(), bass = (folder / "bass 100%.aif").string();

    document->makeWindowControllers();
    document->showWindows();
    uitest::processEvents();
    auto* controller = dynamic_cast<HostWindowController*>(document->windowControllers().front().get());
    ASSERT_TRUE(controller);
    QTreeWidget& rows = *controller->rowList();
    QWidget& viewport = *rows.viewport();
    // Sets where the first loop goes; each further one starts where the one before it ends.
    document->setPlayhead(2.0);
    RowInstance* track2 = document->selectedPattern()->rowInstanceAtIndex(1);
    auto centreOf = [&](int item) { return rows.visualItemRect(rows.topLevelItem(item)).center(); };
    const QPoint master = centreOf(0);
    const QPoint below(master.x(), viewport.height() - 4); // the empty area under the rows
    // Makes sure the point really is under the last row, or the drops outside the tracks would hit
    // a track.
    ASSERT_EQ(rows.itemAt(below), nullptr);
    // A drag entering at the first point and moving over the others, dropped at the last: whether
    // every move was taken, and whether the drop was.
    auto drag = [&](const std::vector<QPoint>& path, const QMimeData& data) {
        // The first point is entered and then moved over as well, and the drop is sent even if a
        // move was refused, so the two results are independent.
        QDragEnterEvent enter(path.front(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&viewport, &enter);
        bool moved = enter.isAccepted();
        for (const QPoint at : path) {
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&viewport, &move);
            moved = moved && move.isAccepted();
        }
        QDropEvent drop(path.back(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&viewport, &drop);
        uitest::processEvents();
        endGesture();
        return std::pair(moved, drop.isAccepted());
    };
    auto dropOn = [&](int item, const QMimeData& data) { return drag({ centreOf(item) }, data).second; };

    // What the browser's drag carries, and a file URL list from another program, land on track 2.
    std::unique_ptr<QMimeData> browserDrag(mimeDataOfDraggedFiles(FilePathsPboardType, { kick, bass }));
    EXPECT_TRUE(dropOn(2, *browserDrag));
    ASSERT_EQ(track2->numberOfObjects(), 2u);
    struct Placed {
        std::size_t index;
        double position;
        const char* name;
    };
    // The first loop lies at the playhead, 2.0. It is four beats long, so the second starts at 2.0
    // + 4 = 6.0.
    for (const Placed& expected : { Placed { 0, 2.0, "kick #1.aif" }, Placed { 1, 6.0, "bass 100%.aif" } }) {
        auto* section = dynamic_cast<AudioSection*>(track2->objectAtIndex(expected.index));
        ASSERT_TRUE(section);
        EXPECT_DOUBLE_EQ(section->position(), expected.position);
        EXPECT_EQ(section->toolTip(), expected.name);
    }
    EXPECT_EQ(rows.topLevelItem(2)->text(2), "kick #1.aif, bass 100%.aif");
    EXPECT_TRUE(row(1)->selected());
    EXPECT_EQ(document->undoManager()->undoActionName(), "Add Loops");
    QMimeData urls;
    // The encoded form turns the space and "#" into percent codes, without which the "#" would cut
    // the path off. Each line of such a list ends with CR and LF.
    urls.setData("text/uri-list", QUrl::fromLocalFile(QString::fromStdString(kick)).toEncoded() + "\r\n");
    EXPECT_TRUE(dropOn(3, urls));
    EXPECT_EQ(document->selectedPattern()->rowInstanceAtIndex(2)->numberOfObjects(), 1u);
    undo();
    EXPECT_EQ(document->selectedPattern()->rowInstanceAtIndex(2)->numberOfObjects(), 0u);
    // Both loops came with one drop and go with one undo.
    undo();
    EXPECT_EQ(track2->numberOfObjects(), 0u);

    // Entering over the master row or the empty area is followed to the track it is dropped on.
    for (const QPoint entered : { master, below }) {
        // The moves over the master row or the empty area are accepted too. Refusing them there
        // would spoil a drag that is on its way to a track.
        EXPECT_EQ(drag({ entered, centreOf(3) }, urls), std::pair(true, true));
        EXPECT_EQ(document->selectedPattern()->rowInstanceAtIndex(2)->numberOfObjects(), 1u);
        undo();
    }
    // Dropped on the master row or the empty area, it is placed nowhere, and an alert names it.
    for (const QPoint dropped : { master, below }) {
        const int failures = ui::ActionBoundary::failureCount();
        // The moves are taken but the drop is not, so the program the files come from learns that
        // nothing was placed.
        EXPECT_EQ(drag({ centreOf(2), dropped }, *browserDrag), std::pair(true, false));
        for (int track = 0; track < 4; ++track) {
            EXPECT_EQ(document->selectedPattern()->rowInstanceAtIndex(std::uint32_t(track))->numberOfObjects(), 0u);
        }
        EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
        ASSERT_FALSE(dialogs.alerts().empty());
        const ui::AlertRequest& alert = dialogs.alerts().back();
        EXPECT_NE(alert.title.find("kick #1.aif"), std::string::npos) << alert.title;
        EXPECT_NE(
            alert.message.find("\u201ckick #1.aif\u201d and \u201cbass 100%.aif\u201d were dropped"), std::string::npos)
            << alert.message;
        // The alert says where the files were dropped, and that differs between the two places.
        EXPECT_NE(alert.message.find(dropped == master ? "Master Effects" : "outside the tracks"), std::string::npos)
            << alert.message;
    }

    // Files are taken as copies only: a drag that would move them, to be removed where they were, is not taken.
    for (const Qt::DropActions offered : { Qt::DropActions(Qt::MoveAction), Qt::MoveAction | Qt::CopyAction }) {
        const QPoint at = centreOf(2);
        QDragEnterEvent enter(at, offered, browserDrag.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&viewport, &enter);
        QDropEvent drop(at, offered, browserDrag.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&viewport, &drop);
        endGesture();
        const bool copyOffered = offered.testFlag(Qt::CopyAction);
        EXPECT_EQ(drop.isAccepted(), copyOffered);
        // With the move alone on offer nothing is placed. With both on offer the two loops are, as
        // a copy.
        EXPECT_EQ(track2->numberOfObjects(), copyOffered ? 2u : 0u);
        if (copyOffered) {
            // The action is reported back to the source of the drag. Had it stayed a move, the
            // source could remove its files.
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
            undo();
        }
    }

    // Paths as plain text, one on each line, are loops too.
    QMimeData text;
    text.setText(QString::fromStdString(bass + "\n" + kick + "\n"));
    // The text names the two files in the opposite order from before, one on each line and with a
    // line break at the end, which must not count as a third file.
    EXPECT_EQ(drag({ centreOf(2) }, text), std::pair(true, true));
    EXPECT_EQ(track2->numberOfObjects(), 2u);
    undo();

    // A drop naming files that cannot be placed (no sound, gone, a folder) is taken, places none
    // of its files, and its alert names each one with its reason.
    const std::string gone = (folder / "gone #2.aif").string(), notes = (folder / "notes.aif").string();
    QMimeData goneText;
    goneText.setText(QString::fromStdString(kick + "\n" + gone));
    // One row for each refused drop: its payload, the alert's title, the reasons that must be
    // named and the closing line. A null payload stands for the plain text above, which is not
    // made by the browser's function.
    const struct {
        const char* what;
        std::unique_ptr<QMimeData> data;
        const char* title;
        std::vector<std::string> named;
        const char* outcome;
    } refusedDrops[] = {
        { "a file of no sound among loops",
            std::unique_ptr<QMimeData>(mimeDataOfDraggedFiles(FilePathsPboardType, { kick, notes })),
            "\u201cnotes.aif\u201d cannot be placed in the song", { "It is neither a loop file nor a readable movie" },
            "None of the 2 dropped files was placed." },
        { "a file that is gone", std::unique_ptr<QMimeData>(mimeDataOfDraggedFiles(FilePathPboardType, { gone })),
            "\u201cgone #2.aif\u201d cannot be placed in the song", { "There is no such file." },
            "Nothing was changed." },
        { "text naming a loop and a file that is gone", nullptr, "\u201cgone #2.aif\u201d cannot be placed in the song",
            { "There is no such file." }, "None of the 2 dropped files was placed." },
        { "a folder, a file that is gone and a loop",
            std::unique_ptr<QMimeData>(
                mimeDataOfDraggedFiles(FilePathsPboardType, { folder.path().string(), gone, bass })),
            "2 of the 3 dropped files cannot be placed in the song",
            { "\u201c" + folder.path().filename().string() + "\u201d: It is a folder, not a sound file.",
                "\u201cgone #2.aif\u201d: There is no such file." },
            "None of the 3 dropped files was placed." },
    };
    for (const auto& refused : refusedDrops) {
        SCOPED_TRACE(refused.what);
        const int failures = ui::ActionBoundary::failureCount();
        // A drag is accepted without its files being examined; they are judged at the drop.
        // Entering over track 1 and dropping on track 2 also shows that the place of the drop
        // counts.
        EXPECT_EQ(drag({ centreOf(1), centreOf(2) }, refused.data ? *refused.data : goneText), std::pair(true, false))
            << "entered and moved as any drop of files";
        // Even the good loops among the files are not placed: the drop is taken whole or not at
        // all.
        EXPECT_EQ(track2->numberOfObjects(), 0u);
        EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
        ASSERT_FALSE(dialogs.alerts().empty());
        const ui::AlertRequest& alert = dialogs.alerts().back();
        // With one bad file the title names it; with more it counts them, as in "2 of the 3", and
        // the message lists each.
        EXPECT_EQ(alert.title, refused.title);
        for (const std::string& named : refused.named)
            EXPECT_NE(alert.message.find(named), std::string::npos) << alert.message;
        EXPECT_NE(alert.message.find(refused.outcome), std::string::npos) << alert.message;
    }
    // After all the refusals the same drop as at the start still works.
    EXPECT_TRUE(dropOn(2, *browserDrag));
    controller->window()->resize(640, 360);
    screenshot(*controller->window(), "host-song-window-loops.png");
}

// The song window with the program's menus: no key does two things there (Space plays, Ctrl+Z
// undoes, the browser's and the recordings' keys stay apart).
TEST(HostSongWindow, EveryKeyOfTheSongWindowWithItsMenusDoesOneThing)
{
    morvenatest::PresetRoots roots;
    ui::ScriptedDialogService dialogs;
    HostController host;
    // The menus are built before the song's window, which is to carry them.
    host.buildMainMenu();
    Ref<HostDocument> song = foundation::make<HostDocument>();
    // The shared controller knows the song from here on, so it has to be taken out again at the
    // end.
    ui::DocumentController::shared().addDocument(song.get());
    song->makeWindowControllers();
    song->showWindows();
    uitest::processEvents();
    QMainWindow* window = song->windowControllers().front()->window();
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    // Without the program's menus in the window, the check for clashing keys would pass with
    // little to look at.
    EXPECT_TRUE(menus.contains("&Song")) << menus.join(", ").toStdString();
    EXPECT_EQ(uitest::duplicateShortcuts(*window), std::vector<std::string> {});
    // Closed first and then removed from the shared controller, while the test's own reference
    // keeps the song alive through both.
    song->close();
    ui::DocumentController::shared().removeDocument(song.get());
    host.applicationWillTerminate();
}

} // namespace
} // namespace hosttest
