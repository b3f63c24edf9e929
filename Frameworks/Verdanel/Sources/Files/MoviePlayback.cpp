/*
 * Keeps a movie's playing position and plays its sound. A decoder thread pushes samples into a
 * ring, the audio device's procedure takes them out in render(), and the two share only atomic
 * counters, so the device thread never waits for a lock. While sound plays, the frames rendered
 * are the clock; otherwise the steady clock is. The ring has to be prepared before both threads
 * start, and stopSound() has to end both before it is prepared again.
 */
#include "Verdanel/Files/MoviePlayback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "Audio/AudioDevice.h"
#include "Audio/AudioHardware.h"
#include "Audio/Realtime.h"
#include "Movie/MovieCodecs.h"

namespace {

// The device keeps its procedures by their address: each sounding movie has one of its own.
std::mutex s_soundSlotsMutex;
// Guarded by the mutex above, as the slots are shared by all playbacks.
std::array<bool, MoviePlayback::kSoundingMovies> s_soundSlotsTaken {};

// Each slot number makes a separate function with its own address; the client pointer leads back
// to the playback.
template <int Slot>
OSStatus movieSoundProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
    AudioBufferList* output, const AudioTimeStamp*, void* client)
{
    REALTIME;
    if (!output || output->mNumberBuffers == 0 || !output->mBuffers[0].mData
        || output->mBuffers[0].mNumberChannels == 0)
        return noErr;
    const AudioBuffer& buffer = output->mBuffers[0];
    static_cast<MoviePlayback*>(client)->render(static_cast<float*>(buffer.mData),
        std::uint32_t(buffer.mDataByteSize / sizeof(float) / buffer.mNumberChannels), buffer.mNumberChannels);
    return noErr;
}

constexpr std::array<AudioDeviceIOProc, MoviePlayback::kSoundingMovies> kSoundProcs { &movieSoundProc<0>,
    &movieSoundProc<1>, &movieSoundProc<2>, &movieSoundProc<3> };

// Gives -1 when the slots are all taken; that movie then plays without sound.
int takeSoundSlot()
{
    std::lock_guard lock(s_soundSlotsMutex);
    for (std::size_t slot = 0; slot < s_soundSlotsTaken.size(); ++slot)
        if (!s_soundSlotsTaken[slot]) {
            s_soundSlotsTaken[slot] = true;
            return int(slot);
        }
    return -1;
}

void releaseSoundSlot(int slot)
{
    std::lock_guard lock(s_soundSlotsMutex);
    s_soundSlotsTaken[std::size_t(slot)] = false;
}

// Half a second of sound ahead of the device.
constexpr double kRingSeconds = 0.5;

} // namespace

MoviePlayback::MoviePlayback(std::shared_ptr<movie::MovieFile> movie)
    : m_movie(std::move(movie))
{
}

// The device holds a pointer to this object and the decoder thread uses its members, so both must
// end first.
MoviePlayback::~MoviePlayback() { stopSound(); }

void MoviePlayback::start()
{
    NOT_REALTIME;
    // A movie standing at its end does not start again until gotoBeginning() moves it back.
    if (m_playing || (duration() > 0.0 && m_position >= duration()))
        return;
    m_playing = true;
    m_startedAt = std::chrono::steady_clock::now();
    startSound();
}

void MoviePlayback::stop()
{
    NOT_REALTIME;
    if (!m_playing)
        return;
    // Read before the sound stops, while its clock still runs. The call may itself find the end
    // reached and finish the playback; the steps below then change nothing more.
    m_position = currentTime();
    stopSound();
    m_playing = false;
}

void MoviePlayback::gotoBeginning()
{
    const bool playing = m_playing;
    stop();
    m_position = 0.0;
    if (playing)
        start();
}

bool MoviePlayback::isPlaying()
{
    // Called for its effect: it is currentTime() that notices the end and clears m_playing.
    currentTime();
    return m_playing;
}

double MoviePlayback::currentTime()
{
    if (!m_playing)
        return m_position;
    // 24000 frames rendered at 48000 per second are 0.5 seconds since the start. Following the
    // device keeps the pictures in step with the sound.
    const double elapsed = isSounding()
        ? double(m_rendered.load(std::memory_order_acquire)) / m_soundRate
        : std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedAt).count();
    const double time = m_position + elapsed;
    // No timer ends the playback; the first question after the end does, and fixes the position at
    // the duration. A duration of 0 sets no end.
    if (duration() > 0.0 && time >= duration()) {
        stopSound();
        m_playing = false;
        m_position = duration();
        return m_position;
    }
    return time;
}

void MoviePlayback::setVolume(float volume)
{
    // clamp() would let a NaN through, so values that are not finite become silence first.
    m_volume.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, kMaxGain) : 0.0f, std::memory_order_relaxed);
}

void MoviePlayback::prepareSound(double rate, std::uint32_t channels, double seconds)
{
    NOT_REALTIME;
    m_soundRate = rate;
    m_soundChannels = channels;
    // 48000 per second for 0.5 seconds in stereo gives 24000 frames, 48000 floats. At least one
    // frame is kept.
    m_ring.assign(std::max<std::size_t>(1, std::size_t(rate * seconds)) * channels, 0.0f);
    m_written.store(0);
    m_read.store(0);
    m_rendered.store(0);
    // Starts at the wanted gain, so the first block does not ramp up from an older one.
    m_appliedGain = isMuted() ? 0.0f : volume();
}

std::size_t MoviePlayback::pushSound(const float* interleaved, std::size_t frames) noexcept
{
    const std::size_t capacity = m_soundChannels ? m_ring.size() / m_soundChannels : 0;
    const std::size_t written = m_written.load(std::memory_order_relaxed);
    // The counters only grow and are wrapped at the access, so their difference is the fill: with
    // capacity 24000, written 30000 and read 20000 leave 14000 free.
    const std::size_t free = capacity - (written - m_read.load(std::memory_order_acquire));
    const std::size_t count = std::min(frames, free);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ((written + i) % capacity) * m_soundChannels;
        std::copy_n(interleaved + i * m_soundChannels, m_soundChannels, m_ring.data() + at);
    }
    // Published after the copying, with release, so that render() never sees a count whose samples
    // are not there yet.
    m_written.store(written + count, std::memory_order_release);
    return count;
}

void MoviePlayback::render(float* interleaved, std::uint32_t frames, std::uint32_t channels) noexcept
{
    REALTIME;
    const std::size_t capacity = m_soundChannels ? m_ring.size() / m_soundChannels : 0;
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    const std::size_t available = capacity ? m_written.load(std::memory_order_acquire) - read : 0;
    const std::size_t count = std::min<std::size_t>(frames, available);
    // Channels the device has beyond the movie's are not written, apart from the second one of a
    // mono sound.
    const std::uint32_t shared = std::min(channels, m_soundChannels);
    const bool monoToBoth = m_soundChannels == 1 && channels >= 2;
    const float target = isMuted() ? 0.0f : volume();
    // The gain moves in a straight line over the block to avoid a click: from 0 to 1 in 4 frames
    // it takes 0.25, 0.5, 0.75 and 1.
    const float step = frames ? (target - m_appliedGain) / float(frames) : 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float gain = m_appliedGain + step * float(i + 1);
        const float* from = m_ring.data() + ((read + i) % capacity) * m_soundChannels;
        float* to = interleaved + i * channels;
        for (std::uint32_t c = 0; c < shared; ++c)
            to[c] = from[c] * gain;
        if (monoToBoth)
            to[1] = to[0];
    }
    m_appliedGain = target;
    // Gives the frames back to pushSound() only now, since it may overwrite them at once.
    m_read.store(read + count, std::memory_order_release);
    // Counts the frames asked for, not those found in the ring, so time goes on through a gap or
    // past the end of a shorter sound.
    m_rendered.fetch_add(frames, std::memory_order_acq_rel);
}

void MoviePlayback::startSound()
{
    // The early returns here leave the movie playing without sound.
    if (info().soundTracks.empty())
        return;
    AudioHardware& hardware = AudioHardware::Shared();
    AudioDevice* device = hardware.Device(hardware.DefaultOutputDevice());
    if (!device || device->Channels() == 0 || !(device->NominalSampleRate() > 0.0))
        return;
    const int slot = takeSoundSlot();
    if (slot < 0)
        return;
    // A mono sound is kept mono and put on both sides at its own level, not spread at -3 dB each.
    const std::uint32_t movieChannels = std::uint32_t(std::max(1, info().soundTracks.front().channels));
    // Has to come before the thread and the device procedure, which both use the ring and its rate
    // and channels.
    prepareSound(
        device->NominalSampleRate(), std::min<std::uint32_t>({ 2, device->Channels(), movieChannels }), kRingSeconds);
    // Set before the thread exists, as the decoder stops as soon as it reads false.
    m_decoding.store(true);
    m_decoded.store(false);
    // The position is copied into the thread, so it does not read m_position while the caller may
    // change it.
    m_decoder = std::thread([this, from = m_position] { decodeFrom(from); });
    if (device->AddIOProc(kSoundProcs[std::size_t(slot)], this) != noErr
        || device->StartIOProc(kSoundProcs[std::size_t(slot)]) != noErr) {
        device->RemoveIOProc(kSoundProcs[std::size_t(slot)]);
        releaseSoundSlot(slot);
        m_decoding.store(false);
        m_decoder.join();
        return;
    }
    // Recorded only on success: a failed start has released its slot already, and stopSound() must
    // not release it a second time.
    m_device = device;
    m_soundSlot = slot;
}

void MoviePlayback::stopSound()
{
    if (m_soundSlot >= 0) {
        // The device may have gone meanwhile: it is asked for by its number again.
        AudioHardware& hardware = AudioHardware::Shared();
        // The stored pointer may be stale, so only the device found under its number, and still
        // the same one, is told to stop.
        if (AudioDevice* device = hardware.Device(m_device->ID()); device == m_device) {
            device->StopIOProc(kSoundProcs[std::size_t(m_soundSlot)]);
            device->RemoveIOProc(kSoundProcs[std::size_t(m_soundSlot)]);
        }
        releaseSoundSlot(m_soundSlot);
        m_soundSlot = -1;
        m_device = nullptr;
    }
    // Cleared before the join: with no device emptying the ring, a decoder waiting for room would
    // otherwise never end.
    m_decoding.store(false);
    if (m_decoder.joinable())
        m_decoder.join();
}

void MoviePlayback::decodeFrom(double seconds)
{
    try {
        std::unique_ptr<movie::MovieCodecs::SoundReader> reader
            = movie::MovieCodecs::shared().openSound(m_movie->path());
        // Decoding begins at the start of the sound, so earlier frames are dropped: 2.5 seconds at
        // 48000 are 120000. In blocks of 4096, 29 blocks go whole and the next loses 1216.
        std::uint64_t skip = std::uint64_t(std::llround(std::max(0.0, seconds) * m_soundRate));
        reader->decode(m_soundRate, int(m_soundChannels), [&](const float* samples, std::size_t frames) {
            const std::size_t skipped = std::size_t(std::min<std::uint64_t>(skip, frames));
            skip -= skipped;
            samples += skipped * m_soundChannels;
            frames -= skipped;
            // A block may need several rounds, as pushSound() takes only what fits. The flag is
            // read in each round so that a stop is noticed within a block.
            while (frames > 0 && m_decoding.load()) {
                const std::size_t pushed = pushSound(samples, frames);
                samples += pushed * m_soundChannels;
                frames -= pushed;
                if (pushed == 0)
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(5)); // the ring is full: the device catches up
            }
            return m_decoding.load();
        });
    } catch (const std::exception&) {
        // Sound that cannot be decoded plays as silence; the pictures go on.
    }
    // Reached after a failure or a stop as well: it says that no more samples will come, not that
    // the whole sound was decoded.
    m_decoded.store(true, std::memory_order_release);
}
