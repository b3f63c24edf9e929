#pragma once
// An output device of the sound system (ALSA, PulseAudio or JACK) played
// through RtAudio. Changing the rate or period while it runs reopens the stream.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Audio/AudioDevice.h"

class RtAudio;

class RtAudioDevice : public AudioDevice {
public:
    // api is an RtAudio::Api; index the device's number within that API.
    RtAudioDevice(AudioDeviceID id, int api, unsigned index, std::string name, UInt32 channels,
        std::vector<Float64> rates, Float64 preferredRate);
    ~RtAudioDevice() override;

    std::string Name() const override { return m_name; }
    UInt32 Channels() const override { return m_channels; }
    Float64 NominalSampleRate() const override { return m_rate; }
    bool SetNominalSampleRate(Float64 rate) override;
    std::vector<Float64> AvailableSampleRates() const override { return m_rates; }
    UInt32 BufferFrameSize() const override { return m_bufferFrames; }
    bool SetBufferFrameSize(UInt32 frames) override;
    UInt32 Latency() const override;

    OSStatus Start(IOProc proc, void* context) override;
    void Stop() override;
    bool IsRunning() const override;

    // Called by the hardware layer's event thread: notes a stream the sound system closed.
    void Poll();

private:
    static int Callback(void* output, void* input, unsigned frames, double streamTime, unsigned status, void* context);
    OSStatus Open();
    void Close();

    const int m_api;
    const unsigned m_index;
    const std::string m_name;
    const UInt32 m_channels;
    const std::vector<Float64> m_rates;
    Float64 m_rate;
    UInt32 m_bufferFrames = 512;
    std::unique_ptr<RtAudio> m_audio;
    IOProc m_proc = nullptr;
    void* m_context = nullptr;
    std::atomic<bool> m_started { false };
    // Callbacks ended: stopping lets the silence after the last sound go out while callbacks come.
    std::atomic<std::uint64_t> m_callbacksEnded { 0 };
    // Guards the stream against the event thread's polls; never taken by the I/O thread.
    mutable std::mutex m_mutex;
};
