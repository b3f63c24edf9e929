// The host's windows on Qt's offscreen platform, driven with synthetic input: the effects
// window with the chooser and the preset sheets, and the song window's rows. Screenshots land
// in the build folder's screenshots/.
#include <filesystem>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "Host/HostEffectsWindow.h"
#include "Host/HostSongPresenter.h"
#include "Host/HostWindowController.h"
#include "Host/Tests/HostRig.h"
#include "Morvena/EffectChooserView.h"
#include "Morvena/PresetPanels.h"
#include "UI/ActionBoundary.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

class HostWindows : public HostRig {
protected:
    void SetUp() override
    {
        PresetPanels::install();
        window = std::make_unique<HostEffectsWindow>(*presenter);
        window->resize(900, 480);
        window->show();
        uitest::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        LoopEffectPresetManager::setSheetViewFactory(nullptr);
    }
    static int rowOf(QTableWidget* table, const QString& text)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == text)
                return r;
        return -1;
    }
    // Clicks a cell of a chooser table as a user would.
    static void clickCell(QTableWidget* table, int row)
    {
        ASSERT_GE(row, 0);
        table->scrollToItem(table->item(row, 0));
        const QRect cell = table->visualItemRect(table->item(row, 0));
        uitest::press(*table->viewport(), cell.center());
        uitest::release(*table->viewport(), cell.center());
        uitest::processEvents();
    }
    void chooseInChooser(const QString& manufacturer, const QString& effect)
    {
        EffectChooserView* chooser = window->chooserView();
        clickCell(chooser->manufacturerTable(), rowOf(chooser->manufacturerTable(), manufacturer));
        clickCell(chooser->effectTable(), rowOf(chooser->effectTable(), effect));
    }
    static void typeText(QWidget& field, const QString& text)
    {
        for (QChar c : text)
            uitest::key(field, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
    static void screenshot(QWidget& widget, const char* name)
    {
        EXPECT_TRUE(widget.grab().save(uitest::screenshotFolder() + "/" + name));
    }
    std::unique_ptr<HostEffectsWindow> window;
};

TEST_F(HostWindows, TheChooserInsertsTheChosenEffectIntoTheChosenRow)
{
    window->rowPopup()->setCurrentIndex(3);
    emit window->rowPopup()->activated(3);
    uitest::processEvents();
    ASSERT_EQ(presenter->currentRow(), row(1)) << "the separator after Master Effects takes a place";
    EXPECT_FALSE(window->chooserView()->addButton()->isEnabled());

    chooseInChooser("Zorbek", "Chorus");
    EXPECT_TRUE(window->chooserView()->addButton()->isEnabled());
    window->chooserView()->addButton()->click();
    uitest::processEvents();
    ASSERT_EQ(window->effectList()->count(), 1);
    EXPECT_EQ(window->effectList()->item(0)->text(), "Chorus");
    EXPECT_EQ(row(1)->numberOfEffects(), 1u);
    EXPECT_EQ(engineEffectCount(1), 1u);

    // Return on an effect inserts it as well.
    chooseInChooser("Testworks", "Preset Gain");
    window->chooserView()->effectTable()->setFocus();
    EXPECT_EQ(
        presenter->effectChooser()->selectedEffectRow(), rowOf(window->chooserView()->effectTable(), "Preset Gain"));
    EXPECT_TRUE(uitest::key(*window->chooserView()->effectTable(), Qt::Key_Return));
    uitest::processEvents();
    ASSERT_EQ(window->effectList()->count(), 2);
    EXPECT_EQ(window->effectList()->currentRow(), 1);
    EXPECT_GE(window->presetPopup()->findText("Harsh"), 0);
    screenshot(*window, "host-effects-window.png");
}

TEST_F(HostWindows, PresetsAreChosenSavedAndRemovedThroughTheSheets)
{
    presenter->chooseRow(1);
    chooseInChooser("Testworks", "Preset Gain");
    window->chooserView()->addButton()->click();
    uitest::processEvents();
    LoopEffect* effect = row(0)->effectAtIndex(0);
    ASSERT_TRUE(effect);

    const int harsh = window->presetPopup()->findText("Harsh");
    ASSERT_GE(harsh, 0);
    window->presetPopup()->setCurrentIndex(harsh);
    emit window->presetPopup()->activated(harsh);
    uitest::processEvents();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), morvenatest::kDrive), 0.3f);

    window->savePresetButton()->click();
    uitest::processEvents();
    auto* manager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager());
    ASSERT_TRUE(manager && manager->saveSheet().open);
    QDialog* sheet = window->findChild<QDialog*>("savePresetSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto* name = sheet->findChild<QLineEdit*>("presetNameField");
    auto* save = sheet->findChild<QPushButton*>("savePresetButton");
    ASSERT_TRUE(name && save);
    EXPECT_FALSE(save->isEnabled());
    typeText(*name, "Live");
    EXPECT_TRUE(save->isEnabled());
    screenshot(*sheet, "host-save-preset-sheet.png");
    save->click();
    uitest::processEvents();
    const fs::path file = roots.user() / "Testworks" / "AUPreset Gain" / "Live.aupreset";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(file.string()));
    EXPECT_EQ(window->presetPopup()->currentText().trimmed(), "Live");

    window->managePresetsButton()->click();
    uitest::processEvents();
    QDialog* manage = window->findChild<QDialog*>("managePresetsSheet");
    ASSERT_TRUE(manage && manage->isVisible());
    auto* outline = manage->findChild<QTreeWidget*>("userPresetOutline");
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->topLevelItemCount(), 1);
    EXPECT_EQ(outline->topLevelItem(0)->text(0), "Live");
    EXPECT_TRUE(outline->topLevelItem(0)->isSelected()) << "the current preset is selected";
    screenshot(*manage, "host-manage-presets-sheet.png");
    manage->findChild<QPushButton*>("removePresetButton")->click();
    uitest::processEvents();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(outline->topLevelItemCount(), 0);
    manage->findChild<QPushButton*>("donePresetsButton")->click();
    uitest::processEvents();
    EXPECT_FALSE(manage->isVisible());
}

TEST_F(HostWindows, AFailingActionIsShownAndChangesNothing)
{
    presenter->chooseRow(1);
    const int failures = ui::ActionBoundary::failureCount();
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, morvenatest::kWrapped, 0, 0 });
    ui::ActionBoundary::perform(
        "Add Effect", window.get(), [&] { presenter->addEffect(gone.get(), nullptr, -1, true); });
    uitest::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_NE(dialogs.alerts().back().message.find("failed"), std::string::npos) << dialogs.alerts().back().message;
    EXPECT_EQ(row(0)->numberOfEffects(), 0u);
    EXPECT_EQ(window->effectList()->count(), 0);
}

TEST_F(HostWindows, TheSongWindowShowsTheRowsWithTheirEffectsAndChoosesTheRow)
{
    document->makeWindowControllers();
    document->showWindows();
    uitest::processEvents();
    auto* controller = dynamic_cast<HostWindowController*>(document->windowControllers().front().get());
    ASSERT_TRUE(controller);
    QTreeWidget* rows = controller->rowList();
    ASSERT_EQ(rows->topLevelItemCount(), 5);
    EXPECT_EQ(rows->topLevelItem(0)->text(0), "Master Effects");
    EXPECT_EQ(rows->topLevelItem(1)->text(0), "Track 1");

    rows->setCurrentItem(rows->topLevelItem(3));
    uitest::processEvents();
    EXPECT_TRUE(row(2)->selected());
    EXPECT_EQ(presenter->currentRow(), row(2)) << "the effects window follows the chosen row";
    chooseInChooser("Zorbek", "Chorus");
    window->chooserView()->addButton()->click();
    uitest::processEvents();
    EXPECT_EQ(rows->topLevelItem(3)->text(1), "Chorus");
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(3));
    controller->window()->resize(640, 360);
    screenshot(*controller->window(), "host-song-window.png");
}

} // namespace
} // namespace hosttest
