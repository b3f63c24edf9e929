// The recording front end: devices, gain, mute, meters, the continuous recording, the take
// preview, the take writers and the error callback. The device catalogue is in
// RecordingManagerDevices.cpp.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Document/AudioSection.h"
#include "Document/CAudioSection.h"
#include "Document/LoopModel.h"
#include "Engine/EngineExports.h"
#include "Engine/IEngineTrack.h"
#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/TakeInstance.h"

const char* const LoopWritingDidFinish = "Writing Did FInish";

namespace {

// A user's preference in milliseconds as seconds, within what a recording can use.
double recordingMilliseconds(const char* key, double largest)
{
    // Clamping alone would let a NaN through, so values that are not finite become 0 first. With a
    // largest of 10000, a preference of 12000 gives 10000 and one of -5 gives 0.
    const double value = LoopPreferences::floatForKey(key);
    return std::isfinite(value) ? std::clamp(value, 0.0, largest) : 0.0;
}

zeltrix::CURLRef recordingFileURL(const std::string& path)
{
    // A path the URL class rejects leaves here as a RecordingException, the same kind that
    // creating the manager or starting a writer raises.
    try {
        return new zeltrix::CURL(zeltrix::CString(path), zeltrix::CURL::kPOSIXPathStyle, false);
    } catch (const zeltrix::CException& failure) {
        foundation::Exception::raise("RecordingException", failure.what());
    }
}

} // namespace

RecordingManager::RecordingManager() = default;

foundation::Ref<RecordingManager> RecordingManager::initWithModel(LoopModel* model)
{
    foundation::Ref<RecordingManager> manager(new RecordingManager);
    // Set before the record manager is made, because errors arriving through its callback are
    // posted to this model. The callback's context is the bare manager pointer, so the object has
    // to exist first.
    manager->m_documentModel = model;
    try {
        manager->m_recordManager = new loop::CRecordManager(
            manager->engine(), &RecordingManager::notifyFromAuxillaryThreadHelper, manager.get());
    } catch (const zeltrix::CException& failure) {
        foundation::Exception::raise("RecordingException", failure.what());
    }
    return manager;
}

RecordingManager::~RecordingManager()
{
    // The timer goes first, so that checkWriting cannot run over writers that are being torn down.
    if (m_writingUpdateTimer)
        m_writingUpdateTimer->invalidate();
    m_writingUpdateTimer.reset();
    // Each writer waits for its step and its thread: none calls back once it is gone.
    m_writers.clear();
    m_recordManager = nullptr;
    // Gives back the count that stop took on the source.
    if (m_recordedSource)
        m_recordedSource->decrementDocumentCount();
}

loop::IEngineRef RecordingManager::engine() const
{
    // Without a host configuration this is an empty reference, which callers must test for.
    Configuration* configuration = LoopHostApplication::hostConfiguration();
    return configuration ? configuration->getEngine() : loop::IEngineRef();
}

// Devices

void RecordingManager::setDeviceIDForInput(std::uint32_t input, std::uint32_t stereoPair, std::uint32_t monitor)
{
    if (!m_recordManager)
        return;
    // Devices are changed only between disarm and arm; the same order holds for the monitor.
    m_recordManager->disarm();
    loop::IEngineRef current = engine();
    // The engine's current rate is preferred, with engineSampleRate as the fallback when there is
    // no engine.
    const double rate = current ? current->getSampleRate() : double(engineSampleRate());
    // Stereo pairs count from 1, and 0 is taken as the first. The clamp comes before the narrowing
    // cast, so 70000 becomes 65535 instead of wrapping to 4464.
    const auto pair = std::uint16_t(std::clamp<std::uint32_t>(stereoPair == 0 ? 1 : stereoPair, 1, 0xFFFF));
    m_recordManager->prepareInputDevice(input, pair, rate, monitor);
    m_recordManager->arm();
}

void RecordingManager::setDeviceIDForMonitor(std::uint32_t monitor, std::uint32_t stereoPair)
{
    if (!m_recordManager)
        return;
    m_recordManager->disarm();
    const auto pair = std::uint16_t(std::clamp<std::uint32_t>(stereoPair == 0 ? 1 : stereoPair, 1, 0xFFFF));
    // Choosing no monitor also passes through here, with the last argument false.
    m_recordManager->prepareMonitorDevice(monitor, pair, monitor != kNoDevice);
    m_recordManager->arm();
}

std::uint32_t RecordingManager::deviceIDForInput() const
{
    return m_recordManager ? m_recordManager->inputDevice() : kNoDevice;
}

std::uint32_t RecordingManager::deviceIDForMonitor() const
{
    return m_recordManager ? m_recordManager->monitorDevice() : kNoDevice;
}

// Gain, mute and meters

float RecordingManager::gain() const { return m_recordManager ? m_recordManager->getInputGain() : 0.0f; }

void RecordingManager::setGain(float decibels)
{
    if (m_recordManager)
        m_recordManager->setInputGain(double(decibels));
}

bool RecordingManager::isEngineMute() const { return m_recordManager && m_recordManager->getMuteState(); }

void RecordingManager::setEngineMute(bool mute)
{
    // The engine and the record manager are each told if present; one missing does not keep the
    // other from being set.
    if (loop::IEngineRef current = engine())
        current->soloPreview(mute);
    if (m_recordManager)
        m_recordManager->setMuteState(mute);
}

void RecordingManager::meterValueForLeft(float& left, float& right)
{
    std::uint32_t count = 0;
    const float* values = m_recordManager ? m_recordManager->getMeterValues(&count) : nullptr;
    if (!values || count == 0) {
        // Without meter values both sides read -100 and not their previous level.
        left = right = -100.0f;
        return;
    }
    left = float(double(untaperGain(values[0])) + 0.003);
    // A single channel shows the same level on both sides.
    right = count >= 2 ? float(double(untaperGain(values[1])) + 0.003) : left;
}

// Recording

void RecordingManager::recordToPath(const std::string& path)
{
    if (!m_recordManager)
        return;
    zeltrix::CURLRef url = recordingFileURL(path);
    // The latency stays in milliseconds, at most ten seconds, unlike the fade time in write, which
    // is turned into seconds.
    const double latency = recordingMilliseconds(LoopRecordingLatencyKey, 10'000.0);
    m_recordManager->prepareForRecording(url, float(latency));
    // A file that could not be prepared was reported through the error route: nothing to start.
    if (!m_recordManager->isRecordingPrepared())
        return;
    m_recordManager->startLiveRecord();
}

void RecordingManager::stop(const loop::CRecordManager::FinishWait& wait)
{
    // Stopping while idle changes nothing, so the source of the last recording stays available for
    // preview.
    if (!isRecording())
        return;
    m_recordManager->stopLiveRecord(wait);
    // Read after the stop. The previous recording's source is let go before the new file is
    // loaded, so at most one source is counted at a time.
    const zeltrix::CURLRef& url = m_recordManager->getFileNameToRecord();
    if (m_recordedSource) {
        m_recordedSource->decrementDocumentCount();
        m_recordedSource = nullptr;
    }
    // From here an unfinished take leaves no source at all, and setPreviewTake then switches the
    // preview off.
    if (!url || m_recordManager->takeLeftUnfinished())
        return;
    try {
        m_recordedSource = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(url->getURLString(), false);
    } catch (const std::exception&) {
        // A file that cannot be loaded ends in the same state as having no recording, and the
        // error goes no further.
        m_recordedSource = nullptr;
    }
    if (m_recordedSource) {
        // This count is given back by the next stop that ends a recording, by abandonRecording or
        // by the destructor.
        m_recordedSource->incrementDocumentCount();
        m_recordedSource->setDontCache(true);
    }
}

void RecordingManager::abandonRecording()
{
    if (!isRecording())
        return;
    // The path is copied before stopping. Since stop may load the finished file as the recorded
    // source, that source is released before the file is removed.
    const std::optional<std::string> path = recordingPath();
    stop();
    if (m_recordedSource) {
        m_recordedSource->decrementDocumentCount();
        m_recordedSource = nullptr;
    }
    // With an error code the removal does not throw, so a file that is already gone is no failure.
    std::error_code error;
    if (path)
        std::filesystem::remove(*path, error);
}

bool RecordingManager::isRecording() const { return m_recordManager && m_recordManager->isLiveRecording(); }

std::optional<std::string> RecordingManager::recordingPath() const
{
    if (!m_recordManager || !m_recordManager->getFileNameToRecord())
        return std::nullopt;
    return m_recordManager->getFileNameToRecord()->getPath();
}

// Previewing a take

void RecordingManager::setPreviewTake(TakeInstance* take, bool isPreviewing, double loopStart)
{
    Configuration* configuration = LoopHostApplication::hostConfiguration();
    loop::IEngineRef current = engine();
    if (!configuration || !current)
        return;
    // With no recording or no take, the engine's preview mode, the preview section and the offset
    // are all reset together.
    if (!m_recordedSource || !take) {
        current->setRecordPreviewMode(false, 0.0, 0.0, 0.0);
        configuration->setPreviewAudioSection(nullptr);
        configuration->setPreviewTransportOffset(0.0, 0.0);
        return;
    }
    const double rate = m_recordedSource->formatInfo().mSampleRate;
    if (!isPreviewing)
        configuration->stopPreview();
    bool enabled = false;
    double offset = 0.0;
    double duration = 0.0;
    const double length = m_recordedSource->lengthInSeconds();
    // For a recording of 10 seconds, a take from 8 to 12 gets offset 8 and duration 2, as its end
    // is cut to the recording's. A take starting at 10 or later leaves the preview disabled with
    // both at 0.
    if (take->start() < length) {
        enabled = true;
        offset = take->start();
        duration = std::min(length, take->end()) - take->start();
    }
    // The configuration takes seconds, while the engine takes sample positions at the recording's
    // own rate: at 48000, an offset of 8 seconds becomes 384000.
    configuration->setPreviewTransportOffset(loopStart, offset);
    current->setRecordPreviewMode(enabled, offset * rate, duration * rate, loopStart * rate);
}

void RecordingManager::forgetAudioSectionForPreview(AudioSection* section)
{
    loop::IEngineRef current = engine();
    if (!current || !section)
        return;
    if (loop::IEngineTrackRef track = current->getTrackForPreview(loop::CAudioSectionRef()))
        track->forgetAudioSection(section->sectionRef());
}

// Writing takes

void RecordingManager::write(const std::string& path, AudioSection* section, TakeInstance* take,
    LoopModel* documentModel, LoopModel* recordingModel)
{
    FOUNDATION_REQUIRE(section && take && documentModel && recordingModel);
    // At most 60 seconds; a preference of 2500 milliseconds becomes 2.5.
    const double fade = recordingMilliseconds(LoopFadeTimeKey, 60'000.0) / 1000.0;
    // A recording is a one-shot: its section keeps the take's start in seconds. A start past the
    // recording's end is its end (the take has no samples), not a start wrapped into it.
    loop::CAudioSectionRef inner = section->sectionRef();
    if (inner && inner->getMode() == loop::CAudioSection::kModeOneShot) {
        // Without a source the take's own start serves as the length, so the clamp leaves a start
        // of 0 or more as it is. With a 10 second source, a start of 11 becomes 10.
        const double length = section->audioSource() ? section->audioSource()->lengthInSeconds() : take->start();
        section->setOffsetSeconds(std::clamp(take->start(), 0.0, std::max(length, 0.0)));
    } else {
        // Sections in other modes keep their offset in beats, converted with the recording's model
        // and not the document's.
        section->setOffset(recordingModel->secondsToBeats(take->start()));
    }
    section->setDurationSeconds(take->end() - take->start());
    zeltrix::CURLRef url = recordingFileURL(path);
    // The length is the distance between the two converted ends, so it follows the recording
    // model's conversion at both positions.
    const double beats = recordingModel->secondsToBeats(take->end()) - recordingModel->secondsToBeats(take->start());
    loop::CSectionWriterRef writer;
    try {
        writer = new loop::CSectionWriter(section->sectionRef(), url, documentModel->modelRef(), take->type(), beats,
            false, float(fade), &RecordingManager::notifyFromAuxillaryThreadHelper, this);
        // Started before it joins the list: a writer that throws here never reaches m_writers, and
        // checkWriting does not wait for it.
        writer->start();
    } catch (const zeltrix::CException& failure) {
        foundation::Exception::raise("RecordingException", failure.what());
    }
    m_writers.push_back(writer);
    // One timer serves all writers, looking ten times a second; checkWriting drops it when the
    // list is empty.
    if (!m_writingUpdateTimer)
        m_writingUpdateTimer = std::make_unique<foundation::MainThreadTimer>(
            std::chrono::milliseconds(100), true, [this] { checkWriting(); });
}

void RecordingManager::checkWriting()
{
    // Announcing a take may make an observer drop this front end or write another take: the walk
    // ends before anything is announced.
    foundation::Ref<RecordingManager> keep(this);
    std::vector<loop::CSectionWriterRef> finished;
    for (auto it = m_writers.begin(); it != m_writers.end();) {
        // Finished means exactly 1; anything less stays in the list unless the writer has failed.
        // The reference kept in finished holds the writer for the announcement after it has been
        // erased.
        if ((*it)->getPercentageComplete() == 1.0f) {
            finished.push_back(*it);
            it = m_writers.erase(it);
        } else if ((*it)->hasFailed()) {
            // Its failure went through the error route; a failed take is not kept waiting.
            it = m_writers.erase(it);
        } else {
            ++it;
        }
    }
    // Cleared before the announcements, so that an observer calling write finds no timer and
    // starts a fresh one.
    if (m_writers.empty() && m_writingUpdateTimer) {
        m_writingUpdateTimer->invalidate();
        m_writingUpdateTimer.reset();
    }
    for (const loop::CSectionWriterRef& writer : finished)
        foundation::NotificationCenter::defaultCenter().post(
            LoopWritingDidFinish, LoopFileURL::create(writer->getURL()->getURLString()));
}

// Errors

void RecordingManager::notifyFromAuxillaryThreadHelper(zeltrix::CException* exception, void* context)
{
    // The raising side hands the exception over.
    std::unique_ptr<zeltrix::CException> owned(exception);
    // The exception is freed when this returns, so nothing may keep a reference to it. The context
    // is the bare manager pointer, which is why the destructor drops the writers and the record
    // manager before the object goes.
    if (owned && context)
        static_cast<RecordingManager*>(context)->notifyFromAuxillaryThread(*owned);
}

void RecordingManager::notifyFromAuxillaryThread(const zeltrix::CException& exception)
{
    // Nothing of the manager is touched here but the model pointer set at creation.
    RecordingErrorEvent::post(m_documentModel, exception);
}
