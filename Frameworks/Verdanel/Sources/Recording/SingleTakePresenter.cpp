#include "Verdanel/Recording/SingleTakePresenter.h"

#include <filesystem>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/Exception.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "UI/Timer.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/RecordingWindowRules.h"
#include "Verdanel/Recording/VUMeter.h"

namespace {

constexpr double kMeterInterval = 1.0 / 30.0;
constexpr double kSpaceIntervalRecording = 3.0;
constexpr double kSpaceIntervalIdle = 10.0;

} // namespace

RecordingWindowPresenter::RecordingWindowPresenter(LoopModel* song, std::string destinationFolder,
    RecordingWindowView& view, VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar)
    : m_song(song)
    , m_view(view)
    , m_destinationFolder(std::filesystem::path(destinationFolder).lexically_normal().string())
    , m_leftMeter(leftMeter)
    , m_rightMeter(rightMeter)
    , m_spaceBar(spaceBar)
{
}

RecordingWindowPresenter::~RecordingWindowPresenter()
{
    setMetersEnabled(false);
}

LoopSongDocument* RecordingWindowPresenter::document() const
{
    return LoopSongDocument::of(m_song);
}

void RecordingWindowPresenter::setup()
{
    m_oldLoopTransport = m_song->loopTransport();
    LoopFileUtilities::ensureDirectoryExists(m_destinationFolder);
    m_frontEnd = RecordingManager::initWithModel(m_song);
    m_route = std::make_unique<RecordingErrorRoute>(*m_frontEnd, *this, false);
    if (m_spaceBar)
        m_spaceBar->setVolumePath(m_destinationFolder);
    if (!recordingwindow::isWritableFolder(m_destinationFolder))
        m_route->postDestinationDoesNotExist();
}

void RecordingWindowPresenter::tearDown()
{
    setMetersEnabled(false);
    if (m_frontEnd)
        m_frontEnd->setEngineMute(false);
    m_route.reset();
    m_frontEnd = nullptr;
    m_song->setLoopTransport(m_oldLoopTransport);
}

void RecordingWindowPresenter::setInput(std::uint32_t device, std::uint32_t stereoPair)
{
    m_frontEnd->setDeviceIDForInput(device, stereoPair, m_frontEnd->deviceIDForMonitor());
    m_view.refresh();
}

void RecordingWindowPresenter::setMonitor(std::uint32_t device, std::uint32_t stereoPair)
{
    m_frontEnd->setDeviceIDForMonitor(device, stereoPair);
}

bool RecordingWindowPresenter::hasInput() const
{
    return m_frontEnd && m_frontEnd->deviceIDForInput() != RecordingManager::kNoDevice;
}

void RecordingWindowPresenter::setName(const std::string& text)
{
    const recordingwindow::EditedName edited = recordingwindow::editedName(text);
    if (edited.cut)
        m_view.beep();
    m_name = edited.text;
    m_view.refresh();
}

std::string RecordingWindowPresenter::currentDestinationPath() const
{
    return recordingwindow::destinationPath(m_destinationFolder, m_name);
}

bool RecordingWindowPresenter::fileExistsAtCurrentDestinationPath() const
{
    const std::string path = currentDestinationPath();
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

bool RecordingWindowPresenter::canRecord() const
{
    return recordingwindow::canRecord(m_destinationFolder, m_name, hasInput());
}

void RecordingWindowPresenter::record()
{
    const std::string path = currentDestinationPath();
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalRecording);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    m_frontEnd->recordToPath(error ? path : resolved.string());
}

void RecordingWindowPresenter::stop()
{
    const bool wasRecording = isRecording();
    m_frontEnd->stop();
    if (wasRecording) {
        if (LoopSongDocument* song = document())
            song->stopTransport(nullptr);
    }
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalIdle);
}

bool RecordingWindowPresenter::isRecording() const
{
    return m_frontEnd && m_frontEnd->isRecording();
}

bool RecordingWindowPresenter::windowShouldClose() const
{
    return !m_frontEnd || (!m_frontEnd->isRecording() && !m_frontEnd->isWriting());
}

void RecordingWindowPresenter::setMetersEnabled(bool enabled)
{
    if (enabled && hasInput()) {
        if (!m_meterTimer)
            m_meterTimer = ui::Timer::scheduledTimer(kMeterInterval, true, [this](ui::Timer&) { updateMeters(); });
        return;
    }
    if (m_meterTimer) {
        m_meterTimer->invalidate();
        m_meterTimer = {};
    }
}

void RecordingWindowPresenter::updateMeters()
{
    float left = 0.0f;
    float right = 0.0f;
    m_frontEnd->meterValueForLeft(left, right);
    if (m_leftMeter)
        m_leftMeter->update(left);
    if (m_rightMeter)
        m_rightMeter->update(right);
}

void RecordingWindowPresenter::displayErrorDialog(const std::string& text)
{
    m_view.showAlert(text);
}

void SingleTakePresenter::setup()
{
    m_hasRecorded = false;
    if (LoopSongDocument* song = document()) {
        if (Configuration* configuration = song->configuration())
            configuration->setPlayheadLocation(m_startBeat);
    }
    RecordingWindowPresenter::setup();
    if (LoopSongDocument* song = document()) {
        const LoopPattern* pattern = song->selectedPattern();
        const double start = recordingwindow::singleTakeStartBeat(
            song->playhead(), pattern ? pattern->audibleDuration() : 0.0, m_oldLoopTransport);
        if (start != song->playhead())
            song->setPlayhead(start);
        m_startBeat = start;
        m_name = recordingwindow::sessionFileName(m_destinationFolder, song->displayName());
    } else {
        m_name = recordingwindow::sessionFileName(m_destinationFolder, "Untitled");
    }
    m_nameEditable = true;
    setMetersEnabled(true);
    m_view.refresh();
}

bool SingleTakePresenter::toggleRecordStop(bool pressed)
{
    if (pressed) {
        if (fileExistsAtCurrentDestinationPath()) {
            displayErrorDialog(recordingtexts::filled("Cannot Record. File exists at %@", currentDestinationPath()));
            m_view.refresh();
            return false;
        }
        record();
        m_view.refresh();
        return isRecording();
    }
    stop();
    m_hasRecorded = true;
    m_view.refresh();
    return false;
}

void SingleTakePresenter::record()
{
    m_okEnabled = false;
    m_cancelEnabled = false;
    m_nameEditable = false;
    LoopSongDocument* song = document();
    if (song && !song->isPlaying()) {
        if (Configuration* configuration = song->configuration())
            configuration->setPlayheadLocation(m_startBeat);
        song->setPlayhead(m_startBeat);
        RecordingWindowPresenter::record();
        if (isRecording())
            song->startTransport(nullptr);
    } else {
        RecordingWindowPresenter::record();
        if (song)
            m_startBeat = song->playhead();
    }
    if (!isRecording()) {
        // The file could not be made (the route has shown why): the window stays usable.
        m_okEnabled = true;
        m_cancelEnabled = true;
        m_nameEditable = true;
    }
}

void SingleTakePresenter::stop()
{
    m_okEnabled = true;
    m_cancelEnabled = true;
    RecordingWindowPresenter::stop();
}

bool SingleTakePresenter::canRecord() const
{
    return !m_hasRecorded && RecordingWindowPresenter::canRecord();
}

void SingleTakePresenter::ok()
{
    // Only a recording that exists is offered: the host gets no empty file reference.
    if (!m_frontEnd || !m_frontEnd->recordedSource())
        return;
    const std::optional<std::string> path = m_frontEnd->recordingPath();
    if (!path)
        return;
    postAddRecordedAudioSource(*path, static_cast<float>(m_startBeat), m_song);
}
