/*
 * Records a channel pair of an input device into a file, with a monitor device beside it. The
 * input is set up before the monitor, because the monitor's rate, buffer size and ring are derived
 * from the input's; arm then starts both. A take goes through prepareForRecording, startLiveRecord
 * and stopLiveRecord, and its samples reach the disk through a writer thread. The control side
 * changes plain members and hands them to the I/O side as one copy with publishSettings. Setup,
 * start and file failures go to the exception callback, which then owns the exception object.
 */
#include "Verdanel/Recording/CRecordManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "Audio/Realtime.h"
#include "Engine/EngineExports.h"
#include "Plinthe/Formats/BasicTaggingChunk.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CRecordingFileWriter.h"

namespace loop {

namespace {

// Throws the failure text of a platform call that did not succeed.
void recordManagerCheck(OSStatus status, const std::string& text)
{
    if (status == noErr)
        return;
    // The text is passed through "%s" so that a percent sign in it is not read as a format; the
    // status travels along with it.
    zeltrix::CException failure(zeltrix::CException::kOSError, "%s", text.c_str());
    failure.setStatus(status);
    throw failure;
}

// Reads a fixed-size property of the whole device (channel 0). A success with another size than T
// could leave part of value unset, so it is returned as an error. Callers decide whether an error
// is worth throwing.
template <class T> OSStatus readDeviceValue(std::uint32_t device, bool input, AudioDevicePropertyID property, T& value)
{
    UInt32 size = sizeof(T);
    const OSStatus status = AudioDeviceGetProperty(device, 0, input, property, &size, &value);
    return status == noErr && size != sizeof(T) ? OSStatus(kAudioHardwareBadPropertySizeError) : status;
}

// A user's latency setting in milliseconds as frames, bounded: never negative, at most ten seconds.
std::int32_t recordManagerLatencyFrames(float milliseconds, double rate)
{
    // NaN and infinity count as no latency. The two bounds keep the product within 32 bits: 10000
    // ms at 1.0e6 Hz gives 10,000,000 frames. A setting of 10 ms at 44100 Hz gives 441, and the
    // pad is added in either case.
    const double bounded = std::isfinite(milliseconds) ? std::clamp(double(milliseconds), 0.0, 10000.0) : 0.0;
    const double safeRate = std::isfinite(rate) && rate > 0.0 ? std::min(rate, 1.0e6) : 0.0;
    return std::int32_t(bounded * safeRate * 0.001) + CRecordManager::kLatencyPadFrames;
}

// The physical sample size as the recording's file stores it: 32 bits become 24; sizes a loop
// file does not hold become 24 as well.
std::uint32_t recordManagerFileBits(std::uint32_t physicalBits)
{
    if (physicalBits == 8 || physicalBits == 16 || physicalBits == 24)
        return physicalBits;
    return 24;
}

} // namespace

// While the input is prepared, m_monitorDevice is still kNoDevice, so prepareInputDevice leaves
// the monitor alone and prepareMonitorDevice sets it up once the input's rate and buffer size can
// be read. Setup and start failures are raised to the callback, so the object can exist without
// being armed.
CRecordManager::CRecordManager(const IEngineRef& engine, std::uint32_t inputDevice, std::uint16_t inputChannel,
    std::uint32_t monitorDevice, std::uint16_t monitorChannel, double sampleRate, ExceptionCallback callback,
    void* context)
    : m_engine(engine)
    , m_exceptionCallback(callback)
    , m_exceptionContext(context)
{
    initialize();
    prepareInputDevice(inputDevice, inputChannel, sampleRate, monitorDevice);
    prepareMonitorDevice(monitorDevice, monitorChannel, true);
    arm();
    try {
        addHardwareListener();
    } catch (...) {
        // The destructor does not run for a constructor that throws. Without this call, procedures
        // and listeners registered with this would outlive the object.
        teardown();
        throw;
    }
}

CRecordManager::CRecordManager(const IEngineRef& engine, ExceptionCallback callback, void* context)
    : m_engine(engine)
    , m_exceptionCallback(callback)
    , m_exceptionContext(context)
{
    initialize();
    addHardwareListener();
}

void CRecordManager::initialize()
{
    // Both constructors start here, since prepareInputDevice and prepareMonitorDevice first take
    // down whatever device is stored: kNoDevice tells them that there are no listeners to remove.
    m_inputDevice.store(kNoDevice);
    m_monitorDevice.store(kNoDevice);
    m_gain = 1.0f;
    m_skipFrames.store(-1);
    m_liveRecording.store(false);
    m_armed.store(false);
    m_sameDevice.store(false);
    m_muted.store(false);
    m_monitorPrimed.store(false);
    m_latencyFrames.store(0);
    m_inputChannel = 0;
    m_monitorChannel = 0;
    m_pairBufferBytes = 0;
    m_inputSafetyOffset = 0;
    m_startTimes[0] = m_startTimes[1] = 0;
    publishSettings();
}

// Gathers the members into one copy and puts it in place with a single update, so channels,
// formats and writer in it belong together. A member changed later is not in the published copy
// until the next call.
void CRecordManager::publishSettings()
{
    NOT_REALTIME;
    LiveSettings settings;
    settings.inputChannel = m_inputChannel;
    settings.monitorChannel = m_monitorChannel;
    settings.monitorDevice = m_monitorDevice.load();
    settings.gain = m_gain;
    settings.inputSampleRate = m_inputSampleRate;
    settings.inputIsPhysical = m_inputIsPhysical;
    settings.inputChannels = m_inputFormat.mChannelsPerFrame;
    settings.monitorChannels = m_monitorFormat.mChannelsPerFrame;
    // The writer is named only while recording. It is a plain pointer, so m_writerThread has to
    // keep its reference until shutdownRecording has published null here and waited for the
    // readers.
    settings.writer = m_liveRecording.load() ? m_writerThread.getPtr() : nullptr;
    settings.recording = m_recordingSerial;
    m_settings.update([&](LiveSettings& value) { value = settings; });
}

void CRecordManager::addHardwareListener()
{
    std::uint32_t checksum = 0;
    getHardwareChecksum(&checksum);
    m_hardwareChecksum.store(checksum);
    recordManagerCheck(AudioHardwareAddPropertyListener(
                           kAudioHardwarePropertyDevices, &CRecordManager::hardwareNotificationProcHelper, this),
        "AudioHardwareAddPropertyListener kAudioHardwarePropertyDevices");
    // Registered last: a listener that cannot be added throws before this, and no task is left
    // behind.
    AudioHardware::Shared().AddServiceTask(this, [this] { reportFaults(); });
}

CRecordManager::~CRecordManager() { teardown(); }

// The order matters. The callback is cleared early, so what the later steps raise is deleted by
// raiseException instead of being delivered. The recording is closed and the devices are stopped
// before their procedures are removed.
void CRecordManager::teardown()
{
    AudioHardware::Shared().RemoveServiceTask(this);
    {
        std::lock_guard lock(m_callbackMutex);
        m_exceptionCallback = nullptr;
        m_exceptionContext = nullptr;
    }
    AudioHardware::Shared().RemoveListener(
        kAudioHardwarePropertyDevices, &CRecordManager::hardwareNotificationProcHelper, this);
    shutdownRecording();
    if (m_armed.load())
        disarm();
    // With kNoDevice, and prepare false for the monitor, both calls end after their removal half:
    // procedures, listeners and the buffer list of the old devices go, and nothing new is set up.
    prepareInputDevice(kNoDevice, 1, 0.0, kNoDevice);
    prepareMonitorDevice(kNoDevice, 1, false);
    m_ring.reset();
    unregisterBufferList();
}

void CRecordManager::raise(std::int32_t code, const std::string& text, std::uint32_t device)
{
    raiseException(new CRecordingException(code, text, device));
}

// Takes over the exception: a callback owns it from here on, and without a callback it is deleted.
// The callback is copied under the lock but called after the lock is released, so it may lead to
// another raise without meeting m_callbackMutex held by its own thread.
void CRecordManager::raiseException(zeltrix::CException* exception)
{
    NOT_REALTIME;
    ExceptionCallback callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = m_exceptionCallback;
        context = m_exceptionContext;
    }
    if (callback)
        callback(exception, context);
    else
        delete exception;
}

// Takes the old input down before setting the new one up. A setup failure is raised, not thrown,
// and the device stays stored in m_inputDevice; m_inputProcInstalled tells the next call whether
// there is a procedure to remove.
void CRecordManager::prepareInputDevice(
    std::uint32_t device, std::uint16_t channel, double sampleRate, std::uint32_t monitorDevice)
{
    NOT_REALTIME;
    if (device == m_inputDevice.load() && channel == m_inputChannel && monitorDevice == m_monitorDevice.load())
        return;
    const std::uint32_t oldInput = m_inputDevice.load();
    if (m_inputProcInstalled) {
        AudioDeviceRemoveIOProc(oldInput, &CRecordManager::playThruProcHelper);
        m_inputProcInstalled = false;
    }
    removeListeners(oldInput, true);
    // Has to come before the new device is stored, because unregisterBufferList gives the list
    // back to the device that m_inputDevice names.
    unregisterBufferList();
    m_inputChannel = channel;
    m_inputDevice.store(device);
    m_inputSampleRate = 0.0;
    m_inputIsPhysical = true;
    // A device that is input and monitor at once runs with the input procedure alone. The
    // secondary one is removed here, and startDevices starts none while m_sameDevice is set.
    if (device == m_monitorDevice.load()) {
        if (m_monitorProcInstalled) {
            AudioDeviceRemoveIOProc(device, &CRecordManager::secondaryIOProcHelper);
            m_monitorProcInstalled = false;
        }
        m_sameDevice.store(true);
    } else {
        m_sameDevice.store(false);
    }
    const std::uint32_t heldMonitor = m_monitorDevice.load();
    publishSettings();
    if (device == kNoDevice)
        return;
    try {
        setDeviceSampleRate(device, sampleRate);
        m_inputSampleRate = getDeviceSampleRate(device);
        // A device that cannot say is taken as hardware: its dropped cycles keep their place.
        UInt32 physical = 1;
        if (readDeviceValue(device, true, kAudioDevicePropertyIsPhysical, physical) != noErr)
            physical = 1;
        m_inputIsPhysical = physical != 0;
        publishSettings();
        resetDescription();
        resetMeters();
        registerBufferList();
        recordManagerCheck(readDeviceValue(device, true, kAudioDevicePropertySafetyOffset, m_inputSafetyOffset),
            "AudioDeviceGetProperty kAudioDevicePropertyLatency");
        UInt32 bufferBytes = 0;
        recordManagerCheck(readDeviceValue(device, true, kAudioDevicePropertyBufferSize, bufferBytes),
            "AudioDeviceGetProperty kAudioDevicePropertyBufferSize");
        if (!m_bufferList || m_bufferList->mNumberBuffers == 0)
            throw zeltrix::CParamException("The device has no input");
        // The pair's size is worked out from bufferBytes and the channel count of the first
        // buffer, so the two have to describe the same cycle.
        if (bufferBytes != m_bufferList->mBuffers[0].mDataByteSize)
            throw zeltrix::CParamException(
                "kAudioDevicePropertyBufferSize is not the same as size of registered buffer list");
        // A pair beyond the device's channels would be read from outside every buffer it gives.
        const std::uint32_t channels = std::max<std::uint32_t>(m_bufferList->mBuffers[0].mNumberChannels, 1);
        // Channels count from 1, and the pair is channel and channel + 1. Of 8 channels, 7 is the
        // last that is accepted, as 8 would need a ninth. A one-channel device accepts 1 alone.
        if (channel == 0 || (channels == 1 ? channel != 1 : std::uint32_t(channel) + 1 > channels))
            throw zeltrix::CParamException("Channels %u and %u cannot be recorded from a device of %u input channels",
                unsigned(channel), unsigned(channel) + 1, unsigned(channels));
        makePairBuffer(bufferBytes, channels);
        publishSettings();
        recordManagerCheck(
            AudioDeviceAddIOProc(device, &CRecordManager::playThruProcHelper, this), "AudioDeviceAddIOProc");
        // Set before the listeners are added, so that a listener failure still leaves the
        // installed procedure marked for removal.
        m_inputProcInstalled = true;
        setupListeners(device, true);
    } catch (const std::exception& failure) {
        raise(CRecordingException::kInputSetupFailed, failure.what());
    }
    // A monitor already in use is set up again, because its rate, buffer size and ring follow the
    // input's. This is reached after a failed input setup as well. During construction no monitor
    // is held yet, and the constructor makes the call itself.
    if (heldMonitor != kNoDevice)
        prepareMonitorDevice(monitorDevice, m_monitorChannel, true);
}

// Sizes the pair buffer and the held cycles for one device cycle. With 4-byte samples, 4096 bytes
// from 8 channels are 512 a channel, so the pair takes 1024 bytes: 256 floats or 128 frames. A
// one-channel device's 512 bytes give the same 1024. It reallocates the buffers, and
// prepareInputDevice calls it while its input procedure is not installed.
void CRecordManager::makePairBuffer(std::uint32_t deviceBufferBytes, std::uint32_t channels)
{
    m_pairBufferBytes = deviceBufferBytes / channels * 2;
    // Whole frames of the pair.
    m_pairBuffer.assign(m_pairBufferBytes / sizeof(float) & ~std::size_t(1), 0.0f);
    m_pairBufferBytes = std::uint32_t(m_pairBuffer.size() * sizeof(float));
    const std::uint32_t cycleFrames = std::max<std::uint32_t>(m_pairBufferBytes / (2 * sizeof(float)), 1);
    // Room for kPlacementCycles cycles or for kPlacementFrames frames rounded up to whole cycles,
    // whichever is more, and one slot beyond. Short cycles need more slots: 1000 frames in cycles
    // of 128 would take (1000 + 127) / 128 = 8. m_heldPairs is one block with a pair buffer for
    // each slot.
    m_heldSlots = std::max(kPlacementCycles, (kPlacementFrames + cycleFrames - 1) / cycleFrames) + 1;
    m_heldPairs.assign(m_pairBuffer.size() * m_heldSlots, 0.0f);
    m_held.assign(m_heldSlots, HeldCycle {});
}

// Takes the old monitor down, stores the new one and, if prepare is true, fits it to the input.
// The input has to be prepared by then, since its rate, format and pair size are used here. A
// setup failure is raised, not thrown, and leaves the device stored.
void CRecordManager::prepareMonitorDevice(std::uint32_t device, std::uint16_t channel, bool prepare)
{
    NOT_REALTIME;
    const std::uint32_t oldMonitor = m_monitorDevice.load();
    if (m_monitorProcInstalled) {
        AudioDeviceRemoveIOProc(oldMonitor, &CRecordManager::secondaryIOProcHelper);
        m_monitorProcInstalled = false;
    }
    m_ring.reset();
    removeListeners(oldMonitor, false);
    m_monitorChannel = channel;
    m_monitorDevice.store(device);
    m_sameDevice.store(m_inputDevice.load() == device);
    publishSettings();
    if (!prepare)
        return;
    try {
        // The monitor takes over the input's nominal rate. When both are one device the rates are
        // equal, and setDeviceSampleRate changes nothing.
        setDeviceSampleRate(device, getDeviceSampleRate(m_inputDevice.load()));
        recordManagerCheck(readDeviceValue(device, false, kAudioDevicePropertyStreamFormat, m_monitorFormat),
            "AudioDeviceGetProperty kAudioDevicePropertyStreamFormat");
        // A pair beyond the monitor's channels would be written outside the buffer it gives.
        const std::uint32_t channels = m_monitorFormat.mChannelsPerFrame;
        publishSettings();
        if (channel == 0 || channel > channels)
            throw zeltrix::CParamException(
                "Channel %u cannot be heard on a device of %u output channels", unsigned(channel), unsigned(channels));
        // With one device for both there is no second procedure to feed, so no ring is made. The
        // listeners on that device are the ones set up for the input.
        if (m_sameDevice.load())
            return;
        UInt32 inputBytes = 0;
        recordManagerCheck(readDeviceValue(m_inputDevice.load(), true, kAudioDevicePropertyBufferSize, inputBytes),
            "AudioDeviceGetProperty kAudioDevicePropertyBufferSize");
        const std::uint32_t inputChannels = std::max<std::uint32_t>(m_inputFormat.mChannelsPerFrame, 1);
        // The same number of frames on both sides, in bytes: 4096 from 8 input channels are 512 a
        // channel, so a monitor of 2 channels gets 1024. This holds as long as both devices use
        // samples of one size.
        const UInt32 monitorBytes = inputBytes / inputChannels * channels;
        recordManagerCheck(AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyBufferSize,
                               sizeof(monitorBytes), &monitorBytes),
            "!@#!@# Can't make monitor buffer size the same as input size!!!!");
        recordManagerCheck(
            AudioDeviceAddIOProc(device, &CRecordManager::secondaryIOProcHelper, this), "AudioDeviceAddIOProc");
        m_monitorProcInstalled = true;
        recordManagerCheck(readDeviceValue(m_inputDevice.load(), true, kAudioDevicePropertyBufferSize, inputBytes),
            "AudioDeviceGetProperty kAudioDevicePropertyBufferSize");
        // A one-channel input makes a pair buffer twice its own: the ring must hold the pair.
        const std::uint32_t ringBytes = std::max(inputBytes, m_pairBufferBytes);
        const std::uint32_t frames = std::max<std::uint32_t>(m_pairBufferBytes / (2 * sizeof(float)), 1);
        // The last argument is a ring buffer's bytes for each frame of the cycle. At 128 frames, a
        // one-channel input with a 1024-byte pair gives 8, and an input of 8 channels with 4096
        // bytes gives 32.
        m_ring = std::make_unique<CRingBufferQueue>(
            kRingBuffers, ringBytes, std::max<std::uint32_t>(ringBytes / frames, 1));
        setupListeners(device, false);
    } catch (const std::exception& failure) {
        raise(CRecordingException::kMonitorSetupFailed, failure.what());
    }
}

// Builds a buffer list in the shape the device reports for its input, then registers it.
// m_bufferList is set as soon as the memory exists, so whatever a later failure leaves behind is
// freed by the next unregisterBufferList.
void CRecordManager::registerBufferList()
{
    NOT_REALTIME;
    unregisterBufferList();
    const std::uint32_t device = m_inputDevice.load();
    UInt32 size = 0;
    recordManagerCheck(AudioDeviceGetPropertyInfo(device, 0, true, kAudioDevicePropertyStreams, &size, nullptr),
        "AudioDeviceGetPropertyInfo kAudioDevicePropertyStreams");
    const UInt32 streams = size / sizeof(AudioStreamID);
    // Room for at least one buffer even when the device has no input streams; prepareInputDevice
    // turns down a list that comes back empty.
    const std::size_t bytes = AudioBufferListSize(std::max<UInt32>(streams, 1));
    m_bufferList = static_cast<AudioBufferList*>(std::calloc(1, bytes));
    if (!m_bufferList)
        throw std::bad_alloc();
    UInt32 listBytes = UInt32(bytes);
    recordManagerCheck(
        AudioDeviceGetProperty(device, 0, true, kAudioDevicePropertyStreamConfiguration, &listBytes, m_bufferList),
        "AudioDeviceGetProperty kAudioDevicePropertyStreamConfiguration");
    // The count written by the device is capped to the buffers allocated above, so the loops over
    // the list, here and in unregisterBufferList, stay inside the block.
    m_bufferList->mNumberBuffers = std::min(m_bufferList->mNumberBuffers, std::max<UInt32>(streams, 1));
    // The list is only registered: nothing reads or writes these blocks.
    for (UInt32 b = 0; b < m_bufferList->mNumberBuffers; ++b)
        m_bufferList->mBuffers[b].mData = std::calloc(1, 4);
    recordManagerCheck(AudioDeviceSetProperty(device, nullptr, 0, true, kAudioDevicePropertyRegisterBufferList,
                           UInt32(AudioBufferListSize(m_bufferList->mNumberBuffers)), m_bufferList),
        "AudioDeviceSetProperty kAudioDevicePropertyRegisterBufferList");
}

void CRecordManager::unregisterBufferList()
{
    if (!m_bufferList)
        return;
    UInt32 size = UInt32(AudioBufferListSize(m_bufferList->mNumberBuffers));
    // For this property, setting registers a list and getting unregisters it, so this read is the
    // counterpart of the write in registerBufferList. It has to precede the frees, which take away
    // the memory the device was given.
    AudioDeviceGetProperty(m_inputDevice.load(), 0, true, kAudioDevicePropertyRegisterBufferList, &size, m_bufferList);
    for (UInt32 b = 0; b < m_bufferList->mNumberBuffers; ++b)
        std::free(m_bufferList->mBuffers[b].mData);
    std::free(m_bufferList);
    m_bufferList = nullptr;
}

// Reads the input's stream format into m_inputFormat. A first failure costs the caller 200 ms, and
// a second one is thrown.
void CRecordManager::resetDescription()
{
    NOT_REALTIME;
    const std::uint32_t device = m_inputDevice.load();
    if (readDeviceValue(device, true, kAudioDevicePropertyStreamFormat, m_inputFormat) == noErr)
        return;
    // A device that is reconfiguring may answer a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recordManagerCheck(readDeviceValue(device, true, kAudioDevicePropertyStreamFormat, m_inputFormat),
        "AudioDeviceGetProperty kAudioDevicePropertyStreamFormat");
}

void CRecordManager::getBasicDescription(AudioStreamBasicDescription* description)
{
    if (description)
        *description = m_inputFormat;
}

void CRecordManager::setInputDescription(const AudioStreamBasicDescription* description)
{
    NOT_REALTIME;
    if (!description)
        throw zeltrix::CParamException("setInputDescription: no description");
    recordManagerCheck(AudioDeviceSetProperty(m_inputDevice.load(), nullptr, 0, true, kAudioDevicePropertyStreamFormat,
                           sizeof(*description), description),
        "AudioDeviceSetProperty kAudioDevicePropertyStreamFormat");
    // Read back from the device, so that m_inputFormat holds what the device reports and not what
    // was asked for.
    resetDescription();
}

std::uint32_t CRecordManager::getInputBufferSize()
{
    UInt32 bytes = 0;
    recordManagerCheck(readDeviceValue(m_inputDevice.load(), true, kAudioDevicePropertyBufferSize, bytes),
        "AudioDeviceGetProperty kAudioDevicePropertyBufferSize");
    return bytes;
}

// A device already at the rate is left alone. For the input the new rate is published too:
// prepareInputDevice has stored the device before it calls this, and afterwards it replaces the
// requested rate with the one the device reports.
void CRecordManager::setDeviceSampleRate(std::uint32_t device, double rate)
{
    NOT_REALTIME;
    if (getDeviceSampleRate(device) == rate)
        return;
    recordManagerCheck(
        AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, sizeof(rate), &rate),
        "AudioDeviceSetProperty kAudioDevicePropertyActualSampleRate");
    if (device == m_inputDevice.load()) {
        m_inputSampleRate = rate;
        publishSettings();
    }
}

double CRecordManager::getDeviceSampleRate(std::uint32_t device) const
{
    double rate = 0.0;
    recordManagerCheck(readDeviceValue(device, false, kAudioDevicePropertyNominalSampleRate, rate),
        "AudioDeviceGetProperty kAudioDevicePropertyActualSampleRate");
    return rate;
}

namespace {

// setupListeners matches this list with its kTexts by index, so a property added here needs its
// text in the same place. removeListeners walks the same list, which keeps adding and removing in
// step.
constexpr AudioDevicePropertyID kRecordManagerListenedProperties[] = { kAudioDevicePropertyStreamConfiguration,
    kAudioDevicePropertyStreamFormat, kAudioDevicePropertyDeviceIsAlive, kAudioDevicePropertyBufferFrameSize };

} // namespace

void CRecordManager::setupListeners(std::uint32_t device, bool isInput)
{
    if (device == kNoDevice)
        return;
    static const char* const kTexts[] = { "AudioDeviceAddPropertyListener kAudioDevicePropertyStreamConfiguration",
        "AudioDeviceAddPropertyListener kAudioDevicePropertyStreamFormat",
        "AudioDeviceAddPropertyListener kAudioDevicePropertyDeviceIsAlive",
        "AudioDeviceAddPropertyListener kAudioDevicePropertyBufferFrameSize" };
    for (std::size_t i = 0; i < std::size(kRecordManagerListenedProperties); ++i)
        recordManagerCheck(AudioDeviceAddPropertyListener(device, 0, isInput, kRecordManagerListenedProperties[i],
                               &CRecordManager::deviceNotificationProcHelper, this),
            kTexts[i]);
}

// Goes through the whole list whether or not each listener was added. Some may be absent, for
// instance after setupListeners threw partway, or on the output side of a device that is input and
// monitor at once.
void CRecordManager::removeListeners(std::uint32_t device, bool isInput)
{
    if (device == kNoDevice)
        return;
    for (AudioDevicePropertyID property : kRecordManagerListenedProperties)
        AudioHardware::Shared().RemoveDeviceListener(
            device, 0, isInput, property, &CRecordManager::deviceNotificationProcHelper, this);
}

// Sleeps between attempts with m_armMutex held, so a disarm from another thread waits until the
// attempts are over. It returns normally either way: a start that failed is known from the
// callback and from m_armed staying false.
void CRecordManager::arm()
{
    NOT_REALTIME;
    std::lock_guard lock(m_armMutex);
    if (m_armed.load())
        return;
    // A sound server busy for a moment (a loaded machine, a client of ours it is still letting
    // go) can refuse a start it takes a moment later: only a start refused every time is told.
    std::string failure;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        failure = startDevices();
        if (failure.empty())
            return;
        if (attempt < kStartAttempts)
            std::this_thread::sleep_for(kStartRetryDelay);
    }
    raise(CRecordingException::kDeviceControlFailed, failure);
}

// Returns an empty text on success and the reason otherwise. Since arm reads an empty text as
// success, an exception that carries no text is given one in the catch.
std::string CRecordManager::startDevices()
{
    const std::uint32_t input = m_inputDevice.load();
    const std::uint32_t monitor = m_monitorDevice.load();
    bool inputStarted = false;
    bool monitorStarted = false;
    try {
        // The ring is emptied while both devices are still stopped: once the input runs, its
        // procedure fills the ring.
        if (monitor != kNoDevice) {
            if (m_ring)
                m_ring->flush();
            m_monitorPrimed.store(false);
        }
        if (input != kNoDevice) {
            recordManagerCheck(AudioDeviceStart(input, &CRecordManager::playThruProcHelper),
                zeltrix::formatString("AudioDeviceStart Input %d", int(input)));
            inputStarted = true;
        }
        if (monitor != kNoDevice) {
            if (!m_sameDevice.load()) {
                recordManagerCheck(AudioDeviceStart(monitor, &CRecordManager::secondaryIOProcHelper),
                    zeltrix::formatString("AudioDeviceStart Monitor %d", int(monitor)));
                monitorStarted = true;
            }
        }
        // A start without a procedure keeps the input running for reads, and disarm makes the
        // matching stop. It is the last step that can fail, so the catch below has no stop for it.
        if (input != kNoDevice)
            recordManagerCheck(AudioDeviceStart(input, nullptr), "AudioDeviceStart for DeviceRead");
        // Monitoring faults are reported again for each run of the devices.
        m_reportedFaults.fetch_and(~kMonitoringFaults);
        m_armed.store(true);
        return {};
    } catch (const std::exception& failure) {
        // Nothing half started stays running without being armed.
        if (monitorStarted)
            AudioDeviceStop(monitor, &CRecordManager::secondaryIOProcHelper);
        if (inputStarted)
            AudioDeviceStop(input, &CRecordManager::playThruProcHelper);
        const std::string text = failure.what();
        return text.empty() ? std::string("The devices could not be started") : text;
    }
}

// Undoes startDevices stop for start, including the one without a procedure. A second call finds
// m_armed false and does nothing. The start times are cleared after the stops, ready for the next
// run of the devices.
void CRecordManager::disarm()
{
    NOT_REALTIME;
    std::lock_guard lock(m_armMutex);
    if (!m_armed.load())
        return;
    try {
        const std::uint32_t input = m_inputDevice.load();
        const std::uint32_t monitor = m_monitorDevice.load();
        AudioDeviceStop(input, &CRecordManager::playThruProcHelper);
        if (monitor != kNoDevice && !m_sameDevice.load())
            AudioDeviceStop(monitor, &CRecordManager::secondaryIOProcHelper);
        AudioDeviceStop(input, nullptr);
        resetStartTime();
        m_armed.store(false);
    } catch (const std::exception& failure) {
        raise(CRecordingException::kDeviceControlFailed, failure.what());
    }
}

void CRecordManager::resetStartTime() { m_startTimes[0] = m_startTimes[1] = 0; }

// Builds the chain for a take, from parser through file writer to a running writer thread, but the
// input side is not given the writer until startLiveRecord publishes it. Failures are raised to
// the callback. As m_writerThread is set after all that can fail, none of them leaves a writer
// behind.
void CRecordManager::prepareForRecording(const zeltrix::CURLRef& url, float latencyMilliseconds)
{
    NOT_REALTIME;
    try {
        // A recording prepared again replaces the one prepared before.
        shutdownRecording();
        m_recordURL = url;
        if (!url)
            throw zeltrix::CParamException("No file to record into");
        IFileParserRef parser = new CAIFFileParser();
        // Fixed values, the same for each recording; nothing of the input or the take goes into
        // them.
        tagging::BasicTaggingChunk chunk {};
        chunk.mTaggingVersion = 1;
        chunk.mNumberOfBeats = 8;
        chunk.mKey = 48;
        chunk.mScaleType = 3;
        chunk.mTimeSignatureTop = 4;
        chunk.mTimeSignatureBottom = 4;
        chunk.mFileType = 2;
        parser->setBasicTaggingChunk(chunk);

        const std::uint32_t input = m_inputDevice.load();
        AudioStreamID stream = 0;
        recordManagerCheck(readDeviceValue(input, true, kAudioDevicePropertyStreams, stream),
            "AudioDeviceGetProperty kAudioDevicePropertyStreams");
        AudioStreamBasicDescription physical {};
        UInt32 size = sizeof(physical);
        recordManagerCheck(AudioStreamGetProperty(stream, 0, kAudioStreamPropertyPhysicalFormat, &size, &physical),
            "AudioStreamGetProperty kAudioStreamPropertyPhysicalFormat");
        const std::uint32_t bits = recordManagerFileBits(physical.mBitsPerChannel);

        FormatInfo file;
        file.mSampleRate = m_inputFormat.mSampleRate;
        file.mFormatID = kFormatLinearPCM;
        file.mFormatFlags = kFormatFlagIsBigEndian | kFormatFlagIsSignedInteger;
        file.mChannelsPerFrame = 2;
        file.mBitsPerChannel = bits;
        // Packed samples of two channels: 24 bits give 2 * 3 = 6 bytes a frame, and 16 bits give
        // 4. With one frame to a packet, both sizes are equal.
        file.mBytesPerFrame = file.mBytesPerPacket = 2 * (bits / 8);
        file.mFramesPerPacket = 1;
        file.mReserved = m_inputFormat.mReserved;
        parser->setFormatInfo(file);
        m_fileFormat = file;

        m_latencyFrames.store(recordManagerLatencyFrames(latencyMilliseconds, getDeviceSampleRate(input)));
        if (m_pairBufferBytes == 0)
            throw zeltrix::CParamException("No input device is prepared");
        // The pair is handed over as 32-bit samples, while the file stores the integers described
        // above. The file writer gets this format directly and the file's through the parser.
        const FormatInfo pair = FormatInfo::linearPCM(m_inputFormat.mSampleRate, 2, 32, true, false);
        IFileWriterRef fileWriter(new CRecordingFileWriter(url->getPath(), parser, pair));
        // The wrapper may put another writer in front or in place of this one; the thread writes
        // to whatever it returns.
        if (m_fileWriterWrapper)
            fileWriter = m_fileWriterWrapper(fileWriter);
        // Seconds of the pair, one cycle a buffer, made here: the input procedure only copies.
        const double cycleFrames = double(std::max<std::uint32_t>(m_pairBufferBytes / (2 * sizeof(float)), 1));
        const double rate = std::isfinite(m_inputFormat.mSampleRate) && m_inputFormat.mSampleRate > 0.0
            ? std::min(m_inputFormat.mSampleRate, 1.0e6)
            : 44100.0;
        // One buffer holds one cycle. At 48000 Hz and 512 frames a cycle, a second takes 93.75
        // buffers; that is multiplied by kWriterSeconds and then rounded up, with
        // kLeastWriterBuffers as the floor for long cycles.
        const auto buffers = std::max(kLeastWriterBuffers, std::size_t(std::ceil(kWriterSeconds * rate / cycleFrames)));
        CIOWriteThreadRef writer = new CIOWriteThread(fileWriter, pair, buffers, m_pairBufferBytes);
        writer->runWithPriority(0.0, kWriterPriority);
        // Stored once the thread runs, so a writer found in this member has been started.
        m_writerThread = writer;
        m_writerBufferCount = buffers;
    } catch (const std::exception& failure) {
        raise(CRecordingException::kFileFailed, failure.what());
    }
}

// Needs a prepareForRecording that succeeded, or there is no writer to publish. publishSettings
// comes last because it copies the new number and names the writer only when the flag is set.
void CRecordManager::startLiveRecord()
{
    NOT_REALTIME;
    m_reportedFaults.fetch_and(~kWritingFaults);
    // The input procedure starts afresh when it meets the new recording's number.
    ++m_recordingSerial;
    m_liveRecording.store(true);
    publishSettings();
}

void CRecordManager::stopLiveRecord(const FinishWait& wait)
{
    NOT_REALTIME;
    m_liveRecording.store(false);
    shutdownRecording(wait);
}

// Parts the writer from the input procedure, gives it the last held cycles and waits for the file
// to be finished. Without a writer it merely drops ended ones, so prepareForRecording and teardown
// call it without asking first. It blocks the caller; wait, when given, is called on this same
// thread between slices.
void CRecordManager::shutdownRecording(const FinishWait& wait)
{
    NOT_REALTIME;
    m_takeLeftUnfinished = false;
    letGoOfEndedWriters();
    if (!m_writerThread)
        return;
    // The input procedure may be posting at this moment: once no cycle reads the settings that
    // name the writer, nothing posts to it any more.
    m_liveRecording.store(false);
    publishSettings();
    // The held cycles are placed and cleared below from this thread, so a cycle still under way
    // has to be over first.
    m_settings.waitForReaders();
    // The cycles held back for their place go in now: no later cycle will tell more of them.
    if (m_postedRecording == m_recordingSerial)
        placeHeldCycles(m_writerThread.getPtr(), true);
    m_heldCount = 0;
    m_hasLast = false;
    // The writer thread finishes the file itself, after its last frame; this side only waits,
    // and while the disk takes what the writer holds, it waits as long as that takes.
    const CIOWriteThreadRef writer = m_writerThread;
    // The local reference keeps the writer alive while the member is emptied. A new recording can
    // then be prepared even if this one is left unfinished.
    m_writerThread = nullptr;
    m_writerBufferCount = 0;
    // Counted before the finish is requested, as the base for the progress: with 40 buffers
    // waiting and 10 written since, wait is told 0.25. With none waiting it is told 1.0, which
    // also avoids a division by zero.
    const std::size_t held = writer->buffersWaiting();
    const std::uint64_t writtenBefore = writer->buffersWritten();
    writer->requestFinish();
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto answered = started;
    std::uint64_t written = writtenBefore;
    bool finished = false;
    while (!(finished = writer->waitUntilFinished(kFinishSlice))) {
        const auto now = Clock::now();
        // Each sign of progress restarts the patience. A slow disk may therefore take longer than
        // m_stalledDiskPatience in all; what ends the wait is a span that long without a buffer
        // written.
        if (writer->buffersWritten() != written) {
            written = writer->buffersWritten();
            answered = now;
        }
        if (now - answered >= m_stalledDiskPatience)
            break;
        if (wait)
            wait({ std::chrono::duration<double>(now - started).count(),
                held ? std::min(1.0, double(written - writtenBefore) / double(held)) : 1.0 });
    }
    if (!finished) {
        // The thread goes on alone and finishes the file when the disk answers; a program that
        // ends first leaves it to the next start, which recovers it as a killed recording. It is
        // kept until it has ended; a manager that goes first hands it off to end by itself.
        m_takeLeftUnfinished = true;
        m_leftWriters.push_back(writer);
        raise(CRecordingException::kFileFailed,
            zeltrix::formatString("The disk did not answer for %lld seconds: the recording is finished when it does",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(m_stalledDiskPatience).count())));
        return;
    }
    // Finishing is not the same as succeeding: a writer that has ended may carry a failure, and it
    // is told here.
    if (!writer->failure().empty())
        raise(CRecordingException::kFileFailed, writer->failure());
}

// A wait of zero just asks whether the thread has ended, so this does not wait for a disk. As
// shutdownRecording begins with it, left writers are looked at again at each prepare, stop and
// teardown.
void CRecordManager::letGoOfEndedWriters()
{
    std::erase_if(m_leftWriters,
        [](const CIOWriteThreadRef& writer) { return writer->waitUntilFinished(std::chrono::milliseconds(0)); });
}

// m_gain holds the factor, not decibels. getInputGain converts it back, so the value read can
// differ from the one set by float rounding.
void CRecordManager::setInputGain(double decibels)
{
    NOT_REALTIME;
    m_gain = dbToGain(float(decibels));
    publishSettings();
}

float CRecordManager::getInputGain() const { return GainTodB(m_gain); }

// Adds up the device ids, so the order of the list does not matter: 40, 52 and 61 give 153 in
// whatever order they come. The sum wraps as unsigned numbers do, and result may be null.
void CRecordManager::getHardwareChecksum(std::uint32_t* result)
{
    UInt32 size = 0;
    recordManagerCheck(AudioHardwareGetPropertyInfo(kAudioHardwarePropertyDevices, &size, nullptr),
        "AudioHardwareGetPropertyInfo kAudioHardwarePropertyDevices");
    std::vector<AudioDeviceID> devices(size / sizeof(AudioDeviceID));
    recordManagerCheck(AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, devices.data()),
        "AudioHardwareGetPropertyInfo kAudioHardwarePropertyDevices");
    // The list may have shrunk between the two calls; size now says how much was really written.
    devices.resize(size / sizeof(AudioDeviceID));
    std::uint32_t sum = 0;
    for (AudioDeviceID id : devices)
        sum += id;
    if (result)
        *result = sum;
}

// A C callback has no object of its own, so clientData brings back the this given at registration.
// Removing the listener takes the same function and the same pointer.
OSStatus CRecordManager::deviceNotificationProcHelper(
    AudioDeviceID device, UInt32 channel, Boolean isInput, AudioDevicePropertyID property, void* clientData)
{
    static_cast<CRecordManager*>(clientData)->deviceNotificationProc(device, channel, isInput != 0, property);
    return 0;
}

OSStatus CRecordManager::hardwareNotificationProcHelper(AudioHardwarePropertyID property, void* clientData)
{
    static_cast<CRecordManager*>(clientData)->hardwareNotificationProc(property);
    return 0;
}

// Turns a device's change into a code for the callback and alters nothing in the manager itself. A
// soft reset stands for a change with the device and its channels still there, a hard reset for a
// new format or cycle size, and a removal names the device.
OSStatus CRecordManager::deviceNotificationProc(
    AudioDeviceID device, UInt32 channel, bool isInput, AudioDevicePropertyID property)
{
    switch (property) {
    case kAudioDevicePropertyStreamConfiguration: {
        // Channels that came or went (another program's ports) leave a recording of the others
        // running; the recorded pair, or the heard one, gone is its device gone.
        const LiveSettings settings = m_settings.copy();
        const std::uint32_t first = isInput ? settings.inputChannel : settings.monitorChannel;
        const std::uint32_t channels = isInput ? settings.inputChannels : settings.monitorChannels;
        // False when first is the device's last channel, as on a one-channel device; then first
        // alone is looked for. With first 3 of 4 channels, both 3 and 4 have to be present.
        const bool pair = first + 1 <= channels;
        const bool present
            = channelIsPresent(device, isInput, first) && (!pair || channelIsPresent(device, isInput, first + 1));
        if (present)
            raise(CRecordingException::kSoftReset, "audio hardware change : soft reset");
        else if (pair)
            raise(CRecordingException::kDeviceRemoved,
                zeltrix::formatString("The channels %u and %u of device %u are no longer there", unsigned(first),
                    unsigned(first) + 1, unsigned(device)),
                device);
        else
            raise(CRecordingException::kDeviceRemoved,
                zeltrix::formatString(
                    "The channel %u of device %u is no longer there", unsigned(first), unsigned(device)),
                device);
        break;
    }
    // The pair buffer, the ring and the file's format were made for the earlier format and cycle
    // size, so this is told as a hard reset.
    case kAudioDevicePropertyStreamFormat:
    case kAudioDevicePropertyBufferFrameSize:
        raise(CRecordingException::kHardReset, "audio hardware change : hard reset");
        break;
    case kAudioDevicePropertyDeviceIsAlive: {
        // A device that cannot even say whether it is alive is taken as gone.
        UInt32 alive = 0;
        UInt32 size = sizeof(alive);
        const bool gone
            = AudioDeviceGetProperty(device, channel, isInput, property, &size, &alive) != noErr || alive == 0;
        if (gone)
            raise(CRecordingException::kDeviceRemoved,
                zeltrix::formatString("Device %u is no longer there", unsigned(device)), device);
        else
            raise(CRecordingException::kSoftReset, "audio hardware change : soft reset");
        break;
    }
    default:
        break;
    }
    return 0;
}

// A device that fails to answer counts as not having the channel, so the caller reports a removal.
// Channels count from 1 here, since 0 addresses the whole device.
bool CRecordManager::channelIsPresent(std::uint32_t device, bool isInput, std::uint32_t channel)
{
    UInt32 present = 0;
    UInt32 size = sizeof(present);
    return AudioDeviceGetProperty(device, channel, isInput, kAudioDevicePropertyChannelIsPresent, &size, &present)
        == noErr
        && present != 0;
}

// The change is raised before the list is read, so it is told even if the reading fails.
OSStatus CRecordManager::hardwareNotificationProc(AudioHardwarePropertyID property)
{
    // The devices in use go on running: another program or device coming or going changes
    // nothing of a recording. An input that went away says so through its own listener (code 2).
    if (property == kAudioHardwarePropertyDevices)
        raise(CRecordingException::kSoftReset, "hardware configuration changed");
    // Caught here because an exception must not travel up through the Core Audio call that brought
    // the notification.
    try {
        std::uint32_t checksum = 0;
        getHardwareChecksum(&checksum);
        m_hardwareChecksum.store(checksum);
    } catch (const std::exception& failure) {
        // The list will be read again at the next change; the failure is one of the hardware.
        raise(CRecordingException::kDeviceControlFailed, failure.what());
    }
    return 0;
}

} // namespace loop
