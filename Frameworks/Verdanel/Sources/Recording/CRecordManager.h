#pragma once
// The audio-device side of recording: one input device, a stereo pair of which is recorded,
// and optionally a monitor device on which the pair is heard (the same device, or another
// one fed through a ring of buffers). It installs the input and monitor I/O procedures,
// listens to both devices and to the device list, arms and disarms the devices, and while a
// recording is live hands each input cycle to a writer thread that appends it to one
// continuous AIFF file.
//
// Errors met on the audio, notification and writer threads are never thrown from them: they
// reach the exception callback as CRecordingExceptions (codes 0 to 8). The I/O procedures
// never allocate or lock: what goes wrong on them is noted in a word and reported by the
// hardware layer's event thread, each kind once until the manager is armed (monitoring) or
// a recording starts (writing), so a failing device cannot flood the callback.
//
// Threads: the main thread makes, prepares, arms, records, reads the meters and destroys; the
// input and monitor devices' I/O threads run the procedures; the hardware layer's event thread
// runs the listeners (a changed device list disarms from there) and the error reports. What the
// input procedure reads together (channels, gain, rate and the writer of a live recording)
// crosses as one snapshot: a recording stops by publishing one without its writer and waiting
// until no cycle reads the old one, and only then is the writer asked to finish. The writer
// thread finishes the file itself, after its last frame, however long the disk takes: a stop
// waits for it in slices (its caller keeps a window drawn between them) while the disk takes
// what the writer holds, and leaves the take to the writer alone once the disk has taken nothing
// for kStalledDiskPatience (the file is then finished when the disk answers, or recovered at the
// next start as a killed recording is).
//
// A cycle the input device dropped while recording (its sample time jumps) is written as
// silence when the input is hardware (a physical capture port): that cycle's samples are lost,
// and silence keeps every later frame in its place against the song. A cycle that is only
// called late may carry the next cycle's time; the cycles after it say so (the next one carries
// the same time), so a cycle after a jump is held back until they confirm its place: silence
// stands only for frames truly lost. A cycle told to begin before a placed one ends, or before
// the one before it began, is placed on from the one before it: as told wrong alone when the
// cycle after it leaves it room there, else as the device's count gone back. Frames a device truly delivers twice (the
// same samples under the same time) are written once. Another program's output waits for the cycles with us, so its
// stream is written whole, as it arrives. A change of the device list, or of the input's channels that leaves the
// recorded pair in place, leaves the devices running: only losing the input (or its recorded channels), or a new rate
// or period, ends a recording.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/RealtimeSnapshot.h"
#include "Engine/IEngine.h"
#include "Plinthe/IO/CIOWriteThread.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/CRingBufferQueue.h"
#include "Zeltrix/CBuffer.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"
#include "Zeltrix/CURL.h"

namespace loop {

class CRecordManager : public zeltrix::CSharedObject {
public:
    // Receives the errors raised off the main thread; it owns the exception.
    using ExceptionCallback = void (*)(zeltrix::CException* exception, void* context);

    static constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;
    static constexpr std::uint32_t kRingBuffers = 10;
    // The continuous file's writer takes this much audio ahead of the disk, so that a disk busy
    // for a while (other programs writing) costs nothing as long as it keeps up on average. Its
    // buffers (a cycle each, never fewer than kLeastWriterBuffers) are made as it is prepared.
    static constexpr double kWriterSeconds = 10.0;
    static constexpr std::size_t kLeastWriterBuffers = 30;
    // Cycles held back at most after a jump of the input's time, for the next ones to confirm it:
    // at least this many, and as many as make kPlacementFrames (a loaded machine calls a run of
    // short cycles late, each with the next one's time, for as long as it is held up).
    static constexpr std::uint32_t kPlacementCycles = 8;
    static constexpr std::uint32_t kPlacementFrames = 8192;
    // Added to the user's latency: the frames a cycle of the engine takes to reach the input.
    static constexpr std::int32_t kLatencyPadFrames = 1280;
    static constexpr int kWriterPriority = 15;
    // Starts of the devices tried before a refusal is told, and the pause between two.
    static constexpr int kStartAttempts = 3;
    static constexpr std::chrono::milliseconds kStartRetryDelay { 50 };
    // Samples beyond this size (and not-a-number) are taken as a fault of the device.
    static constexpr float kLargestSample = 16.0f;
    // A stop waits for the writer in slices of this length, and gives its take up to the writer
    // alone once the disk has taken nothing for the patience.
    static constexpr std::chrono::milliseconds kFinishSlice { 20 };
    static constexpr std::chrono::seconds kStalledDiskPatience { 30 };

    // What a stop knows while it waits for the writer to finish the file.
    struct FinishProgress {
        double seconds = 0.0; // waited so far
        double fraction = 0.0; // of what the writer held when the stop began, written
    };
    // Called between two slices of the wait (main thread).
    using FinishWait = std::function<void(const FinishProgress&)>;

    // Prepares and arms both devices.
    CRecordManager(const IEngineRef& engine, std::uint32_t inputDevice, std::uint16_t inputChannel,
        std::uint32_t monitorDevice, std::uint16_t monitorChannel, double sampleRate, ExceptionCallback callback,
        void* context);
    // No device yet.
    CRecordManager(const IEngineRef& engine, ExceptionCallback callback, void* context);
    ~CRecordManager() override;

    // Device set-up; failures reach the callback (codes 3 and 4). Call only while disarmed.
    void prepareInputDevice(
        std::uint32_t device, std::uint16_t channel, double sampleRate, std::uint32_t monitorDevice);
    void prepareMonitorDevice(std::uint32_t device, std::uint16_t channel, bool prepare);
    virtual void registerBufferList();
    virtual void unregisterBufferList();
    virtual void getBasicDescription(AudioStreamBasicDescription* description);
    virtual void resetDescription();
    void setInputDescription(const AudioStreamBasicDescription* description);
    std::uint32_t getInputBufferSize();
    void setDeviceSampleRate(std::uint32_t device, double rate);
    double getDeviceSampleRate(std::uint32_t device) const;
    void setupListeners(std::uint32_t device, bool isInput);
    void removeListeners(std::uint32_t device, bool isInput);

    // Running; failures reach the callback (codes 5 and 1).
    void arm();
    void disarm();
    void prepareForRecording(const zeltrix::CURLRef& url, float latencyMilliseconds);
    void startLiveRecord();
    // Ends the recording and waits for its file to be finished (calling wait between slices);
    // a failure of the file is raised (code 1) once it is.
    void stopLiveRecord(const FinishWait& wait = {});
    void shutdownRecording(const FinishWait& wait = {});
    // The last stop left its take to the writer alone: the disk took nothing for the patience.
    bool takeLeftUnfinished() const { return m_takeLeftUnfinished; }
    // Tests: how long a stop waits for a disk that takes nothing (main thread).
    void setStalledDiskPatience(std::chrono::milliseconds patience) { m_stalledDiskPatience = patience; }
    const zeltrix::CURLRef& getFileNameToRecord() const { return m_recordURL; }
    // A writer for the continuous file is ready (prepareForRecording succeeded).
    bool isRecordingPrepared() const { return static_cast<bool>(m_writerThread); }
    // On the thread that runs the input procedure: the writer can take the next cycle (a test
    // that runs a scripted device faster than real time waits for it).
    bool writerHasRoom() const { return m_writerThread && m_writerThread->canPost(); }
    // Main thread: the writer has written all it was given, or failed to (a test that runs a
    // scripted device faster than real time waits for it, and the next cycle meets any failure).
    bool writerIsIdle() const { return !m_writerThread || m_writerThread->isIdle(); }
    // Frames written as silence in place of cycles the input device dropped, in this recording.
    std::uint64_t droppedFrames() const { return m_droppedFrames.load(); }
    // The buffers of the prepared recording's writer (each one cycle of the pair); 0 without one.
    std::size_t writerBufferCount() const { return m_writerBufferCount; }
    void resetStartTime();
    // Tests: a writer of theirs between the recording and its file (one that holds the writes
    // makes the recording fall behind however fast the disk is). Main thread, before preparing.
    using FileWriterWrapper = std::function<IFileWriterRef(const IFileWriterRef&)>;
    void setFileWriterWrapper(FileWriterWrapper wrapper) { m_fileWriterWrapper = std::move(wrapper); }

    void setInputGain(double decibels);
    float getInputGain() const;
    void setMuteState(bool muted) { m_muted.store(muted); }
    bool getMuteState() const { return m_muted.load(); }

    // Meters: the linear peaks since the last read, as decibels.
    void resetMeters();
    // The two decibel values (left, right) and their count; null and 0 before an input is prepared.
    // Throws zeltrix::CNullPointerException for a null count.
    float* getMeterValues(std::uint32_t* count);
    // Real-time: folds a pair buffer into the peaks.
    void calculateMeterValues(const float* samples, std::uint32_t bytes) noexcept;

    AudioDeviceIOProc getIOProc() const { return &CRecordManager::playThruProcHelper; }
    // Throws the core exception when the device list cannot be read.
    void getHardwareChecksum(std::uint32_t* result);
    // Hands the exception to the callback, which owns it; without a callback it is deleted.
    void raiseException(zeltrix::CException* exception);

    // What the front end and the windows read.
    std::uint32_t inputDevice() const { return m_inputDevice.load(); }
    std::uint32_t monitorDevice() const { return m_monitorDevice.load(); }
    std::uint16_t inputChannel() const { return m_settings.copy().inputChannel; }
    std::uint16_t monitorChannel() const { return m_settings.copy().monitorChannel; }
    bool isLiveRecording() const { return m_liveRecording.load(); }
    bool isArmed() const { return m_armed.load(); }
    bool isSameDevice() const { return m_sameDevice.load(); }
    // The input is hardware that keeps its own time (its dropped cycles become silence).
    bool isInputPhysical() const { return m_settings.copy().inputIsPhysical; }
    bool isInputProcInstalled() const { return m_inputProcInstalled; }
    bool isMonitorProcInstalled() const { return m_monitorProcInstalled; }
    bool isMonitorPrimed() const { return m_monitorPrimed.load(); }
    std::uint32_t hardwareChecksum() const { return m_hardwareChecksum.load(); }
    std::int32_t latencyFrames() const { return m_latencyFrames.load(); }
    std::int32_t skipFrames() const { return m_skipFrames.load(); }
    std::uint32_t pairBufferBytes() const { return m_pairBufferBytes; }
    std::uint32_t inputSafetyOffset() const { return m_inputSafetyOffset; }
    const CRingBufferQueue* ring() const { return m_ring.get(); }
    // The format the continuous file is written in (after prepareForRecording).
    const FormatInfo& recordingFileFormat() const { return m_fileFormat; }

    // The platform's callbacks: each forwards to the manager given as client data.
    static OSStatus playThruProcHelper(AudioDeviceID device, const AudioTimeStamp* now,
        const AudioBufferList* inputData, const AudioTimeStamp* inputTime, AudioBufferList* outputData,
        const AudioTimeStamp* outputTime, void* clientData);
    static OSStatus secondaryIOProcHelper(AudioDeviceID device, const AudioTimeStamp* now,
        const AudioBufferList* inputData, const AudioTimeStamp* inputTime, AudioBufferList* outputData,
        const AudioTimeStamp* outputTime, void* clientData);
    static OSStatus deviceNotificationProcHelper(
        AudioDeviceID device, UInt32 channel, Boolean isInput, AudioDevicePropertyID property, void* clientData);
    static OSStatus hardwareNotificationProcHelper(AudioHardwarePropertyID property, void* clientData);

    // The input procedure: the pair, gain, play-through, posting and meters. Returns 0.
    OSStatus playThruProc(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
        const AudioTimeStamp* inputTime, AudioBufferList* outputData, const AudioTimeStamp* outputTime) noexcept;
    // The monitor procedure of a separate monitor device. Returns 0.
    OSStatus secondaryIOProc(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
        const AudioTimeStamp* inputTime, AudioBufferList* outputData, const AudioTimeStamp* outputTime) noexcept;
    OSStatus deviceNotificationProc(AudioDeviceID device, UInt32 channel, bool isInput, AudioDevicePropertyID property);
    OSStatus hardwareNotificationProc(AudioHardwarePropertyID property);

private:
    // What the I/O procedures note for the event thread to report, one bit each.
    enum Fault : std::uint32_t {
        kFaultInputTooLarge = 1u << 0, // a cycle with more frames than the pair buffer holds (code 6)
        kFaultBadSamples = 1u << 1, // samples that are not numbers, or huge (code 6)
        kFaultWriterFull = 1u << 2, // the writer's buffers are all waiting (code 0)
        kFaultWriterFailed = 1u << 3, // the writer could not write (code 0)
    };
    static constexpr std::uint32_t kMonitoringFaults = kFaultInputTooLarge | kFaultBadSamples;
    static constexpr std::uint32_t kWritingFaults = kFaultWriterFull | kFaultWriterFailed;

    // What the input procedure reads together.
    struct LiveSettings {
        std::uint16_t inputChannel = 0;
        std::uint16_t monitorChannel = 0;
        // The channels of the input's and the monitor's stream, as prepared.
        std::uint32_t inputChannels = 0;
        std::uint32_t monitorChannels = 0;
        std::uint32_t monitorDevice = kNoDevice;
        float gain = 1.0f;
        double inputSampleRate = 0.0;
        // Only hardware's own count of frames says where a frame belongs.
        bool inputIsPhysical = true;
        // The writer while a recording is live (null otherwise), and which recording it is.
        CIOWriteThread* writer = nullptr;
        std::uint64_t recording = 0;
    };

    void initialize();
    // Hands the control side's settings (and the writer while live) to the input procedure.
    void publishSettings();
    void addHardwareListener();
    void teardown();
    void raise(std::int32_t code, const std::string& text, std::uint32_t device = kNoDevice);
    void noteFault(Fault fault) noexcept;
    void reportFaults();
    void post(CIOWriteThread* writer, const float* samples, std::uint32_t bytes) noexcept;
    void makePairBuffer(std::uint32_t deviceBufferBytes, std::uint32_t channels);
    // One try at starting the prepared devices: empty when they run, else why they do not.
    std::string startDevices();
    // The input procedure's part of a live recording: where the cycle's frames belong in the file.
    void recordCycle(const LiveSettings& settings, const AudioTimeStamp* now, std::uint32_t frames) noexcept;
    // Real-time: takes the cycle in the pair buffer at the time into the held cycles, and writes
    // those whose place is certain.
    void holdCycle(CIOWriteThread* writer, double time, std::uint32_t frames, bool placed) noexcept;
    // Writes held cycles from the oldest: those whose place is certain, or all of them (a
    // recording's end: no later cycle will tell more).
    void placeHeldCycles(CIOWriteThread* writer, bool all) noexcept;
    void writeCycle(CIOWriteThread* writer, double time, const float* pair, std::uint32_t frames) noexcept;
    // The input's channel (1-based) on a side still reaches the procedures.
    static bool channelIsPresent(std::uint32_t device, bool isInput, std::uint32_t channel);

    IEngineRef m_engine;
    CIOWriteThreadRef m_writerThread;
    zeltrix::CURLRef m_recordURL;
    std::atomic<bool> m_liveRecording { false };
    std::atomic<std::uint32_t> m_inputDevice { kNoDevice };
    std::atomic<std::uint32_t> m_monitorDevice { kNoDevice };
    std::atomic<bool> m_armed { false };
    AudioStreamBasicDescription m_inputFormat {};
    std::uint32_t m_inputSafetyOffset = 0;
    AudioBufferList* m_bufferList = nullptr;
    std::uint64_t m_startTimes[2] = { 0, 0 };
    bool m_inputProcInstalled = false;
    bool m_monitorProcInstalled = false;
    std::atomic<bool> m_sameDevice { false };
    std::unique_ptr<CRingBufferQueue> m_ring;
    std::atomic<bool> m_muted { false };
    zeltrix::CBufferRef m_meterStorage;
    float* m_decibels = nullptr;
    std::atomic<float> m_peaks[2] = { 0.0f, 0.0f };
    std::atomic<bool> m_monitorPrimed { false };
    // The control side's own settings (main thread); the procedures read them from m_settings.
    float m_gain = 1.0f;
    std::uint16_t m_inputChannel = 0;
    std::uint16_t m_monitorChannel = 0;
    double m_inputSampleRate = 0.0;
    bool m_inputIsPhysical = true;
    std::uint64_t m_recordingSerial = 0;
    RealtimeSnapshot<LiveSettings> m_settings;
    AudioStreamBasicDescription m_monitorFormat {};
    std::vector<float> m_pairBuffer;
    std::uint32_t m_pairBufferBytes = 0;
    // Cycles of the live recording held back until their place in the file is certain: a ring
    // of m_heldSlots pair buffers (made with the pair buffer), whose newest also answers whether the next cycle
    // repeats it. Input procedure only (and the control side once it has stopped posting).
    struct HeldCycle {
        double time = 0.0;
        std::uint32_t frames = 0;
    };
    std::vector<float> m_heldPairs;
    std::vector<HeldCycle> m_held;
    std::uint32_t m_heldSlots = 0;
    std::uint32_t m_heldFirst = 0;
    std::uint32_t m_heldCount = 0;
    // The newest cycle taken (held or written): its slot, and whether there is one.
    std::uint32_t m_lastSlot = 0;
    bool m_hasLast = false;
    std::size_t m_writerBufferCount = 0;
    std::chrono::milliseconds m_stalledDiskPatience { kStalledDiskPatience };
    bool m_takeLeftUnfinished = false;
    // Writers a stop left to a disk that did not answer, until their threads have ended.
    std::vector<CIOWriteThreadRef> m_leftWriters;
    void letGoOfEndedWriters();
    // Read on the main and notification threads, under its own lock.
    std::mutex m_callbackMutex;
    ExceptionCallback m_exceptionCallback = nullptr;
    void* m_exceptionContext = nullptr;
    std::atomic<std::uint32_t> m_hardwareChecksum { 0 };
    std::atomic<std::int32_t> m_latencyFrames { 0 };
    // The input procedure's own state of the live recording, reset when it meets a new one.
    std::atomic<std::int32_t> m_skipFrames { -1 };
    std::atomic<std::uint64_t> m_droppedFrames { 0 };
    std::uint64_t m_postedRecording = 0;
    // Times of the live recording, in frames: hardware's own count (plus m_timeShift, which a
    // count that went back adds), or else the frames that have arrived. Negative while unknown.
    double m_startSampleTime = -1.0; // the first frame to record
    double m_placedEnd = -1.0; // after the last cycle placed
    double m_fileEnd = -1.0; // after the last frame the file holds (or its start)
    double m_timeShift = 0.0;
    double m_arrivedFrames = 0.0;
    FormatInfo m_fileFormat;
    FileWriterWrapper m_fileWriterWrapper;
    // Faults noted by the I/O procedures and not yet reported; those already reported.
    std::atomic<std::uint32_t> m_pendingFaults { 0 };
    std::atomic<std::uint32_t> m_reportedFaults { 0 };
    // Arming and disarming come from the main thread and from the device-list listener.
    std::recursive_mutex m_armMutex;
};

using CRecordManagerRef = zeltrix::CSharedObjectRef<CRecordManager>;

} // namespace loop
