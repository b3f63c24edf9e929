#include "Audio/Devices/RtAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <thread>

#include <rtaudio/RtAudio.h>

#include "Audio/RealtimeThread.h"
#include "Audio/RealtimeThreadMark.h"
#include "Audio/StreamFormats.h"
#include "Foundation/HostTime.h"

namespace {

// Below the render callback sizes anything reasonable asks for, above any period a device offers.
constexpr UInt32 kMaxPeriod = 8192;

void IgnoreErrors(RtAudioError::Type, const std::string&) { }

// Polls the condition until it holds or the limit passes; answers its last value.
template <class Condition> bool WaitForCallbacks(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

RtAudioDevice::RtAudioDevice(AudioDeviceID id, int api, unsigned index, std::string name, UInt32 channels,
    UInt32 inputChannels, std::vector<Float64> rates, Float64 preferredRate, PhysicalFormat physical)
    : AudioDevice(id)
    , m_api(api)
    , m_index(index)
    , m_name(std::move(name))
    , m_channels(channels)
    , m_inputChannels(inputChannels)
    , m_physical(physical)
    , m_rates(std::move(rates))
    , m_rate(preferredRate > 0.0 ? preferredRate : kDefaultStreamFormat.mSampleRate)
{
}

RtAudioDevice::~RtAudioDevice() { StopEverything(); }

bool RtAudioDevice::SetNominalSampleRate(Float64 rate)
{
    if (rate == m_rate.load())
        return true;
    if (std::find(m_rates.begin(), m_rates.end(), rate) == m_rates.end())
        return false;
    const Float64 old = m_rate.exchange(rate);
    if (ReopenStream())
        return true;
    m_rate.store(old);
    ReopenStream();
    return false;
}

bool RtAudioDevice::SetBufferFrameSize(UInt32 frames)
{
    if (frames == 0 || frames > kMaxPeriod)
        return false;
    m_bufferFrames.store(frames);
    return ReopenStream();
}

UInt32 RtAudioDevice::Latency() const
{
    std::lock_guard lock(m_mutex);
    if (!m_audio || !m_audio->isStreamOpen())
        return 0;
    return UInt32(std::max(0L, m_audio->getStreamLatency()));
}

OSStatus RtAudioDevice::OpenStream(bool wantInput)
{
    std::lock_guard lock(m_mutex);
    try {
        m_audio = std::make_unique<RtAudio>(RtAudio::Api(m_api));
        m_audio->showWarnings(false);
        RtAudio::StreamParameters output;
        output.deviceId = m_index;
        output.nChannels = m_channels;
        RtAudio::StreamParameters input;
        input.deviceId = m_index;
        input.nChannels = wantInput ? m_inputChannels : 0;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = "Tessaryn";
        unsigned frames = m_bufferFrames.load();
        m_streamOutputs = m_channels;
        m_streamInputs = input.nChannels;
        m_audio->openStream(m_channels ? &output : nullptr, m_streamInputs ? &input : nullptr, RTAUDIO_FLOAT32,
            unsigned(m_rate.load()), &frames, &RtAudioDevice::Callback, this, &options, &IgnoreErrors);
        if (frames == 0 || frames > kMaxPeriod) {
            m_audio->closeStream();
            m_audio.reset();
            return kAudioHardwareUnspecifiedError;
        }
        m_bufferFrames.store(frames);
        m_framesRun.store(0);
        NoteAlive();
        m_started.store(true);
        m_audio->startStream();
    } catch (const RtAudioError&) {
        m_started.store(false);
        m_audio.reset();
        return kAudioHardwareUnspecifiedError;
    }
    return noErr;
}

void RtAudioDevice::CloseStream()
{
    std::lock_guard lock(m_mutex);
    m_started.store(false);
    if (!m_audio)
        return;
    try {
        // From here the callback plays silence; once two more callbacks have ended (or half a second
        // has passed) the stream stops at once, as a stop button should. RtAudio's own drain is
        // never used: it waits without a limit for a callback that a sound server which stopped
        // running us (or quit while we stopped) never sends.
        if (m_audio->isStreamRunning()) {
            const std::uint64_t ended = m_callbacksEnded.load();
            WaitForCallbacks([&] { return m_callbacksEnded.load() > ended + 1; }, std::chrono::milliseconds(500));
            m_audio->abortStream();
        }
        if (m_audio->isStreamOpen())
            m_audio->closeStream();
    } catch (const RtAudioError&) {
    }
    m_audio.reset();
}

void RtAudioDevice::Poll()
{
    // A sound server that went away closes the stream under us.
    std::lock_guard lock(m_mutex);
    if (m_started.load() && m_audio && !m_audio->isStreamOpen())
        NoteLoss();
}

int RtAudioDevice::Callback(void* output, void* input, unsigned frames, double, unsigned status, void* context)
{
    // A sound system may end its callback thread by cancelling it, at any instruction (JACK's client
    // thread cancels asynchronously). Our code is never cut off: a cancellation waits until the
    // callback has returned.
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    auto* self = static_cast<RtAudioDevice*>(context);
    RealtimeThreadMark renderThread;
    SetRealtimeFloatingPointMode();
    if (status & (RTAUDIO_OUTPUT_UNDERFLOW | RTAUDIO_INPUT_OVERFLOW))
        self->NoteOverload();
    auto* samples = static_cast<Float32*>(output);
    if (samples)
        std::fill(samples, samples + std::size_t(frames) * self->m_streamOutputs, 0.0f);
    if (self->m_started.load()) {
        const UInt64 hostTime = foundation::hostTimeNow();
        const UInt64 sampleTime = self->m_framesRun.fetch_add(frames);
        const AudioTimeStamp now = MakeTimeStamp(Float64(sampleTime), hostTime);
        const AudioTimeStamp out = MakeTimeStamp(
            Float64(sampleTime + frames), hostTime + UInt64(double(frames) * 1e9 / self->m_rate.load()));
        self->RunCycle(static_cast<const Float32*>(input), self->m_streamInputs, samples, self->m_streamOutputs, frames,
            now, now, out);
    }
    self->m_callbacksEnded.fetch_add(1);
    pthread_setcancelstate(cancelState, nullptr);
    return 0;
}
