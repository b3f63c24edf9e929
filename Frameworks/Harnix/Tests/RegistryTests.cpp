// The effect registry and the host interface: which effects are published,
// in which order, the editor toolkit's start and end, and CDuskoPlugin's calls.
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CDuskoPlugin.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Views/GMain.h"
#include "TestSupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The counting functions take no arguments, so what they count and answer lives at file level, and
// SetUp has to reset it for each test.
int s_starts = 0;
int s_ends = 0;
bool s_startWorks = true;

bool CountingStart()
{
    // A start that is refused counts as well, because the counter moves before the answer is
    // given.
    ++s_starts;
    return s_startWorks;
}
void CountingEnd() { ++s_ends; }

// Counts the toolkit's starts and ends for the length of a test.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_starts = s_ends = 0;
        s_startWorks = true;
        // The call hands back the toolkit that was in place. TearDown restores it, so tests
        // outside this fixture, such as Registry below, run with the real one.
        m_previous = CDuskoLoader::SetEditorToolkit({ &CountingStart, &CountingEnd });
    }
    void TearDown() override { CDuskoLoader::SetEditorToolkit(m_previous); }

private:
    CDuskoLoader::EditorToolkit m_previous {};
};

// The list has no stored length; it ends at the -1 entry, which is not an effect and is left out.
std::vector<long> ListedIDs()
{
    std::vector<long> ids;
    for (const long* id = CDuskoLoader::alIDList; *id != -1; ++id)
        ids.push_back(*id);
    return ids;
}

} // namespace

TEST_F(RegistryTest, PublishesEachBuiltEffectOfTheListInItsOrder)
{
    // Both the ids and their order are fixed here, so adding, dropping or moving an entry in the
    // list means changing this expectation too.
    EXPECT_EQ(ListedIDs(),
        (std::vector<long> {
            173, 154, 179, 164, 165, 163, 162, 147, 148, 181, 145, 146, 152, 161, 151, 185, 187, 191, 196 }));
    CDuskoLoader loader;
    // The expected ids are worked out through the factory rather than written down. An id that
    // yields no effect, or one that takes neither mono nor stereo, drops out, and the others keep
    // the list's order.
    std::vector<long> expected;
    for (long id : ListedIDs()) {
        std::unique_ptr<CPROCFXPlugIn> shell(CDuskoLoader::CreateHarnixPlugin(id));
        if (shell && (shell->SupportsIOConfig(1, 1) || shell->SupportsIOConfig(2, 2)))
            expected.push_back(id);
    }
    ASSERT_EQ(loader.NumDescriptors(), static_cast<long>(expected.size()));
    ASSERT_GE(loader.NumDescriptors(), 1) << "the Noise Gate at least is built";
    for (long i = 0; i < loader.NumDescriptors(); ++i) {
        const CDuskoDescriptor* descriptor = loader.Descriptor(static_cast<int>(i));
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->UniqueID(), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(descriptor->TypeID(), 10);
        EXPECT_EQ(descriptor->ManufacturerID(), 1);
    }
    // The two ends behave differently: an index just past the last descriptor gives null, while a
    // negative one gives the first descriptor.
    EXPECT_EQ(loader.Descriptor(static_cast<int>(loader.NumDescriptors())), nullptr);
    EXPECT_EQ(loader.Descriptor(-3), loader.Descriptor(0));

    // The Noise Gate is the third entry of the list.
    const CDuskoDescriptor* gate = nullptr;
    // Searched by id, since the index can shift: 179 is at index 2 of the id list, but sits lower
    // among the descriptors if an entry before it was not published.
    for (long i = 0; i < loader.NumDescriptors(); ++i)
        if (loader.Descriptor(static_cast<int>(i))->UniqueID() == 179)
            gate = loader.Descriptor(static_cast<int>(i));
    ASSERT_NE(gate, nullptr);
    EXPECT_STREQ(gate->LongName(), "Noise Gate");
    EXPECT_STREQ(gate->ShortName(), "Gate");
    EXPECT_TRUE(gate->HasEditor());
    EXPECT_TRUE(gate->CanMono());
    EXPECT_TRUE(gate->CanStereo());
}

TEST_F(RegistryTest, OnlyListedEffectsAreMade)
{
    // 139 and 180 are effects of the library that nothing publishes.
    for (long id : { 139l, 180l, 0l, -1l, 100000l })
        EXPECT_EQ(CDuskoLoader::CreateHarnixPlugin(id), nullptr) << id;
    // The caller owns what the factory returns, hence the unique_ptr.
    std::unique_ptr<CPROCFXPlugIn> gate(CDuskoLoader::CreateHarnixPlugin(179));
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->IsSetUp()) << "the factory hands effects over unset";
    EXPECT_EQ(gate->GetNumControllers(), 0);
}

TEST_F(RegistryTest, TheToolkitStartsWithTheFirstLoaderAndEndsWithTheLast)
{
    {
        // Held by pointer so that it can go before the second loader, which shows that the
        // toolkit's life follows the number of loaders and not the one that started it.
        auto first = std::make_unique<CDuskoLoader>();
        CDuskoLoader second;
        EXPECT_EQ(s_starts, 1);
        EXPECT_EQ(CDuskoLoader::LivingLoaders(), 2);
        first.reset();
        EXPECT_EQ(s_ends, 0);
        EXPECT_GE(second.NumDescriptors(), 1);
    }
    // The second loader died at the brace above, and as the last one it ended the toolkit.
    EXPECT_EQ(s_ends, 1);
    EXPECT_EQ(CDuskoLoader::LivingLoaders(), 0);
    EXPECT_FALSE(CDuskoLoader::ToolkitStarted());

    // Without the toolkit no effect is published, by this loader or by any while it lives.
    s_startWorks = false;
    {
        CDuskoLoader failed;
        CDuskoLoader alongside;
        EXPECT_EQ(failed.NumDescriptors(), 0);
        EXPECT_EQ(alongside.NumDescriptors(), 0);
        EXPECT_EQ(failed.Descriptor(0), nullptr);
    }
    // The count is still the 1 from the first block, as nothing resets it within the test.
    EXPECT_EQ(s_ends, 1) << "a toolkit that never started is not ended";
}

// A plain test without the fixture, so the loaders start the real toolkit and GMain's own count
// shows it.
TEST(Registry, TheFirstLoaderStartsTheEditorToolkitOfTheProcess)
{
    // Taken as a base because the process may already hold starts of its own; just the difference
    // is checked.
    const long before = GMain::GetInitCount();
    {
        CDuskoLoader loader;
        EXPECT_EQ(GMain::GetInitCount(), before + 1);
        CDuskoLoader second;
        EXPECT_EQ(GMain::GetInitCount(), before + 1);
        EXPECT_GE(loader.NumDescriptors(), 1);
    }
    EXPECT_EQ(GMain::GetInitCount(), before);
    EXPECT_STREQ(CDuskoLoader::GetStrennicVersion(), GMain::GetStrennicVersionName());
}

TEST_F(RegistryTest, DescriptorsAppendAndCountOnlyRealOnes)
{
    // With the start refused the loader publishes nothing itself, so the descriptors added below
    // are the only ones and their indexes begin at 0.
    s_startWorks = false;
    CDuskoLoader loader;
    loader.AddDescriptor(nullptr);
    EXPECT_EQ(loader.NumDescriptors(), 0);
    // Handed to the loader below; the test deletes neither of them.
    auto* a = new CDuskoDescriptor("A", "a", 1, 10, false, true, false);
    auto* b = new CDuskoDescriptor(nullptr, nullptr, 2, 10, true, false, true);
    loader.AddDescriptor(a);
    loader.AddDescriptor(b);
    EXPECT_EQ(loader.NumDescriptors(), 2);
    EXPECT_EQ(loader.Descriptor(1), b);
    EXPECT_EQ(a->Next(), b);
    // Null names given to the constructor read back as empty strings, so callers need no null
    // check.
    EXPECT_STREQ(b->LongName(), "");
    EXPECT_STREQ(CDuskoLoader::GetHarnixVersion(), "Harnix version 87\n");
}

TEST(DuskoPlugin, SetsUpOnceForOneOrTwoChannels)
{
    CDuskoPlugin stereo(179);
    ASSERT_TRUE(stereo.HasEffect());
    EXPECT_EQ(stereo.SupportsIOConfig(2), 1);
    EXPECT_EQ(stereo.SupportsIOConfig(3), 0);
    // A refused channel count does not use up the one set-up allowed: the call with 2 still works
    // afterwards.
    EXPECT_FALSE(stereo.Setup(3));
    EXPECT_EQ(stereo.NumFaders(), 0) << "a refused set-up leaves the effect untouched";
    EXPECT_TRUE(stereo.Setup(2));
    // The count includes index 0, so the last usable fader here is 10.
    EXPECT_EQ(stereo.NumFaders(), 11);
    EXPECT_FALSE(stereo.Setup(2)) << "a second set-up";
    EXPECT_STREQ(stereo.GetFaderName(1), "Threshold");
    EXPECT_STREQ(stereo.GetFaderUnitString(7), "Hz");
    EXPECT_STREQ(stereo.GetFaderUnitString(10), "");
    EXPECT_EQ(stereo.GetFaderRange(3), 120);

    // Filled beforehand to show that a failing call empties the text instead of leaving the old
    // one.
    char text[64] = "stale";
    EXPECT_EQ(stereo.GetFaderValueString(0, text, sizeof text, 0), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(stereo.GetFaderValueString(10, text, sizeof text, 1), 0);
    EXPECT_STREQ(text, "ON");
}

TEST(DuskoPlugin, FadersMoveAndMapAndComeBackWithThePreset)
{
    CDuskoPlugin plugin(179);
    ASSERT_TRUE(plugin.Setup(1));
    // The position before anything is moved; the reset at the end has to bring back this 80 and
    // fader 3's 0.
    EXPECT_EQ(plugin.GetFaderPosition(1), 80);
    plugin.SetFaderPosition(1, 50, true);
    float value = 0.0f;
    EXPECT_EQ(plugin.GetFaderValue(1, value), 1);
    EXPECT_FLOAT_EQ(value, -50.0f);
    EXPECT_EQ(plugin.SetFaderValue(3, 10.0f), 1);
    EXPECT_EQ(plugin.GetFaderPosition(3), 110);
    // Starts at a value no fader has, so the check below proves that the mapping wrote it.
    long position = -1;
    // Fader 9 has five steps to the unit: 10.0 maps to position 50, and position 25 back to 5.0.
    EXPECT_EQ(plugin.MapValueToFaderPos(9, 10.0f, position), 1);
    EXPECT_EQ(position, 50);
    EXPECT_EQ(plugin.MapFaderPosToValue(9, 25, value), 1);
    EXPECT_FLOAT_EQ(value, 5.0f);
    EXPECT_EQ(plugin.ResetFaderValues(), 1);
    EXPECT_EQ(plugin.GetFaderPosition(1), 80);
    EXPECT_EQ(plugin.GetFaderPosition(3), 0);
}

TEST(DuskoPlugin, SettingsTravelBetweenTwoInstances)
{
    CDuskoPlugin source(179), target(179);
    ASSERT_TRUE(source.Setup(2));
    ASSERT_TRUE(target.Setup(2));
    source.SetFaderPosition(2, 7, true);
    source.SetFaderPosition(10, 1, true);
    // Called with null, GetSettings just answers the size needed; the second call fills the
    // buffer.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(source.GetSettings(nullptr)));
    // A 24-byte header and one 4-byte value for each of the 11 faders, index 0 included, make 68
    // bytes.
    ASSERT_EQ(chunk.size(), 24u + 4u * 11u);
    source.GetSettings(chunk.data());
    EXPECT_EQ(target.SetSettings(chunk.data(), static_cast<long>(chunk.size())), 1);
    EXPECT_EQ(target.GetFaderPosition(2), 7);
    EXPECT_EQ(target.GetFaderPosition(10), 1);
    // Byte 12 is the first letter of the chunk's tag, so this one change gets the whole chunk
    // refused.
    chunk[12] = 'X';
    EXPECT_EQ(target.SetSettings(chunk.data(), static_cast<long>(chunk.size())), 0);
}

TEST(DuskoPlugin, ProcessesPlainBuffersAndHandsRateChangesOverAtTheNextBlock)
{
    CDuskoPlugin plugin(179);
    ASSERT_TRUE(plugin.Setup(1));
    plugin.SetFaderValue(9, 10.0f);
    plugin.SetFaderValue(3, 0.0f);
    std::vector<float> input(1024, 0.25f), output(1024, 0.0f);
    float* in[] = { input.data() };
    float* out[] = { output.data() };
    {
        // The scope spans Execute alone; the buffers were allocated before it.
        testsupport::RealtimeThreadScope renderThread;
        plugin.Execute(in, out, 0, 1024);
    }
    // The delay is 441 frames, 10 ms at 44100 Hz: frame 440 is still silent and frame 441 carries
    // the first input sample. The added 1e-10 is too small to change 0.25 in a float.
    EXPECT_NEAR(output[440], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(output[441], 0.25f + 1e-10f) << "a gate with reduction 0 delays by its look-ahead";
    // The tail is twice the look-ahead, 2 * 441 = 882 frames.
    EXPECT_DOUBLE_EQ(plugin.GetTailTime(), 882.0 / 44100.0);

    EXPECT_EQ(plugin.SetSamplerate(96000.0f), 1);
    plugin.TickleControllerChange();
    // Seconds already use the new rate while the frame count is still the old 882, since no block
    // has run since the change.
    EXPECT_DOUBLE_EQ(plugin.GetTailTime(), 882.0 / 96000.0) << "the kernel is recomputed on the render side";
    {
        testsupport::RealtimeThreadScope renderThread;
        plugin.Execute(in, out, 1024, 1024);
    }
    // After one block the look-ahead is 960 frames at 96000 Hz, so the tail is 1920 and lasts 20
    // ms again.
    EXPECT_DOUBLE_EQ(plugin.GetTailTime(), 1920.0 / 96000.0);
    EXPECT_EQ(plugin.Reset(), 1);
}

TEST(DuskoPlugin, WithoutAnEffectEveryCallDoesNothing)
{
    // The factory makes nothing for 139, which leaves the plug-in empty; its calls must still be
    // answered with 0, false or an empty string.
    CDuskoPlugin none(139);
    EXPECT_FALSE(none.HasEffect());
    EXPECT_FALSE(none.Setup(2));
    EXPECT_EQ(none.SupportsIOConfig(2), 0);
    EXPECT_EQ(none.SetSamplerate(48000.0f), 0);
    EXPECT_EQ(none.NumFaders(), 0);
    EXPECT_STREQ(none.GetFaderName(1), "");
    EXPECT_EQ(none.GetSettings(nullptr), 0);
    EXPECT_EQ(none.SetSettings(nullptr, 0), 0);
    EXPECT_EQ(none.Reset(), 0);
    EXPECT_EQ(none.GetTailTime(), 0.0);
    EXPECT_FALSE(none.OpenEditor(nullptr, 0));
    CDuskoPlugin::TEvent event { 0, 0, 0, 10, 20, 0 };
    EXPECT_EQ(none.Event(&event), 0);
    float value = 1.0f;
    EXPECT_EQ(none.GetFaderValue(1, value), 0);
    std::vector<float> buffer(16, 1.0f);
    // Both channels, in and out, share one buffer, so a write by Execute of anything but 1.0 to
    // its first sample would show.
    float* channels[] = { buffer.data(), buffer.data() };
    {
        testsupport::RealtimeThreadScope renderThread;
        none.Execute(channels, channels, 0, 16);
    }
    EXPECT_EQ(buffer[0], 1.0f);
}

TEST(DuskoPlugin, EventsReachTheEditorAsPlatformRecords)
{
    // The record's fields are narrower than the event's: 0x10000 keeps its low 16 bits, 0, and
    // becomes a null event, and 0x12345 becomes 0x2345. The horizontal place comes first in the
    // event, the vertical one first in the checks.
    const GEventRecord record = CDuskoPlugin::MakeEventRecord({ 0x10000, 5, 77, 10, 20, 0x12345 });
    EXPECT_EQ(record.what, GEventRecord::kNullEvent);
    EXPECT_EQ(record.message, 5u);
    EXPECT_EQ(record.when, 77u);
    EXPECT_EQ(record.whereV, 20);
    EXPECT_EQ(record.whereH, 10);
    EXPECT_EQ(record.modifiers, 0x2345);
}
