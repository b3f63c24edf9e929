#pragma once
// The recording windows' presenters. RecordingWindowPresenter holds what both windows share: the
// recording front end of the song, the chosen devices, the file name and its folder, the level
// meters' feed, the free-space bar's refresh, starting and stopping, the error route and the
// close rule. SingleTakePresenter records one take from the playhead and offers it to the host.
// Main thread; no widgets: the window shows what the presenter answers.
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/Ref.h"
#include "Verdanel/Recording/RecordingErrorRoute.h"

class AvailableSpaceModel;
class LoopModel;
class LoopSongDocument;
class RecordingManager;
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
    // The enabled states, the name or the button's state changed.
    virtual void refresh() = 0;
};

class RecordingWindowPresenter : public RecordingErrorRoute::Window {
public:
    // The meters and the space bar are the window's and outlive the presenter.
    RecordingWindowPresenter(LoopModel* song, std::string destinationFolder, RecordingWindowView& view,
        VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar);
    ~RecordingWindowPresenter() override;
    RecordingWindowPresenter(const RecordingWindowPresenter&) = delete;
    RecordingWindowPresenter& operator=(const RecordingWindowPresenter&) = delete;

    virtual void setup();
    virtual void tearDown();
    void setInput(std::uint32_t device, std::uint32_t stereoPair);
    void setMonitor(std::uint32_t device, std::uint32_t stereoPair);
    bool hasInput() const;

    // The name field's text: kept to one file name, with a beep when it had to change.
    void setName(const std::string& text);
    const std::string& name() const { return m_name; }
    std::string currentDestinationPath() const;
    bool fileExistsAtCurrentDestinationPath() const;
    bool showsOverwriteWarning() const { return fileExistsAtCurrentDestinationPath(); }
    virtual bool canRecord() const;

    virtual void record();
    virtual void stop();
    bool isRecording() const;
    bool windowShouldClose() const;

    void setMetersEnabled(bool enabled);
    bool metersEnabled() const { return bool(m_meterTimer); }
    void updateMeters();
    RecordingManager* recordingManager() const { return m_frontEnd.get(); }

    // RecordingErrorRoute::Window
    void specialStop() override { }
    void displayErrorDialog(const std::string& text) override;
    void rebuildDeviceMenus() override { }
    bool isRecordingRunning() const override { return isRecording(); }
    std::string destinationDirectory() const override { return m_destinationFolder; }

protected:
    LoopSongDocument* document() const;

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
    double m_startBeat = 0.0;
    bool m_oldLoopTransport = false;
};

class SingleTakePresenter final : public RecordingWindowPresenter {
public:
    using RecordingWindowPresenter::RecordingWindowPresenter;

    void setup() override;
    // The record/stop button went down (true) or up (false); answers the button's state after.
    bool toggleRecordStop(bool pressed);
    void record() override;
    void stop() override;
    bool canRecord() const override;
    void specialStop() override { toggleRecordStop(false); }
    // Offers the recording to the host (once it exists); the window then closes.
    void ok();
    // The window may close by Cancel only while Cancel is enabled.
    bool cancel() const { return m_cancelEnabled; }

    bool okEnabled() const { return m_okEnabled && m_hasRecorded; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool nameEditable() const { return m_nameEditable; }
    bool recordStopEnabled() const { return !m_hasRecorded && canRecord(); }
    bool hasRecorded() const { return m_hasRecorded; }
    double startBeat() const { return m_startBeat; }

private:
    bool m_hasRecorded = false;
    bool m_okEnabled = true;
    bool m_cancelEnabled = true;
    bool m_nameEditable = true;
};
