#include "Verdanel/Recording/SingleTakePresenter.h"

#include <filesystem>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/Exception.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/RecordingWindowRules.h"
#include "Verdanel/Recording/VUMeter.h"

void SingleTakePresenter::setup()
{
    MAIN_THREAD;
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
    MAIN_THREAD;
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
    const bool wasRecording = isRecording();
    stop();
    // A recording that kept no frame made no file: the window records again. A take left to a
    // disk that did not answer keeps its name: the window records no other.
    m_hasRecorded
        = m_hasRecorded || (wasRecording && (m_frontEnd->recordedSource() || m_frontEnd->takeLeftUnfinished()));
    if (!m_hasRecorded)
        m_nameEditable = true;
    m_view.refresh();
    return false;
}

void SingleTakePresenter::record()
{
    MAIN_THREAD;
    m_okEnabled = false;
    m_cancelEnabled = false;
    m_nameEditable = false;
    // A start that fails (its exception goes on to the action boundary) leaves the window ready
    // to record again, nothing running.
    foundation::ScopeFailure restore([this] {
        m_frontEnd->abandonRecording();
        m_okEnabled = true;
        m_cancelEnabled = true;
        m_nameEditable = true;
    });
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
            m_startBeat = recordingwindow::singleTakeStartBeat(song->playhead(), 0.0, false);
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
    MAIN_THREAD;
    m_okEnabled = true;
    m_cancelEnabled = true;
    RecordingWindowPresenter::stop();
}

void SingleTakePresenter::fileExistsSingleTake()
{
    MAIN_THREAD;
    displayErrorDialog(recordingtexts::filled("Cannot Record. File exists at %@", currentDestinationPath()));
    m_view.refresh();
}

void SingleTakePresenter::specialStop()
{
    MAIN_THREAD;
    // Cancel is off exactly while the window records.
    if (isRecording() || !m_cancelEnabled)
        toggleRecordStop(false);
}

bool SingleTakePresenter::okEnabled() const
{
    MAIN_THREAD;
    return m_okEnabled && m_hasRecorded && m_frontEnd && m_frontEnd->recordedSource();
}

bool SingleTakePresenter::canRecord() const { return !m_hasRecorded && RecordingWindowPresenter::canRecord(); }

void SingleTakePresenter::ok()
{
    MAIN_THREAD;
    // Only a recording that exists is offered: the host gets no empty file reference.
    AudioSource* recorded = m_frontEnd ? m_frontEnd->recordedSource() : nullptr;
    if (!recorded)
        return;
    postAddRecordedAudioSource(recorded->fileURL(), static_cast<float>(m_startBeat), m_song);
}
