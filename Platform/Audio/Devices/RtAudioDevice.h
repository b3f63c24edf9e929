#pragma once
// A device of ALSA or PulseAudio played and recorded through RtAudio. Its input side is
// opened only while a procedure that may record runs. Changing the rate or period while it
// runs reopens the stream.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Audio/AudioDevice.h"

class RtAudio;

class RtAudioDevice : public AudioDevice {
public:
    // api is an RtAudio::Api; index the device's number within that API.
    RtAudioDevice(AudioDeviceID id, int api, unsigned index, std::string name, UInt32 channels, UInt32 inputChannels,
        std::vector<Float64> rates, Float64 preferredRate, PhysicalFormat physical);
    ~RtAudioDevice() override;

    std::string Name() const override { return m_name; }
    UInt32 Channels() const override { return m_channels; }
    UInt32 InputChannels() const override { return m_inputChannels; }
    PhysicalFormat Physical(bool) const override { return m_physical; }
    Float64 NominalSampleRate() const override { return m_rate.load(); }
    bool SetNominalSampleRate(Float64 rate) override;
    std::vector<Float64> AvailableSampleRates() const override { return m_rates; }
    UInt32 BufferFrameSize() const override { return m_bufferFrames.load(); }
    bool SetBufferFrameSize(UInt32 frames) override;
    UInt32 Latency() const override;

    // Called by the hardware layer's event thread: notes a stream the sound system closed.
    void Poll();

protected:
    OSStatus OpenStream(bool wantInput) override;
    void CloseStream() override;
    bool StreamHasInput() const override { return m_streamInputs > 0; }

private:
    static int Callback(void* output, void* input, unsigned frames, double streamTime, unsigned status, void* context);

    const int m_api;
    const unsigned m_index;
    const std::string m_name;
    const UInt32 m_channels;
    const UInt32 m_inputChannels;
    const PhysicalFormat m_physical;
    const std::vector<Float64> m_rates;
    std::atomic<Float64> m_rate;
    std::atomic<UInt32> m_bufferFrames { 512 };
    std::unique_ptr<RtAudio> m_audio;
    // The channels the open stream carries.
    UInt32 m_streamInputs = 0;
    UInt32 m_streamOutputs = 0;
    std::atomic<UInt64> m_framesRun { 0 };
    std::atomic<bool> m_started { false };
    // Callbacks ended: stopping lets the silence after the last sound go out while callbacks come.
    std::atomic<std::uint64_t> m_callbacksEnded { 0 };
    // Guards the stream against the event thread's polls; never taken by the I/O thread.
    mutable std::mutex m_mutex;
};
