// The receiving half of the sync engine: following an outside clock with its
// tempo, and chasing outside time code.
#include <algorithm>
#include <cmath>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/ThreadKind.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/CSync.h"
#include "Middleman/CSyncGuard.h"
#include "Middleman/MIDIMessageParser.h"
#include "Middleman/SyncHost.h"

namespace {

// A complete time code starts the engine this far ahead, at the position the code will have reached.
constexpr double kChaseLead = 0.066;
// How long the engine's and the clock's latest times say where they are now, in seconds.
constexpr double kFreshFor = 0.1;
// Clocks of half a beat.
constexpr std::size_t kRecentClocks = 12;
// Two measurements of a clock's tempo this close agree.
constexpr double kTempoAgreement = 0.02;
// Seconds of the host's clock over which the sound server's speed is measured.
constexpr double kSpeedOver = 2.0;
// Seconds between clocks at one beat per minute.
constexpr double kClockSeconds = 60.0 / 24.0;
// The tempi told to the engine that are kept, besides those of the latest tempo step.
constexpr std::size_t kToldTempi = 4;

double SecondsBetween(std::uint64_t later, std::uint64_t earlier) { return (double(later) - double(earlier)) / 1e9; }

// Fields a time code of its rate can hold.
bool IsValid(const zeltrix::CTimeCode& code)
{
    return code.isRateKnown() && code.hours() < 24 && code.minutes() < 60 && code.seconds() < 60
        && code.frames() < int(std::lround(code.getFrameRate()));
}

zeltrix::CTimeCode WithRate(int rateCode, const zeltrix::CTimeCode& fields)
{
    const double rate = CSync::rateForCode(rateCode);
    zeltrix::CTimeCode code(rate, rateCode == 2);
    code.setHours(fields.hours());
    code.setMinutes(fields.minutes());
    code.setSeconds(fields.seconds());
    code.setFrames(fields.frames());
    return code;
}

} // namespace

// Hands the messages of one packet to the sync engine's steps, under its lock.
class CSync::Receiver final : public MIDIMessageParser::Handler {
public:
    Receiver(CSync& sync, std::uint64_t timeStamp, void* source)
        : m_sync(sync)
        , m_timeStamp(timeStamp)
        , m_source(source)
    {
    }

    void systemCommon(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        if (status == 0xF1 && m_sync.m_mtcReceiveEnabled)
            m_sync.handleMTCQuarterFrame(m_timeStamp, data1);
        else if (status == 0xF2 && m_sync.m_clockReceiveEnabled && following())
            m_sync.handleSPP(data1, data2);
    }
    void systemExclusive(const std::uint8_t* message, std::size_t length) override
    {
        if (m_sync.m_mtcReceiveEnabled && length >= 4 && message[3] == 0x01)
            m_sync.handleMTCFullFrame(message, length);
    }
    void realTime(std::uint8_t status) override
    {
        if (!m_sync.m_clockReceiveEnabled)
            return;
        switch (status) {
        case 0xF8:
            if (following())
                m_sync.handleClock(m_timeStamp);
            break;
        case 0xFA:
            m_sync.handleStart(m_source);
            break;
        case 0xFB:
            m_sync.handleContinue(m_source);
            break;
        case 0xFC:
            m_sync.handleStop(m_source);
            break;
        default:
            break;
        }
    }

private:
    // While a source drives the transport, or its start waits for its first clock, song position and clock
    // come only from it.
    bool following() const
    {
        return (!m_sync.m_syncedToClock && !m_sync.m_startPending) || m_source == m_sync.m_followedSource;
    }

    CSync& m_sync;
    const std::uint64_t m_timeStamp;
    void* const m_source;
};

void CSync::receiveMIDIFunc(const MIDIPacketList* packets, void* source)
{
    if (CSync* sync = existingInstance())
        sync->receiveMIDI(packets, source);
}

void CSync::receiveMIDI(const MIDIPacketList* packets, void* source)
{
    MIDI_THREAD;
    if (!packets)
        return;
    const MIDIPacket* packet = packets->packet;
    for (std::uint32_t i = 0; i < packets->numPackets; ++i, packet = MIDIPacketNext(packet))
        receiveBytes(packet->data, packet->length, packet->timeStamp, source);
}

void CSync::receiveBytes(const std::uint8_t* bytes, std::size_t length, std::uint64_t timeStamp, void* source)
{
    MIDI_THREAD;
    Guard guard(*this);
    if (!m_enabled)
        return;
    const std::uint64_t stamp = timeStamp ? timeStamp : now();
    // Judged by the stamps, which a busy MIDI thread does not delay: a clock silent for long is let go
    // before what came after it, so that another program's Start is taken.
    releaseSilentClockLocked(stamp);
    Receiver receiver(*this, stamp, source);
    MIDIMessageParser::parse(bytes, length, receiver);
}

void CSync::setupChangedFunc()
{
    if (CSync* sync = existingInstance())
        sync->sourcesChanged();
}

void CSync::sourcesChanged()
{
    MIDI_THREAD;
    Guard guard(*this);
    if (!m_followedSource)
        return;
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    if (midi && midi->isConnectedSource(m_followedSource))
        return;
    // The port went away: a program that comes back has a port of its own, which is followed afresh.
    if (m_syncedToClock) {
        releaseFollowedLocked(Release::kLost);
        return;
    }
    m_followedSource = nullptr;
    m_startPending = false;
    m_externalStart = false;
}

bool CSync::playingOnItsOwn() { return sequencerPlaying() && !m_stopAsked; }

std::uint64_t CSync::clockLostAfter()
{
    Guard guard(*this);
    return clockLostAfterLocked();
}

std::uint64_t CSync::clockLostAfterLocked() const
{
    return std::uint64_t(kLostClockBeats * 60e9 / std::clamp(silenceTempoLocked(), kSlowestFollowedTempo, 300.0));
}

double CSync::silenceTempoLocked() const
{
    // The clock's own: its slowest whole beat, else the part of its first beat it played, else (before its
    // second clock) the tempo a song starts with.
    if (m_slowestTempo > 0)
        return m_slowestTempo;
    return m_partBeatTempo > 0 ? m_partBeatTempo : kDefaultTempo;
}

void CSync::releaseSilentClockLocked(std::uint64_t current)
{
    if (!m_syncedToClock || m_rxClockHostTime == 0 || current <= m_rxClockHostTime)
        return;
    // A while in which the sound server the sources are heard on ran no cycle is no silence of theirs.
    const std::uint64_t silent = current - m_rxClockHostTime;
    if (silent > clockLostAfterLocked()
        && silent - std::min(silent, MIDIInputHeldBetween(m_rxClockHostTime, current)) > clockLostAfterLocked())
        releaseFollowedLocked(Release::kLost);
}

void CSync::releaseFollowedLocked(Release why)
{
    const bool wasSynced = m_syncedToClock;
    // No start from that source is under way any more.
    if (wasSynced || m_startPending)
        m_externalStart = false;
    m_followedSource = nullptr;
    m_startPending = false;
    m_syncedToClock = false;
    foundation::Ref<LoopModel> song = model();
    if (!wasSynced || !song)
        return;
    // Until the host has stopped, the sequencer still plays, but not on its own: what the next program
    // sends (a song position, a Continue) is taken.
    m_stopAsked = true;
    if (why == Release::kSwitchedOff) {
        m_host->stopTransport();
        return;
    }
    if (why == Release::kLost)
        m_rxClocks = clipLocked(m_rxClocks, song.get());
    m_host->stopTransportAt(m_rxClocks / 24.0);
    if (why == Release::kLost)
        m_host->clockLost();
}

void CSync::handleSPP(std::uint8_t lsb, std::uint8_t msb)
{
    m_tempoHostTime = m_rxClockHostTime;
    m_tempoClocks = m_rxClocks = (std::uint64_t(lsb) + std::uint64_t(msb) * 128) * 6;
    foundation::Ref<LoopModel> song = model();
    if (!song)
        return;
    m_rxClocks = clipLocked(m_rxClocks, song.get());
    // While following, the document's locate restarts the transport there, and it goes on following.
    if (m_syncedToClock || !playingOnItsOwn())
        m_host->setPlayhead(m_rxClocks / 24.0);
    m_placeAsked = m_placeAsked || m_syncedToClock;
}

void CSync::handleStart(void* source)
{
    if (!m_syncedToClock)
        m_followedSource = source;
    if (source != m_followedSource)
        return;
    m_rxClocks = 0;
    if (m_syncedToClock || !playingOnItsOwn()) {
        if (model())
            m_host->setPlayhead(0);
        m_placeAsked = m_placeAsked || m_syncedToClock;
        m_startPending = true;
        m_externalStart = true;
    }
}

void CSync::handleContinue(void* source)
{
    if (!m_syncedToClock)
        m_followedSource = source;
    if (source != m_followedSource || !(m_syncedToClock || !playingOnItsOwn()))
        return;
    foundation::Ref<LoopModel> song = model();
    m_rxClocks = clipLocked(m_rxClocks, song.get());
    m_startPending = true;
    // Already following, the transport runs on: no start is asked for, and none is under way.
    if (!m_syncedToClock)
        m_externalStart = true;
}

void CSync::handleStop(void* source)
{
    // Only what the transport follows stops it: a source whose start it took, or whose clock drives it. The
    // sync destination comes with no source of its own, which a Stop there must not take for "followed".
    if (source != m_followedSource || !(m_syncedToClock || m_startPending))
        return;
    foundation::Ref<LoopModel> song = model();
    if (m_syncedToClock) {
        m_rxClocks = clipLocked(m_rxClocks + 1, song.get());
        // Followed no longer: more Stops (a flood) find nothing to stop and leave the position alone.
        releaseFollowedLocked(Release::kStopped);
        return;
    }
    // A start that waited for its first clock: the host hears the Stop all the same.
    m_followedSource = nullptr;
    m_startPending = false;
    m_externalStart = false;
    if (song) {
        m_stopAsked = true;
        m_host->stopTransportAt(m_rxClocks / 24.0);
    }
}

void CSync::handleClock(std::uint64_t hostTime)
{
    const std::uint64_t previous = m_rxClockHostTime;
    if (m_startPending) {
        // The first clock after an accepted start or continue.
        m_tempoHostTime = m_rxClockHostTime = hostTime;
        m_tempoClocks = m_rxClocks;
        m_startPending = false;
        if (model()) {
            // Already following (a Start or Continue while running), the transport runs on.
            if (!m_syncedToClock) {
                // A clock followed afresh: what was measured before is its tempo only when its clock ran on
                // into this start while the transport was stopped; its silence is judged by its own tempi.
                m_clockTempoKnown = m_measuredWhileStopped && previous != 0 && hostTime > previous
                    && SecondsBetween(hostTime, previous) <= 3 * kClockSeconds / m_clockTempo;
                if (m_clockTempoKnown)
                    m_tempo = m_clockTempo;
                m_measuredWhileStopped = m_clockTempoSettled = m_pausedTempoHeld = false;
                m_slowestTempo = m_partBeatTempo = 0;
                m_beatStartHostTime = hostTime;
                m_beatClocks = 0;
                m_clockInterval = 0;
                m_clockStampCount = m_clockSoundFrom = 0;
                m_host->startTransport();
            }
            m_syncedToClock = true;
        }
        return;
    }
    if (!m_syncedToClock && previous != 0 && hostTime > previous + clockLostAfterLocked()) {
        // The first clock after a silence: what was measured before it says nothing of the tempo now.
        m_tempoHostTime = hostTime;
        m_tempoClocks = m_rxClocks;
        m_measuredWhileStopped = false;
    }
    m_rxClockHostTime = hostTime;
    if (m_syncedToClock) {
        ++m_rxClocks;
        const std::uint64_t interval = hostTime > previous ? hostTime - previous : 0;
        if (m_clockInterval > 0 && interval > 4 * m_clockInterval) {
            // The clock paused (its program or the server was held up): a pause is no tempo, so the tempo and
            // the beat are measured afresh from here.
            m_tempoClocks = m_rxClocks;
            m_tempoHostTime = hostTime;
            m_beatStartHostTime = hostTime;
            m_beatClocks = 0;
            m_clockStampCount = m_clockSoundFrom = m_engineTimeCount = 0;
            m_pausedTempoHeld = m_clockTempoSettled;
            m_lastMeasuredTempo = 0;
        } else if (++m_beatClocks == 24) {
            // Each whole beat's tempo: the slowest says how long a silence means the clock was lost.
            const double seconds = SecondsBetween(hostTime, m_beatStartHostTime);
            const double tempo = seconds > 0 ? 60.0 / seconds : 0.0;
            if (tempo >= kSlowestFollowedTempo && tempo <= 300.0)
                m_slowestTempo = m_slowestTempo > 0 ? std::min(m_slowestTempo, tempo) : tempo;
            m_beatStartHostTime = hostTime;
            m_beatClocks = 0;
        } else {
            const double seconds = SecondsBetween(hostTime, m_beatStartHostTime);
            const double tempo = seconds > 0 ? m_beatClocks * kClockSeconds / seconds : 0.0;
            if (tempo >= 10 && tempo <= 300.0) {
                m_partBeatTempo = tempo;
                // Until its tempo is measured, a clock followed afresh plays at what its first clocks show.
                if (!m_clockTempoKnown)
                    m_tempo = std::max(tempo, kSlowestFollowedTempo);
            }
        }
        m_clockInterval = interval;
        // Where the engine's sound was at this clock, on the server's count of frames, where the MIDI
        // services can tell.
        double sound = 0;
        m_latestClockSound = MIDISoundSecondsAt(hostTime, &sound) ? sound : -1.0;
        m_clockSounds[m_clockStampCount % kTempoWindow] = m_latestClockSound;
        m_clockStamps[m_clockStampCount++ % kTempoWindow] = hostTime;
        return;
    }
    if (sequencerPlaying()) {
        ++m_rxClocks;
        return;
    }
    // Stopped and not following: the distance between the two counts grows by one per clock.
    --m_tempoClocks;
    if (m_tempoClocks % 48 == 0 && calculateTempoLocked())
        m_measuredWhileStopped = true;
}

void CSync::calculateTempo()
{
    Guard guard(*this);
    calculateTempoLocked();
}

bool CSync::calculateTempoLocked(const double* fromBeat)
{
    bool spanned = false;
    if (!measureTempoLocked(&spanned))
        return false;
    m_tempo = m_clockTempo;
    if (spanned)
        pullTowardsClockLocked(m_clockTempo, fromBeat, 0.0);
    return true;
}

MidiSync::ClockTempo CSync::followClockFrom(double timelineBeat)
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    // The tempo the clock is followed at stands while the server's speed is not known again (after a pause
    // of the clock or a restart of the transport).
    const double held = m_clockTempoSettled ? m_clockTempo : 0.0;
    bool spanned = false;
    if (!m_syncedToClock || !measureTempoLocked(&spanned))
        return {};
    MidiSync::ClockTempo told { m_clockTempo };
    if (spanned)
        told = pullTowardsClockLocked(m_clockTempo, &timelineBeat, held);
    m_tempo = told.tempo;
    // What lay ahead of the beat is replaced; of what the engine has passed, the last told is kept.
    std::erase_if(m_toldTempi, [&](const ToldTempo& step) { return step.beat >= timelineBeat; });
    if (m_toldTempi.size() > kToldTempi)
        m_toldTempi.erase(m_toldTempi.begin(), m_toldTempi.end() - kToldTempi);
    m_toldTempi.push_back({ timelineBeat, told.tempo });
    if (told.until > 0)
        m_toldTempi.push_back({ told.until, told.then });
    return told;
}

bool CSync::measureTempoLocked(bool* spanned)
{
    const auto clocks = std::int64_t(m_rxClocks - m_tempoClocks);
    const auto span = std::int64_t(m_rxClockHostTime - m_tempoHostTime);
    if (clocks < 2)
        return false;
    *spanned = m_tempoHostTime != 0 && span > 0;
    if (!*spanned) {
        m_clockTempo = m_lastGoodTempo;
    } else {
        // 24 clocks a beat, 60e9 nanoseconds a minute. A clock followed is measured over up to its last two
        // beats, which time stamps taken a sound server's cycle apart no longer make waver.
        double tempo = double(clocks) * 2.5e9 / double(span);
        const std::size_t window = std::min(m_clockStampCount, kTempoWindow);
        m_clockTempoInSound = false;
        if (m_syncedToClock && window > std::size_t(clocks)) {
            const std::uint64_t newest = m_clockStamps[(m_clockStampCount - 1) % kTempoWindow];
            const std::uint64_t oldest = m_clockStamps[(m_clockStampCount - window) % kTempoWindow];
            if (newest > oldest)
                tempo = double(window - 1) * 2.5e9 / double(newest - oldest);
            // Better on the server's count of frames, which the engine plays its tempi in, where the clocks
            // were placed on it since the transport started.
            const std::size_t onSound
                = std::min(window, m_clockStampCount - std::min(m_clockStampCount, m_clockSoundFrom));
            const double last = m_clockSounds[(m_clockStampCount - 1) % kTempoWindow];
            const double first = onSound > 2 ? m_clockSounds[(m_clockStampCount - onSound) % kTempoWindow] : -1.0;
            if (first >= 0 && last > first && onSound > std::size_t(clocks)) {
                tempo = double(onSound - 1) * 2.5 / (last - first);
                m_clockTempoInSound = true;
                // Placed exactly, the last half beat tells a new tempo at once: it is taken when it differs.
                const double half = onSound > kRecentClocks
                    ? m_clockSounds[(m_clockStampCount - kRecentClocks - 1) % kTempoWindow]
                    : -1.0;
                const double recent = half >= 0 && last > half ? double(kRecentClocks) * 2.5 / (last - half) : 0.0;
                if (recent > 0 && std::abs(recent - tempo) > kTempoAgreement * tempo)
                    tempo = recent;
            }
        }
        if (tempo < 10 || tempo > 300)
            tempo = m_lastGoodTempo;
        else if (tempo >= 30 && tempo <= 240)
            m_lastGoodTempo = tempo;
        // A clock slower or faster than the song can play is followed at the nearest tempo it can.
        m_clockTempo = std::clamp(tempo, kSlowestFollowedTempo, 300.0);
    }
    m_clockTempoKnown = true;
    m_tempoClocks = m_rxClocks;
    m_tempoHostTime = m_rxClockHostTime;
    return true;
}

MidiSync::ClockTempo CSync::pullTowardsClockLocked(double clockTempo, const double* fromBeat, double held)
{
    MidiSync::ClockTempo told { held > 0 ? held : clockTempo };
    m_tempo = m_clockTempo = told.tempo;
    // An engine that has not rendered since it started has no time yet to say where it is, and one the host
    // was told to stop or move is not where the clock's place is measured from.
    const std::uint64_t transport = sequencerPlaying() && m_host->hasEngine() && !m_stopAsked && !m_placeAsked
        ? m_host->engineTransportHostTime()
        : 0;
    if (transport == 0)
        return told;
    // Where the engine is now and when it reaches the beat, along the tempi it was told; where the clock
    // will be then, by its latest clock and its tempo; the gap is how far the engine is behind it there.
    // Each is reckoned on from its latest time only while that is recent: an engine that has not rendered
    // for a while (its sound server held still) is not where its last time says.
    // Where the MIDI services placed the latest clock on the server's count of frames, the engine's place
    // there is what its sound played then, whatever the host's clock did meanwhile.
    const std::uint64_t current = now();
    const bool onSound = m_latestClockSound >= 0;
    if (!onSound
        && (SecondsBetween(current, transport) > kFreshFor
            || SecondsBetween(current, m_rxClockHostTime) > kFreshFor + 2 * kClockSeconds / clockTempo))
        return told;
    // A sound server that a loaded machine runs late plays its seconds slower than the host's clock: the
    // clock's programs on it and the engine alike. The engine plays tempi in the server's seconds, so the
    // clock's tempo is taken in them too: measured so, or by the server's speed.
    // After a pause the clock's time stamps may run unevenly for a while (a server held still goes on
    // stamping its cycles anew): the tempo it was followed at stands until two measurements agree again.
    const double playheadSeconds = m_host->enginePlayheadSeconds();
    double speed = m_clockTempoInSound ? 1.0 : serverSpeedLocked(playheadSeconds, transport);
    const double measured = speed > 0 ? clockTempo / speed : 0.0;
    double tempo = std::clamp(measured > 0 ? measured : told.tempo, kSlowestFollowedTempo, 300.0);
    if (held > 0 && (measured == 0 || m_pausedTempoHeld)) {
        const bool agreed = measured > 0 && std::abs(measured - m_lastMeasuredTempo) < kTempoAgreement * measured;
        m_pausedTempoHeld = m_pausedTempoHeld && !agreed;
        if (!agreed)
            tempo = held;
    }
    m_lastMeasuredTempo = measured;
    if (measured > 0 && !m_pausedTempoHeld)
        m_clockTempoSettled = true;
    if (!(speed > 0))
        speed = 1.0;
    told = { tempo };
    m_tempo = m_clockTempo = tempo;
    // The engine's place at the latest clock (on the sound's seconds) or now (on the host's); where the
    // clock is when the engine reaches the beat, by its tempo.
    const double playhead = m_host->enginePlayheadBeats();
    const double engine = onSound
        ? playhead + toldTempoAt(playhead) * (m_latestClockSound - playheadSeconds) / 60.0
        : playhead + toldTempoAt(playhead) * speed * SecondsBetween(current, transport) / 60.0;
    const double beat = fromBeat ? *fromBeat : engine;
    const double ahead = beat >= engine ? engineSecondsBetween(engine, beat) : -engineSecondsBetween(beat, engine);
    const double gap = onSound ? m_rxClocks / 24.0 + tempo * ahead / 60.0 - (beat + m_jumped)
                               : m_rxClocks / 24.0
            + clockTempo * (SecondsBetween(current, m_rxClockHostTime) + ahead / speed) / 60.0 - (beat + m_jumped);
    // Pulled by the cube of the gap, hard when far apart, yet never so gently that a small gap (the lag a new
    // tempo of the clock leaves while it is measured) takes longer than a pull's longest to close; the pull
    // ends where it has closed the gap, so that a tempo step that comes late cannot carry the song past the
    // clock.
    const double cube = std::pow(15.0 * gap, 3.0), within = tempo * gap / kLongestPull;
    const double pulled = std::clamp(tempo + (std::abs(cube) > std::abs(within) ? cube : within), 20.0, 300.0);
    // Just started (or restarted), the song is placed where the clock is: it starts late by as long as its
    // start took.
    const bool placing = std::exchange(m_placing, false);
    if (!std::isfinite(gap) || (pulled == tempo && !placing))
        return told;
    if ((placing && std::abs(gap) > kPlacedWithin)
        || (std::abs(gap) > kPullReach && gap * tempo / (pulled - tempo) > kLongestPull * (1 + 1e-9))) {
        m_jump = gap;
        return told;
    }
    if ((pulled - tempo) * gap <= 0) {
        told.tempo = m_tempo = pulled; // the clock runs outside the tempi the song plays at
        return told;
    }
    told.tempo = m_tempo = pulled;
    told.until = beat + gap * pulled / (pulled - tempo);
    told.then = tempo;
    return told;
}

double CSync::serverSpeedLocked(double engineSeconds, std::uint64_t transport)
{
    if (m_engineTimeCount == 0 || transport > m_engineTimes[(m_engineTimeCount - 1) % kEngineTimes].host)
        m_engineTimes[m_engineTimeCount++ % kEngineTimes] = { engineSeconds, transport };
    // Over the last two seconds or so, and at least half a second.
    const EngineTime& newest = m_engineTimes[(m_engineTimeCount - 1) % kEngineTimes];
    const std::size_t kept = std::min(m_engineTimeCount, kEngineTimes);
    for (std::size_t back = kept; back > 1; --back) {
        const EngineTime& oldest = m_engineTimes[(m_engineTimeCount - back) % kEngineTimes];
        const double host = SecondsBetween(newest.host, oldest.host);
        if (host > kSpeedOver)
            continue;
        if (host < kSpeedOver / 4)
            break;
        return std::clamp((newest.seconds - oldest.seconds) / host, 0.5, 1.5);
    }
    return 0.0;
}

double CSync::toldTempoAt(double beat) const
{
    double tempo = m_toldTempi.empty() ? m_tempo : m_toldTempi.front().tempo;
    for (const ToldTempo& step : m_toldTempi)
        if (step.beat <= beat)
            tempo = step.tempo;
    return tempo;
}

double CSync::engineSecondsBetween(double from, double to) const
{
    double seconds = 0, beat = from;
    for (std::size_t i = 0; i <= m_toldTempi.size() && beat < to; ++i) {
        const double end = i < m_toldTempi.size() ? std::min(to, m_toldTempi[i].beat) : to;
        if (end > beat) {
            seconds += (end - beat) * 60.0 / toldTempoAt(beat);
            beat = end;
        }
    }
    return seconds;
}

void CSync::jumpTowardsClockLocked()
{
    const double jump = std::exchange(m_jump, 0.0);
    if (jump == 0 || !m_syncedToClock || m_stopAsked || m_placeAsked || !sequencerPlaying() || !m_host->hasEngine())
        return;
    // The song's place moves by the gap: what the sequencer hands the engine from here on plays there.
    double offset = m_host->mainTimelineLoopOffset() - jump;
    foundation::Ref<LoopModel> song = model();
    if (const double length = wholeLoopBeats(song.get()); length > 0) {
        // Within the pass the engine plays, as a wrap of the loop would have it.
        const double place = m_host->enginePlayheadBeats() - offset;
        offset += std::floor(place / length) * length;
    }
    m_host->forceVideoResync();
    m_host->setMainTimelineLoopOffset(offset, m_host->inAPBLoop() != 0);
    m_host->resetStartingPlaybackFlags(false);
    m_jumped += jump;
}

void CSync::handleMTCQuarterFrame(std::uint64_t hostTime, std::uint8_t data)
{
    const std::uint64_t current = now();
    if (m_chaseState == 1 && current - m_lastQuarterFrameHostTime > 500 * kMillisecond && !sequencerPlaying())
        m_chaseState = 0; // the time code paused long enough to allow a new chase
    m_lastQuarterFrameHostTime = current;
    const int piece = data >> 4;
    zeltrix::CTimeCode& code = m_rxTimeCode;
    switch (piece) {
    case 0:
        if (code.isRateKnown()) {
            // The pieces just completed describe the frame at which their sequence began, two frames ago.
            const bool valid = IsValid(code);
            if (!m_fullFrameReceived)
                code.setFromFrameNum(code.frameNumber() + 2);
            if (m_qfMissing == 0 && valid && m_host)
                m_host->postMTCMessage(hostTime, code.frameNumber() / code.getFrameRate() - m_offsetSeconds);
            m_qfMissing = 0xFF;
            m_fullFrameReceived = false;
        }
        code.setFrames(data & 0xF);
        break;
    case 1:
        code.setFrames(code.frames() | (data & 1) << 4);
        break;
    case 2:
        code.setSeconds(data & 0xF);
        break;
    case 3:
        code.setSeconds(code.seconds() | (data & 3) << 4);
        break;
    case 4:
        code.setMinutes(data & 0xF);
        break;
    case 5:
        code.setMinutes(code.minutes() | (data & 3) << 4);
        break;
    case 6:
        code.setHours(data & 0xF);
        break;
    default: {
        code.setHours(code.hours() | (data & 1) << 4);
        const int rate = (data >> 1) & 3;
        if (rateCode(code.getFrameRate()) != rate || !code.isRateKnown())
            code = WithRate(rate, code);
        break;
    }
    }
    m_qfMissing &= std::uint8_t(~(1u << piece));
}

void CSync::handleMTCFullFrame(const std::uint8_t* message, std::size_t length)
{
    // Exactly F0 7F <device> 01 01 hh mm ss ff F7.
    if (length != 10 || message[1] != 0x7F || message[3] != 0x01 || message[4] != 0x01 || message[9] != 0xF7)
        return;
    if (sequencerPlaying())
        return;
    zeltrix::CTimeCode fields;
    fields.setHours(message[5] & 0x1F);
    fields.setMinutes(message[6] & 0x3F);
    fields.setSeconds(message[7] & 0x3F);
    fields.setFrames(message[8] & 0x1F);
    const zeltrix::CTimeCode code = WithRate((message[5] >> 5) & 3, fields);
    if (!IsValid(code))
        return;
    m_rxTimeCode = code;
    m_qfMissing = 0;
    foundation::Ref<LoopModel> song = model();
    const double beats
        = beatsFromTimeCodeLocked(code.frameNumber() / code.getFrameRate() - m_offsetSeconds, nullptr, song.get());
    if (beats >= 0 && song) {
        m_host->setPlayhead(beats);
        m_fullFrameReceived = true;
    }
}

double CSync::beatsFromTimeCode(double seconds, double* removed)
{
    Guard guard(*this);
    foundation::Ref<LoopModel> song = model();
    return beatsFromTimeCodeLocked(seconds, removed, song.get());
}

double CSync::beatsFromTimeCodeLocked(double seconds, double* removed, LoopModel* song)
{
    if (!song)
        return 0;
    if (!(seconds >= 0))
        return -1;
    const BeatRange range = song->loopRange();
    LoopPattern* pattern = song->patternAtIndex(0);
    const double duration = pattern ? pattern->audibleDuration() : 0.0;
    if (range.start == range.end && song->loopTransport() && duration != 0) {
        const double pass = song->beatsToSeconds(duration);
        if (pass > 0 && pass < seconds) {
            // Whole passes off, leaving a time within (0, pass].
            double passes = std::ceil(seconds / pass) - 1;
            while (seconds - passes * pass > pass)
                ++passes;
            while (passes > 0 && seconds - passes * pass <= 0)
                --passes;
            seconds -= passes * pass;
            if (removed)
                *removed += passes * pass;
        }
    }
    return song->secondsToBeats(seconds);
}

void CSync::quarterFrameSequenceComplete(std::uint64_t timeStamp, double seconds)
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    if (!m_host)
        return;
    const std::uint64_t current = now();
    const double timeCode = seconds + SecondsBetween(current, timeStamp);
    foundation::Ref<LoopModel> song = model();
    double removed = 0;
    const double beats = beatsFromTimeCodeLocked(timeCode + kChaseLead, &removed, song.get());
    if (beats < 0 || m_externalStart || !m_host->hasEngine() || !song)
        return;
    if (m_chaseState == 0 && !sequencerPlaying()) {
        m_externalStart = true;
        m_chaseOffsetSeconds = removed;
        m_host->armEngineForTimelinePlay(current + std::uint64_t(kChaseLead * 1e9));
        m_host->setPlayhead(beats);
        m_host->startTransport();
        m_chaseState = 2;
        return;
    }
    const std::uint64_t transport = m_host->engineTransportHostTime();
    if (m_chaseState != 2 || transport == 0)
        return;
    // Where the engine is on the time-code axis.
    const double engine = SecondsBetween(current, transport) + m_host->enginePlayheadSeconds() + m_chaseOffsetSeconds;
    if (std::fabs(engine - timeCode) <= 0.05)
        return;
    const double wanted = beatsFromTimeCodeLocked(timeCode, nullptr, song.get());
    const double actual = beatsFromTimeCodeLocked(engine, nullptr, song.get());
    m_chaseOffsetSeconds += timeCode - engine;
    m_host->forceVideoResync();
    m_host->setMainTimelineLoopOffset(m_host->mainTimelineLoopOffset() - (wanted - actual), true);
    m_host->resetStartingPlaybackFlags(false);
}
