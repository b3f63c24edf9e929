// The library's theme store and theme, and its small views.
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>

#include "Dravune/DrvThemeRegistry.h"
#include "Dravune/NSDrvMatrix.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/ColorView.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/LoopProgressIndicator.h"
#include "Verdanel/SpinningProgressView.h"
#include "Verdanel/VerdanelTheme.h"
#include "Verdanel/VerdanelThemeDB.h"
#include "Verdanel/VerdanelThemeStore.h"

using foundation::Ref;

namespace {

// The four atoms differ just in their low four bits and in bit 30, yet each must lead to the same
// image, so the lookup may depend on neither.
TEST(VerdanelThemeStore, FindsAnAssetByItsKeyWhateverThePart)
{
    Ref<VerdanelThemeStore> store(new VerdanelThemeStore);
    for (const std::uint32_t atom : { 0x130100u, 0x130101u, 0x13010Fu, 0x40130100u }) {
        const auto path = store->pathForThemeAssetWithAtom(atom);
        // Stops the test when there is no path, since the lines below dereference the optional.
        ASSERT_TRUE(path) << std::hex << atom;
        EXPECT_EQ(path->filename(), "KXQ_MetalTexture545x77.png");
        EXPECT_TRUE(std::filesystem::exists(*path));
        EXPECT_EQ(QImage(QString::fromStdString(path->string())).size(), QSize(545, 77));
    }
    // The table stores a key with its low four bits zero, which is why the loop below sets bit 0
    // before it asks for a path.
    EXPECT_EQ(VerdanelThemeRowForAtom(0x130100)->key, 0x130100u);
    // Every asset of the table has its image; layered artwork ships flattened.
    for (const VerdanelThemeRow* row = VerdanelThemeDB; row->key != 0; ++row)
        EXPECT_TRUE(store->pathForThemeAssetWithAtom(row->key | 0x1)) << row->resourceName;
    EXPECT_EQ(store->pathForThemeAssetWithAtom(0x010101)->filename(), "KXQ_GlyphsTrackHeaderAll.png");
    // No row: no path and slice 0.
    EXPECT_FALSE(store->pathForThemeAssetWithAtom(0x1C0101));
    EXPECT_EQ(store->sliceNumberForAtom(0x1C0102, 3), 0u);
    // Two states by five glyphs: part 2 of glyph 3.
    EXPECT_EQ(store->sliceNumberForAtom(0x010102, 3), 7u);
}

TEST(VerdanelTheme, RegistersOnceAndMakesImageSourcesOfItsAssets)
{
    const std::uint32_t theme = VerdanelTheme::theme();
    // Counted after the first theme() call, so a registration made by that call is already
    // included and one made by the second call would show as a difference.
    const std::uint32_t themes = DrvThemeRegistry::numberOfThemes();
    EXPECT_EQ(VerdanelTheme::theme(), theme);
    EXPECT_EQ(DrvThemeRegistry::numberOfThemes(), themes);
    // The cast gives null for a missing store and for a store of another type, so one check covers
    // both.
    EXPECT_NE(dynamic_cast<VerdanelThemeStore*>(DrvThemeRegistry::storeForTheme(theme)), nullptr);

    // The first argument is not the atom itself: 0x102 comes back as atom 0x020101, while index 5
    // passes through unchanged.
    Ref<DrvThemeImageSource> source = VerdanelTheme::imageSourceForTheme(0x102, 5, true);
    EXPECT_EQ(source->atom(), 0x020101u);
    EXPECT_EQ(source->index(), 5u);
    EXPECT_TRUE(source->containsValues());
    // This size is the pixel size divided by the image's device pixel ratio, so a denser image of
    // the same artwork would still measure 20 by 20.
    EXPECT_EQ(source->image().deviceIndependentSize(), QSizeF(20, 20));
}

TEST(VerdanelTheme, MakesAMatrixOfSeveralCellsARowOfTabs)
{
    NSDrvMatrix three(3);
    VerdanelTheme::applyTheme(2, three);
    // Tab type and image index both follow the cell's position, counted from 0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(three.cellAtIndex(i)->tabType(), i);
        ASSERT_NE(three.cellAtIndex(i)->themeImageSource(), nullptr);
        EXPECT_EQ(three.cellAtIndex(i)->themeImageSource()->index(), static_cast<std::uint32_t>(i));
    }
    // A lone cell has no neighbours to form tabs with, so the same call leaves it without a tab
    // type or an image source.
    NSDrvMatrix one(1);
    VerdanelTheme::applyTheme(2, one);
    EXPECT_EQ(one.cellAtIndex(0)->tabType(), NSDrvMatrixButton::kNoTab);
    EXPECT_EQ(one.cellAtIndex(0)->themeImageSource(), nullptr);
}

TEST(DoubleClickableDrvSlider, ADoubleClickRestoresTheDefaultOnAnEnabledSliderWithOne)
{
    DoubleClickableDrvSlider slider;
    slider.resize(200, 20);
    slider.setMinValue(0.0);
    slider.setMaxValue(100.0);
    int sent = 0;
    QObject::connect(&slider, &NSDrvSlider::triggered, [&] { ++sent; });
    const QPointF knob(2, 10);

    // No default has been set yet, so the double click must not treat 0 as one; where the value
    // ends up otherwise is left open.
    slider.setDoubleValue(70.0);
    uitest::doubleClick(slider, knob);
    EXPECT_NE(slider.doubleValue(), 0.0);

    slider.setDefaultValue(25.0);
    slider.setDoubleValue(70.0);
    // Clears what the first double click may have sent, so the count below belongs to the restore
    // alone.
    sent = 0;
    uitest::doubleClick(slider, knob);
    EXPECT_EQ(slider.doubleValue(), 25.0);
    // A lower bound, because the presses that make up the double click may send the action as
    // well.
    EXPECT_GE(sent, 1);

    // Disabling stops the mouse and not the program: 70 set from code stays, and the default of 25
    // is not restored.
    slider.setEnabled(false);
    slider.setDoubleValue(70.0);
    uitest::doubleClick(slider, knob);
    EXPECT_EQ(slider.doubleValue(), 70.0);
}

TEST(LoopProgressIndicator, HoldsStillWhileItsHeartBeatIsOff)
{
    ui::ManualTimerScheduler clock;
    LoopProgressIndicator indicator;
    EXPECT_TRUE(indicator.isHeartBeatEnabled());
    indicator.startAnimation();
    // Phase 2 after 0.11 s and one phase more after a further 0.05 s fit a step of 0.05 s; the
    // half second in between would have added ten steps.
    clock.advance(0.11);
    EXPECT_EQ(indicator.animationPhase(), 2);
    indicator.setHeartBeatEnabled(false);
    clock.advance(0.5);
    EXPECT_EQ(indicator.animationPhase(), 2);
    indicator.setHeartBeatEnabled(true);
    clock.advance(0.05);
    EXPECT_EQ(indicator.animationPhase(), 3);
}

TEST(SmallViews, AColourViewFillsItselfAndTheSpinnerViewHoldsItsIndicator)
{
    ColorView view;
    view.resize(10, 10);
    view.setColor(QColor(10, 200, 30));
    // Grabbing renders the widget into an image without showing it, and the middle pixel stands
    // for the fill.
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(10, 200, 30));

    ui::ManualTimerScheduler clock;
    SpinningProgressView spinner;
    ASSERT_NE(spinner.mainView(), nullptr);
    ASSERT_NE(spinner.progress(), nullptr);
    EXPECT_EQ(spinner.progress()->parentWidget(), spinner.mainView());
    spinner.startAnimation();
    // Phase 3 after a quarter of a second fits twelve steps a second, and the manual clock makes
    // the count exact.
    clock.advance(0.25);
    EXPECT_EQ(spinner.progress()->phase(), 3);
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.progress()->isAnimating());
}

} // namespace
