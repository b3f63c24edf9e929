/*
 * Answers the C property, listener and I/O calls for audio devices and streams out of one shared
 * AudioHardware, which holds the devices, their stream IDs and the listeners. Devices enter
 * through AddDevice, from the constructor or from a backend by way of BackendHost, and those that
 * go are moved to m_gone so that pointers already handed out stay good. An event thread polls the
 * backend, compares overload counts and calls listeners and service tasks. m_mutex guards the
 * lists and is released before listeners run, while m_deliveryMutex is held for a whole delivery;
 * where both are needed, m_deliveryMutex comes first.
 */
#include "Audio/AudioHardware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Audio/AudioDeviceBackend.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/HostTime.h"

namespace {

// The pause between two rounds of the event thread while at least one device runs; the time a
// round takes comes on top.
constexpr auto kEventPeriod = std::chrono::milliseconds(5);
// While no device plays there is no stream to lose and no cycle to run late: the thread then
// looks only now and then, so that an idle program sleeps.
constexpr auto kIdleEventPeriod = std::chrono::milliseconds(500);
constexpr AudioDeviceID kNoDevice = 0xFFFFFFFF;

// The sound systems to look in, in order; empty for every one there is.
std::vector<std::string> ChosenSystems()
{
    // getenv answers null for an unset variable, and no std::string may be built from null.
    const char* chosen = std::getenv("TESSARYN_AUDIO_BACKEND");
    const std::string name = chosen ? chosen : "";
    if (name == "jack" || name == "alsa" || name == "pulse")
        return { name };
    // Any other value, a misspelled one too, ends here and so asks for every system compiled in.
    // The value "null" does not arrive, because the constructor tests for it before calling.
    return {};
}

// Set on the event thread, which never has the sound system look for a server again: its
// listeners may ask for the devices while the process opens clients of its own.
thread_local bool t_onEventThread = false;

// IDs that UniqueID steps over. 1 belongs to the device without sound, and AddDevice lets it
// through just while the list is still empty.
bool IsReservedID(AudioDeviceID id) { return id == kAudioDeviceUnknown || id == 1 || id == kNoDevice; }

// FNV-1a: the same key gives the same ID in every run.
AudioDeviceID HashKey(const std::string& key)
{
    // The arithmetic has to be unsigned and 32 bits wide: the product is meant to wrap, and a
    // wider type would give other IDs.
    UInt32 hash = 2166136261u;
    // As unsigned char, a byte above 127 changes the low 8 bits alone. A signed char would be
    // sign-extended and flip the upper 24 bits as well, so IDs would differ between platforms.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Writes one whole value or nothing. A block that is too small is refused, a larger one is
// accepted, and *ioSize comes back as the bytes written: 8 bytes offered for a UInt32 come back as
// 4.
template <class T> OSStatus WriteValue(const T& value, UInt32* ioSize, void* out)
{
    if (!ioSize || !out)
        return paramErr;
    if (*ioSize < sizeof(T))
        return kAudioHardwareBadPropertySizeError;
    // Copied bytewise, since out carries no promise of being aligned for T.
    std::memcpy(out, &value, sizeof(T));
    *ioSize = sizeof(T);
    return noErr;
}

// As many of the values as the caller's block holds, each made an Element.
template <class Element, class T, class Convert>
OSStatus WriteArray(const std::vector<T>& values, UInt32* ioSize, void* out, Convert convert)
{
    if (!ioSize || !out)
        return paramErr;
    // Whole elements only: for three IDs of 4 bytes and a block of 10 bytes, 10 / 4 = 2 are
    // written and *ioSize becomes 8. A short block is thus no error here, unlike in WriteValue.
    const std::size_t count = std::min<std::size_t>(values.size(), *ioSize / sizeof(Element));
    auto* elements = static_cast<Element*>(out);
    for (std::size_t i = 0; i < count; ++i)
        elements[i] = convert(values[i]);
    *ioSize = UInt32(count * sizeof(Element));
    return noErr;
}

// Either pointer may be null if the caller has no use for that answer; AudioDeviceGetProperty
// passes null for both and uses the query purely as a check.
OSStatus WriteInfo(UInt32 size, Boolean writable, UInt32* outSize, Boolean* outWritable)
{
    if (outSize)
        *outSize = size;
    if (outWritable)
        *outWritable = writable;
    return noErr;
}

// Copies instead of casting, because the caller's block need not be aligned for T. It must hold at
// least sizeof(T) bytes, which AudioDeviceSetProperty makes sure of by comparing sizes first.
template <class T> T ReadValue(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// What the I/O procedures see on a side.
AudioStreamBasicDescription IOFormat(const AudioDevice& device, bool input)
{
    const UInt32 channels = device.ChannelsOnSide(input);
    // Interleaved 32-bit floats with one frame to a packet, so bytes per packet and bytes per
    // frame are equal: two channels give 4 * 2 = 8 for both.
    return { device.NominalSampleRate(), kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked, 4 * channels, 1,
        4 * channels, channels, 32, 0 };
}

// Shares the sample rate and channel count with IOFormat; the sample type and its width come from
// the device and may differ.
AudioStreamBasicDescription PhysicalFormat(const AudioDevice& device, bool input)
{
    const AudioDevice::PhysicalFormat physical = device.Physical(input);
    const UInt32 channels = device.ChannelsOnSide(input);
    // Rounded up to whole bytes: 16 bits give 23 / 8 = 2, 20 bits give 27 / 8 = 3 and 24 bits give
    // 31 / 8 = 3.
    const UInt32 bytes = (physical.bitsPerChannel + 7) / 8;
    const UInt32 flags = (physical.isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger)
        | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;
    return { device.NominalSampleRate(), kAudioFormatLinearPCM, flags, bytes * channels, 1, bytes * channels, channels,
        physical.bitsPerChannel, 0 };
}

// The size of one side's buffer for one period, in the float format of IOFormat: 512 frames of two
// channels are 512 * 2 * 4 = 4096 bytes. A side without channels gives 0.
UInt32 BufferBytes(const AudioDevice& device, bool input)
{
    return device.BufferFrameSize() * device.ChannelsOnSide(input) * UInt32(sizeof(Float32));
}

// Properties that need channels on the side asked about.
bool IsSideProperty(AudioDevicePropertyID property)
{
    switch (property) {
    case kAudioDevicePropertyBufferSize:
    case kAudioDevicePropertyStreamFormat:
    case kAudioStreamPropertyPhysicalFormat:
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyIsPhysical:
    case kAudioDevicePropertyChannelIsPresent:
        return true;
    // The stream list and the stream configuration fall here: for a side without channels they
    // have a true answer, an empty list, and so are not refused.
    default:
        return false;
    }
}

} // namespace

// The hardware layer as the sound system's backend sees it.
class AudioHardware::BackendHost : public AudioDeviceBackend::Host {
public:
    explicit BackendHost(AudioHardware& hardware)
        : m_hardware(hardware)
    {
    }
    AudioDeviceID IDForKey(const std::string& key) override { return m_hardware.IDForKey(key); }
    // A device that AddDevice refuses, for instance because its ID is already listed, is destroyed
    // in that call, and the backend is not told.
    void DeviceCame(std::unique_ptr<AudioDevice> device) override { m_hardware.AddDevice(std::move(device)); }
    void DeviceWent(AudioDeviceID id) override { m_hardware.RemoveDevice(id); }

private:
    // A plain reference, so the host must not outlive the hardware layer, which owns it through
    // m_backendHost.
    AudioHardware& m_hardware;
};

AudioHardware& AudioHardware::Shared()
{
    // Built on the first call, which therefore loads and opens the sound system before it returns;
    // other threads that call meanwhile wait for it.
    static AudioHardware hardware;
    return hardware;
}

AudioHardware::AudioHardware()
{
    // Must be the first device, as AddDevice takes ID 1 just while the list is empty. It then
    // stays for good, because RemoveDevice passes over ID 1.
    AddDevice(std::make_unique<NullAudioDevice>(1));
    // The sound system's devices, unless the device without sound was chosen: only then is
    // the device module (and the sound system's client libraries) loaded.
    const char* chosen = std::getenv("TESSARYN_AUDIO_BACKEND");
    if (!chosen || std::string(chosen) != "null") {
        const AudioDeviceBackend::Loaded& loaded = AudioDeviceBackend::Shared();
        if (loaded.backend) {
            // Made before Open, which hands over the devices through it.
            m_backendHost = std::make_unique<BackendHost>(*this);
            // m_backend is set only when a system with an output device was found. Otherwise it
            // stays null, and the null tests elsewhere skip every refresh, poll and question about
            // defaults.
            if (loaded.backend->Open(ChosenSystems(), *m_backendHost))
                m_backend = loaded.backend;
        } else {
            std::fprintf(stderr,
                "The audio devices could not be loaded (%s); only the device without sound is there.\n",
                loaded.failure.c_str());
        }
    }
    // The devices found at the start are no change of the list.
    m_listChanged = false;
    // Started last: the thread reads the devices, m_backend and m_backendHost straight away, so
    // all of them must be in place.
    m_eventThread = std::thread([this] { EventThreadMain(); });
}

AudioHardware::~AudioHardware()
{
    {
        // Under the lock, so that the change cannot fall between the event thread's test of m_quit
        // and the start of its wait, where the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Joined before the devices are stopped and destroyed, since a round of the event thread uses
    // them without holding m_mutex.
    m_eventThread.join();
    for (auto& device : m_devices)
        device->Stop();
}

// The caller uses the pointer after the lock is released. That holds because RemoveDevice moves a
// device to m_gone and does not destroy it. A gone device is no longer found here.
AudioDevice* AudioHardware::Device(AudioDeviceID id)
{
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices)
        if (device->ID() == id)
            return device.get();
    return nullptr;
}

// Refreshes the backend just when the first look fails, so a known ID costs one search. On the
// event thread no refresh is made, and the second look finds no more than what another thread has
// added in between.
AudioDevice* AudioHardware::DeviceLookingAgain(AudioDeviceID id)
{
    if (AudioDevice* device = Device(id))
        return device;
    if (m_backend && !t_onEventThread)
        m_backend->Refresh(*m_backendHost);
    return Device(id);
}

// Can give several objects for one ID: a device that went and came back under the same key has the
// ID of the object still in m_gone. The listed one comes first.
std::vector<AudioDevice*> AudioHardware::DevicesWithID(AudioDeviceID id)
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioDevice*> found;
    for (const auto* list : { &m_devices, &m_gone })
        for (const auto& device : *list)
            if (device->ID() == id)
                found.push_back(device.get());
    return found;
}

AudioDeviceID AudioHardware::DefaultOutputDevice() { return DefaultOutputDevice(nullptr); }

// The device without sound wins if it was made the default; otherwise the override is taken, and
// failing that the sound system's own choice. That choice must be listed and have output channels,
// or the answer is 1. An override naming an absent device thus leads to 1, not to the sound
// system's default.
AudioDeviceID AudioHardware::DefaultOutputDevice(bool* standsIn)
{
    if (standsIn)
        *standsIn = false;
    if (m_backend && !t_onEventThread)
        m_backend->Refresh(*m_backendHost);
    // The sound system is asked before the lock is taken: it calls back into the layer under its own.
    const AudioDeviceID system = m_backend ? m_backend->DefaultDevice(false) : kAudioDeviceUnknown;
    std::lock_guard lock(m_mutex);
    // Chosen outright here and not standing in for another device, so standsIn stays false.
    if (m_nullIsDefault)
        return 1;
    const AudioDeviceID id = m_defaultOverride[0] != kAudioDeviceUnknown ? m_defaultOverride[0] : system;
    const bool present = std::any_of(m_devices.begin(), m_devices.end(),
        [id](const auto& device) { return device->ID() == id && device->Channels() > 0; });
    // Without a backend there is no device that 1 could be replacing, so the flag needs both
    // conditions.
    if (standsIn)
        *standsIn = !present && m_backend;
    return present ? id : 1;
}

AudioDeviceID AudioHardware::DefaultInputDevice()
{
    if (m_backend && !t_onEventThread)
        m_backend->Refresh(*m_backendHost);
    const AudioDeviceID system = m_backend ? m_backend->DefaultDevice(true) : kAudioDeviceUnknown;
    std::lock_guard lock(m_mutex);
    const AudioDeviceID id = m_defaultOverride[1] != kAudioDeviceUnknown ? m_defaultOverride[1] : system;
    const bool present = std::any_of(m_devices.begin(), m_devices.end(),
        [id](const auto& device) { return device->ID() == id && device->InputChannels() > 0; });
    return present ? id : kAudioDeviceUnknown;
}

std::vector<AudioDeviceID> AudioHardware::Devices()
{
    // Before the lock, because a refresh may call the host, and AddDevice, RemoveDevice and
    // IDForKey take m_mutex themselves.
    if (m_backend && !t_onEventThread)
        m_backend->Refresh(*m_backendHost);
    std::lock_guard lock(m_mutex);
    std::vector<AudioDeviceID> ids;
    // In the order of arrival, so the device without sound stands first.
    for (const auto& device : m_devices)
        ids.push_back(device->ID());
    return ids;
}

// The unchecked pointer and the cast both rest on ID 1 being the device the constructor added;
// AddDevice and RemoveDevice keep it that way.
NullAudioDevice& AudioHardware::NullDevice() { return static_cast<NullAudioDevice&>(*Device(1)); }

void AudioHardware::SetNullDeviceIsDefault(bool isDefault)
{
    std::lock_guard lock(m_mutex);
    m_nullIsDefault = isDefault;
}

void AudioHardware::SetDefaultDevice(bool input, AudioDeviceID id)
{
    std::lock_guard lock(m_mutex);
    // Slot 0 is output, slot 1 input. The ID is not checked here but each time the default is
    // asked for, so it may name a device that has yet to come. kAudioDeviceUnknown takes the
    // override away.
    m_defaultOverride[input ? 1 : 0] = id;
}

// The caller holds m_mutex. Counts upward from the wanted ID until one is free: with 500 and 501
// taken, 500 becomes 502. A hash of 0xFFFFFFFF wraps to the low end and also steps over 1.
AudioDeviceID AudioHardware::UniqueID(AudioDeviceID wanted) const
{
    auto used = [this](AudioDeviceID id) {
        if (IsReservedID(id))
            return true;
        // A key keeps its ID while its device is away, so that number must not go to anything
        // else.
        for (const auto& [key, taken] : m_keys)
            if (taken == id)
                return true;
        // Devices and streams draw on the same numbers, so a new ID must not be one a stream
        // already has.
        for (const Stream& stream : m_streams)
            if (stream.id == id)
                return true;
        return std::any_of(m_devices.begin(), m_devices.end(), [id](const auto& device) { return device->ID() == id; });
    };
    while (used(wanted))
        ++wanted;
    return wanted;
}

AudioDeviceID AudioHardware::IDForKey(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_keys.find(key); found != m_keys.end())
        return found->second;
    // The hash is just the starting point. If two keys share it, the one that asks first gets it
    // and the other the next free number, so between those two the order of asking decides.
    const AudioDeviceID id = UniqueID(HashKey(key));
    m_keys.emplace(key, id);
    return id;
}

OSStatus AudioHardware::AddDevice(std::unique_ptr<AudioDevice> device)
{
    if (!device)
        return paramErr;
    // Stays valid after the pointer is moved into m_devices, and serves Attach once the lock is
    // gone.
    AudioDevice& added = *device;
    {
        std::lock_guard lock(m_mutex);
        const AudioDeviceID id = device->ID();
        // ID 1 passes as the very first device and at no other time. An ID in use in m_devices is
        // refused, but one found just in m_gone is not, which is how a device can come back.
        if ((IsReservedID(id) && !(id == 1 && m_devices.empty()))
            || std::any_of(m_devices.begin(), m_devices.end(), [id](const auto& d) { return d->ID() == id; }))
            return kAudioHardwareIllegalOperationError;
        // Each side gets its entry once, even without channels, which StreamID sorts out later.
        // Entries stay when a device goes, so a device that returns under its ID finds its stream
        // IDs unchanged.
        for (bool input : { true, false })
            if (std::none_of(m_streams.begin(), m_streams.end(),
                    [&](const Stream& stream) { return stream.device == id && stream.input == input; }))
                m_streams.push_back(
                    { UniqueID(HashKey("stream " + std::to_string(id) + (input ? " in" : " out"))), id, input });
        // Read before the move below empties the pointer. Starting from the present count keeps
        // older overloads quiet: a device that arrives with a count of 7 is reported when the
        // count changes from 7.
        m_overloadsSeen[id] = device->OverloadCount();
        m_devices.push_back(std::move(device));
        m_listChanged = true;
    }
    // After the lock is released: the handler leads to DispatchDeviceEvent, which takes
    // m_deliveryMutex and then m_mutex.
    Attach(added);
    return noErr;
}

void AudioHardware::RemoveDevice(AudioDeviceID id)
{
    if (id == 1)
        return;
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_devices.begin(), m_devices.end(), [id](const auto& d) { return d->ID() == id; });
    if (found == m_devices.end())
        return;
    (*found)->NoteGone();
    // Kept rather than destroyed, for three reasons: callers may still hold a pointer from Device,
    // DeliverEvents goes on asking gone devices for their events, and AudioDeviceStop must reach
    // procedures that still run on them.
    m_gone.push_back(std::move(*found));
    m_devices.erase(found);
    m_listChanged = true;
}

void AudioHardware::Attach(AudioDevice& device)
{
    const AudioDeviceID id = device.ID();
    // Passes on the ID, not the object. Listeners are kept by ID, so those registered before a
    // device went hear from the new object when it comes back.
    device.AddHandler(this, [this, id](AudioDevice::Event event) { DispatchDeviceEvent(id, event); });
}

AudioStreamID AudioHardware::StreamID(AudioDeviceID device, bool input)
{
    // Device takes m_mutex itself, so it is asked before the lock below.
    AudioDevice* owner = Device(device);
    // 0 stands for no stream. The test is needed because m_streams has an entry for a side without
    // channels too.
    if (!owner || owner->ChannelsOnSide(input) == 0)
        return 0;
    std::lock_guard lock(m_mutex);
    for (const Stream& stream : m_streams)
        if (stream.device == device && stream.input == input)
            return stream.id;
    return 0;
}

// Also finds streams of devices that went, as their entries are kept; the device call that follows
// then reports the bad device. Both pointers must be valid, and they are left untouched when the
// answer is false.
bool AudioHardware::StreamOwner(AudioStreamID id, AudioDeviceID* device, bool* input)
{
    std::lock_guard lock(m_mutex);
    for (const Stream& stream : m_streams)
        if (stream.id == id) {
            *device = stream.device;
            *input = stream.input;
            return true;
        }
    return false;
}

OSStatus AudioHardware::AddListener(
    AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, void* clientData)
{
    if (!proc)
        return paramErr;
    std::lock_guard lock(m_mutex);
    // Duplicates are not looked for: a procedure registered twice is called twice.
    m_listeners.push_back({ id, proc, clientData });
    return noErr;
}

OSStatus AudioHardware::RemoveListener(
    AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, const void* clientData)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_listeners, [&](const Listener& listener) {
            // A null clientData matches any: all registrations of the procedure for this property
            // go at once.
            return listener.id == id && listener.proc == proc && (!clientData || listener.clientData == clientData);
        });
    }
    // Waits for a delivery under way on another thread, so that the caller may free its client
    // data afterwards. m_mutex has to be free by now, since a delivery takes it while holding
    // m_deliveryMutex, and the reverse order here could lock both up.
    std::lock_guard wait(m_deliveryMutex);
    return noErr;
}

OSStatus AudioHardware::AddDeviceListener(AudioDeviceID device, UInt32 channel, bool input,
    AudioDevicePropertyID property, AudioDevicePropertyListenerProc proc, void* clientData)
{
    if (!proc)
        return paramErr;
    // The device must be listed at this moment, but the registration outlasts it and remains for
    // its ID.
    if (!Device(device))
        return kAudioHardwareBadDeviceError;
    std::lock_guard lock(m_mutex);
    // The channel and side are handed back to the procedure and do not filter: CallDeviceListeners
    // picks by device and property, so a listener for channel 2 hears of each change of that
    // property.
    m_deviceListeners.push_back({ device, channel, input, property, proc, clientData });
    return noErr;
}

OSStatus AudioHardware::RemoveDeviceListener(AudioDeviceID device, UInt32 channel, bool input,
    AudioDevicePropertyID property, AudioDevicePropertyListenerProc proc, const void* clientData)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_deviceListeners, [&](const DeviceListener& listener) {
            // Here the channel and side do count: a registration for channel 1 is not removed by a
            // call for channel 0.
            return listener.device == device && listener.channel == channel && listener.input == input
                && listener.property == property && listener.proc == proc
                && (!clientData || listener.clientData == clientData);
        });
    }
    // The same wait as in RemoveListener, here for procedures called by CallDeviceListeners.
    std::lock_guard wait(m_deliveryMutex);
    return noErr;
}

// The task runs at the end of each DeliverEvents round with m_deliveryMutex held, so a slow one
// holds up all listeners. The owner is a mere tag, compared by address and not followed.
void AudioHardware::AddServiceTask(const void* owner, std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.emplace_back(owner, std::move(task));
}

void AudioHardware::RemoveServiceTask(const void* owner)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_tasks, [owner](const auto& task) { return task.first == owner; });
    }
    // A round under way works on its own copies of the tasks. Once this lock has been had, that
    // round is over, and the owner may be destroyed by the thread that called.
    std::lock_guard wait(m_deliveryMutex);
}

// Translates a device's event into the properties whose answers may have changed, each of which is
// then announced separately.
void AudioHardware::DispatchDeviceEvent(AudioDeviceID device, AudioDevice::Event event)
{
    switch (event) {
    case AudioDevice::Event::Lost:
    // Both directions announce the same property, so a listener has to read it to learn whether
    // the device went or came back.
    case AudioDevice::Event::Returned:
        CallDeviceListeners(device, { kAudioDevicePropertyDeviceIsAlive });
        break;
    // The stream format carries the sample rate, so it changes along with the two rates.
    case AudioDevice::Event::FormatChanged:
        CallDeviceListeners(device,
            { kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyActualSampleRate,
                kAudioDevicePropertyStreamFormat });
        break;
    // The period in frames and in bytes is one quantity: 256 frames of two channels are 2048
    // bytes, so both are announced.
    case AudioDevice::Event::PeriodChanged:
        CallDeviceListeners(device, { kAudioDevicePropertyBufferFrameSize, kAudioDevicePropertyBufferSize });
        break;
    case AudioDevice::Event::ConfigurationChanged:
        CallDeviceListeners(device, { kAudioDevicePropertyStreamConfiguration, kAudioDevicePropertyStreams });
        break;
    }
}

void AudioHardware::CallDeviceListeners(AudioDeviceID device, const std::vector<AudioDevicePropertyID>& properties)
{
    // Held across all properties and calls, which is what lets RemoveDeviceListener wait for the
    // end of a delivery.
    std::lock_guard delivering(m_deliveryMutex);
    for (AudioDevicePropertyID property : properties) {
        std::vector<DeviceListener> listeners;
        {
            // Copied under the lock and called without it, because a listener may call back into
            // this class, whose methods take m_mutex.
            std::lock_guard lock(m_mutex);
            for (const DeviceListener& listener : m_deviceListeners)
                if (listener.device == device && listener.property == property)
                    listeners.push_back(listener);
        }
        for (const DeviceListener& listener : listeners) {
            // Skip listeners an earlier one removed.
            bool present = false;
            {
                std::lock_guard lock(m_mutex);
                present = std::any_of(m_deviceListeners.begin(), m_deviceListeners.end(), [&](const auto& l) {
                    return l.device == listener.device && l.property == listener.property && l.proc == listener.proc
                        && l.input == listener.input && l.clientData == listener.clientData;
                });
            }
            if (present)
                listener.proc(device, listener.channel, listener.input, property, listener.clientData);
        }
    }
}

// One round: poll, collect under m_mutex what is to be called, then call it with m_mutex released.
// Device events go out first, then the listeners for overloads and the device list, then the
// service tasks.
void AudioHardware::DeliverEvents()
{
    std::lock_guard delivering(m_deliveryMutex);
    // Polled first, so that devices that come or go now are already in the lists collected below.
    if (m_backend)
        m_backend->Poll(*m_backendHost);
    std::vector<AudioDevice*> devices;
    std::vector<Listener> listeners;
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        bool overloaded = false;
        for (const auto& device : m_devices) {
            devices.push_back(device.get());
            // Compares with the count of the last round. Several overloads in one period make one
            // call: a count going from 3 to 5 is announced once, and so are overloads on two
            // devices in the same round.
            UInt64& seen = m_overloadsSeen[device->ID()];
            const UInt64 count = device->OverloadCount();
            overloaded = overloaded || count != seen;
            seen = count;
        }
        // Gone devices are asked as well, so that what NoteGone left to be told still reaches
        // their listeners.
        for (const auto& device : m_gone)
            devices.push_back(device.get());
        for (const Listener& listener : m_listeners)
            if ((overloaded && listener.id == kAudioHardwarePropertyProcessorOverload)
                || (m_listChanged && listener.id == kAudioHardwarePropertyDevices))
                listeners.push_back(listener);
        // Cleared in the same hold of the lock that chose the listeners: a device that comes later
        // sets it again and is announced in the next round.
        m_listChanged = false;
        // The functions are copied, so a task may add or remove tasks while this round runs.
        for (const auto& task : m_tasks)
            tasks.push_back(task.second);
    }
    for (AudioDevice* device : devices) {
        device->DeliverLoss();
        device->DeliverPending();
    }
    for (const Listener& listener : listeners) {
        bool present = false;
        {
            std::lock_guard lock(m_mutex);
            present = std::any_of(m_listeners.begin(), m_listeners.end(),
                [&](const Listener& l) { return l.id == listener.id && l.proc == listener.proc; });
        }
        if (present)
            listener.proc(listener.id, listener.clientData);
    }
    for (const auto& task : tasks)
        task();
}

// For a change the calling thread has made itself, as AudioDeviceSetProperty does once the device
// has accepted it. The caller must not hold m_mutex, which comes after m_deliveryMutex in the
// order.
void AudioHardware::DeliverChange(AudioDevice& device, AudioDevice::Event event)
{
    // Taken before the device's own, in the order the event thread takes them.
    std::lock_guard delivering(m_deliveryMutex);
    device.DeliverChange(event);
}

void AudioHardware::EventThreadMain()
{
    // From here on, lookups made by listeners and tasks on this thread skip the backend's Refresh.
    t_onEventThread = true;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Taken anew before each round. A device that starts during an idle pause is seen when
        // that pause ends, and the short pauses begin after the round that follows.
        bool running = false;
        for (const auto& device : m_devices)
            running = running || device->IsRunning();
        // DeliverEvents takes m_deliveryMutex before m_mutex, so m_mutex cannot be kept across the
        // call.
        lock.unlock();
        DeliverEvents();
        lock.lock();
        // Woken early only to quit, so that a process ends without waiting out a period.
        m_wake.wait_for(lock, running ? kEventPeriod : kIdleEventPeriod, [this] { return m_quit; });
    }
}

OSStatus AudioHardwareGetPropertyInfo(AudioHardwarePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    UInt32 size = 0;
    switch (inPropertyID) {
    case kAudioHardwarePropertyDefaultOutputDevice:
    case kAudioHardwarePropertyDefaultInputDevice:
        size = sizeof(AudioDeviceID);
        break;
    case kAudioHardwarePropertyDevices:
        // A count of this moment: two devices give 8 bytes. If one more arrives before the list is
        // fetched, AudioHardwareGetProperty writes as many as fit.
        size = UInt32(AudioHardware::Shared().Devices().size() * sizeof(AudioDeviceID));
        break;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
    return WriteInfo(size, false, outSize, outWritable);
}

OSStatus AudioHardwareGetProperty(
    AudioHardwarePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData)
{
    switch (inPropertyID) {
    case kAudioHardwarePropertyDefaultOutputDevice:
        return WriteValue(AudioHardware::Shared().DefaultOutputDevice(), ioPropertyDataSize, outPropertyData);
    case kAudioHardwarePropertyDefaultInputDevice:
        // Having no input device is not an error: the caller gets noErr and kAudioDeviceUnknown
        // and must test the value.
        return WriteValue(AudioHardware::Shared().DefaultInputDevice(), ioPropertyDataSize, outPropertyData);
    case kAudioHardwarePropertyDevices:
        return WriteArray<AudioDeviceID>(AudioHardware::Shared().Devices(), ioPropertyDataSize, outPropertyData,
            [](AudioDeviceID id) { return id; });
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioHardwareAddPropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc, void* inClientData)
{
    return AudioHardware::Shared().AddListener(inPropertyID, inProc, inClientData);
}

OSStatus AudioHardwareRemovePropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc)
{
    return AudioHardware::Shared().RemoveListener(inPropertyID, inProc);
}

// AudioDeviceGetProperty and AudioDeviceSetProperty both start with this query, so a new property
// has to be entered here before either will accept it. The channel is not looked at.
OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    if (!device)
        return kAudioHardwareBadDeviceError;
    const bool input = isInput != 0;
    // A device's own refusal comes before the other tests and has its own error, which tells it
    // from a property that is unknown.
    if (device->RefusesProperty(inPropertyID, input))
        return kAudioHardwareUnspecifiedError;
    // Asking an output-only device for the stream format of its input side ends here.
    if (IsSideProperty(inPropertyID) && device->ChannelsOnSide(input) == 0)
        return kAudioHardwareUnknownPropertyError;
    // A side has at most one stream, which carries all of its channels.
    const UInt32 streams = device->ChannelsOnSide(input) > 0 ? 1 : 0;
    UInt32 size = 0;
    Boolean writable = false;
    switch (inPropertyID) {
    case kAudioDevicePropertyDeviceNameCFString:
        // Bytes of the name without a terminating zero.
        size = UInt32(device->Name().size());
        break;
    case kAudioDevicePropertyNominalSampleRate:
        size = sizeof(Float64);
        writable = true;
        break;
    case kAudioDevicePropertyActualSampleRate:
        size = sizeof(Float64);
        break;
    case kAudioDevicePropertyAvailableNominalSampleRates:
        size = UInt32(device->AvailableSampleRates().size() * sizeof(AudioValueRange));
        break;
    case kAudioDevicePropertyBufferFrameSize:
    case kAudioDevicePropertyBufferSize:
        size = sizeof(UInt32);
        writable = true;
        break;
    case kAudioDevicePropertyLatency:
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyIsPhysical:
    case kAudioDevicePropertyChannelIsPresent:
        size = sizeof(UInt32);
        break;
    case kAudioDevicePropertyStreams:
        size = streams * UInt32(sizeof(AudioStreamID));
        break;
    case kAudioDevicePropertyStreamConfiguration:
        // With no stream this is the size of a list without buffers, and the query still succeeds.
        size = UInt32(AudioBufferListSize(streams));
        break;
    case kAudioDevicePropertyStreamFormat:
        size = sizeof(AudioStreamBasicDescription);
        writable = true;
        break;
    case kAudioStreamPropertyPhysicalFormat:
        size = sizeof(AudioStreamBasicDescription);
        break;
    case kAudioDevicePropertyRegisterBufferList:
        size = UInt32(AudioBufferListSize(streams));
        writable = true;
        break;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
    return WriteInfo(size, writable, outSize, outWritable);
}

OSStatus AudioDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData)
{
    // Runs all checks of the query first, so that the switch below meets known properties on sides
    // that can answer them.
    if (OSStatus status = AudioDeviceGetPropertyInfo(inDevice, inChannel, isInput, inPropertyID, nullptr, nullptr);
        status != noErr)
        return status;
    if (!ioPropertyDataSize)
        return paramErr;
    // Looked up again, because the device may have gone since the check.
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    if (!device)
        return kAudioHardwareBadDeviceError;
    const bool input = isInput != 0;
    switch (inPropertyID) {
    // Despite the constant's name the answer is the plain bytes of the name, not a CFString
    // object.
    case kAudioDevicePropertyDeviceNameCFString: {
        const std::string name = device->Name();
        if (!outPropertyData && *ioPropertyDataSize > 0)
            return paramErr;
        // Cut to the space given, without a terminator and without an error: "Speakers" read into
        // 5 bytes gives "Speak" and a size of 5.
        const std::size_t count = std::min<std::size_t>(name.size(), *ioPropertyDataSize);
        if (count)
            std::memcpy(outPropertyData, name.data(), count);
        *ioPropertyDataSize = UInt32(count);
        return noErr;
    }
    // The actual rate is answered with the nominal one.
    case kAudioDevicePropertyNominalSampleRate:
    case kAudioDevicePropertyActualSampleRate:
        return WriteValue(device->NominalSampleRate(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyAvailableNominalSampleRates:
        return WriteArray<AudioValueRange>(
            device->AvailableSampleRates(), ioPropertyDataSize, outPropertyData, [](Float64 rate) {
                // Single rates are told as ranges whose ends are equal: 48000 becomes 48000 to
                // 48000.
                return AudioValueRange { rate, rate };
            });
    case kAudioDevicePropertyBufferFrameSize:
        return WriteValue(device->BufferFrameSize(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyBufferSize:
        return WriteValue(BufferBytes(*device, input), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyLatency:
        return WriteValue(input ? device->InputLatency() : device->Latency(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertySafetyOffset:
        return WriteValue(device->SafetyOffset(input), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyDeviceIsAlive:
        return WriteValue(UInt32(device->IsAlive() ? 1 : 0), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyDeviceIsRunning:
        return WriteValue(UInt32(device->IsRunning() ? 1 : 0), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyIsPhysical:
        return WriteValue(UInt32(device->SideIsPhysical(input) ? 1 : 0), ioPropertyDataSize, outPropertyData);
    // The one property here whose answer depends on the channel asked about.
    case kAudioDevicePropertyChannelIsPresent:
        return WriteValue(
            UInt32(device->ChannelIsPresent(input, inChannel) ? 1 : 0), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyStreams: {
        std::vector<AudioStreamID> streams;
        // A side without channels has stream 0, which is left out, so the answer is an empty list
        // with a size of 0.
        if (AudioStreamID stream = AudioHardware::Shared().StreamID(inDevice, input))
            streams.push_back(stream);
        return WriteArray<AudioStreamID>(
            streams, ioPropertyDataSize, outPropertyData, [](AudioStreamID id) { return id; });
    }
    case kAudioDevicePropertyStreamConfiguration: {
        const UInt32 channels = device->ChannelsOnSide(input);
        const UInt32 streams = channels > 0 ? 1 : 0;
        if (!outPropertyData)
            return paramErr;
        // Unlike the plain arrays, a buffer list is not cut short: its count would then promise
        // buffers that are not there.
        if (*ioPropertyDataSize < AudioBufferListSize(streams))
            return kAudioHardwareBadPropertySizeError;
        auto* list = static_cast<AudioBufferList*>(outPropertyData);
        list->mNumberBuffers = streams;
        if (streams) {
            // A device may name a buffer size of its own; 0 means it does not, and the size
            // follows from the period and the channels. The data pointer stays null, as the list
            // describes a layout and carries no sound.
            const UInt32 reported = device->ReportedBufferBytes(input);
            list->mBuffers[0] = { channels, reported ? reported : BufferBytes(*device, input), nullptr };
        }
        *ioPropertyDataSize = UInt32(AudioBufferListSize(streams));
        return noErr;
    }
    case kAudioDevicePropertyStreamFormat:
        return WriteValue(IOFormat(*device, input), ioPropertyDataSize, outPropertyData);
    case kAudioStreamPropertyPhysicalFormat:
        return WriteValue(PhysicalFormat(*device, input), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyRegisterBufferList:
        // Reading the property gives a registered list back; there is nothing to give.
        *ioPropertyDataSize = 0;
        return noErr;
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioDeviceSetProperty(AudioDeviceID inDevice, const void*, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32 inPropertyDataSize, const void* inPropertyData)
{
    UInt32 size = 0;
    Boolean writable = false;
    if (OSStatus status = AudioDeviceGetPropertyInfo(inDevice, inChannel, isInput, inPropertyID, &size, &writable);
        status != noErr)
        return status;
    // A property that exists but cannot be set is told apart from an unknown one, which the query
    // has already refused.
    if (!writable)
        return kAudioHardwareIllegalOperationError;
    if (!inPropertyData)
        return paramErr;
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    if (!device)
        return kAudioHardwareBadDeviceError;
    const bool input = isInput != 0;
    // Tested before the exact size check, because a list varies in length with its buffers. The
    // list is accepted and nothing of it is kept.
    if (inPropertyID == kAudioDevicePropertyRegisterBufferList)
        return inPropertyDataSize >= AudioBufferListSize(0) ? noErr : kAudioHardwareBadPropertySizeError;
    if (inPropertyDataSize != size)
        return kAudioHardwareBadPropertySizeError;

    // The properties handled below come down to a rate or a frame count. Both start from the
    // present values, the switch replaces one, and the steps at the end act on a difference alone,
    // so setting the current value again does nothing and announces nothing.
    Float64 rate = device->NominalSampleRate();
    UInt32 frames = device->BufferFrameSize();
    switch (inPropertyID) {
    case kAudioDevicePropertyNominalSampleRate:
        rate = ReadValue<Float64>(inPropertyData);
        break;
    case kAudioDevicePropertyBufferFrameSize:
        frames = ReadValue<UInt32>(inPropertyData);
        break;
    case kAudioDevicePropertyBufferSize: {
        const UInt32 bytes = ReadValue<UInt32>(inPropertyData);
        // The query has already turned away a side without channels, for which this divisor would
        // be 0. With two channels a frame is 8 bytes: 4096 bytes are 512 frames, while 4100 leave
        // a remainder of 4 and are refused.
        const UInt32 frameBytes = device->ChannelsOnSide(input) * UInt32(sizeof(Float32));
        if (bytes == 0 || bytes % frameBytes != 0)
            return kAudioDeviceUnsupportedFormatError;
        frames = bytes / frameBytes;
        break;
    }
    case kAudioDevicePropertyStreamFormat: {
        const auto format = ReadValue<AudioStreamBasicDescription>(inPropertyData);
        const AudioStreamBasicDescription current = IOFormat(*device, input);
        // Of the fields compared none may differ from the current format; the sample rate is the
        // one taken over as a new value.
        if (format.mFormatID != current.mFormatID || format.mFormatFlags != current.mFormatFlags
            || format.mBitsPerChannel != current.mBitsPerChannel
            || format.mChannelsPerFrame != current.mChannelsPerFrame || format.mBytesPerFrame != current.mBytesPerFrame
            || format.mFramesPerPacket != 1)
            return kAudioDeviceUnsupportedFormatError;
        rate = format.mSampleRate;
        break;
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
    if (rate != device->NominalSampleRate()) {
        // Written as a negated comparison so that NaN is refused too: it differs from every rate
        // and so gets this far, but is not greater than 0.
        if (!(rate > 0.0) || !device->SetNominalSampleRate(rate))
            return kAudioDeviceUnsupportedFormatError;
        // Announced after the device has accepted the rate, so a refused one is not heard of.
        AudioHardware::Shared().DeliverChange(*device, AudioDevice::Event::FormatChanged);
    }
    // Compares with the period as it is now. Should the device have altered it along with the
    // rate, the frame count read above is asked for again.
    if (frames != device->BufferFrameSize()) {
        if (!device->SetBufferFrameSize(frames))
            return kAudioDeviceUnsupportedFormatError;
        AudioHardware::Shared().DeliverChange(*device, AudioDevice::Event::PeriodChanged);
    }
    return noErr;
}

OSStatus AudioDeviceAddPropertyListener(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, AudioDevicePropertyListenerProc inProc, void* inClientData)
{
    return AudioHardware::Shared().AddDeviceListener(
        inDevice, inChannel, isInput != 0, inPropertyID, inProc, inClientData);
}

OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, AudioDevicePropertyListenerProc inProc)
{
    return AudioHardware::Shared().RemoveDeviceListener(inDevice, inChannel, isInput != 0, inPropertyID, inProc);
}

OSStatus AudioDeviceAddIOProc(AudioDeviceID inDevice, AudioDeviceIOProc inProc, void* inClientData)
{
    // New procedures go to the listed device alone, whereas stopping and removing also reach gone
    // ones.
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    return device ? device->AddIOProc(inProc, inClientData) : kAudioHardwareBadDeviceError;
}

namespace {

// Stopping and removing reach every device object of the ID, gone ones too: what still runs on a
// device that went must stop. Succeeds when it succeeds on one of them.
template <class Operation> OSStatus ForEachDeviceWithID(AudioDeviceID id, Operation operation)
{
    const std::vector<AudioDevice*> devices = AudioHardware::Shared().DevicesWithID(id);
    // An unknown ID and an operation that failed on every object get different errors; the
    // operation's own error code is not passed on.
    OSStatus status
        = devices.empty() ? OSStatus(kAudioHardwareBadDeviceError) : OSStatus(kAudioHardwareIllegalOperationError);
    // No early exit after a success, as the procedure may be running on more than one object of
    // this ID.
    for (AudioDevice* device : devices)
        if (operation(*device) == noErr)
            status = noErr;
    return status;
}

} // namespace

OSStatus AudioDeviceRemoveIOProc(AudioDeviceID inDevice, AudioDeviceIOProc inProc)
{
    return ForEachDeviceWithID(inDevice, [inProc](AudioDevice& device) { return device.RemoveIOProc(inProc); });
}

OSStatus AudioDeviceStart(AudioDeviceID inDevice, AudioDeviceIOProc inProc)
{
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    // A device can still be listed when it is no longer alive, so being found is not enough to
    // start on it.
    if (!device || !device->IsAlive())
        return kAudioHardwareBadDeviceError;
    return device->StartIOProc(inProc);
}

OSStatus AudioDeviceStop(AudioDeviceID inDevice, AudioDeviceIOProc inProc)
{
    return ForEachDeviceWithID(inDevice, [inProc](AudioDevice& device) { return device.StopIOProc(inProc); });
}

OSStatus AudioStreamGetPropertyInfo(
    AudioStreamID inStream, UInt32, AudioDevicePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    AudioDeviceID device = 0;
    bool input = false;
    if (!AudioHardware::Shared().StreamOwner(inStream, &device, &input))
        return kAudioHardwareBadStreamError;
    // A stream answers for its two formats and nothing else, even where the device knows the
    // property.
    if (inPropertyID != kAudioStreamPropertyPhysicalFormat && inPropertyID != kAudioDevicePropertyStreamFormat)
        return kAudioHardwareUnknownPropertyError;
    // The stream stands for one side of its device, so the device call gives the answer, with that
    // side filled in and channel 0.
    return AudioDeviceGetPropertyInfo(device, 0, input, inPropertyID, outSize, outWritable);
}

OSStatus AudioStreamGetProperty(AudioStreamID inStream, UInt32, AudioDevicePropertyID inPropertyID,
    UInt32* ioPropertyDataSize, void* outPropertyData)
{
    AudioDeviceID device = 0;
    bool input = false;
    if (!AudioHardware::Shared().StreamOwner(inStream, &device, &input))
        return kAudioHardwareBadStreamError;
    // Tested here again, because the device call below would answer many other properties.
    if (inPropertyID != kAudioStreamPropertyPhysicalFormat && inPropertyID != kAudioDevicePropertyStreamFormat)
        return kAudioHardwareUnknownPropertyError;
    return AudioDeviceGetProperty(device, 0, input, inPropertyID, ioPropertyDataSize, outPropertyData);
}

UInt64 AudioGetCurrentHostTime() { return foundation::hostTimeNow(); }

// Host time is counted in nanoseconds already.
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime) { return hostTime; }

// Both conversions hand the number back unchanged; they have to change together if hostTimeNow
// ever counts in another unit.
UInt64 AudioConvertNanosToHostTime(UInt64 nanos) { return nanos; }
