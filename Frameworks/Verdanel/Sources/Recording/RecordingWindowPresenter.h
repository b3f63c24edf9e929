#pragma once
// The rules both recording windows share: the recording front end of the song, the input and
// monitor device menus filled from the device catalogue (and refilled when the hardware
// changes), the gain as a fader position and as a number, muting the song, the level meters'
// feed, the file name and its folder with the overwrite warning, the settings sheet's texts,
// the free-space bar's refresh, starting and stopping, the error route and the close rule.
// Main thread; no widgets: the window shows what the presenter answers and forwards what the
// user does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Document/DocumentTypes.h"
#include "Foundation/Ref.h"
#include "Verdanel/Recording/RecordingDeviceMenu.h"
#include "Verdanel/Recording/RecordingErrorRoute.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/SecondRange.h"

class AvailableSpaceModel;
class LoopModel;
class LoopSongDocument;
class VUMeterModel;

namespace ui {
class Timer;
}

// What a presenter asks of its window.
class RecordingWindowView {
public:
    virtual ~RecordingWindowView() = default;
    virtual void beep() = 0;
    // One alert naming the file or device and the reason.
    virtual void showAlert(const std::string& text) = 0;
    // The enabled states, the name, the gain or the button's state changed.
    virtual void refresh() = 0;
    // The device menus were filled again: their items and choices are to be shown afresh.
    virtual void deviceMenusChanged() { }
    // Long work of the window (a stopped take still going to the disk): the recording's state in
    // words and how far it is (0 to 1), shown until endProgress.
    virtual void showProgress(const std::string& state, double fraction) { }
    virtual void endProgress() { }
    // Lets the window draw and its timers run between two slices of long work; what the user does
    // waits until the work ends.
    virtual void keepResponsive() { }
};

class RecordingWindowPresenter : public RecordingErrorRoute::Window {
public:
    // The meters and the space bar are the window's and outlive the presenter.
    RecordingWindowPresenter(LoopModel* song, std::string destinationFolder, RecordingWindowView& view,
        VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar);
    ~RecordingWindowPresenter() override;
    RecordingWindowPresenter(const RecordingWindowPresenter&) = delete;
    RecordingWindowPresenter& operator=(const RecordingWindowPresenter&) = delete;

    // The folder recordings go to by default (the preference, with "~" as the home folder).
    static std::string defaultDestinationFolder();

    // Makes the front end, fills the device menus and chooses the stored devices, sets the
    // gain from the preferences. Throws foundation::Exception when the devices cannot be followed.
    virtual void setup();
    virtual void tearDown();
    // The multi-take window also stops and alerts when a take file fails.
    virtual bool followsSectionFailures() const { return false; }
    bool isSetUp() const { return bool(m_frontEnd); }

    // Device menus: the input menu lists the input devices ("None" alone without any); the
    // monitor menu lists the output devices and ends with "None" (no monitoring).
    const RecordingDeviceMenu& inputMenu() const { return m_inputMenu; }
    const RecordingDeviceMenu& monitorMenu() const { return m_monitorMenu; }
    std::size_t selectedInputItem() const { return m_inputSelection; }
    std::size_t selectedMonitorItem() const { return m_monitorSelection; }
    // The user chose an item: the front end records from it (or monitors through it).
    void inputDeviceChanged(std::size_t item);
    void monitorDeviceChanged(std::size_t item);
    // The device an item stands for (kNoDevice for "None") and its stereo pair (0: the device's first).
    static std::uint32_t deviceIDForMenuItem(const RecordingDeviceMenu& menu, std::size_t item);
    static std::uint32_t stereoPairForMenuItem(const RecordingDeviceMenu& menu, std::size_t item);
    bool deviceMenusEnabled() const { return hasInput() && !isRecording(); }
    void setInput(std::uint32_t device, std::uint32_t stereoPair);
    void setMonitor(std::uint32_t device, std::uint32_t stereoPair);
    bool hasInput() const;
    bool hasMonitor() const;

    // Gain: the slider holds a fader position (0 to 1) within the preferences' range; the text
    // shows its decibels with two decimals.
    double gainMinimumPosition() const { return m_gainMinimum; }
    double gainMaximumPosition() const { return m_gainMaximum; }
    double gainDefaultPosition() const { return m_gainDefault; }
    double gainPosition() const { return m_gainPosition; }
    const std::string& gainText() const { return m_gainText; }
    // The decibels the text field may hold.
    double gainMinimumDecibels() const;
    double gainMaximumDecibels() const;
    void gainSliderChanged(double position);
    // A number moves the slider to its decibels; anything else is replaced by the slider's gain.
    void gainTextChanged(const std::string& text);

    // The song is silenced (and the meters with it) while recording on request.
    void muteTimelineChanged(bool mute);
    bool isMuted() const { return m_muted; }

    // The name field's text: kept to one file name, with a beep when it had to change.
    void setName(const std::string& text);
    const std::string& name() const { return m_name; }
    bool nameEditable() const { return m_nameEditable; }
    std::string currentDestinationPath() const;
    bool fileExistsAtCurrentDestinationPath() const;
    bool showsOverwriteWarning() const { return fileExistsAtCurrentDestinationPath(); }
    // The warning's tooltip: empty while the name is free.
    std::string overwriteWarningText() const;
    virtual bool canRecord() const;
    bool recordButtonEnabled() const { return canRecord() && !isRecording(); }
    bool settingsEnabled() const { return !isRecording(); }

    // The settings sheet: the chosen input's format, and the destination file.
    std::string settingsDeviceText() const;
    std::string settingsFileText() const;

    virtual void record();
    // Stops a running recording; while its take goes to a slow disk the window stays drawn and,
    // after kProgressDelaySeconds, says so.
    virtual void stop();
    bool isRecording() const;
    // A stop waits for the take to reach the disk.
    bool isFinishingTake() const { return m_finishingTake; }
    static constexpr double kProgressDelaySeconds = 0.4;
    bool windowShouldClose() const;
    // The space bar, the subclasses' play: the song's loop transport on.
    void play();

    void setMetersEnabled(bool enabled);
    bool metersEnabled() const { return bool(m_meterTimer); }
    void updateMeters();
    RecordingManager* recordingManager() const { return m_frontEnd.get(); }
    LoopModel* song() const { return m_song; }
    const BeatRange& loopBeats() const { return m_loopBeats; }

    // RecordingErrorRoute::Window
    void specialStop() override { }
    void displayErrorDialog(const std::string& text) override;
    // The hardware changed: the menus are filled again, the choices kept where their devices
    // still exist (else the default device, else the last item), and given to the front end.
    // While a recording runs its devices are never touched (the choices are given once it has
    // stopped): when its input went away the recording stops (what came before is kept) and the
    // user is told.
    void rebuildDeviceMenus() override;
    bool isRecordingRunning() const override { return isRecording(); }
    std::string destinationDirectory() const override { return m_destinationFolder; }
    // The errors of one event (a server that ends takes both devices, the device list and the
    // file with it) come within moments: they are gathered for kIncidentSeconds and shown as one
    // alert saying what happened, what was kept (the file's name and length) and what to do.
    void reportIncident(const RecordingIncident& incident) override;
    std::optional<std::string> knownDeviceName(std::uint32_t device) const override;
    static constexpr double kIncidentSeconds = 0.5;
    bool hasPendingIncident() const { return m_pendingIncident.has_value(); }
    // Shows the gathered incident now (its timer's action).
    void showPendingIncident();
    // The alert's text for an incident; kept: the recording's file and its seconds, when one was kept.
    static std::string incidentText(const RecordingIncident& incident, bool serverEnded,
        const std::optional<std::pair<std::string, double>>& kept, const std::string& folder);
    // How often the window looks whether its folder came or went (Record follows it).
    static constexpr double kFolderCheckSeconds = 0.5;
    // The alert's text for recordings of the folder whose program ended without warning, recovered
    // into files of their own (their names and seconds); empty for none.
    static std::string recoveredText(
        const std::vector<std::pair<std::string, double>>& recovered, const std::string& folder);
    // Recordings of the folder left by a program that ended without warning become files of their
    // own (a window recovers its folder's as it opens, a host may at its start): the alert that
    // says where they are, or nothing.
    static std::string recoverInterruptedRecordings(const std::string& folder);

protected:
    LoopSongDocument* document() const;
    void updateAudioMenus();
    // Chooses the item of the title, else of the fallback title, else the last item.
    static std::size_t itemForTitle(
        const RecordingDeviceMenu& menu, const std::string& title, const std::string& fallback);
    // Hands the menus' choices to the front end.
    void applyInputChoice();
    void applyMonitorChoice();
    // Both choices, and the meters follow the input.
    void applyChoices();
    // The meters run while they are wanted and there is an input to read.
    void followInputWithMeters();
    // The folder's existence, looked at again (the timer's action): the window is refreshed when
    // it changed, so that Record follows a folder made again.
    void checkFolder();

    LoopModel* m_song;
    RecordingWindowView& m_view;
    std::string m_destinationFolder;
    std::string m_name;
    VUMeterModel* m_leftMeter;
    VUMeterModel* m_rightMeter;
    AvailableSpaceModel* m_spaceBar;
    foundation::Ref<RecordingManager> m_frontEnd;
    std::unique_ptr<RecordingErrorRoute> m_route;
    foundation::Ref<ui::Timer> m_meterTimer;
    bool m_metersWanted = false;
    RecordingDeviceMenu m_inputMenu;
    RecordingDeviceMenu m_monitorMenu;
    std::size_t m_inputSelection = 0;
    std::size_t m_monitorSelection = 0;
    RecordingDeviceCatalogue m_inputDevices;
    RecordingDeviceCatalogue m_monitorDevices;
    bool m_audioMenuActionDisabled = false;
    // The menus changed during a recording: their choices reach the front end when it stops.
    bool m_choicesPending = false;
    double m_gainMinimum = 0.0;
    double m_gainMaximum = 1.0;
    double m_gainDefault = 0.0;
    double m_gainPosition = 0.0;
    std::string m_gainText;
    bool m_muted = false;
    bool m_nameEditable = true;
    BeatRange m_loopBeats { 0.0, 0.0 };
    // Kept by the subclasses.
    SecondRange m_loopSeconds;
    double m_startBeat = 0.0;
    bool m_oldLoopTransport = false;
    std::optional<RecordingIncident> m_pendingIncident;
    foundation::Ref<ui::Timer> m_incidentTimer;
    foundation::Ref<ui::Timer> m_folderTimer;
    bool m_folderWritable = false;
    bool m_finishingTake = false;
    // A device went, and the user has chosen none since nor recorded again.
    bool m_deviceGone = false;
};
