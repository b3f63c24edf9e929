// Theme slices and nine-part drawing, image sources, and the themed slider and progress bar.
#include <gtest/gtest.h>

#include <QImage>

#include "Dravune/DrvPSDThemeStore.h"
#include "Dravune/DrvThemeDrawing.h"
#include "Dravune/DrvThemeImageSource.h"
#include "Dravune/DrvThemeRegistry.h"
#include "Dravune/NSDrvProgressIndicator.h"
#include "Dravune/NSDrvSlider.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"

using foundation::Ref;
using Kind = ui::RecordingCanvas::Kind;

namespace {

// One asset (key 0x050100): a 48 x 24 image of two 24 x 24 slices side by side.
class TwoStateStore : public DrvPSDThemeStore {
public:
    // m_folder is declared before m_path, so the folder exists when the path is built, and both
    // are ready when this body saves the image.
    TwoStateStore()
    {
        QImage image(48, 24, QImage::Format_ARGB32);
        image.fill(Qt::gray);
        image.save(QString::fromStdString(m_path.string()));
    }
    std::optional<std::filesystem::path> pathForThemeAssetWithAtom(std::uint32_t atom) const override
    {
        // The mask drops the low byte, so part and state do not matter: 0x050111 becomes 0x050100
        // and matches, while 0x070111 becomes 0x070100 and has no asset.
        return (atom & 0x0FFFFF00) == 0x050100 ? std::optional(m_path) : std::nullopt;
    }
    std::uint32_t sliceNumberForAtom(std::uint32_t atom, std::uint32_t index) const override
    {
        // The lowest hex digit of the atom is the part: 0x050111 has part 1 and so reads the left
        // column.
        return NSDrvComputeSlice(atom & 0xF, index, 2, 1);
    }
    DrvSliceGrid sliceGridForAtom(std::uint32_t) const override { return DrvSliceGrid { 2, 1 }; }

private:
    testsupport::TemporaryDirectory m_folder;
    std::filesystem::path m_path = m_folder / "asset.png";
};

// Registers the store on the first call only, so that the tests using it share one theme number.
std::uint32_t twoStateTheme()
{
    static const std::uint32_t theme = DrvThemeRegistry::registerThemeProvider(new TwoStateStore);
    return theme;
}

TEST(NSDrvComputeSlice, PartPicksTheColumnAndIndexTheRow)
{
    const struct {
        std::uint32_t part, index, columns, rows, slice;
    } cases[] = {
        { 1, 0, 1, 1, 0 },
        { 0, 0, 2, 5, 0 },
        { 1, 3, 2, 5, 6 },
        { 2, 3, 2, 5, 7 },
        { 1, 9, 1, 8, 1 },
        { 3, 0, 2, 1, 0 },
        { 1, 0, 0, 0, 0 },
    };
    // With 2 columns, part 1 at index 3 gives 3 * 2 + 0 = 6 and part 2 gives 7. Index 9 in a grid
    // of 8 rows wraps to row 1, and an empty grid gives slice 0 instead of dividing by zero.
    for (const auto& c : cases)
        EXPECT_EQ(NSDrvComputeSlice(c.part, c.index, c.columns, c.rows), c.slice)
            << c.part << " " << c.index << " " << c.columns << "x" << c.rows;
}

TEST(DrawNinePartElement, TilesTheRectangleWithCornersOfFixedSize)
{
    ui::RecordingCanvas canvas;
    DrawNinePartElement(canvas, ui::Rect { 10, 20, 100, 30 }, twoStateTheme(), 0x050111, true, 1.0f, 0);
    const auto images = canvas.operationsOfKind(Kind::Image);
    ASSERT_EQ(images.size(), 9u);
    float area = 0;
    for (const auto& image : images)
        area += image.rect.width * image.rect.height;
    // The nine pieces must add up to 3000; a lone gap or overlap would change the sum.
    EXPECT_FLOAT_EQ(area, 100.0f * 30.0f);
    EXPECT_EQ(images.front().rect, (ui::Rect { 10, 20, 8, 8 }));
    // The last piece is the bottom right corner: x is 10 + 100 - 8 = 102 and y is 20 + 30 - 8 =
    // 42.
    EXPECT_EQ(images.back().rect, (ui::Rect { 102, 42, 8, 8 }));
    // The first column of slices (part 1) is drawn from.
    EXPECT_EQ(*images.back().source, (ui::Rect { 16, 16, 8, 8 }));
    // The second lowest hex digit is the state. It is 1 in 0x050111, so no wash is expected here,
    // unlike 0x050101 below.
    EXPECT_TRUE(canvas.operationsOfKind(Kind::Fill).empty());

    // An active element (state 0) gets a wash over what is drawn; unknown themes draw nothing.
    canvas.clear();
    DrawNinePartElement(canvas, ui::Rect { 0, 0, 40, 40 }, twoStateTheme(), 0x050101, true, 1.0f, 0);
    ASSERT_EQ(canvas.operationsOfKind(Kind::Fill).size(), 1u);
    EXPECT_EQ(canvas.operationsOfKind(Kind::Fill)[0].operation, ui::CompositeOperation::SourceAtop);
    canvas.clear();
    // Two different misses: a theme number nobody registered, then a known theme whose store has
    // no file for the atom.
    DrawNinePartElement(canvas, ui::Rect { 0, 0, 40, 40 }, 9999, 0x050111, true, 1.0f, 0);
    DrawNinePartElement(canvas, ui::Rect { 0, 0, 40, 40 }, twoStateTheme(), 0x070111, true, 1.0f, 0);
    EXPECT_TRUE(canvas.operations().empty());
}

TEST(DrvThemeImageSource, ShowsTheOnStateOneColumnToTheRight)
{
    const DrvThemeImageSource plain(0x050101, twoStateTheme(), 0, false);
    const DrvThemeImageSource valued(0x050101, twoStateTheme(), 0, true);
    // The 48 x 24 image has two columns and one row, so one slice is 24 x 24, whichever column is
    // chosen.
    EXPECT_EQ(plain.image(1).size(), QSize(24, 24));
    EXPECT_EQ(valued.image(0).size(), QSize(24, 24));
    EXPECT_EQ(valued.image(1).size(), QSize(24, 24));
    EXPECT_TRUE(DrvThemeImageSource(0x090101, twoStateTheme(), 0, false).image().isNull());
    // Theme numbers start at 1 and end at numberOfThemes(); the values just outside both ends give
    // no store.
    EXPECT_EQ(DrvThemeRegistry::storeForTheme(0), nullptr);
    EXPECT_EQ(DrvThemeRegistry::storeForTheme(DrvThemeRegistry::numberOfThemes() + 1), nullptr);
}

TEST(NSDrvSlider, SendsItsActionOnlyWhenTheUserMovesIt)
{
    NSDrvSlider slider;
    slider.setMinValue(-10.0);
    slider.setMaxValue(10.0);
    std::vector<double> sent;
    QObject::connect(&slider, &NSDrvSlider::triggered, [&](NSDrvSlider* s) { sent.push_back(s->doubleValue()); });
    // Above the maximum, the value is held at 10. Neither this call nor the next may send the
    // action, because both come from code.
    slider.setDoubleValue(25.0);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 10.0);
    slider.setDoubleValue(0.0);
    EXPECT_TRUE(sent.empty());
    slider.triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(sent.size(), 1u);
    // The page step moves the value from 0 to 2, a tenth of the range of 20 between -10 and 10.
    EXPECT_DOUBLE_EQ(sent[0], 2.0);
}

TEST(NSDrvProgressIndicator, AdvancesOneStepPerHeartBeatWhileAnimating)
{
    ui::ManualTimerScheduler clock;
    NSDrvProgressIndicator indicator;
    indicator.startAnimation();
    // Four steps in 0.21 seconds fit a beat of 0.05; the extra 0.01 keeps the fourth beat, due at
    // 0.20, clear of rounding.
    clock.advance(0.21);
    EXPECT_EQ(indicator.animationPhase(), 4);
    indicator.stopAnimation();
    clock.advance(1.0);
    // Stopping keeps the phase where it was instead of setting it back to 0.
    EXPECT_EQ(indicator.animationPhase(), 4);
    EXPECT_FALSE(indicator.isAnimating());
}

} // namespace
