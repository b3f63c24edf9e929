#pragma once
// The road by which an error of a recording thread becomes an alert in the recording window:
// the host posts LoopRecordingException with the error's wrapper; the window's route takes the
// error's code out of it, posts one notification per kind of error (its value under
// kRecordingNotificationObjectKey) and its handlers stop the recording where needed and show
// the alert. Main thread. A recording window holds one route for as long as it is set up.
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Notification.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/PropertyList.h"
#include "Plinthe/Support/CNSExceptionWrapper.h"

class RecordingManager;

// The recording notifications.
extern const char* const LoopSessionAIFWritingFailed; // "Failed to write AIF Session"
extern const char* const LoopSectionAIFWritingFailed; // "Failed to write AIF Section"
extern const char* const LoopInputDeviceSetupFailed; // "Input Device setup failed"
extern const char* const LoopMonitorDeviceSetupFailed; // "Monitor Device setup failed"
extern const char* const LoopDeviceWasRemoved; // "Device was removed"
extern const char* const LoopMonitoringFailed; // "Monitoring failed"
extern const char* const LoopRecordingConfigChange; // "Audio device config changed"
extern const char* const LoopUnknownCoreAudioError; // "Unknown CoreAudio error"
extern const char* const LoopRecordingDestDirDoesNotExist; // "Destination Doesn't exist"
extern const char* const LoopRecordingWillOverwriteDestPath; // "Will overwrite destination path, don't push me"
extern const char* const LoopAudioDevicesChangedNotification; // "Audio Devices Changed"
// The value a route's notification carries in its user information: the recording path
// (std::string) for the writing failures, the device's description (foundation::PropertyList)
// for the device errors, the reason (std::string) for the unknown ones, and for a change of
// the hardware whether it ends the recording (bool). Monitoring failures carry none.
extern const char* const kRecordingNotificationObjectKey; // "object"

// What one error means to the user; the window gathers the errors of one event into one alert.
struct RecordingIncident {
    enum class Cause {
        kNothingRecorded, // the recording ended before its first frame: no file was made
        kDeviceSetupFailed, // a device could not be prepared
        kMonitorRemoved, // the monitor went away: the recording goes on, unheard
        kDeviceFailed, // starting or stopping the devices failed
        kHardwareChanged, // the input's rate, period or channels changed
        kWriteFailed, // the recording (or a take) could not be written
        kInputRemoved, // the input went away
    };
    Cause cause = Cause::kDeviceFailed;
    // The device's name, or what the failure said.
    std::string detail;
    // A recording ran and was stopped by it.
    bool stoppedRecording = false;
};

class RecordingErrorRoute {
public:
    // What the route asks of its recording window.
    class Window {
    public:
        virtual ~Window() = default;
        // The window's own way of ending a running recording.
        virtual void specialStop() = 0;
        // One alert sheet ("Recording Alert", one "OK" button) showing the text as it is.
        virtual void displayErrorDialog(const std::string& text) = 0;
        virtual void rebuildDeviceMenus() = 0;
        virtual bool isRecordingRunning() const = 0;
        virtual std::string destinationDirectory() const = 0;
        // An error the user is told of: the window shows the errors of one event in one alert.
        virtual void reportIncident(const RecordingIncident& incident) = 0;
        // The name of a device the window listed, which may be gone by now.
        virtual std::optional<std::string> knownDeviceName(std::uint32_t) const { return std::nullopt; }
    };

    // Observes the host's LoopRecordingException and the route's notifications; the multi-take
    // window also follows LoopSectionAIFWritingFailed.
    RecordingErrorRoute(RecordingManager& frontEnd, Window& window, bool followsSectionFailures);
    ~RecordingErrorRoute();
    RecordingErrorRoute(const RecordingErrorRoute&) = delete;
    RecordingErrorRoute& operator=(const RecordingErrorRoute&) = delete;

    // The host's notification: its wrapper is dispatched; one that carries none does nothing.
    void notifyRecordingFailureFromApp(const foundation::Notification& notification);
    // Posts the notification of the wrapper's code with its value (synchronously).
    void notifyWithException(const CNSExceptionWrapper& wrapper);
    // The window found its destination missing or not writable.
    void postDestinationDoesNotExist();

private:
    void handle(const foundation::Notification& notification);
    foundation::PropertyList deviceDescription(std::uint32_t device, bool outputFirst, bool inputToo) const;
    std::string deviceName(const foundation::Notification& notification) const;
    void report(RecordingIncident::Cause cause, std::string detail, bool stops);

    RecordingManager& m_frontEnd;
    Window& m_window;
    std::vector<foundation::ObserverToken> m_observers;
};
