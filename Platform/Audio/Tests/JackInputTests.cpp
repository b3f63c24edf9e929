// JACK clients as devices with inputs, on a server with four capture ports: the server's own
// card and another program's client are devices, ours are not, and only the card is hardware; a
// client that goes and comes back keeps its ID; an I/O procedure hears a client's ports frame
// for frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <jack/jack.h>

#include "Audio/AudioHardware.h"
#include "Audio/JackCycleClock.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/WaitUntil.h"

namespace {

// A client of the test with two output ports playing each frame's own number (scaled) at the
// server's frame times: the left port f / 2^24, the right one its negative.
class FrameCounter {
public:
    FrameCounter()
    {
        jack_status_t status {};
        m_client = jack_client_open("counter", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_ports[0] = jack_port_register(m_client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(m_client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &FrameCounter::Process, this);
        if (jack_activate(m_client) != 0)
            close();
    }
    ~FrameCounter() { close(); }
    void close()
    {
        if (m_client)
            jack_client_close(m_client);
        m_client = nullptr;
    }
    bool isRunning() const { return m_client != nullptr; }
    static float value(double frame) { return float(std::fmod(frame, 16777216.0) / 16777216.0); }

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<FrameCounter*>(context);
        const jack_nframes_t first = jack_last_frame_time(self->m_client);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            left[f] = value(double(first) + f);
            right[f] = -left[f];
        }
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
};

// What an input procedure heard: cycles whose samples were the counter's at their sample time.
struct Heard {
    std::atomic<int> cycles { 0 };
    std::atomic<int> exact { 0 };
    std::atomic<UInt32> channels { 0 };
    static OSStatus proc(AudioDeviceID, const AudioTimeStamp* now, const AudioBufferList* input, const AudioTimeStamp*,
        AudioBufferList*, const AudioTimeStamp*, void* context)
    {
        auto* self = static_cast<Heard*>(context);
        if (!input->mNumberBuffers)
            return noErr;
        const AudioBuffer& buffer = input->mBuffers[0];
        self->channels.store(buffer.mNumberChannels);
        const auto* samples = static_cast<const float*>(buffer.mData);
        const UInt32 frames = buffer.mDataByteSize / (4 * buffer.mNumberChannels);
        bool exact = frames > 0;
        for (UInt32 f = 0; f < frames && exact; ++f)
            exact
                = samples[f * 2] == FrameCounter::value(now->mSampleTime + f) && samples[f * 2 + 1] == -samples[f * 2];
        self->cycles.fetch_add(1);
        if (exact)
            self->exact.fetch_add(1);
        return noErr;
    }
};

AudioDeviceID deviceNamed(const std::string& wanted)
{
    for (AudioDeviceID id : AudioHardware::Shared().Devices())
        if (AudioDevice* device = AudioHardware::Shared().Device(id); device && device->Name() == wanted)
            return id;
    return kAudioDeviceUnknown;
}

// The monotonic clock, which the server's time follows, in microseconds.
jack_time_t monotonicMicroseconds()
{
    return jack_time_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

TEST(JackInput, ClientsAreDevicesAndAProcedureHearsThemFrameForFrame)
{
    testsupport::JackTestServer server(4);
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    AudioHardware& hardware = AudioHardware::Shared();

    const AudioDeviceID system = deviceNamed("system");
    ASSERT_NE(system, kAudioDeviceUnknown);
    EXPECT_EQ(hardware.Device(system)->InputChannels(), 4u) << "the capture ports";
    EXPECT_EQ(hardware.Device(system)->Channels(), 2u) << "the playback ports";
    EXPECT_EQ(hardware.DefaultInputDevice(), system);
    EXPECT_EQ(hardware.DefaultOutputDevice(), system);

    auto counter = std::make_unique<FrameCounter>();
    ASSERT_TRUE(counter->isRunning());
    AudioDeviceID source = kAudioDeviceUnknown;
    // The device comes with the client's first port, and takes the second when it comes.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        source = deviceNamed("counter");
        AudioDevice* device = hardware.Device(source);
        return device && device->InputChannels() == 2;
    }));
    EXPECT_EQ(hardware.Device(source)->Channels(), 0u);
    // The server's card is hardware that keeps its own time; another program's ports wait for the
    // server's cycles with it.
    auto isPhysical = [](AudioDeviceID device) {
        UInt32 physical = 2;
        UInt32 size = sizeof(physical);
        return AudioDeviceGetProperty(device, 0, true, kAudioDevicePropertyIsPhysical, &size, &physical) == noErr
            ? int(physical)
            : -1;
    };
    EXPECT_EQ(isPhysical(system), 1);
    EXPECT_EQ(isPhysical(source), 0);

    Heard heard;
    ASSERT_EQ(AudioDeviceAddIOProc(source, &Heard::proc, &heard), noErr);
    ASSERT_EQ(AudioDeviceStart(source, &Heard::proc), noErr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return heard.exact.load() >= 50; }));
    // Our own client records the counter, and is no device.
    EXPECT_EQ(deviceNamed("Tessaryn"), kAudioDeviceUnknown);
    EXPECT_EQ(heard.channels.load(), 2u);
    ASSERT_EQ(AudioDeviceStop(source, &Heard::proc), noErr);
    // A loaded server may let the counter miss a cycle (its ports then hold the cycle before):
    // fifty cycles were heard exactly, and most are.
    EXPECT_GE(heard.exact.load() * 2, heard.cycles.load());

    // The client goes: the device list changes and the device is gone; it comes back under its ID.
    counter->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return deviceNamed("counter") == kAudioDeviceUnknown; }));
    EXPECT_EQ(hardware.Device(source), nullptr);
    counter = std::make_unique<FrameCounter>();
    ASSERT_TRUE(testsupport::waitUntil([&] { return deviceNamed("counter") != kAudioDeviceUnknown; }));
    EXPECT_EQ(deviceNamed("counter"), source);
    AudioDeviceRemoveIOProc(source, &Heard::proc);
}

// The server's account of a cycle, taken where it makes sense; where it does not (a loaded machine), the
// cycle is placed by its frames from the last that did. 256-frame cycles at 48 kHz: 5333 microseconds.
TEST(JackCycleClock, ACycleTheServerTellsWrongIsPlacedByItsFramesFromTheLastToldRight)
{
    JackCycleClock clock;
    clock.reset(48000);
    constexpr double kCycle = 256 * 1e6 / 48000;
    // The times below count from a moment far from any cycle a server of the process played (the
    // process's clocks agree on a cycle's place).
    const jack_time_t origin = monotonicMicroseconds() + 50'000'000;
    const auto at = [&](bool answered, jack_nframes_t frame, jack_time_t start, jack_time_t next, jack_time_t now) {
        const auto from = [&](jack_time_t time) { return time ? origin + time : 0; };
        return clock.place(256, answered, frame, from(start), from(next), from(now)).microseconds - double(origin);
    };
    EXPECT_EQ(at(false, 0, 0, 0, 5'000'000), 5'000'000) << "none told right yet: now";
    EXPECT_EQ(at(true, 4096, 10'000'000, 10'005'333, 10'000'100), 10'000'000) << "told right";
    const struct {
        const char* what;
        jack_time_t start, next, now;
    } wrong[] = {
        { "ends before it starts", 10'010'000, 10'004'000, 10'010'700 },
        { "twice its length", 10'010'000, 10'020'700, 10'010'700 },
        { "starts in the future", 10'020'000, 10'025'333, 10'010'700 },
        { "started a second ago", 9'010'000, 9'015'333, 10'010'700 },
    };
    for (const auto& cycle : wrong)
        EXPECT_NEAR(at(true, 4096 + 512, cycle.start, cycle.next, cycle.now), 10'000'000 + 2 * kCycle, 0.5)
            << cycle.what << " (to the microsecond)";
    EXPECT_EQ(at(false, 4096 + 768, 0, 0, 10'020'000), 10'020'000) << "no answer: now";
    EXPECT_EQ(at(true, 4096 + 1024, 10'021'333, 10'026'666, 10'021'400), 10'021'333) << "told right again";
}

// The clients of one process ask of a cycle at different moments, one of them late on a loaded machine,
// and alone they would judge the server's account of it differently: each places the cycle where the
// first to ask placed it, so that what one stamps with it the other reads against its own.
TEST(JackCycleClock, EveryClockOfTheProcessPlacesACycleWhereTheFirstToAskPlacedIt)
{
    const struct {
        const char* what;
        std::int64_t firstNow, secondNow; // from the server's start of the cycle
    } cases[] = {
        { "the second asks more than half a second into the cycle", 100, 600'000 },
        { "the first asks before the server's start of the cycle", -2'000, 100 },
    };
    // The process shares one place for a cycle: the cases lie minutes after any cycle a server of the
    // process played, each far from the one before, in frames and in time.
    const jack_time_t later = monotonicMicroseconds() + 100'000'000;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const jack_nframes_t frame = jack_nframes_t(100'000 + 100'000 * c);
        const jack_time_t time = later + 100'000'000 * c;
        JackCycleClock first;
        JackCycleClock second;
        for (JackCycleClock* clock : { &first, &second }) {
            clock->reset(48000);
            clock->place(256, true, frame, time, time + 5'333, time + 100);
        }
        // The server stood still for 0.4 s before the next cycle, which it tells right.
        const jack_time_t start = time + 400'000;
        const auto at = [&](JackCycleClock& clock, jack_time_t now) {
            return clock.place(256, true, frame + 256, start, start + 5'333, now).microseconds;
        };
        const double placed = at(first, jack_time_t(std::int64_t(start) + cases[c].firstNow));
        EXPECT_EQ(at(second, jack_time_t(std::int64_t(start) + cases[c].secondNow)), placed) << cases[c].what;
    }
}
