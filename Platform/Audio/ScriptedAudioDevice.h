#pragma once
// A device whose every answer a test sets: name, channels on each side, rates, period,
// latencies, safety offsets and physical formats, and properties that fail. It has no
// thread: each RunCycle is one period on the caller's thread, with the captured frames the
// test hands in. Tests add it to the hardware layer (AudioHardware::AddDevice) and make the
// sound system's changes happen to it: loss and return, a new rate, period or channel count.
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Audio/AudioDevice.h"

class ScriptedAudioDevice : public AudioDevice {
public:
    ScriptedAudioDevice(AudioDeviceID id, std::string name, UInt32 inputChannels, UInt32 outputChannels);
    ~ScriptedAudioDevice() override;

    std::string Name() const override;
    UInt32 Channels() const override { return m_outputChannels.load(); }
    UInt32 InputChannels() const override { return m_inputChannels.load(); }
    Float64 NominalSampleRate() const override { return m_rate.load(); }
    bool SetNominalSampleRate(Float64 rate) override;
    std::vector<Float64> AvailableSampleRates() const override;
    UInt32 BufferFrameSize() const override { return m_bufferFrames.load(); }
    bool SetBufferFrameSize(UInt32 frames) override;
    UInt32 Latency() const override { return m_outputLatency.load(); }
    UInt32 InputLatency() const override { return m_inputLatency.load(); }
    UInt32 SafetyOffset(bool input) const override { return input ? m_inputSafety.load() : m_outputSafety.load(); }
    PhysicalFormat Physical(bool input) const override;
    bool SideIsPhysical(bool input) const override { return m_sideIsPhysical[input ? 1 : 0].load(); }

    // The script.
    void SetName(std::string name);
    void SetAvailableSampleRates(std::vector<Float64> rates);
    void SetLatencies(UInt32 input, UInt32 output);
    void SetSafetyOffsets(UInt32 input, UInt32 output);
    void SetPhysical(bool input, PhysicalFormat format);
    // A side of another program's ports rather than of hardware (physical by default).
    void SetSideIsPhysical(bool input, bool physical) { m_sideIsPhysical[input ? 1 : 0].store(physical); }
    // Reads (and writes) of the property on that side answer kAudioHardwareUnspecifiedError.
    void FailProperty(UInt32 property, bool input, bool fail = true);
    bool RefusesProperty(UInt32 property, bool input) const override;
    // The next `count` openings of the stream fail, as a sound server busy for a moment refuses them.
    void FailOpenings(int count) { m_failOpenings.store(count); }
    // The byte size the side's stream configuration reports, when it should differ from the period's.
    void SetReportedBufferBytes(bool input, UInt32 bytes);
    UInt32 ReportedBufferBytes(bool input) const override;

    // The sound system's changes, heard by listeners when the hardware layer delivers them.
    void SimulateLoss() { NoteLoss(); }
    void SimulateReturn() { NoteAlive(); }
    void SimulateRateChange(Float64 rate);
    void SimulatePeriodChange(UInt32 frames);
    void SimulateChannelChange(UInt32 inputChannels, UInt32 outputChannels);

    // One period while running: the captured frames (frames × InputChannels(), interleaved; fewer
    // are padded with silence) at that sample and host time. The output is left in LastOutput.
    void RunCycle(const std::vector<Float32>& input, Float64 sampleTime, UInt64 hostTime);
    // A period of another length than the device's (a sound system that breaks its promise).
    void RunCycleOfFrames(UInt32 frames, const std::vector<Float32>& input, Float64 sampleTime, UInt64 hostTime);
    std::vector<Float32> LastOutput() const
    {
        return { m_output.begin(),
            m_output.begin() + std::ptrdiff_t(std::size_t(m_lastFrames) * m_lastOutputChannels) };
    }
    // Times OpenStream ran: a new rate or a new period reopens the stream.
    int StreamOpenings() const { return m_openings.load(); }

protected:
    OSStatus OpenStream(bool wantInput) override;
    void CloseStream() override;
    bool StreamHasInput() const override { return m_openWithInput; }

private:
    mutable std::mutex m_mutex;
    std::string m_name;
    std::vector<Float64> m_rates { 44100.0, 48000.0, 88200.0, 96000.0 };
    std::set<std::pair<UInt32, bool>> m_failing;
    UInt32 m_reportedInputBytes = 0;
    UInt32 m_reportedOutputBytes = 0;
    PhysicalFormat m_inputPhysical {};
    PhysicalFormat m_outputPhysical {};
    std::atomic<bool> m_sideIsPhysical[2] = { true, true };
    std::atomic<int> m_failOpenings { 0 };
    std::atomic<UInt32> m_inputChannels;
    std::atomic<UInt32> m_outputChannels;
    std::atomic<Float64> m_rate { 44100.0 };
    std::atomic<UInt32> m_bufferFrames { 512 };
    std::atomic<UInt32> m_inputLatency { 0 };
    std::atomic<UInt32> m_outputLatency { 0 };
    std::atomic<UInt32> m_inputSafety { 0 };
    std::atomic<UInt32> m_outputSafety { 0 };
    std::atomic<bool> m_open { false };
    std::atomic<int> m_cyclesUnderWay { 0 };
    std::atomic<int> m_openings { 0 };
    bool m_openWithInput = false;
    std::vector<Float32> m_input;
    std::vector<Float32> m_output;
    UInt32 m_lastFrames = 0;
    UInt32 m_lastOutputChannels = 0;
};
