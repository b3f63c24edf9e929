#pragma once
// The sequencer thread: a run loop of our own with the message port and the
// 0.05 s timer, on which the sequencer, the MIDI sync engine and the control
// surface live. Every tick runs on it, also the ones other threads ask for.
#include <atomic>
#include <memory>

#include "Foundation/Ref.h"
#include "Foundation/RunLoopThread.h"

class MiddleMan;
class MiddleManSequencer;
class MiddlemanMessagingPort;
class MiddlemanTimer;
class MidiControlSurface;
class MidiSync;

class MiddlemanThread {
public:
    // Steps of scheduling priority the thread asks for above where it starts (best effort).
    static constexpr int kPriorityBoost = 10;

    // The time source is for tests; the default is the monotonic clock.
    explicit MiddlemanThread(foundation::RunLoopThread::TimeSource timeSource = {});
    // Stops.
    ~MiddlemanThread();
    MiddlemanThread(const MiddlemanThread&) = delete;
    MiddlemanThread& operator=(const MiddlemanThread&) = delete;

    // Opens MIDI and starts the thread; returns once the port, timer, sequencer,
    // control surface and sync object exist. False when it runs already.
    bool start(MiddleMan* middleMan);
    // Ends the thread (after the tick or message it is running), then
    // destroys what lived on it and closes MIDI.
    void stop();
    bool isRunning() const { return m_runLoop.isRunning(); }

    MiddlemanMessagingPort* port() const { return m_port.get(); }
    foundation::RunLoopThread* runLoop() { return &m_runLoop; }
    MiddleManSequencer* sequencer() const { return m_sequencer.get(); }
    MidiControlSurface* controlSurface() const { return m_controlSurface.get(); }
    MidiSync* sync() const { return m_sync.get(); }
    MiddlemanTimer* timer() const { return m_timer.get(); }

    // YES stops the timer: ticks then come only when asked for. NO schedules it
    // again on the sequencer thread, whichever thread asks.
    void operateNonRealTime(bool nonRealTime);
    bool operatingNonRealTime() const { return m_operatingNonRealTime.load(); }
    // While an export renders the song, its ticks, start and stop send no MIDI: nothing outside
    // plays along with a file being written.
    void setRenderingOffline(bool offline) { m_renderingOffline.store(offline); }
    bool renderingOffline() const { return m_renderingOffline.load(); }
    // One tick on the sequencer thread while the caller waits (at once on the
    // sequencer thread itself); false when the thread does not run.
    bool threadRunOnce();
    bool runOnceOnTimerThread();

    // The calling thread's scheduling policy and priority; 0 or an error number.
    static int getThreadPolicy(int* policy, int* priority);
    // -1 when the current parameters cannot be read.
    static int setThreadPolicy(int policy, int priority);
    static int adjustThreadPriority(int delta);

private:
    void threadProc(MiddleMan* middleMan);

    foundation::RunLoopThread m_runLoop;
    std::unique_ptr<MiddlemanMessagingPort> m_port;
    std::unique_ptr<MiddlemanTimer> m_timer;
    foundation::Ref<MiddleManSequencer> m_sequencer;
    std::unique_ptr<MidiControlSurface> m_controlSurface;
    std::unique_ptr<MidiSync> m_sync;
    std::atomic<bool> m_initialized { false };
    std::atomic<bool> m_operatingNonRealTime { false };
    std::atomic<bool> m_renderingOffline { false };
    bool m_midiOpened = false;
};
