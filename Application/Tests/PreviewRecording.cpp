/*
 * Collects the engine's output sample by sample on the render thread and lets the test thread read
 * it while recording still runs. The two sides share only atomics and a buffer of fixed size: the
 * callback writes samples first and then publishes their count, and readers touch nothing beyond
 * that count. The waits keep Qt events running meanwhile, and the result can go to a WAV file for
 * onset detection.
 */
#include "Application/Tests/PreviewRecording.h"

#include <cstdio>
#include <memory>
#include <sndfile.h>
#include <stdexcept>

#include <QCoreApplication>

#include "Middleman/Tests/PlaybackSong.h"

namespace tagtest {

namespace {

constexpr float kSoundThreshold = 1.0e-4f;

} // namespace

PreviewRecording::PreviewRecording(const loop::IEngineRef& engine, double seconds)
    : m_engine(engine)
    , m_rate(engine->getSampleRate())
    , m_left(static_cast<std::size_t>(seconds * m_rate))
{
    AudioStreamBasicDescription format = middlemantest::PlaybackSong::recorderFormat(m_rate);
    m_recorder = m_engine->getEngineRecorder(&PreviewRecording::receive, this, &format);
    m_recorder->startRecordingNow();
}

PreviewRecording::~PreviewRecording()
{
    m_recorder->stopRecordingNow();
    m_engine->removeEngineRecorder(m_recorder);
    // The recorder leaves the render chain now, while the storage it writes to is still here.
    m_recorder = nullptr;
}

void PreviewRecording::receive(void* context, const void* data, std::int32_t byteCount)
{
    auto* recording = static_cast<PreviewRecording*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Relaxed is enough here, since only this callback writes the count.
    std::size_t count = recording->m_count.load(std::memory_order_relaxed);
    bool loud = false;
    for (std::int32_t i = 0; i < byteCount; ++i) {
        recording->m_frame[recording->m_frameBytes++] = bytes[i];
        // A frame is 6 bytes and may be split between calls: 8 bytes complete one frame and leave
        // 2, which wait in m_frame for the next call.
        if (recording->m_frameBytes < 6)
            continue;
        recording->m_frameBytes = 0;
        const float sample = middlemantest::PlaybackSong::leftSampleOf(recording->m_frame);
        loud = loud || sample > kSoundThreshold || sample < -kSoundThreshold;
        // Once the buffer is full, further samples are dropped but still tested for loudness.
        if (count < recording->m_left.size())
            recording->m_left[count++] = sample;
    }
    // Release pairs with the acquire in the readers, so a counted sample is fully written.
    recording->m_count.store(count, std::memory_order_release);
    // Zero means no sound yet, so only the first loud buffer sets the time.
    if (loud && recording->m_firstSound.load(std::memory_order_relaxed) == 0)
        recording->m_firstSound.store(
            std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
}

std::vector<float> PreviewRecording::left() const
{
    return { m_left.begin(), m_left.begin() + long(m_count.load(std::memory_order_acquire)) };
}

std::chrono::steady_clock::time_point PreviewRecording::firstSound() const
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_firstSound.load(std::memory_order_acquire)));
}

bool PreviewRecording::waitUntilFull(std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!full() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return full();
}

// Asking for more frames than the buffer holds runs to the deadline and returns false.
bool PreviewRecording::waitForFrames(std::size_t frames, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (this->frames() < frames && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return this->frames() >= frames;
}

void PreviewRecording::writeWAV(const std::filesystem::path& path) const
{
    SF_INFO info {};
    info.samplerate = int(m_rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    // A recording not yet full gives a shorter file, without padding.
    const std::vector<float> samples = left();
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

std::vector<double> aubioOnsets(const std::filesystem::path& path)
{
    const std::string command = "aubioonset -i '" + path.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<double> onsets;
    // An empty list also results when the command prints no number, as its error output is
    // discarded.
    if (!pipe)
        return onsets;
    double seconds = 0.0;
    while (std::fscanf(pipe.get(), "%lf", &seconds) == 1)
        onsets.push_back(seconds);
    return onsets;
}

} // namespace tagtest
