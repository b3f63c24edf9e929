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

RecordingErrorRoute::RecordingErrorRoute(RecordingManager& frontEnd, Window& window, bool followsSectionFailures)
    : m_frontEnd(frontEnd)
    , m_window(window)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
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
    if (device == RecordingManager::kNoDevice)
        return foundation::PropertyList::dictionary();
    foundation::PropertyList description = m_frontEnd.propertiesForDeviceID(device, !outputFirst);
    if (inputToo && description.count() == 0)
        description = m_frontEnd.propertiesForDeviceID(device, true);
    return description;
}

void RecordingErrorRoute::notifyWithException(const CNSExceptionWrapper& wrapper)
{
    using loop::CRecordingException;
    const std::uint32_t code = wrapper.userInfo().valueForKey(CNSExceptionWrapper::kErrorKey).uint32Value();
    const std::string reason = wrapper.userInfo().valueForKey(CNSExceptionWrapper::kReasonKey).stringValue();
    const auto* recording = dynamic_cast<const CRecordingException*>(&wrapper.exception());
    const std::uint32_t device = recording ? recording->getDeviceID() : RecordingManager::kNoDevice;
    const char* name = LoopUnknownCoreAudioError;
    foundation::UserInfo info;
    switch (code) {
    case CRecordingException::kWritingFailed:
    case CRecordingException::kFileFailed:
        name = LoopSessionAIFWritingFailed;
        info[kRecordingNotificationObjectKey] = m_frontEnd.recordingPath().value_or(std::string());
        break;
    case CRecordingException::kDeviceRemoved:
        name = LoopDeviceWasRemoved;
        info[kRecordingNotificationObjectKey] = deviceDescription(device, true, true);
        break;
    case CRecordingException::kInputSetupFailed:
        // The error carries the failure's text: the device is the front end's input.
        name = LoopInputDeviceSetupFailed;
        info[kRecordingNotificationObjectKey] = deviceDescription(m_frontEnd.deviceIDForInput(), false, false);
        break;
    case CRecordingException::kMonitorSetupFailed:
        name = LoopMonitorDeviceSetupFailed;
        info[kRecordingNotificationObjectKey] = deviceDescription(m_frontEnd.deviceIDForMonitor(), true, false);
        break;
    case CRecordingException::kMonitoringFailed:
        name = LoopMonitoringFailed;
        break;
    case CRecordingException::kHardReset:
    case CRecordingException::kSoftReset:
        name = LoopRecordingConfigChange;
        info[kRecordingNotificationObjectKey] = code == CRecordingException::kHardReset;
        break;
    default:
        info[kRecordingNotificationObjectKey] = reason;
        break;
    }
    foundation::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this), std::move(info));
}

void RecordingErrorRoute::postDestinationDoesNotExist()
{
    foundation::NotificationCenter::defaultCenter().post(
        LoopRecordingDestDirDoesNotExist, static_cast<const void*>(this));
}

std::string RecordingErrorRoute::deviceName(const foundation::Notification& notification)
{
    if (const auto* description = notification.userInfoValue<foundation::PropertyList>(kRecordingNotificationObjectKey))
        if (const auto* name = description->find(RecordingDeviceNameKey);
            name && name->is(foundation::PropertyList::Type::String))
            return name->stringValue();
    return recordingtexts::text("Unknown device");
}

void RecordingErrorRoute::handle(const foundation::Notification& notification)
{
    const std::string& name = notification.name();
    auto text = [&] {
        const auto* value = notification.userInfoValue<std::string>(kRecordingNotificationObjectKey);
        return value ? *value : std::string();
    };
    if (name == LoopSessionAIFWritingFailed) {
        m_window.specialStop();
        m_window.displayErrorDialog(recordingtexts::text("Writing AIFF session failed!"));
    } else if (name == LoopSectionAIFWritingFailed) {
        m_window.specialStop();
        m_window.displayErrorDialog(recordingtexts::text("Writing AIFF section failed!"));
    } else if (name == LoopInputDeviceSetupFailed || name == LoopMonitorDeviceSetupFailed) {
        m_window.displayErrorDialog(
            recordingtexts::filled("Failure occurred when preparing the device %@", deviceName(notification)));
    } else if (name == LoopDeviceWasRemoved) {
        m_window.displayErrorDialog(recordingtexts::filled("Device %@ was removed.", deviceName(notification)));
    } else if (name == LoopUnknownCoreAudioError) {
        m_window.specialStop();
        m_window.displayErrorDialog(recordingtexts::filled("Unknown Internal Situation: %@", text()));
    } else if (name == LoopRecordingConfigChange) {
        const auto* endsRecording = notification.userInfoValue<bool>(kRecordingNotificationObjectKey);
        if (endsRecording && *endsRecording && m_window.isRecordingRunning()) {
            m_window.specialStop();
            m_window.displayErrorDialog(recordingtexts::text("Audio device config changed"));
        }
        m_window.rebuildDeviceMenus();
    } else if (name == LoopRecordingDestDirDoesNotExist) {
        m_window.displayErrorDialog(
            recordingtexts::filled("Destination directory is not writable!\n(%@)", m_window.destinationDirectory()));
    }
    // LoopMonitoringFailed: the recording goes on; nothing to show.
}
