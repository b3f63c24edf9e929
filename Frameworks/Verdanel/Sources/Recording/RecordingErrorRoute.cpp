/*
 * Turns a recording error into a notification of its kind and then into what the window shows. A
 * wrapper from the host passes through notifyRecordingFailureFromApp to notifyWithException, which
 * chooses a name and values by the error's code and posts them with this route as sender. The
 * observers set up in the constructor bring them back to handle, which mostly goes on to report;
 * that stops a running recording where asked and hands the window an incident. The front end and
 * the window are held by reference, so both must outlive the route.
 */
#include "Verdanel/Recording/RecordingErrorRoute.h"

#include "Foundation/NotificationCenter.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/RecordingTexts.h"

const char* const LoopSessionAIFWritingFailed = "Failed to write AIF Session";
const char* const LoopSectionAIFWritingFailed = "Failed to write AIF Section";
const char* const LoopInputDeviceSetupFailed = "Input Device setup failed";
const char* const LoopMonitorDeviceSetupFailed = "Monitor Device setup failed";
const char* const LoopDeviceWasRemoved = "Device was removed";
const char* const LoopMonitoringFailed = "Monitoring failed";
const char* const LoopRecordingConfigChange = "Audio device config changed";
const char* const LoopUnknownCoreAudioError = "Unknown CoreAudio error";
const char* const LoopRecordingDestDirDoesNotExist = "Destination Doesn't exist";
const char* const LoopRecordingWillOverwriteDestPath = "Will overwrite destination path, don't push me";
const char* const LoopAudioDevicesChangedNotification = "Audio Devices Changed";
const char* const kRecordingNotificationObjectKey = "object";

namespace {

// The device a device notification is about (std::uint32_t).
const char* const kRecordingNotificationDeviceKey = "device";

} // namespace

RecordingErrorRoute::RecordingErrorRoute(RecordingManager& frontEnd, Window& window, bool followsSectionFailures)
    : m_frontEnd(frontEnd)
    , m_window(window)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    // No sender is named here, unlike for the route's own notifications below. The callbacks
    // capture this, so each token is kept for the destructor.
    m_observers.push_back(center.addObserver(LoopRecordingException, {},
        [this](const foundation::Notification& notification) { notifyRecordingFailureFromApp(notification); }));
    // The route's own notifications come from this route only: another window's errors are its own.
    const void* self = this;
    for (const char* name : { LoopSessionAIFWritingFailed, LoopInputDeviceSetupFailed, LoopMonitorDeviceSetupFailed,
             LoopDeviceWasRemoved, LoopMonitoringFailed, LoopRecordingConfigChange, LoopUnknownCoreAudioError,
             LoopRecordingDestDirDoesNotExist })
        m_observers.push_back(center.addObserver(
            name, self, [this](const foundation::Notification& notification) { handle(notification); }));
    // A host may post this one.
    if (followsSectionFailures)
        m_observers.push_back(center.addObserver(LoopSectionAIFWritingFailed, {},
            [this](const foundation::Notification& notification) { handle(notification); }));
}

RecordingErrorRoute::~RecordingErrorRoute()
{
    // The callbacks hold a bare pointer to the route, so they must be gone before it is.
    for (foundation::ObserverToken& observer : m_observers)
        observer.remove();
}

void RecordingErrorRoute::notifyRecordingFailureFromApp(const foundation::Notification& notification)
{
    const auto* wrapper = notification.userInfoValue<foundation::Ref<CNSExceptionWrapper>>(kRecordingExceptionKey);
    if (!wrapper || !*wrapper)
        return;
    // Held until the handlers are done with it.
    foundation::Ref<CNSExceptionWrapper> held = *wrapper;
    notifyWithException(*held);
}

foundation::PropertyList RecordingErrorRoute::deviceDescription(
    std::uint32_t device, bool outputFirst, bool inputToo) const
{
    // An empty dictionary makes deviceName look further, under the device's number.
    if (device == RecordingManager::kNoDevice)
        return foundation::PropertyList::dictionary();
    // The flag chooses the input side, hence the negation. With outputFirst and inputToo both
    // true, the output side is asked first, and the input side only if that description came back
    // empty.
    foundation::PropertyList description = m_frontEnd.propertiesForDeviceID(device, !outputFirst);
    if (inputToo && description.count() == 0)
        description = m_frontEnd.propertiesForDeviceID(device, true);
    return description;
}

void RecordingErrorRoute::notifyWithException(const CNSExceptionWrapper& wrapper)
{
    using loop::CRecordingException;
    // The code and the reason come from the wrapper's user information, but the device number only
    // from the exception itself. An exception of another type leaves it at kNoDevice.
    const std::uint32_t code = wrapper.userInfo().valueForKey(CNSExceptionWrapper::kErrorKey).uint32Value();
    const std::string reason = wrapper.userInfo().valueForKey(CNSExceptionWrapper::kReasonKey).stringValue();
    const auto* recording = dynamic_cast<const CRecordingException*>(&wrapper.exception());
    const std::uint32_t device = recording ? recording->getDeviceID() : RecordingManager::kNoDevice;
    // This name stands for codes the switch does not list; they carry the reason as their text.
    const char* name = LoopUnknownCoreAudioError;
    // The values are read back by type in handle and deviceName, so each must be stored as exactly
    // the type asked for there: a string, a device number, a bool or a property list.
    foundation::UserInfo info;
    switch (code) {
    case CRecordingException::kWritingFailed:
    case CRecordingException::kFileFailed:
        name = LoopSessionAIFWritingFailed;
        info[kRecordingNotificationObjectKey] = m_frontEnd.recordingPath().value_or(std::string());
        info["reason"] = reason;
        break;
    case CRecordingException::kDeviceRemoved:
        name = LoopDeviceWasRemoved;
        // The error does not say which side the device was on, so both may be tried.
        info[kRecordingNotificationObjectKey] = deviceDescription(device, true, true);
        info[kRecordingNotificationDeviceKey] = device;
        break;
    case CRecordingException::kInputSetupFailed:
        // The error carries the failure's text: the device is the front end's input.
        name = LoopInputDeviceSetupFailed;
        info[kRecordingNotificationObjectKey] = deviceDescription(m_frontEnd.deviceIDForInput(), false, false);
        info[kRecordingNotificationDeviceKey] = m_frontEnd.deviceIDForInput();
        break;
    case CRecordingException::kMonitorSetupFailed:
        name = LoopMonitorDeviceSetupFailed;
        // Only the output side is described here, without falling back to the input side.
        info[kRecordingNotificationObjectKey] = deviceDescription(m_frontEnd.deviceIDForMonitor(), true, false);
        info[kRecordingNotificationDeviceKey] = m_frontEnd.deviceIDForMonitor();
        break;
    case CRecordingException::kMonitoringFailed:
        name = LoopMonitoringFailed;
        break;
    case CRecordingException::kHardReset:
    case CRecordingException::kSoftReset:
        name = LoopRecordingConfigChange;
        // True for a hard reset and false for a soft one; handle ends a recording only on true.
        info[kRecordingNotificationObjectKey] = code == CRecordingException::kHardReset;
        break;
    default:
        info[kRecordingNotificationObjectKey] = reason;
        break;
    }
    // The sender must be this route, since its own observers are registered for that sender; with
    // another one handle would not be called.
    foundation::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this), std::move(info));
}

void RecordingErrorRoute::postDestinationDoesNotExist()
{
    // No values travel with this one: handle asks the window for the directory.
    foundation::NotificationCenter::defaultCenter().post(
        LoopRecordingDestDirDoesNotExist, static_cast<const void*>(this));
}

std::string RecordingErrorRoute::deviceName(const foundation::Notification& notification) const
{
    // The entry's type is checked before it is read, so a description without a usable name falls
    // through to the number and then to the general text.
    if (const auto* description = notification.userInfoValue<foundation::PropertyList>(kRecordingNotificationObjectKey))
        if (const auto* name = description->find(RecordingDeviceNameKey);
            name && name->is(foundation::PropertyList::Type::String))
            return name->stringValue();
    // A device that is gone can no longer be described: the name it was listed under.
    if (const auto* device = notification.userInfoValue<std::uint32_t>(kRecordingNotificationDeviceKey))
        if (std::optional<std::string> known = m_window.knownDeviceName(*device))
            return *known;
    return recordingtexts::text("Unknown device");
}

void RecordingErrorRoute::report(RecordingIncident::Cause cause, std::string detail, bool stops)
{
    RecordingIncident incident;
    incident.cause = cause;
    incident.detail = std::move(detail);
    // Read before specialStop, since the incident must tell that a recording ran even though it
    // has ended by the time the window hears of it. With nothing running, the incident is still
    // reported but nothing is stopped.
    incident.stoppedRecording = stops && m_window.isRecordingRunning();
    // What was recorded up to now is finished and kept before the user is told.
    if (incident.stoppedRecording)
        m_window.specialStop();
    m_window.reportIncident(incident);
}

void RecordingErrorRoute::handle(const foundation::Notification& notification)
{
    using Cause = RecordingIncident::Cause;
    const std::string& name = notification.name();
    // These two readers answer an empty text or kNoDevice when the value is absent or of another
    // type.
    auto text = [&] {
        const auto* value = notification.userInfoValue<std::string>(kRecordingNotificationObjectKey);
        return value ? *value : std::string();
    };
    auto device = [&] {
        const auto* value = notification.userInfoValue<std::uint32_t>(kRecordingNotificationDeviceKey);
        return value ? *value : RecordingManager::kNoDevice;
    };
    if (name == LoopSessionAIFWritingFailed || name == LoopSectionAIFWritingFailed) {
        // The reason travels as the route's text; a host's section failure carries none.
        const auto* reason = notification.userInfoValue<std::string>("reason");
        report(Cause::kWriteFailed, reason ? *reason : std::string(), true);
    } else if (name == LoopInputDeviceSetupFailed || name == LoopMonitorDeviceSetupFailed) {
        // A failed setup does not itself stop a recording, so the last argument is false.
        report(Cause::kDeviceSetupFailed, deviceName(notification), false);
    } else if (name == LoopDeviceWasRemoved) {
        // The input going away ends the recording (what came before is kept); a monitor going
        // away only ends monitoring.
        const bool input = device() == m_frontEnd.deviceIDForInput() && device() != RecordingManager::kNoDevice;
        // With input 41 and monitor 57, losing 41 reports kInputRemoved and stops, while losing 57
        // reports kMonitorRemoved and does not. A device serving as both counts as the input. The
        // kNoDevice test keeps a notification without a device from matching when no input is
        // chosen.
        report(input ? Cause::kInputRemoved : Cause::kMonitorRemoved, deviceName(notification), input);
    } else if (name == LoopUnknownCoreAudioError) {
        report(Cause::kDeviceFailed, text(), true);
    } else if (name == LoopRecordingConfigChange) {
        // A soft reset, or a hard one while nothing is recording, only rebuilds the menus.
        const auto* endsRecording = notification.userInfoValue<bool>(kRecordingNotificationObjectKey);
        if (endsRecording && *endsRecording && m_window.isRecordingRunning())
            report(Cause::kHardwareChanged, m_window.knownDeviceName(m_frontEnd.deviceIDForInput()).value_or(""), true);
        m_window.rebuildDeviceMenus();
    } else if (name == LoopRecordingDestDirDoesNotExist) {
        // This goes straight to a dialog of its own and makes no incident.
        m_window.displayErrorDialog(
            recordingtexts::filled("Destination directory is not writable!\n(%@)", m_window.destinationDirectory()));
    }
    // LoopMonitoringFailed: the recording goes on; nothing to show.
}
