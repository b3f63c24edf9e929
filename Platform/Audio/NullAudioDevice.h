#pragma once
// The device of machines without sound: a thread that runs the I/O procedures once
// per period in real time, or, in manual mode, whatever thread calls RunCycle
// (tests drive it period by period). It has no input, reports no latency and accepts
// any rate; a new rate or period takes effect when it is started again.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/AudioDevice.h"
#include "Audio/StreamFormats.h"

class NullAudioDevice : public AudioDevice {
public:
    static constexpr UInt32 kMaxChannels = 64;

    explicit NullAudioDevice(AudioDeviceID id, UInt32 channels = 2);
    ~NullAudioDevice() override;

    std::string Name() const override { return "No Sound Output"; }
    UInt32 Channels() const override { return m_channels; }
    Float64 NominalSampleRate() const override { return m_rate.load(); }
    bool SetNominalSampleRate(Float64 rate) override;
    std::vector<Float64> AvailableSampleRates() const override;
    UInt32 BufferFrameSize() const override { return m_bufferFrames.load(); }
    bool SetBufferFrameSize(UInt32 frames) override;
    UInt32 Latency() const override { return 0; }

    // In manual mode no thread runs: each RunCycle is one period on the caller's thread.
    void SetManual(bool manual);
    bool IsManual() const { return m_manual.load(); }
    // One period of BufferFrameSize frames when running; the frames are left in LastCycle.
    void RunCycle(UInt64 hostTime);
    const std::vector<Float32>& LastCycle() const { return m_buffer; }

    // Tests: make the device act as if it vanished, or came back.
    void SimulateLoss() { NoteLoss(); }
    void SimulateReturn() { NoteAlive(); }

protected:
    OSStatus OpenStream(bool wantInput) override;
    void CloseStream() override;

private:
    void ThreadMain();

    const UInt32 m_channels;
    std::atomic<Float64> m_rate { kDefaultStreamFormat.mSampleRate };
    std::atomic<UInt32> m_bufferFrames { 512 };
    std::atomic<bool> m_manual { false };
    std::atomic<bool> m_open { false };
    // Frames handed out since the stream opened: the sample time of the next period.
    std::atomic<UInt64> m_framesRun { 0 };
    std::vector<Float32> m_buffer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread;
};
