#pragma once
// Plays a movie for the browser's movie view: its pictures by a clock, its first sound track
// through the default output device beside whatever else plays there, at a volume and muted or
// not. With sound the device's frames are the clock; without, the wall clock. The sound is
// decoded ahead on a thread of its own into a ring that the device's I/O thread reads without
// locks or allocation; a ring that runs dry plays silence. Control side: main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "Movie/MovieFile.h"

class AudioDevice;

class MoviePlayback {
public:
    // At most this many movies sound at once; a further one plays silently.
    static constexpr int kSoundingMovies = 4;

    explicit MoviePlayback(std::shared_ptr<movie::MovieFile> movie);
    ~MoviePlayback();
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    const movie::MovieInfo& info() const { return m_movie->info(); }
    double duration() const { return m_movie->info().durationSeconds; }

    // Plays from the current time; nothing past the end.
    void start();
    void stop();
    void gotoBeginning();
    // Stops by itself at the end: the next reading of the time finds it there.
    bool isPlaying();
    // Seconds from the movie's start.
    double currentTime();
    // The picture shown at a time; throws movie::MovieError when there is none.
    movie::MovieFrame frameAt(double seconds) { return m_movie->frameAt(seconds); }

    // The sound's gain, 0 silent, 1 as it is, up to kMaxGain; the change glides over one device period.
    static constexpr float kMaxGain = 4.0f;
    void setVolume(float volume);
    float volume() const { return m_volume.load(std::memory_order_relaxed); }
    void setMuted(bool muted) { m_muted.store(muted, std::memory_order_relaxed); }
    bool isMuted() const { return m_muted.load(std::memory_order_relaxed); }
    // Whether the sound of this play reaches a device.
    bool isSounding() const { return m_soundSlot >= 0; }

    // The I/O thread's part, called from the device's procedure; tests call it on a marked thread.
    // Fills frames of interleaved samples, adding nothing beyond the first two channels; a mono
    // sound goes to both.
    void render(float* interleaved, std::uint32_t frames, std::uint32_t channels) noexcept;
    // The sound ring: what the decoding thread writes and render reads. Tests fill it themselves.
    void prepareSound(double rate, std::uint32_t channels, double seconds);
    // Producer side: frames of interleaved samples in the ring's channels; answers how many fit.
    std::size_t pushSound(const float* interleaved, std::size_t frames) noexcept;
    // Frames render has handed to the device since the sound started.
    std::uint64_t renderedFrames() const { return m_rendered.load(std::memory_order_acquire); }
    // Frames decoded ahead of render, and whether the decoding thread has come to the sound's end: what a
    // caller that runs the device's cycles itself waits for, as the device's thread never does.
    std::size_t soundFramesAhead() const
    {
        return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }
    bool soundDecoded() const { return m_decoded.load(std::memory_order_acquire); }

private:
    void startSound();
    void stopSound();
    void decodeFrom(double seconds);

    std::shared_ptr<movie::MovieFile> m_movie;
    double m_position = 0.0; // seconds, while stopped; where the present play started otherwise
    bool m_playing = false;
    std::chrono::steady_clock::time_point m_startedAt;

    std::atomic<float> m_volume { 1.0f };
    std::atomic<bool> m_muted { false };
    float m_appliedGain = 1.0f; // I/O thread only

    // The sound: a ring of interleaved frames, written by the decoding thread, read by render.
    AudioDevice* m_device = nullptr;
    int m_soundSlot = -1;
    double m_soundRate = 0.0;
    std::uint32_t m_soundChannels = 0;
    std::vector<float> m_ring;
    std::atomic<std::size_t> m_written { 0 }; // frames, ever
    std::atomic<std::size_t> m_read { 0 };
    std::atomic<std::uint64_t> m_rendered { 0 };
    std::atomic<bool> m_decoding { false };
    std::atomic<bool> m_decoded { false };
    std::thread m_decoder;
};
