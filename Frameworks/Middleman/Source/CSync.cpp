#include "Middleman/CSync.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/ThreadKind.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/CSyncGuard.h"
#include "Middleman/SyncHost.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

// A start right after a locate to 0 continues from that song position instead.
constexpr std::uint64_t kRecentSongPosition = 50 * CSync::kMillisecond;
// The largest song position the two seven-bit data bytes carry.
constexpr std::uint32_t kMaximumSongPosition = 0x3FFF;
// Beats of rounding error that sums of 1/24 beat may carry.
constexpr double kClockTolerance = 1e-9;
// Time code goes out this far ahead of the engine, as far as clocks at 60 BPM: a tick that comes late
// on a busy machine still finds it scheduled, instead of sending a burst of late quarter frames.
constexpr double kTimeCodeLookAhead = 0.5;
// The messages a loop wrap sends before its clock lie no earlier than this before it.
constexpr std::uint64_t kWrapLead = 10 * CSync::kMillisecond;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::mutex g_syncMutex;
std::atomic<CSync*> g_sync { nullptr };

// Host time plus (or minus) seconds.
std::uint64_t Later(std::uint64_t hostTime, double seconds)
{
    const double result = double(hostTime) + seconds * 1e9;
    return result <= 0 ? 0 : std::uint64_t(std::llround(result));
}

// The frame rate of the setting: 29 means 29.97 drop-frame; anything unknown falls back to 30.
double SettingRate(int value)
{
    switch (value) {
    case 24:
    case 25:
    case 30:
        return value;
    case 29:
        return zeltrix::CTimeCode::k_rate_29_97;
    default:
        return zeltrix::CTimeCode::k_rate_30;
    }
}

bool IsDropFrame(double rate) { return std::lround(rate * 10000) == 299700; }

} // namespace

int CSync::rateCode(double frameRate)
{
    switch (std::lround(frameRate * 10000)) {
    case 300000:
        return 3;
    case 299700:
        return 2;
    case 250000:
        return 1;
    default:
        return 0;
    }
}

double CSync::rateForCode(int code)
{
    static constexpr double kRates[4] = { 24.0, 25.0, zeltrix::CTimeCode::k_rate_29_97, 30.0 };
    return kRates[code & 3];
}

CSync* CSync::getInstance()
{
    std::lock_guard lock(g_syncMutex);
    CSync* instance = g_sync.load();
    if (!instance) {
        instance = new CSync;
        g_sync.store(instance);
        instance->syncChanged();
        CMIDISubsystem* midi = CMIDISubsystem::getInstance(true);
        midi->registerForMIDI(&CSync::receiveMIDIFunc);
        midi->registerForSetupChanges(&CSync::setupChangedFunc);
    }
    return instance;
}

CSync* CSync::existingInstance() { return g_sync.load(); }

void CSync::freeInstance()
{
    CSync* instance = nullptr;
    {
        std::lock_guard lock(g_syncMutex);
        instance = g_sync.exchange(nullptr);
    }
    if (!instance)
        return;
    // Waits for a delivery under way, so no callback reaches the freed engine.
    if (CMIDISubsystem* midi = CMIDISubsystem::existingInstance()) {
        midi->unregisterForMIDI(&CSync::receiveMIDIFunc);
        midi->unregisterForSetupChanges(&CSync::setupChangedFunc);
    }
    delete instance;
}

CSync::CSync() = default;
CSync::~CSync()
{
    if (m_soundClock.read)
        MIDISetSoundClock(nullptr, nullptr);
}

void CSync::setHost(std::shared_ptr<SyncHost> host)
{
    // Once this returns, no thread uses the old host, nor the sound it had the MIDI services follow.
    std::lock_guard lock(m_mutex);
    if (m_soundClock.read) {
        MIDISetSoundClock(nullptr, nullptr);
        m_soundClock = {};
        m_onSoundClock = false;
    }
    std::lock_guard hostLock(m_hostMutex);
    m_host = std::move(host);
}

foundation::Ref<LoopModel> CSync::hostSong()
{
    std::lock_guard hostLock(m_hostMutex);
    return m_host ? m_host->currentModel() : foundation::Ref<LoopModel>();
}

foundation::Ref<LoopModel> CSync::model() { return m_lockedSong; }

std::uint64_t CSync::now() const { return MIDIGetCurrentHostTime(); }

bool CSync::sequencerPlaying() { return m_host && m_host->sequencerIsPlaying(); }

void CSync::syncChanged()
{
    Guard guard(*this);
    const MIDIUniqueID internal = CMIDISubsystem::getInstance(true)->internalEndpointID();
    auto route = [internal](CMIDIRouter& router, std::int32_t& portID, const char* portKey, const char* internalKey) {
        router.removeDest(portID);
        portID = LoopPreferences::intForKey(portKey);
        router.addDest(portID);
        if (LoopPreferences::boolForKey(internalKey))
            router.addDest(internal);
        else
            router.removeDest(internal);
    };
    route(m_clockRouter, m_clockPortID, LoopClockExtPort, LoopClockIntTransmit);
    route(m_mtcRouter, m_mtcPortID, LoopMTCExtPort, LoopMTCIntTransmit);

    const double rate = SettingRate(LoopPreferences::intForKey(LoopMTCFrameRate));
    if (std::lround(rate * 10000) != std::lround(m_txTimeCode.getFrameRate() * 10000)) {
        m_txTimeCode = zeltrix::CTimeCode(rate, IsDropFrame(rate));
        m_offsetTimeCode = zeltrix::CTimeCode(rate, IsDropFrame(rate));
    }
    m_mtcReceiveEnabled = LoopPreferences::boolForKey(LoopMTCReceiveEnable);
    m_clockReceiveEnabled = LoopPreferences::boolForKey(LoopClockReceiveEnable);
    foundation::Ref<LoopModel> song = model();
    if (!m_clockReceiveEnabled)
        releaseFollowedLocked(Release::kSwitchedOff);
    m_enabled = song && song->incomingSyncEnabled();

    // A time code before zero cannot go out: such an offset is refused like one that does not parse.
    zeltrix::CTimeCode parsed = m_offsetTimeCode;
    if (parsed.setFromString(LoopPreferences::stringForKey(LoopMTCOffset)) && !parsed.isNegative())
        m_offsetTimeCode = parsed;
    const std::int64_t oldOffset = m_offsetFrames;
    m_offsetFrames = m_offsetTimeCode.frameNumber();
    m_offsetSeconds = double(m_offsetFrames) / m_offsetTimeCode.getFrameRate();
    m_txTimeCode.setFromFrameNum(std::int32_t(m_txTimeCode.frameNumber() - oldOffset + m_offsetFrames));
}

void CSync::setEnabled(bool enabled)
{
    Guard guard(*this);
    m_enabled = enabled;
    if (!enabled)
        releaseFollowedLocked(Release::kSwitchedOff);
}

bool CSync::isActive()
{
    Guard guard(*this);
    return m_syncedToClock || m_chaseState == 2;
}

bool CSync::syncedToClock()
{
    Guard guard(*this);
    return m_syncedToClock;
}

double CSync::getTempo()
{
    Guard guard(*this);
    return m_tempo;
}

int CSync::chaseState()
{
    Guard guard(*this);
    return m_chaseState;
}

double CSync::chaseOffsetSeconds()
{
    Guard guard(*this);
    return m_chaseOffsetSeconds;
}

bool CSync::externalStart()
{
    Guard guard(*this);
    return m_externalStart;
}

std::uint64_t CSync::receivedClocks()
{
    Guard guard(*this);
    return m_rxClocks;
}

std::uint64_t CSync::tempoClocks()
{
    Guard guard(*this);
    return m_tempoClocks;
}

zeltrix::CTimeCode CSync::transmittedTimeCode()
{
    Guard guard(*this);
    return m_txTimeCode;
}

double CSync::offsetSeconds()
{
    Guard guard(*this);
    return m_offsetSeconds;
}

std::uint64_t CSync::clipLocationToLength(std::uint64_t clocks)
{
    Guard guard(*this);
    foundation::Ref<LoopModel> song = model();
    return clipLocked(clocks, song.get());
}

double CSync::wholeLoopBeats(LoopModel* song)
{
    if (!song)
        return 0;
    const BeatRange range = song->loopRange();
    LoopPattern* pattern = song->patternAtIndex(0);
    const double duration = pattern ? pattern->audibleDuration() : 0.0;
    if (range.start != range.end || !song->loopTransport() || !(duration > 0) || !std::isfinite(duration))
        return 0;
    return duration;
}

std::uint64_t CSync::clipLocked(std::uint64_t clocks, LoopModel* song)
{
    const double beats = wholeLoopBeats(song);
    if (beats == 0)
        return clocks;
    const double length = beats * 24.0;
    const double wrapped = double(clocks) - std::floor(double(clocks) / length) * length;
    return std::uint64_t(std::max(0.0, wrapped));
}

void CSync::sendStart()
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    const double beat = m_host ? m_host->playheadLocation() : 0.0;
    m_stopAsked = false;
    // The transport starts at the clock's place (where it was told) with the tempo it was given.
    m_placeAsked = false;
    m_toldTempi.assign(1, { std::numeric_limits<double>::lowest(), m_tempo });
    m_jump = m_jumped = 0;
    m_placing = true;
    m_engineTimeCount = 0;
    // The sound's seconds start afresh with the transport.
    m_clockSoundFrom = m_clockStampCount;
    m_latestClockSound = -1.0;
    m_startHostTime = 0;
    m_mtcLoopSeconds = 0;
    m_scheduled.clear();
    followSound(true);
    const std::uint64_t clocks = beat > 0 ? std::uint64_t(beat * 24.0) : 0;
    foundation::Ref<LoopModel> song = model();
    if (beat != 0 && clipLocked(clocks, song.get()) == clocks) {
        // Within the song's first pass: the receiver goes on from the song position the locate sent.
        m_clockRouter.sendMIDI(0, 0xFB, 0, 0);
        if (!m_host || !m_host->hasEngine())
            return;
        m_txTimeCode.setFromTime(m_host->enginePlayheadSeconds() + m_offsetSeconds);
        // A quarter-frame sequence spans two frames: start on an even one.
        m_txTimeCode.setFromFrameNum(m_txTimeCode.frameNumber() & ~1);
    } else {
        const bool locatedToZero
            = m_lastLocation == 0 && m_lastSPPHostTime != 0 && now() - m_lastSPPHostTime <= kRecentSongPosition;
        m_clockRouter.sendMIDI(0, locatedToZero ? 0xFB : 0xFA, 0, 0);
        m_nextClockBeat = beat;
        m_txTimeCode.setFromFrameNum(std::int32_t(m_offsetFrames));
    }
    m_externalStart = false;
}

void CSync::sendStop()
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    m_scheduled.clear();
    m_clockRouter.flush();
    m_mtcRouter.flush();
    // What went to the own sync destination waits in the sync source it is passed on to: without the
    // sound's clock it would all go out at once, clocks for beats that never play.
    if (CMIDISubsystem* midi = CMIDISubsystem::existingInstance(); midi && midi->syncSource())
        MIDIFlushOutput(midi->syncSource());
    // The stop leaves with the last clock sent, on the sound's clock where it follows the sound: a time
    // already played puts it first in the MIDI services' next cycle, right after what the flush left, by
    // the way the clocks took, so that no cycle can pass between the two however late this thread runs.
    // Letting go of the sound's clock waits for the MIDI cycles.
    const MIDITimeStamp stopTime = m_onSoundClock ? MIDISoundTime(0.0) : 0;
    m_clockRouter.sendMIDI(stopTime, 0xFC, 0, 0);
    followSound(false);
    m_lastLocation = m_host ? m_host->displayPlayheadLocation() : 0.0;
    m_nextClockBeat = std::ceil(m_lastLocation * 24.0) / 24.0;
    if (m_jumped != 0 && m_host) {
        // The song jumped towards a followed clock by moving its place against the engine's: stopped, the
        // engine's place is the song's again, and a stop of the user's leaves the song where it was shown.
        m_host->setMainTimelineLoopOffset(m_host->mainTimelineLoopOffset() + m_jumped, m_host->inAPBLoop() != 0);
        if (!m_stopAsked && !m_externalStart && !m_host->performingRequest())
            m_host->setPlayhead(m_lastLocation);
    }
    m_jumped = m_jump = 0;
    m_stopAsked = false;
    m_placeAsked = false;
    // A stop of the document's own doing (a locate it was told restarts the transport) keeps following.
    if (!m_externalStart && !(m_host && m_host->performingRequest())) {
        if (m_chaseState == 2)
            m_chaseState = 1;
        m_syncedToClock = false;
    }
}

void CSync::sendLocate(double beats, bool firstPassOnly)
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    if (beats == m_lastLocation)
        return;
    if (firstPassOnly) {
        const std::uint64_t clocks = beats > 0 ? std::uint64_t(beats * 24.0) : 0;
        foundation::Ref<LoopModel> song = model();
        if (beats == 0 || clipLocked(clocks, song.get()) != clocks)
            return;
    }
    sendSPPLocked(beats);
    sendFullFrameLocked(beats, 0);
}

void CSync::sendSPPLocked(double beats)
{
    const double sixteenths = std::ceil(beats * 4.0);
    const std::uint32_t position
        = sixteenths > 0 ? std::uint32_t(std::min(sixteenths, double(std::numeric_limits<std::uint32_t>::max()))) : 0;
    // Two seven-bit data bytes: a position beyond them goes out as the last one they hold.
    const std::uint32_t sent = std::min(position, kMaximumSongPosition);
    m_clockRouter.sendMIDI(0, 0xF2, std::uint8_t(sent & 0x7F), std::uint8_t((sent >> 7) & 0x7F));
    m_lastLocation = m_nextClockBeat = position / 4.0;
    m_lastSPPHostTime = now();
}

void CSync::sendFullFrameLocked(double beats, std::uint64_t hostTime)
{
    foundation::Ref<LoopModel> song = model();
    const float seconds = song ? float(song->beatsToSeconds(beats)) : 0.0f;
    m_txTimeCode.setFromTime(double(seconds) + m_offsetSeconds);
    const int code = rateCode(m_txTimeCode.getFrameRate());
    const std::uint8_t message[10] = { 0xF0, 0x7F, 0x7F, 0x01, 0x01,
        std::uint8_t(code << 5 | (m_txTimeCode.hours() & 0x1F)), std::uint8_t(m_txTimeCode.minutes() & 0x3F),
        std::uint8_t(m_txTimeCode.seconds() & 0x3F), std::uint8_t(m_txTimeCode.frames() & 0x1F), 0xF7 };
    sendTimed(m_mtcRouter, hostTime, message, int(sizeof message));
}

void CSync::sendTimed(
    CMIDIRouter& router, std::uint64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    Scheduled message { time, &router, { status, data1, data2 }, 0 };
    if (m_inTick)
        m_scheduled.push_back(message);
    else
        sendScheduled(message);
}

void CSync::sendTimed(CMIDIRouter& router, std::uint64_t time, const std::uint8_t* bytes, int length)
{
    Scheduled message { time, &router, {}, std::uint8_t(std::clamp(length, 0, 10)) };
    std::copy_n(bytes, message.length, message.bytes.begin());
    if (m_inTick)
        m_scheduled.push_back(message);
    else
        sendScheduled(message);
}

void CSync::sendScheduled(const Scheduled& message)
{
    const MIDITimeStamp stamp = stampFor(message.time);
    if (message.length == 0)
        message.router->sendMIDI(stamp, message.bytes[0], message.bytes[1], message.bytes[2]);
    else
        message.router->sendMIDI(stamp, message.bytes.data(), message.length);
}

void CSync::releaseScheduled(std::uint64_t frontier)
{
    // On the sound's clock the MIDI services take each message at once and hold it until its time, in
    // the order given: what a later tick may still put before a message waits for that tick.
    std::stable_sort(
        m_scheduled.begin(), m_scheduled.end(), [](const Scheduled& a, const Scheduled& b) { return a.time < b.time; });
    if (!m_onSoundClock)
        frontier = kNever;
    const auto held = std::find_if(
        m_scheduled.begin(), m_scheduled.end(), [frontier](const Scheduled& m) { return m.time >= frontier; });
    for (auto message = m_scheduled.begin(); message != held; ++message)
        sendScheduled(*message);
    m_scheduled.erase(m_scheduled.begin(), held);
}

MIDITimeStamp CSync::stampFor(std::uint64_t time) const
{
    if (time == 0 || !m_onSoundClock)
        return time;
    // The schedule's times are the engine's seconds from the schedule's start.
    return MIDISoundTime((double(time) - double(m_startHostTime)) / 1e9);
}

void CSync::followSound(bool follow)
{
    // Where the MIDI services follow the engine's sound, each message leaves with the sound of its time
    // (however the sound device's clock runs against the host's); elsewhere they keep host times.
    if (m_soundClock.read)
        MIDISetSoundClock(nullptr, nullptr);
    m_soundClock = follow && m_host ? m_host->soundClock() : SyncHost::SoundClock {};
    m_onSoundClock = m_soundClock.read && MIDISetSoundClock(m_soundClock.read, m_soundClock.context) == kMIDINoErr;
    if (!m_onSoundClock)
        m_soundClock = {};
}

void CSync::sendSyncTill(double targetBeats)
{
    SEQUENCER_THREAD;
    Guard guard(*this);
    if (!m_host)
        return;
    jumpTowardsClockLocked();
    if (m_startHostTime == 0)
        m_startHostTime = Later(now(), -m_host->playheadLocationSeconds());
    m_loopEnd = -1;
    foundation::Ref<LoopModel> song = model();
    if (m_host->inAPBLoop() != 0 && song && song->loopTransport()) {
        const BeatRange range = song->loopRange();
        m_loopStart = range.start;
        m_loopEnd = range.end;
        if (range.start == range.end) {
            if (LoopPattern* pattern = song->patternAtIndex(0))
                m_loopEnd = pattern->audibleDuration();
            m_loopStart = 0;
        }
    }
    m_inTick = true;
    m_clockFrontier = m_mtcFrontier = kNever;
    sendClockTillLocked(targetBeats, song.get());
    sendMTCTillLocked(song.get());
    m_inTick = false;
    releaseScheduled(std::min(m_clockFrontier, m_mtcFrontier));
    const std::uint64_t current = now();
    if (m_chaseState == 2 && current - m_lastQuarterFrameHostTime > 250 * kMillisecond) {
        // The time code being chased was lost.
        m_chaseState = 0;
        m_host->stopTransport();
    }
    // A clock is silent only for as long as its sources were heard, which a sound server that a loaded machine
    // holds up has not been, and once nothing it sent still waits for the MIDI thread, which a loaded machine
    // can hold up as well. Where the sources were heard is taken first: what came before it has been handed on.
    const std::uint64_t heard = MIDIInputHeardUntil();
    if (!MIDIInputWaiting())
        releaseSilentClockLocked(std::min(heard, current));
}

CSync::SongTime CSync::songTimeLocked(double timelineBeats, double offset, LoopModel* song) const
{
    // The sequencer moves the pass offset when it buffers past a wrap, which may be before or after the
    // clocks around it are scheduled: a beat beyond the pass's end lies in the next pass, and one before
    // the loop's start of a pass that followed a wrap in the last.
    SongTime time { timelineBeats - offset, 0.0, offset };
    const double length = m_loopEnd - m_loopStart;
    if (m_loopEnd >= 0 && length > 1.0 / 48.0) {
        const double passSeconds = song->beatsToSeconds(m_loopEnd) - song->beatsToSeconds(m_loopStart);
        for (int pass = 0; pass < 64 && time.songBeats > m_loopEnd - kClockTolerance; ++pass) {
            time.songBeats -= length;
            time.passSeconds += passSeconds;
            time.passOffset += length;
        }
        for (int pass = 0;
             pass < 64 && time.songBeats < m_loopStart - kClockTolerance && time.passOffset >= length - kClockTolerance;
             ++pass) {
            time.songBeats += length;
            time.passSeconds -= passSeconds;
            time.passOffset -= length;
        }
    }
    time.seconds = song->beatsToSeconds(time.songBeats) + time.passSeconds;
    return time;
}

void CSync::sendClockTillLocked(double targetBeats, LoopModel* song)
{
    if (!m_host->hasEngine() || !song)
        return;
    const double engineSeconds = m_host->enginePlayheadSeconds();
    const double engineBeats = m_host->enginePlayheadBeats();
    const double offset = m_host->mainTimelineLoopOffset();
    // Maps the song's time axis, pass by pass, onto the engine's.
    const double shift = engineSeconds - songTimeLocked(engineBeats, offset, song).seconds;
    // The clock exactly half a beat ahead is the next tick's, however the sum of 1/24s rounded.
    while (m_nextClockBeat < targetBeats + 0.5 - kClockTolerance) {
        const SongTime time = songTimeLocked(m_nextClockBeat, offset, song);
        const std::uint64_t clockTime = Later(m_startHostTime, time.seconds + shift);
        // A pass that starts after a wrap starts at the loop's start: the clock there jumps back.
        if (m_loopEnd >= 0 && time.passOffset > kClockTolerance && std::fabs(time.songBeats - m_loopStart) < 1.0 / 48.0
            && m_nextClockBeat != 0) {
            // The song jumps back to the loop start at this clock.
            const std::uint32_t position
                = std::uint32_t(std::clamp(std::ceil(m_loopStart * 4.0), 0.0, double(kMaximumSongPosition)));
            if (position != 0) {
                sendTimed(m_clockRouter, clockTime - 8 * kMillisecond, 0xFC, 0, 0);
                sendTimed(m_clockRouter, clockTime - 6 * kMillisecond, 0xF2, std::uint8_t(position & 0x7F),
                    std::uint8_t((position >> 7) & 0x7F));
                sendTimed(m_clockRouter, clockTime - 2 * kMillisecond, 0xFB, 0, 0);
            } else {
                sendTimed(m_clockRouter, clockTime - 5 * kMillisecond, 0xFC, 0, 0);
                sendTimed(m_clockRouter, clockTime - 2 * kMillisecond, 0xFA, 0, 0);
            }
        }
        sendTimed(m_clockRouter, clockTime, 0xF8, 0, 0);
        m_nextClockBeat += 1.0 / 24.0;
    }
    const std::uint64_t next = Later(m_startHostTime, songTimeLocked(m_nextClockBeat, offset, song).seconds + shift);
    m_clockFrontier = next > kWrapLead ? next - kWrapLead : 0;
}

void CSync::sendMTCTillLocked(LoopModel* song)
{
    if (!m_host->hasEngine() || !m_txTimeCode.isRateKnown())
        return;
    const double limit = m_host->enginePlayheadSeconds() + kTimeCodeLookAhead;
    const double rate = m_txTimeCode.getFrameRate();
    std::int32_t frame = m_txTimeCode.frameNumber();
    double t = frame / rate - m_offsetSeconds + m_mtcLoopSeconds;
    std::uint64_t host = Later(m_startHostTime, t);
    // A quarter frame; the same for 29.97 and 30.
    const std::uint64_t interval = 250 * kMillisecond / std::uint64_t(std::ceil(rate));
    std::uint64_t loopPoint = std::numeric_limits<std::uint64_t>::max();
    if (song && m_loopEnd >= 0)
        loopPoint = Later(m_startHostTime, song->beatsToSeconds(m_loopEnd) + m_mtcLoopSeconds) - 6 * kMillisecond;
    const int code = rateCode(rate);
    while (t < limit) {
        const int hours = m_txTimeCode.hours(), minutes = m_txTimeCode.minutes();
        const int seconds = m_txTimeCode.seconds(), frames = m_txTimeCode.frames();
        const int pieces[8] = { frames & 0xF, (frames >> 4) & 1, seconds & 0xF, (seconds >> 4) & 3, minutes & 0xF,
            (minutes >> 4) & 3, hours & 0xF, ((hours >> 4) & 1) | code << 1 };
        for (int piece = 0; piece < 8; ++piece, host += interval)
            if (host >= m_mtcResumeHostTime && host < loopPoint)
                sendTimed(m_mtcRouter, host, 0xF1, std::uint8_t(piece << 4 | pieces[piece]), 0);
        m_mtcResumeHostTime = 0;
        if (song && loopPoint <= host) {
            // Loop restart: a full frame for the loop start at the loop point, quarter frames 3 ms after it.
            sendFullFrameLocked(m_loopStart, loopPoint);
            m_mtcLoopSeconds += song->beatsToSeconds(m_loopEnd) - song->beatsToSeconds(m_loopStart);
            m_mtcResumeHostTime = loopPoint + 3 * kMillisecond;
            m_mtcFrontier = loopPoint;
            return;
        }
        frame += 2;
        m_txTimeCode.setFromFrameNum(frame);
        t = frame / rate - m_offsetSeconds + m_mtcLoopSeconds;
        host = Later(m_startHostTime, t);
    }
    m_mtcFrontier = std::min(host, loopPoint);
}
