/*
 * Runs the common life cycle of an audio unit: building its scopes and elements, allocating
 * buffers, tracking listeners and parameters, and rendering a bus. DoInitialize leads through
 * ReallocateBuffers to CreateElements, so buses exist before Initialize is called. A render enters
 * through DoRender or DoRenderSlice, which notify callbacks around DoRenderBus, and that picks the
 * buffers, reaches Render by way of RenderBus and hands the result to the caller. Errors travel as
 * thrown OSStatus values on the setup paths, while the noexcept render entries turn exceptions
 * into a status that RecordRenderError keeps. The interface version found in the constructor
 * decides the sample layout and the callback form used later.
 */
#include "AudioUnitBase/AUBase.h"

#include <algorithm>
#include <cstring>

#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/AURenderFootprint.h"
#include "AudioUnitBase/CModuleTimer.h"

namespace {
constexpr const char* kUntitledPreset = "Untitled";
}

std::atomic<SInt32> AUBase::sHaveAltivec { 0 };

SInt32 AUBase::DetermineVectorUnit()
{
    // The vector kernels need SSE2 or NEON, both part of the base instruction set where they exist.
#if defined(__x86_64__) || defined(__SSE2__) || defined(__aarch64__)
    return 2;
#else
    // This is 1 rather than 0 because the constructor treats 0 as not yet determined.
    return 1;
#endif
}

AUBase::AUBase(ComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements, UInt32 numGroupElements)
    : ComponentBase(instance)
    , m_initNumInputEls(numInputElements)
    , m_initNumOutputEls(numOutputElements)
    , m_initNumGroupEls(numGroupElements)
    , m_parameterEvents(new AudioUnitParameterEvent[kMaxParameterEvents])
{
    // The exchange succeeds only while the shared value is still 0, so instances created at the
    // same time cannot overwrite a stored result.
    SInt32 unknown = 0;
    sHaveAltivec.compare_exchange_strong(unknown, DetermineVectorUnit());

    ComponentDescription description;
    OSStatus status = GetComponentInfo(instance, &description, nullptr, nullptr);
    // A constructor has no status to return, so the failure leaves as a thrown OSStatus and no
    // unit comes into being.
    if (status != noErr)
        throw status;
    // Version 1 means interleaved samples and a single render callback; version 2 means one buffer
    // per channel and a list of callbacks. FormatIsCanonical, MakeCanonicalFormat and the
    // notification methods all depend on this value.
    m_interfaceVersion = description.componentType == kAudioUnitType_FirstInterface ? 1 : 2;

    SetMaxFramesPerSlice(kDefaultMaxFramesPerSlice);
    // The global scope has exactly one element, a count that SetNumberOfElements refuses to
    // change. It is set up here, whereas inputs, outputs and groups wait for CreateElements.
    GlobalScope().Initialize(this, kAudioUnitScope_Global, 1);
    StorePreset(-1, kUntitledPreset);
}

AUBase::~AUBase() = default;

// Builds the input, output and group scopes from the counts given to the constructor.
// ReallocateBuffers calls this on each run, so the flag keeps later calls from initializing the
// scopes again and undoing a SetNumberOfElements made since.
void AUBase::CreateElements()
{
    if (m_elementsCreated)
        return;
    Inputs().Initialize(this, kAudioUnitScope_Input, m_initNumInputEls);
    Outputs().Initialize(this, kAudioUnitScope_Output, m_initNumOutputEls);
    Groups().Initialize(this, kAudioUnitScope_Group, m_initNumGroupEls);
    RememberFirstBuses();
    // Set last, so that if creating an element throws, the next call tries again.
    m_elementsCreated = true;
}

// Chooses the element type by scope. Only input and output elements carry a stream format and a
// buffer, which is why GetIOElement turns the other two scopes away.
std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope) {
    case kAudioUnitScope_Global:
    case kAudioUnitScope_Group:
        return std::make_unique<AUElement>(this);
    case kAudioUnitScope_Input:
        return std::make_unique<AUInputElement>(this);
    case kAudioUnitScope_Output:
        return std::make_unique<AUOutputElement>(this);
    default:
        throw OSStatus(kAudioUnitErr_InvalidScope);
    }
}

// The scope constant doubles as the array index, from Global at 0 to Group at 3. The check
// therefore guards the array bounds too: scope 4 throws instead of indexing past the last entry.
AUScope& AUBase::GetScope(AudioUnitScope scope)
{
    if (scope > kAudioUnitScope_Group)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    return m_scopes[scope];
}

// The counterpart of SafeGetElement that does not throw for a bad scope: the caller gets null and
// picks the status. The parameter methods rely on this.
AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element)
{
    return scope > kAudioUnitScope_Group ? nullptr : m_scopes[scope].GetElement(element);
}

// Caches bus 0 of both directions, so the render path can reach it without a lookup. The pointers
// belong to the scopes and must be refreshed after anything that creates or removes elements, as
// CreateElements and SetNumberOfElements do; otherwise they could dangle.
void AUBase::RememberFirstBuses()
{
    m_firstInput = Inputs().GetInputElement(0);
    m_firstOutput = Outputs().GetOutputElement(0);
}

AUElement& AUBase::SafeGetElement(AudioUnitScope scope, AudioUnitElement element)
{
    AUElement* found = GetScope(scope).GetElement(element);
    if (!found)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return *found;
}

// Throws for a scope without I/O elements before it indexes m_scopes, so this check also stands in
// for the bounds check in GetScope.
AUIOElement& AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    AUIOElement* found = m_scopes[scope].GetIOElement(element);
    if (!found)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return *found;
}

void AUBase::SetNumberOfElements(AudioUnitScope scope, UInt32 numElements)
{
    if (scope == kAudioUnitScope_Global && numElements != 1)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    GetScope(scope).SetNumberOfElements(numElements);
    RememberFirstBuses();
}

// Runs the setup once and remembers the outcome. Until DoCleanup clears the flags, a repeated call
// returns noErr after a success or kAudioUnitErr_FailedInitialization after a failure, without
// trying again.
OSStatus AUBase::DoInitialize()
{
    NOT_REALTIME;
    if (m_initializeCalled)
        return m_initialized ? noErr : kAudioUnitErr_FailedInitialization;
    // Set ahead of the work, so code that runs inside Initialize already sees the unit as
    // initialized. A failure takes it back below.
    m_initialized = true;
    OSStatus status;
    try {
        ReallocateBuffers();
        status = Initialize();
    } catch (...) {
        // Both calls may throw an OSStatus or something else; turning it into a status here lets
        // the flags below be settled on every path.
        status = StatusOfCurrentException();
    }
    m_initializeCalled = true;
    if (status != noErr)
        m_initialized = false;
    return status;
}

// Cleanup runs only after a successful DoInitialize, since a failed one leaves m_initialized
// false. Both flags are cleared in either case, which is what allows a new attempt after a
// failure.
void AUBase::DoCleanup()
{
    if (m_initialized)
        Cleanup();
    m_initialized = false;
    m_initializeCalled = false;
}

// Gives the buses their buffers, creating the elements first if needed. It runs on initialization
// and again when the slice limit changes after that.
void AUBase::ReallocateBuffers()
{
    CreateElements();
    for (AUScope* scope : { &Outputs(), &Inputs() }) {
        for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i) {
            AUIOElement* element = scope->GetIOElement(i);
            if (!element)
                throw OSStatus(kAudioUnitErr_InvalidElement);
            element->AllocateBuffer();
        }
    }
    // Reached only when no allocation threw. Until then SetMaxFramesPerSlice just records the
    // limit, which is how the constructor can call it before there are any buses.
    m_buffersAllocated = true;
}

// Listeners are told last, so one that reads the limit back sees the new value with the buffers
// already reallocated.
void AUBase::SetMaxFramesPerSlice(UInt32 frames)
{
    m_maxFramesPerSlice = frames;
    if (m_buffersAllocated)
        ReallocateBuffers();
    PropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement)
{
    // No render has a sample time to report after a reset, and -1 marks that until RenderBus
    // stores the next one.
    m_lastRenderSampleTime = -1.0;
    return noErr;
}

// The base class knows no properties: this method, GetProperty and SetProperty refuse whatever id
// they get and leave the output arguments untouched.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32)
{
    return kAudioUnitErr_InvalidProperty;
}

// There is no check for duplicates, so a listener added twice for one property is called twice per
// change.
OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    m_propertyListeners.update([&](auto& listeners) { listeners.push_back({ id, proc, refCon }); });
    return noErr;
}

// Matches on property and procedure but not on refCon, so one call removes the registrations of
// that procedure for the property under every refCon. Finding none still returns noErr.
OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    m_propertyListeners.update([&](auto& listeners) {
        std::erase_if(listeners, [&](const PropertyListener& l) { return l.propertyID == id && l.proc == proc; });
    });
    return noErr;
}

// Calls the matching listeners on the current thread. Through RecordRenderError that can be the
// render thread, so a listener must not assume it runs elsewhere.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    RealtimeSnapshot<std::vector<PropertyListener>>::Reader listeners(m_propertyListeners);
    for (const PropertyListener& l : *listeners)
        if (l.propertyID == id)
            l.proc(l.refCon, GetComponentInstance(), id, scope, element);
}

OSStatus AUBase::SetRenderNotification(UInt32, AURenderCallback proc, void* refCon)
{
    // A version 1 unit holds one callback, so whatever was set is dropped first. This comes before
    // the null check: passing a null proc clears the callback and then returns paramErr.
    if (m_interfaceVersion == 1)
        m_renderCallbacks.update([&](auto& callbacks) {
            callbacks.clear();
            m_renderCallbackCount.store(0);
        });
    if (!proc)
        return paramErr;
    m_renderCallbacks.update([&](auto& callbacks) {
        RenderCallback callback { proc, refCon };
        // A callback equal to one already listed is not added again, so registering it twice does
        // not make it run twice.
        if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end())
            callbacks.push_back(callback);
        // The count mirrors the list size, which lets NotifyRenderCallbacks skip the list when it
        // is empty. Any change to the list has to update it as well.
        m_renderCallbackCount.store(UInt32(callbacks.size()));
    });
    return noErr;
}

OSStatus AUBase::RemoveRenderNotification(AURenderCallback proc, void* refCon)
{
    m_renderCallbacks.update([&](auto& callbacks) {
        auto it = std::find(callbacks.begin(), callbacks.end(), RenderCallback { proc, refCon });
        if (it != callbacks.end())
            callbacks.erase(it);
        m_renderCallbackCount.store(UInt32(callbacks.size()));
    });
    return noErr;
}

// Parameters are also set from render threads: a missing scope, element or parameter is a status there.
OSStatus AUBase::GetParameter(
    AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue& outValue)
{
    AUElement* found = GetElement(scope, element);
    // GetElement returns null for a bad scope and for a bad element alike; testing the scope again
    // tells the two apart.
    if (!found)
        return scope > kAudioUnitScope_Group ? kAudioUnitErr_InvalidScope : kAudioUnitErr_InvalidElement;
    if (!found->HasParameter(id))
        return kAudioUnitErr_InvalidParameter;
    // Reached only once the parameter is known to exist. On the error paths above outValue keeps
    // its old content.
    outValue = found->GetParameter(id);
    return noErr;
}

OSStatus AUBase::SetParameter(
    AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue value, UInt32)
{
    AUElement* found = GetElement(scope, element);
    if (!found)
        return scope > kAudioUnitScope_Group ? kAudioUnitErr_InvalidScope : kAudioUnitErr_InvalidElement;
    found->SetParameter(id, value);
    return noErr;
}

// Records events for the current render and applies immediate ones on the spot; ramped ones are
// only recorded. The first error ends the loop, and events handled before it stay applied and
// recorded.
OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count)
{
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& event = events[i];
        if (event.eventType == kParameterEvent_Immediate) {
            // The buffer offset is passed on, but SetParameter in this class ignores it and sets
            // the value at once.
            OSStatus status = SetParameter(event.parameter, event.scope, event.element,
                event.eventValues.immediate.value, event.eventValues.immediate.bufferOffset);
            if (status != noErr)
                return status;
        }
        // The list has a fixed size so that observers on the render thread never make it grow.
        if (m_numParameterEvents == kMaxParameterEvents)
            return memFullErr;
        m_parameterEvents[m_numParameterEvents++] = event;
    }
    return noErr;
}

OSStatus AUBase::RenderBus(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32, UInt32 inNumberFrames)
{
    m_lastRenderSampleTime = inTimeStamp.mSampleTime;
    return Render(ioActionFlags, inTimeStamp, inNumberFrames);
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) { return noErr; }

void AUBase::NotifyRenderCallbacks(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus,
    UInt32 frames, AudioBufferList& data, bool)
{
    // Spares a render without callbacks the cost of opening the snapshot.
    if (m_renderCallbackCount.load(std::memory_order_acquire) == 0)
        return;
    RealtimeSnapshot<std::vector<RenderCallback>>::Reader callbacks(m_renderCallbacks);
    AURenderFootprint::Note({ callbacks->data() });
    // Walks backwards, so the callback added last runs first.
    for (auto it = callbacks->rbegin(); it != callbacks->rend(); ++it) {
        AURenderFootprint::Note({ it->refCon });
        // The version 1 form takes a single buffer and no frame count, hence only the first buffer
        // of the list is passed.
        if (m_interfaceVersion == 1)
            CallbackCast<AudioUnitRenderCallback>(it->proc)(it->refCon, flags, &timeStamp, bus, &data.mBuffers[0]);
        else
            it->proc(it->refCon, &flags, &timeStamp, bus, frames, &data);
    }
}

void AUBase::NoteRenderFootprint(const AUOutputElement& output) const noexcept
{
    // The unit's first line and that of a subclass's own fields, and the lines a render reads of each bus.
    const auto* unit = reinterpret_cast<const char*>(this);
    const auto* out = reinterpret_cast<const char*>(&output);
    // Null when the unit has no inputs. The offsets below are then replaced by null too, because
    // adding 64 to a null pointer would give a meaningless address.
    const auto* in = reinterpret_cast<const char*>(m_firstInput);
    AURenderFootprint::Note(
        { unit, unit + sizeof(AUBase), out, out + 64, out + 128, in, in ? in + 64 : nullptr, in ? in + 128 : nullptr });
}

// Keeps the first error: the exchange succeeds only while the stored value is noErr. If a render
// fails with too many frames and the next with an invalid element, the first stays stored and
// listeners are not called for the second.
void AUBase::RecordRenderError(OSStatus status) noexcept
{
    OSStatus none = noErr;
    if (status != noErr && m_lastRenderError.compare_exchange_strong(none, status)) {
        // The function is noexcept, so an exception escaping from a listener would end the
        // process.
        try {
            PropertyChanged(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0);
        } catch (...) {
        }
    }
}

// Render entry for a caller that states the frame count. Requests over the slice limit or for a
// missing bus are rejected before any callback runs, and exceptions become the returned status.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) noexcept
{
    REALTIME;
    OSStatus status;
    try {
        AUOutputElement* output = inNumberFrames > m_maxFramesPerSlice ? nullptr : GetOutput(inBusNumber);
        if (inNumberFrames > m_maxFramesPerSlice) {
            status = kAudioUnitErr_TooManyFramesToProcess;
        } else if (!output) {
            status = kAudioUnitErr_InvalidElement;
        } else {
            NoteRenderFootprint(*output);
            // Restarts the event list before the pre-render callbacks, so events scheduled from
            // one of them are still listed when the bus renders.
            m_numParameterEvents = 0;
            // The callbacks work on a copy, which keeps the pre-render bit out of ioActionFlags
            // and so out of the render itself.
            AudioUnitRenderActionFlags flags = ioActionFlags | kAudioUnitRenderAction_PreRender;
            NotifyRenderCallbacks(flags, inTimeStamp, inBusNumber, inNumberFrames, ioData, false);
            status = DoRenderBus(ioActionFlags, inTimeStamp, inBusNumber, *output, inNumberFrames, ioData);
            // Built again after the render, so that flags the render set in ioActionFlags reach
            // the callbacks. They are notified even if DoRenderBus returned an error, but not if
            // it threw.
            flags = ioActionFlags | kAudioUnitRenderAction_PostRender;
            NotifyRenderCallbacks(flags, inTimeStamp, inBusNumber, inNumberFrames, ioData, true);
        }
    } catch (...) {
        status = StatusOfCurrentException();
    }
    RecordRenderError(status);
    return status;
}

// Render entry for a caller that gives buffers and no frame count. The flags come by value, so
// changes made by the render reach the post-render callbacks but not the caller.
OSStatus AUBase::DoRenderSlice(AudioUnitRenderActionFlags inActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, AudioBufferList& ioData) noexcept
{
    REALTIME;
    OSStatus status;
    try {
        AUOutputElement* output = GetOutput(inBusNumber);
        UInt32 bytesPerFrame = output ? output->GetStreamFormat().mBytesPerFrame : 0;
        // Derives the frame count from the first buffer: 4096 bytes at 8 bytes per frame, which is
        // interleaved stereo float, make 512 frames. With no buffers or a zero frame size the
        // result is 0 and the division is never done.
        UInt32 frames = bytesPerFrame && ioData.mNumberBuffers ? ioData.mBuffers[0].mDataByteSize / bytesPerFrame : 0;
        if (!output) {
            status = kAudioUnitErr_InvalidElement;
        } else if (!bytesPerFrame) {
            status = kAudioUnitErr_FormatNotSupported;
        } else if (frames > m_maxFramesPerSlice) {
            status = kAudioUnitErr_TooManyFramesToProcess;
        } else {
            AudioUnitRenderActionFlags flags = inActionFlags | kAudioUnitRenderAction_PreRender;
            NotifyRenderCallbacks(flags, inTimeStamp, inBusNumber, frames, ioData, false);
            AudioUnitRenderActionFlags renderFlags = inActionFlags;
            status = DoRenderBus(renderFlags, inTimeStamp, inBusNumber, *output, frames, ioData);
            flags = renderFlags | kAudioUnitRenderAction_PostRender;
            NotifyRenderCallbacks(flags, inTimeStamp, inBusNumber, frames, ioData, true);
        }
    } catch (...) {
        status = StatusOfCurrentException();
    }
    RecordRenderError(status);
    return status;
}

// Renders one bus into its buffer holder and then passes the result on. A caller whose first
// buffer has memory gets samples written there; one with a null data pointer gets pointers to the
// unit's own buffers.
OSStatus AUBase::DoRenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, AUOutputElement& output, UInt32 inNumberFrames, AudioBufferList& ioData)
{
    REALTIME;
    AUBufferList& holder = output.GetBufferList();
    bool callerBuffers = ioData.mNumberBuffers > 0 && ioData.mBuffers[0].mData != nullptr;
    OSStatus status;
    // The caller's list is used for rendering only when it has memory and the unit has a single
    // output. Otherwise the holder prepares its own, and the contents are copied to the caller
    // afterwards if it supplied memory.
    if (!callerBuffers || Outputs().GetNumberOfElements() > 1) {
        if (!holder.PrepareBuffer(output.GetStreamFormat(), inNumberFrames, status))
            return status;
    } else if ((status = holder.CopyBufferListFrom(ioData)) != noErr) {
        return status;
    }
    status = RenderBus(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    if (status != noErr)
        return status;
    if (callerBuffers) {
        status = holder.CopyBufferContentsTo(ioData);
        // The caller's memory is lent for this call alone, so the holder must not go on treating
        // it as current. This happens before the copy status is returned, hence also when the copy
        // failed.
        holder.Invalidate();
        return status;
    }
    if (!holder.IsValid())
        return failedErr;
    // Never describe more buffers than either list has room for.
    const AudioBufferList& rendered = holder.GetBufferList();
    // A caller with room for 2 buffers gets 1 if only 1 was rendered, and its count is lowered to
    // match.
    UInt32 count = std::min(ioData.mNumberBuffers, rendered.mNumberBuffers);
    ioData.mNumberBuffers = count;
    // Copies the buffer descriptions, not the samples. The caller then points at memory owned by
    // the output element and must not free it.
    std::copy_n(rendered.mBuffers, count, ioData.mBuffers);
    return noErr;
}

OSStatus AUBase::SetInputCallback(UInt32 propertyID, AudioUnitElement element, AURenderCallback proc, void* refCon)
{
    AUInputElement* input = GetInput(element);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    // The counter tracks inputs that have a source. It has to be adjusted before the input
    // changes, while IsActive still tells the old state: clearing an active input takes 3 to 2,
    // and swapping one callback for another leaves it at 3.
    if (input->IsActive() && !proc)
        --m_inputsWithSource;
    else if (!input->IsActive() && proc)
        ++m_inputsWithSource;
    input->SetInputCallback(proc, refCon);
    PropertyChanged(propertyID, kAudioUnitScope_Input, element);
    return noErr;
}

// Connects an input to another unit's output, or disconnects it when sourceAudioUnit is null. The
// format checks come before the counter and the input are touched, so a rejected source leaves the
// existing connection in place.
OSStatus AUBase::SetConnection(const AudioUnitConnection& connection)
{
    AUInputElement* input = GetInput(connection.destInputNumber);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    if (connection.sourceAudioUnit) {
        AudioStreamBasicDescription sourceFormat;
        UInt32 size = sizeof(sourceFormat);
        OSStatus status = AudioUnitGetProperty(connection.sourceAudioUnit, kAudioUnitProperty_StreamFormat,
            kAudioUnitScope_Output, connection.sourceOutputNumber, &sourceFormat, &size);
        if (status != noErr)
            return status;
        if (!ValidFormat(kAudioUnitScope_Input, connection.destInputNumber, sourceFormat))
            return kAudioUnitErr_FormatNotSupported;
        // Taken by value, so the old format handed to ChangeStreamFormat stays intact while the
        // element's format is overwritten. An equal format is skipped, which also spares listeners
        // a needless notification.
        CAStreamBasicDescription current = input->GetStreamFormat();
        if (!(current == sourceFormat)
            && ChangeStreamFormat(kAudioUnitScope_Input, connection.destInputNumber, current, sourceFormat) != noErr)
            return kAudioUnitErr_FormatNotSupported;
    }
    if (input->IsActive() && !connection.sourceAudioUnit)
        --m_inputsWithSource;
    else if (!input->IsActive() && connection.sourceAudioUnit)
        ++m_inputsWithSource;
    input->SetConnection(connection);
    PropertyChanged(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, connection.destInputNumber);
    return noErr;
}

// Elements of one scope may differ in their parameters, so the one with the most stands for the
// scope. With counts 3, 5 and 5 the second is chosen, as a tie keeps the earlier one. A null
// outList asks for the count alone, which tells the caller how much room the list needs.
OSStatus AUBase::GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters)
{
    AUScope& theScope = GetScope(scope);
    AUElement* fullest = nullptr;
    for (UInt32 i = 0; i < theScope.GetNumberOfElements(); ++i) {
        AUElement* element = theScope.GetElement(i);
        if (!fullest || element->GetNumberOfParameters() > fullest->GetNumberOfParameters())
            fullest = element;
    }
    outNumParameters = fullest ? fullest->GetNumberOfParameters() : 0;
    if (outList && fullest)
        fullest->GetParameterList(outList);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, std::vector<std::string>*&)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(std::vector<AUPreset>*&) { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) { return kAudioUnitErr_InvalidProperty; }

bool AUBase::IsStreamFormatWritable(AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope) {
    case kAudioUnitScope_Input: {
        AUInputElement* input = GetInput(element);
        if (!input)
            throw OSStatus(kAudioUnitErr_InvalidElement);
        // A connected input takes its format from the source in SetConnection, so it cannot be set
        // independently.
        return !input->HasConnection() && StreamFormatWritable(scope, element);
    }
    case kAudioUnitScope_Global:
        // Global scope stands for output 0 wherever stream formats are concerned; GetStreamFormat
        // and ChangeStreamFormat map it the same way.
        return StreamFormatWritable(kAudioUnitScope_Output, 0);
    case kAudioUnitScope_Output:
        return StreamFormatWritable(scope, element);
    default:
        return false;
    }
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const CAStreamBasicDescription& format)
{
    return FormatIsCanonical(format);
}

const CAStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Global)
        return GetIOElement(kAudioUnitScope_Output, 0).GetStreamFormat();
    return GetIOElement(scope, element).GetStreamFormat();
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription&,
    const CAStreamBasicDescription& newFormat)
{
    AUIOElement& io
        = scope == kAudioUnitScope_Global ? GetIOElement(kAudioUnitScope_Output, 0) : GetIOElement(scope, element);
    OSStatus status = io.SetStreamFormat(newFormat);
    // Listeners get the scope the caller named, so a change made through global scope is announced
    // as global, not as output 0.
    if (status == noErr)
        PropertyChanged(kAudioUnitProperty_StreamFormat, scope, element);
    return status;
}

// Accepts 32-bit native-endian float PCM in the layout of the interface version. Stereo takes 8
// bytes per frame in version 1, where channels are interleaved, and 4 in version 2, where each
// buffer holds one channel. The sample rate is not examined.
bool AUBase::FormatIsCanonical(const CAStreamBasicDescription& f) const
{
    bool nonInterleaved = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    return f.mFormatID == kAudioFormatLinearPCM && f.mFramesPerPacket == 1 && f.mBytesPerPacket == f.mBytesPerFrame
        && (f.mFormatFlags & kAudioFormatFlagIsFloat)
        && (f.mFormatFlags & kAudioFormatFlagIsBigEndian) == kAudioFormatFlagsNativeEndian && f.mBitsPerChannel == 32
        && nonInterleaved == (m_interfaceVersion == 2)
        && f.mBytesPerFrame == (nonInterleaved ? 4 : 4 * f.mChannelsPerFrame);
}

// Writes a format that FormatIsCanonical accepts, so the two must change together. Six channels
// give 24 bytes per frame in version 1 and 4 in version 2.
void AUBase::MakeCanonicalFormat(CAStreamBasicDescription& f, UInt32 channels) const
{
    bool interleaved = m_interfaceVersion == 1;
    // Zero leaves the rate open; the caller has to fill it in.
    f.mSampleRate = 0.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    f.mBytesPerFrame = f.mBytesPerPacket = interleaved ? 4 * channels : 4;
}

// The preset record holds a bare pointer into m_currentPresetName. The string is therefore
// assigned first and its address taken afterwards, as the assignment may move the characters.
void AUBase::StorePreset(SInt32 number, const char* name)
{
    m_currentPresetName = name;
    m_currentPreset.presetNumber = number;
    m_currentPreset.presetName = m_currentPresetName.c_str();
}

bool AUBase::SetAFactoryPresetAsCurrent(const AUPreset& preset)
{
    // Factory presets are numbered from 0. Negative numbers, such as the -1 of the untitled preset
    // set in the constructor, are refused and the current preset stays.
    if (preset.presetNumber < 0 || !preset.presetName)
        return false;
    StorePreset(preset.presetNumber, preset.presetName);
    return true;
}

// Takes ownership of the timer; passing null leaves the unit without one.
void AUBase::SetModuleTimer(std::unique_ptr<CModuleTimer> timer) { m_moduleTimer = std::move(timer); }

void PrintAUParamEvent(const AudioUnitParameterEvent& event, FILE* file)
{
    // The event type decides which member of the eventValues union is read. A type other than
    // ramped is printed as immediate.
    bool ramp = event.eventType == kParameterEvent_Ramped;
    std::fprintf(
        file, "\tParamID=%ld,Scope=%ld,Element=%ld\n", long(event.parameter), long(event.scope), long(event.element));
    std::fprintf(file, "\tEvent Type:%s,", ramp ? "ramp" : "immediate");
    if (ramp)
        std::fprintf(file, "start=%ld,dur=%ld,startValue=%f,endValue=%f\n",
            long(event.eventValues.ramp.startBufferOffset), long(event.eventValues.ramp.durationInFrames),
            double(event.eventValues.ramp.startValue), double(event.eventValues.ramp.endValue));
    else
        std::fprintf(file, "start=%ld,value=%f\n", long(event.eventValues.immediate.bufferOffset),
            double(event.eventValues.immediate.value));
    std::fprintf(file, "- - - - - - - - - - - - - - - -\n");
}
