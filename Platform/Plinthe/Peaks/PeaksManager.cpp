/*
 * Serves waveform pictures from a source's peaks and has those peaks made when they are first
 * asked for. A request goes to the shared builder, and its result is posted back to the main
 * thread, stored in the source and announced. Drawing measures the peaks into columns and passes
 * them to the installed image maker. The progress record is touched on the main thread and needs
 * no lock, while the image maker is shared by all managers and has its own mutex.
 */
#include "Plinthe/Peaks/PeaksManager.h"

#include <cmath>
#include <mutex>

#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Peaks/CPeaksBuilder.h"
#include "Plinthe/Sources/AudioSource.h"

namespace {

std::mutex& makerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or replace the maker only while holding makerMutex().
PeaksManager::ImageMaker& imageMaker()
{
    static PeaksManager::ImageMaker maker;
    return maker;
}

} // namespace

PeaksManager::PeaksManager(const loop::IAudioSourceRef& source)
    : m_source(source)
    , m_progress(std::make_shared<Progress>())
{
}

PeaksManager::~PeaksManager() = default;

void PeaksManager::announce(const loop::IAudioSourceRef& source)
{
    foundation::NotificationCenter::defaultCenter().post(
        LoopDidUpdateAudioWaveform, AudioSource::existingWrapper(source.getPtr()));
}

// Returns null without a new request when the source has no file, a request is running, or this
// same file has failed before. A failure is remembered by file, so a source that gets another file
// is tried again.
loop::CPeaksRef PeaksManager::peaks()
{
    MAIN_THREAD;
    if (loop::CPeaksRef peaks = m_source->getPeaks())
        return peaks;
    const loop::IFileRef file = m_source->getFile();
    if (!file || m_progress->mMaking || m_progress->mFailedFile == file)
        return {};
    m_progress->mMaking = true;
    // The callback holds the source and the progress record, not this manager, so it stays valid
    // if the manager is destroyed first.
    loop::CPeaksBuilder::shared().request(
        m_source, [source = m_source, progress = m_progress, file](const loop::CPeaksRef& peaks) {
            foundation::MainThread::post([source, progress, file, peaks] {
                // Cleared before the result is judged, so that after a failed or stale result a
                // later call can still start a request for a new file.
                progress->mMaking = false;
                if (!peaks) {
                    progress->mFailedFile = file;
                    return;
                }
                // Peaks of a file that was reloaded meanwhile are stale.
                if (source->getFile() != file)
                    return;
                source->setPeaks(peaks);
                announce(source);
            });
        });
    return {};
}

bool PeaksManager::isMakingPeaks() const { return m_progress->mMaking; }

void PeaksManager::setPeaks(const loop::CPeaksRef& peaks)
{
    MAIN_THREAD;
    m_source->setPeaks(peaks);
    announce(m_source);
}

WaveformData PeaksManager::waveformForSize(float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame)
{
    MAIN_THREAD;
    WaveformData waveform;
    const loop::CPeaksRef overview = peaks();
    const float columns = std::round(width);
    // Written as a negated comparison so that a NaN width is refused too. A width of 0.4 rounds to
    // 0 and gives an empty waveform.
    if (!overview || !(columns >= 1.0f) || endFrame <= firstFrame)
        return waveform;
    waveform.columns = static_cast<std::uint32_t>(std::fmin(columns, 1e6f));
    waveform.height = height;
    waveform.channels = overview->getChannels();
    waveform.firstFrame = firstFrame;
    waveform.endFrame = endFrame;
    waveform.minimums.resize(std::size_t(waveform.channels) * waveform.columns);
    waveform.maximums.resize(waveform.minimums.size());
    // Both column edges are computed from x, so rounding does not add up and neighbours meet
    // without a gap: 1000 frames in 300 columns give 0 to 3, 3 to 6, 6 to 10. With fewer frames
    // than columns, the max below still gives each column one frame: 10 frames in 40 columns give
    // columns 0 to 3 frame 0.
    const double framesPerColumn = double(endFrame - firstFrame) / waveform.columns;
    for (std::uint32_t x = 0; x < waveform.columns; ++x) {
        const auto first = firstFrame + std::uint64_t(x * framesPerColumn);
        const auto end = std::max(first + 1, firstFrame + std::uint64_t((x + 1) * framesPerColumn));
        for (std::uint32_t c = 0; c < waveform.channels; ++c) {
            const std::size_t at = std::size_t(c) * waveform.columns + x;
            overview->getRange(c, first, end, waveform.minimums[at], waveform.maximums[at]);
        }
    }
    return waveform;
}

WaveformData PeaksManager::waveformForSize(float width, float height)
{
    MAIN_THREAD;
    return waveformForSize(width, height, 0, m_source->getLengthInFrames());
}

foundation::Ref<foundation::Object> PeaksManager::waveformImageForSize(
    float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame, bool isPlaying)
{
    MAIN_THREAD;
    ImageMaker maker;
    {
        // Copied so that the lock is free again while the maker runs; a maker that calls
        // setImageMaker() would otherwise deadlock.
        std::lock_guard lock(makerMutex());
        maker = imageMaker();
    }
    // Measured before the maker is tested, so a call without a maker still starts the making of
    // the peaks.
    const WaveformData waveform = waveformForSize(width, height, firstFrame, endFrame);
    if (!maker || waveform.isEmpty())
        return {};
    return maker(waveform, m_color, m_opacity, isPlaying);
}

foundation::Ref<foundation::Object> PeaksManager::waveformImageForSize(float width, float height)
{
    MAIN_THREAD;
    return waveformImageForSize(width, height, 0, m_source->getLengthInFrames(), false);
}

void PeaksManager::setImageMaker(ImageMaker maker)
{
    std::lock_guard lock(makerMutex());
    imageMaker() = std::move(maker);
}
