#pragma once
// The MIDI sync engine, one per process. It sends MIDI clock, start,
// continue, stop and song position on one set of destinations and MIDI time
// code (quarter and full frames) on another, stamped ahead with the host time
// at which the engine plays each position; and it follows an outside clock
// (measuring its tempo) or chases outside time code.
//
// Sending and locating run on the sequencer thread (the Configuration tells
// the engine there, settings too), the song's switch on the main thread,
// receiving on the MIDI thread; one lock keeps its state whole, and nothing
// under it waits for another thread (the host's transport messages are
// queued for the main thread). A followed clock is let go when its port goes
// away or it falls silent for a few beats at the slowest tempo it ran at
// since it started.
//
// The song follows the clock's tempo, pulled towards the clock's place: near
// it by the cube of the gap, yet hard enough to close a small gap within a
// beat of the clock, each pull ending at the beat where it has closed
// the gap, so that a late tempo step cannot carry it past; a gap that the
// pull would take more than a beat of the clock to close is jumped instead.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/Ref.h"
#include "MIDI/MIDITypes.h"
#include "Middleman/CMIDIRouter.h"
#include "Middleman/MidiSync.h"
#include "Middleman/SyncHost.h"
#include "Zeltrix/CTimeCode.h"

class LoopModel;
class SyncHost;

class CSync {
public:
    static constexpr double kDefaultTempo = 120.0;
    // A followed clock silent this many beats, at the slowest tempo it ran at, is taken for lost.
    static constexpr double kLostClockBeats = 3.0;
    // The slowest tempo the engine follows.
    static constexpr double kSlowestFollowedTempo = 20.0;
    // Within this many beats of the clock the song is always pulled towards it; further off, a gap that
    // the pull would take longer than kLongestPull beats of the clock to close is jumped.
    static constexpr double kPullReach = 0.25;
    static constexpr double kLongestPull = 1.0;
    // A transport just started is placed at the clock's place when it started further off than a clock.
    static constexpr double kPlacedWithin = 1.0 / 24.0;
    // Host times count nanoseconds.
    static constexpr std::uint64_t kMillisecond = 1'000'000;
    // Time-code rates as the two-bit codes of the wire.
    static int rateCode(double frameRate);
    static double rateForCode(int code);

    // The engine, made on first use (reading the settings and registering for MIDI input).
    static CSync* getInstance();
    static CSync* existingInstance();
    static void freeInstance();

    // The transport it serves; null: none (no engine, no song).
    void setHost(std::shared_ptr<SyncHost> host);
    // Re-reads the settings and re-resolves the destinations.
    void syncChanged();
    // Whether incoming sync is followed at all (the song's switch).
    void setEnabled(bool enabled);
    bool isActive();
    bool syncedToClock();
    double getTempo();

    // Sending.
    void sendStart();
    void sendStop();
    void sendLocate(double beats, bool firstPassOnly);
    void sendSyncTill(double targetBeats);
    // A clock count wrapped into the song's whole-pattern loop.
    std::uint64_t clipLocationToLength(std::uint64_t clocks);

    // Receiving (the input callback registered with the MIDI subsystem, and its steps).
    static void receiveMIDIFunc(const MIDIPacketList* packets, void* source);
    // The machine's MIDI set-up changed: a followed source whose port went away is let go.
    static void setupChangedFunc();
    void sourcesChanged();
    void receiveMIDI(const MIDIPacketList* packets, void* source);
    void receiveBytes(const std::uint8_t* bytes, std::size_t length, std::uint64_t timeStamp, void* source);
    void calculateTempo();
    // On the sequencer thread, for its tempo step: the tempo to play from a timeline beat ahead of the
    // engine, measured and pulled towards the clock (see MidiSync).
    MidiSync::ClockTempo followClockFrom(double timelineBeat);
    // On the sequencer thread: a complete time code arrived at timeStamp, meaning seconds.
    void quarterFrameSequenceComplete(std::uint64_t timeStamp, double seconds);
    // Song beats for a time-code time; removed collects the seconds taken off by wrapping into the loop.
    double beatsFromTimeCode(double seconds, double* removed = nullptr);

    // State, for the host and for tests.
    int chaseState();
    double chaseOffsetSeconds();
    bool externalStart();
    std::uint64_t receivedClocks();
    // The received clock count at which the last tempo measurement ended.
    std::uint64_t tempoClocks();
    // How long the followed clock may be silent before it is let go, in host time.
    std::uint64_t clockLostAfter();
    zeltrix::CTimeCode transmittedTimeCode();
    double offsetSeconds();

private:
    class Receiver;
    class Guard;

    CSync();
    ~CSync();

    // A message the tick makes, timed on its schedule (host time on the engine's time axis) until it is sent.
    struct Scheduled {
        std::uint64_t time;
        CMIDIRouter* router;
        std::array<std::uint8_t, 10> bytes;
        std::uint8_t length; // 0: a three-byte send of bytes[0..2]
    };

    // The song, asked of the host outside the engine's lock; model() is the one the current Guard locked.
    foundation::Ref<LoopModel> hostSong();
    foundation::Ref<LoopModel> model();
    std::uint64_t now() const;
    std::uint64_t clipLocked(std::uint64_t clocks, LoopModel* model);
    // The beats of the song's whole-pattern loop; 0 when it does not loop its whole pattern.
    static double wholeLoopBeats(LoopModel* model);
    // Within a tick the messages are gathered and go out in time order; elsewhere at once.
    void sendTimed(
        CMIDIRouter& router, std::uint64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void sendTimed(CMIDIRouter& router, std::uint64_t time, const std::uint8_t* bytes, int length);
    void sendScheduled(const Scheduled& message);
    // Sends what the tick gathered up to the frontier (all of it when timed by host time).
    void releaseScheduled(std::uint64_t frontier);
    // The time stamp for a time of the schedule: the engine's sound time where the MIDI services follow
    // the sound's clock, else the host time itself.
    MIDITimeStamp stampFor(std::uint64_t time) const;
    // Has the MIDI services follow the engine's sound from a start to the stop (where they can), or not.
    void followSound(bool follow);
    void sendSPPLocked(double beats);
    void sendFullFrameLocked(double beats, std::uint64_t hostTime);
    // A beat of the engine's timeline in the song: its beat within its pass, the song's seconds to it counted
    // over every pass (from the song's start in the pass of offset), and the offset of its own pass.
    struct SongTime {
        double songBeats;
        double passSeconds;
        double passOffset;
        double seconds = 0;
    };
    SongTime songTimeLocked(double timelineBeats, double offset, LoopModel* song) const;
    void sendClockTillLocked(double targetBeats, LoopModel* model);
    void sendMTCTillLocked(LoopModel* model);
    double beatsFromTimeCodeLocked(double seconds, double* removed, LoopModel* model);
    // Measures the tempo and pulls it towards the clock from the beat (the engine's place now without
    // one); false when too few clocks came to measure.
    bool calculateTempoLocked(const double* fromBeat = nullptr);
    // Measures the clock's tempo over the clocks since the last measurement into m_clockTempo; false
    // when too few came. Spanned: they came over a time (else the last good tempo was taken).
    bool measureTempoLocked(bool* spanned);
    // The clock's tempo in the sound server's seconds, and the pull towards the clock from the beat (the
    // engine's place now without one), into m_tempo. Held: the tempo to keep while the server's speed is
    // not known (0: the one measured).
    MidiSync::ClockTempo pullTowardsClockLocked(double tempo, const double* fromBeat, double held);
    // What the engine was told to play, from the clock's tempo steps: the tempo at a timeline beat, and
    // the seconds it takes from one beat to a later one.
    double toldTempoAt(double beat) const;
    double engineSecondsBetween(double from, double to) const;
    // Moves the song's place by the jump a tempo step asked for (sequencer thread, between slices).
    void jumpTowardsClockLocked();
    // How fast the sound server runs against the host's clock, from the engine's place at its time now
    // and before; 0 while that spans too short a time.
    double serverSpeedLocked(double engineSeconds, std::uint64_t transport);
    // The tempo that tells how long the followed clock may be silent.
    double silenceTempoLocked() const;
    bool sequencerPlaying();
    // The sequencer plays and no stop the engine asked for is on its way: the song plays on its own.
    bool playingOnItsOwn();
    std::uint64_t clockLostAfterLocked() const;
    // Why a followed source is let go: its Stop, its clock lost (the user is told), or receiving switched off.
    enum class Release { kStopped, kLost, kSwitchedOff };
    // Lets go of the followed source; a transport that followed it stops (at the clock's place but when
    // switched off).
    void releaseFollowedLocked(Release why);
    // Lets go of a followed clock that has been silent too long by the time now.
    void releaseSilentClockLocked(std::uint64_t current);

    void handleClock(std::uint64_t hostTime);
    void handleSPP(std::uint8_t lsb, std::uint8_t msb);
    void handleStart(void* source);
    void handleContinue(void* source);
    void handleStop(void* source);
    void handleMTCQuarterFrame(std::uint64_t hostTime, std::uint8_t data);
    void handleMTCFullFrame(const std::uint8_t* message, std::size_t length);

    std::recursive_mutex m_mutex;
    std::shared_ptr<SyncHost> m_host;
    // Guards the host for hostSong(), which runs before m_mutex is taken; setHost waits for it.
    std::mutex m_hostMutex;
    // The song locked by the Guards on the thread holding m_mutex.
    foundation::Ref<LoopModel> m_lockedSong;

    // Settings.
    CMIDIRouter m_clockRouter;
    CMIDIRouter m_mtcRouter;
    std::int32_t m_clockPortID = 0;
    std::int32_t m_mtcPortID = 0;
    bool m_clockReceiveEnabled = false;
    bool m_mtcReceiveEnabled = false;
    bool m_enabled = true;

    // Sending.
    std::uint64_t m_startHostTime = 0;
    double m_lastLocation = 0;
    double m_loopStart = 0;
    double m_loopEnd = -1;
    double m_nextClockBeat = 0;
    std::uint64_t m_lastSPPHostTime = 0;
    zeltrix::CTimeCode m_txTimeCode;
    zeltrix::CTimeCode m_offsetTimeCode;
    std::int64_t m_offsetFrames = 0;
    double m_offsetSeconds = 0;
    double m_mtcLoopSeconds = 0;
    std::uint64_t m_mtcResumeHostTime = 0;
    // While the transport runs, the MIDI services may follow the engine's sound.
    SyncHost::SoundClock m_soundClock;
    bool m_onSoundClock = false;
    bool m_inTick = false;
    std::vector<Scheduled> m_scheduled;
    // Each stream's next message comes no earlier than this (schedule time).
    std::uint64_t m_clockFrontier = 0;
    std::uint64_t m_mtcFrontier = 0;

    // Receiving.
    std::uint64_t m_rxClocks = 0;
    std::uint64_t m_rxClockHostTime = 0;
    std::uint64_t m_tempoClocks = 0;
    std::uint64_t m_tempoHostTime = 0;
    double m_tempo = kDefaultTempo;
    double m_lastGoodTempo = kDefaultTempo;
    bool m_startPending = false;
    bool m_externalStart = false;
    bool m_syncedToClock = false;
    void* m_followedSource = nullptr;
    // A stop asked of the host that has not reached the sequencer yet.
    bool m_stopAsked = false;
    // The slowest tempo the followed clock ran at over a whole beat since it started (0: none yet), its
    // tempo over the part of the beat being timed, and that beat.
    double m_slowestTempo = 0;
    double m_partBeatTempo = 0;
    std::uint64_t m_beatStartHostTime = 0;
    int m_beatClocks = 0;
    // Host time between the followed clock's last two clocks, and the host times of its latest clocks since
    // it started or paused (a ring), over which its tempo is measured while it is followed.
    std::uint64_t m_clockInterval = 0;
    static constexpr std::size_t kTempoWindow = 49;
    std::array<std::uint64_t, kTempoWindow> m_clockStamps {};
    std::size_t m_clockStampCount = 0;
    // Where the engine's sound was at those clocks, in its seconds (negative: not known), from the clock
    // counted at the transport's start on; and at the latest clock.
    std::array<double, kTempoWindow> m_clockSounds {};
    std::size_t m_clockSoundFrom = 0;
    double m_latestClockSound = -1.0;
    // The clock's tempo was last measured on the sound's seconds.
    bool m_clockTempoInSound = false;
    // The transport started (or restarted) and its place has not been set against the clock yet.
    bool m_placing = false;
    // The engine's place in the sound server's seconds at host times, latest last (a ring), since the
    // transport started or the clock paused: how fast the server runs.
    struct EngineTime {
        double seconds;
        std::uint64_t host;
    };
    static constexpr std::size_t kEngineTimes = 16;
    std::array<EngineTime, kEngineTimes> m_engineTimes {};
    std::size_t m_engineTimeCount = 0;
    // The clock's own tempo as last measured (m_tempo adds the pull towards its place), whether the clock
    // followed now has been measured, and whether a clock heard while stopped was.
    double m_clockTempo = kDefaultTempo;
    bool m_clockTempoKnown = false;
    // The clock's tempo was taken in the server's seconds, the server's speed known; since the clock
    // paused, the tempo it was followed at stands until two measurements agree (the last of them here).
    bool m_clockTempoSettled = false;
    bool m_pausedTempoHeld = false;
    double m_lastMeasuredTempo = 0;
    bool m_measuredWhileStopped = false;
    // The tempi the clock's tempo steps told the engine since the transport started, at timeline beats in
    // order (the first one in force where the engine is).
    struct ToldTempo {
        double beat;
        double tempo;
    };
    std::vector<ToldTempo> m_toldTempi;
    // Beats the song is to jump towards the clock at the next tick, and the beats it jumped since the
    // transport started (the engine's timeline plus these is the clock's place when in step).
    double m_jump = 0;
    double m_jumped = 0;
    // The host was told to move the playhead while following and has not restarted the transport yet:
    // until it has, the engine's place says nothing of the clock's.
    bool m_placeAsked = false;
    zeltrix::CTimeCode m_rxTimeCode;
    std::uint8_t m_qfMissing = 0xFF;
    bool m_fullFrameReceived = false;
    std::uint64_t m_lastQuarterFrameHostTime = 0;
    int m_chaseState = 0;
    double m_chaseOffsetSeconds = 0;
};
