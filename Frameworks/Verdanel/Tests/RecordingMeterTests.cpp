// The level meter's rules against a clock of the test (clamping, the falling bar, the
// peak-hold line and the peak light, its layout) and the free-space numbers: units, formats
// with numbered arguments, the refresh timer and a small file system filling up.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "TestSupport/TemporaryDirectory.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/VUMeter.h"

namespace {

// The returned function reads now through this pointer, so writing to now moves time for a meter
// that already holds the function. The MeterClock must therefore stay in place and outlive its
// meters, which is why each test declares it first.
struct MeterClock {
    double now = 1000.0;
    VUMeterModel::Clock clock()
    {
        return [this] { return now; };
    }
};

struct CountingDelegate final : VUMeterDelegate {
    std::vector<double> values;
    void meterDidUpdate(VUMeterModel&, double value) override { values.push_back(value); }
};

TEST(LevelMeter, ClampsToTheScaleAndLightsThePeakUntilReset)
{
    MeterClock time;
    VUMeterModel meter(10, 100, time.clock());
    // The longer side decides the orientation: 10 by 100 is vertical, 100 by 10 is not.
    EXPECT_TRUE(meter.isVerticalOrientation());
    EXPECT_FALSE(VUMeterModel(100, 10).isVerticalOrientation());
    meter.setValue(-120.0);
    EXPECT_EQ(meter.value(), -96.0);
    EXPECT_FALSE(meter.peakLightState());
    // 10.0 lies above the scale, so the value is cut to the top of -96..6, and display value and
    // light follow at once.
    meter.setValue(10.0);
    EXPECT_EQ(meter.value(), 6.0);
    EXPECT_EQ(meter.displayValue(), 6.0);
    EXPECT_TRUE(meter.peakLightState());
    // The light stays on when the level drops; a NaN reads as silence.
    meter.setValue(std::nan(""));
    EXPECT_EQ(meter.value(), -96.0);
    EXPECT_TRUE(meter.peakLightState());
    meter.setPeakLightState(false);
    EXPECT_FALSE(meter.peakLightState());
    // An empty scale draws an empty bar rather than dividing by zero.
    meter.setMaxValue(-96.0);
    EXPECT_EQ(meter.scaledValue(-96.0), 0.0);
}

TEST(LevelMeter, TellsTheDelegateOncePerUpdateAndNothingForAnUnchangedValue)
{
    MeterClock time;
    VUMeterModel meter(10, 100, time.clock());
    CountingDelegate delegate;
    meter.setDelegate(&delegate);
    meter.setValue(-20.0);
    ASSERT_EQ(delegate.values, std::vector<double> { -20.0 });
    // Repeating a value through setValue() is silent, while update() below reports even an
    // unchanged one.
    meter.setValue(-20.0);
    EXPECT_EQ(delegate.values.size(), 1u);
    meter.update(-20.0);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(delegate.values, (std::vector<double> { -20.0, -20.0 }));
    EXPECT_EQ(meter.value(), -20.0);
    meter.update(-30.0);
    EXPECT_EQ(delegate.values.size(), 3u);
    meter.setDelegate(nullptr);
    meter.update(-40.0);
    EXPECT_EQ(delegate.values.size(), 3u);
}

TEST(LevelMeter, TheBarFallsAtTheDecayRateAndTheHoldLineStepsDownAfterItsTime)
{
    MeterClock time;
    VUMeterModel meter(10, 100, time.clock());
    int redraws = 0;
    meter.setRedrawHandler([&] { ++redraws; });
    meter.update(-10.0);
    EXPECT_EQ(meter.peakHoldValue(), -10.0);
    const double start = time.now;
    double reachedBottom = -1.0;
    for (int k = 1; k <= 60; ++k) {
        // Time is computed from start at each step instead of being summed up, so rounding does
        // not build up and k = 30 lands on exactly one second.
        time.now = start + k / 30.0;
        const double before = meter.displayValue();
        meter.update(-96.0);
        // The bar falls 100 units a second, 3.33 per step. The last step is left out because the
        // minimum cuts it short: after 25 steps the bar stands at -93.33 and has only 2.67 left to
        // fall.
        if (before > -96.0 + 100.0 / 30.0) {
            EXPECT_NEAR(before - meter.displayValue(), 100.0 / 30.0, 1e-9) << k;
        }
        if (reachedBottom < 0.0 && meter.displayValue() == -96.0)
            reachedBottom = time.now - start;
        // The hold line stays for one full second, the end included. k = 31 is the first step past
        // it, and by then the bar is at the bottom, so the line drops straight to -96.
        if (time.now - start <= 1.0) {
            EXPECT_EQ(meter.peakHoldValue(), -10.0) << k;
        }
        if (k == 31) {
            EXPECT_EQ(meter.peakHoldValue(), -96.0);
        }
    }
    // From -10 to -96 is 86 units, or 0.86 s at 100 a second. The bar is first seen at the bottom
    // at step 26, 0.867 s, hence a tolerance of one step.
    EXPECT_NEAR(reachedBottom, 0.86, 1.0 / 30.0);
    // Drawn once more at the minimum, then no more.
    const int settled = redraws;
    // Both calls have the same arguments but different answers: drawPlan() changes the meter's
    // state, so an additional call here would alter the result.
    EXPECT_TRUE(meter.drawPlan(10, 100, 10, 9).drawsHold);
    EXPECT_FALSE(meter.drawPlan(10, 100, 10, 9).drawsHold);
    time.now += 1.0 / 30.0;
    meter.update(-96.0);
    time.now += 2.0;
    meter.update(-96.0);
    meter.update(-96.0);
    // A still meter asks for at most the one redraw that clears the line's timer.
    EXPECT_LE(redraws - settled, 1);
}

TEST(LevelMeter, LaysOutTheBarTheHoldLineAndTheLight)
{
    MeterClock time;
    VUMeterModel vertical(10, 100, time.clock());
    // (-45 + 96) / (6 + 96) = 51 / 102 = 0.5.
    vertical.update(-45.0); // half the default scale
    VUMeterModel::DrawPlan plan = vertical.drawPlan(10, 100, 10, 9);
    // y counts up from the bottom in a vertical meter, so the light, a square as wide as the
    // meter, sits at 86 above the bar. The bar is 100 - 10 - 5 = 85 long and half of it, 42.5, is
    // lit. The source rectangle takes the same half of the 9 high image, 4.5.
    EXPECT_EQ(plan.peakTarget, (MeterRect { 0, 86, 10, 10 }));
    EXPECT_EQ(plan.litTarget, (MeterRect { 0, 0, 10, 42.5 }));
    EXPECT_EQ(plan.unlitTarget, (MeterRect { 0, 42.5, 10, 42.5 }));
    EXPECT_EQ(plan.litSource, (MeterRect { 0, 0, 10, 4.5 }));
    EXPECT_EQ(plan.peakImageIndex, 0);
    ASSERT_TRUE(plan.drawsHold);
    EXPECT_TRUE(plan.holdOverDrawnPixelsOnly);
    EXPECT_EQ(plan.holdRect.y, std::floor(0.5 * 85) + 2);
    // The line's inset follows the bar drawn before.
    EXPECT_EQ(vertical.drawPlan(10, 100, 10, 9).holdRect, (MeterRect { 2, 44, 6, 2 }));

    VUMeterModel horizontal(120, 20, time.clock());
    horizontal.update(6.0);
    plan = horizontal.drawPlan(120, 20, 19, 120);
    // Lying down, the bar keeps only one unit clear of the light: 120 - 20 - 1 = 99.
    EXPECT_EQ(plan.litTarget, (MeterRect { 0, 0, 99, 20 }));
    EXPECT_EQ(plan.peakTarget, (MeterRect { 100, 0, 20, 20 }));
    EXPECT_EQ(plan.peakImageIndex, 1);
    EXPECT_EQ(plan.holdRect.x, 96.0); // held at the top, kept inside the bar
    EXPECT_FALSE(plan.holdOverDrawnPixelsOnly);
}

TEST(LevelMeter, AnAlternateClickResetsEveryMeterAPlainClickOnlyItsOwn)
{
    MeterClock time;
    VUMeterModel left(10, 100, time.clock()), right(10, 100, time.clock());
    // 3.0 is below the top of the scale and already turns the light on.
    left.setValue(3.0);
    right.setValue(3.0);
    left.click(false);
    EXPECT_FALSE(left.peakLightState());
    EXPECT_TRUE(right.peakLightState());
    // The plain click put the left light out, so it has to be lit again before the alternate click
    // can show that it reaches the other meter. Nothing in the test links the two models.
    left.setValue(4.0);
    right.click(true);
    EXPECT_FALSE(left.peakLightState());
    EXPECT_FALSE(right.peakLightState());
}

// Capacity comes before available; both have the same type, so swapped arguments would compile
// unnoticed.
AvailableSpaceModel::VolumeNumbers fixedVolume(std::uint64_t capacity, std::uint64_t available)
{
    return { true, capacity, available };
}

TEST(FreeSpace, FormatsByteCountsInUnits)
{
    const AvailableSpaceModel space([](const std::string&) { return fixedVolume(0, 0); });
    // The unit is picked before rounding: one byte less than a terabyte is still counted in GB and
    // rounds up to 1024.0GB.
    const std::pair<std::uint64_t, const char*> cases[] = { { 0, "0.0B" }, { 1023, "1023.0B" }, { 1024, "1.0KB" },
        { 1536, "1.5KB" }, { 1048576, "1.0MB" }, { 1ull << 30, "1.0GB" }, { (1ull << 40) - 1, "1024.0GB" },
        { 1ull << 40, "1.0TB" }, { 5ull << 40, "5.0TB" } };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(space.formattedBytes(bytes), text) << bytes;
}

TEST(FreeSpace, FormatsWithNumberedArgumentsAndCopiesTheRestLiterally)
{
    ui::ManualTimerScheduler clock;
    AvailableSpaceModel space([](const std::string&) { return fixedVolume(4096, 1024); });
    EXPECT_EQ(space.stringWithFormat("%1$@"), "---"); // no path yet: capacity unknown
    space.setVolumePath("/somewhere");
    const std::string name = space.volumeDisplayName();
    EXPECT_EQ(space.toolTip(), name + " 1.0KB (25.0%)");
    // Arguments 1 to 7 are the name, available as text and in bytes, capacity as text and in
    // bytes, and the percentage as text and as a number (25, not 0.25). Text from ~~ on is
    // dropped, a bare %@ takes the arguments in order, and an unknown number or unsupported form
    // is copied as it stands.
    const std::pair<const char*, std::string> cases[] = {
        { "%6$@ of %1$@", "25.0% of " + name },
        { "%3$qu of %5$qu bytes", "1024 of 4096 bytes" },
        { "%7$.0f percent", "25 percent" },
        { "%2$@ free~~hidden %1$@", "1.0KB free" },
        { "%@ / %@", name + " / 1.0KB" },
        { "100%% %9$@ %s %", "100% %9$@ %s %" },
        { "%1$-30@", "%1$-30@" },
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(space.stringWithFormat(format), expected) << format;
    space.setDisplayFormat("%4$@ disk");
    EXPECT_EQ(space.displayText(), "4.0KB disk");
}

TEST(FreeSpace, AnUnreadableVolumeShowsDashesAndStartsNoTimer)
{
    ui::ManualTimerScheduler clock;
    AvailableSpaceModel space;
    space.setVolumePath("/no/such/folder/anywhere");
    EXPECT_EQ(space.capacity(), 0u);
    EXPECT_EQ(space.toolTip(), "---");
    // With a capacity of 0 the ratio is a plain 0.0, where 0 / 0 would give NaN and compare
    // unequal.
    EXPECT_EQ(space.availableRatio(), 0.0);
    EXPECT_FALSE(space.hasTimer());
}

TEST(FreeSpace, RefreshesOnItsTimerAndOnlyRetextsOnAChange)
{
    // The scheduler is never handed to the model, yet advance() fires the model's timer, so it has
    // to exist before the model sets one up. Declared first, it is also destroyed last.
    ui::ManualTimerScheduler clock;
    std::uint64_t available = 1000;
    int reads = 0;
    AvailableSpaceModel space([&](const std::string&) {
        ++reads;
        return fixedVolume(4000, available);
    });
    int changes = 0;
    space.setChangeHandler([&] { ++changes; });
    space.setUpdateInterval(3.0);
    // An interval without a path starts nothing; the timer comes with the path, whose trailing
    // slash is dropped.
    EXPECT_FALSE(space.hasTimer());
    space.setVolumePath("/recordings/");
    EXPECT_EQ(space.volumePath(), "/recordings");
    ASSERT_TRUE(space.hasTimer());
    EXPECT_EQ(space.availableRatio(), 0.25);
    // Counting from here leaves open how many reads and changes the set-up itself takes.
    const int readsAfterSetUp = reads;
    const int changesAfterSetUp = changes;
    clock.advance(3.0);
    EXPECT_EQ(reads, readsAfterSetUp + 1);
    EXPECT_EQ(changes, changesAfterSetUp);
    available = 500;
    clock.advance(3.0);
    EXPECT_EQ(changes, changesAfterSetUp + 1);
    EXPECT_EQ(space.available(), 500u);
    // A new interval replaces the running timer.
    space.setUpdateInterval(10.0);
    EXPECT_EQ(clock.scheduledTimerCount(), 1u);
    available = 400;
    // The old 3 second timer would have fired three times by now and shown 400; the new one is due
    // only at 10.
    clock.advance(9.0);
    EXPECT_EQ(space.available(), 500u);
    clock.advance(1.0);
    EXPECT_EQ(space.available(), 400u);
}

// A tmpfs of 1 MB in a mount namespace of this process, so that nothing outside sees it.
TEST(FreeSpace, FollowsARealFileSystemFillingUp)
{
    testsupport::TemporaryDirectory folder;
    const std::string mountPoint = folder.path() / "volume";
    std::filesystem::create_directory(mountPoint);
    // The order matters: first a mount namespace of its own, then private propagation for the
    // whole tree, and only then the tmpfs, which would otherwise spread to the parent namespace
    // where mounts are shared. A failing step stops the chain and skips the test.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no permission to mount a small file system";
    ui::ManualTimerScheduler clock;
    AvailableSpaceModel space;
    space.setUpdateInterval(3.0);
    space.setVolumePath(mountPoint);
    EXPECT_EQ(space.capacity(), 1048576u);
    EXPECT_EQ(space.available(), 1048576u);
    EXPECT_EQ(space.stringWithFormat("%2$@ %6$@"), "1.0MB 100.0%");
    {
        // The inner block closes the file, so its data is written out before the timer fires.
        std::ofstream file(mountPoint + "/take.aiff", std::ios::binary);
        const std::vector<char> block(256 * 1024, 'x');
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    clock.advance(3.0);
    // 1048576 - 256 * 1024 = 786432 bytes, which is 768 KB or 75% of the volume.
    EXPECT_EQ(space.available(), 786432u);
    EXPECT_EQ(space.stringWithFormat("%2$@ %6$@"), "768.0KB 75.0%");
    ::umount(mountPoint.c_str());
}

} // namespace
