#include "Middleman/Tests/RecordingEngine.h"

#include <algorithm>
#include <cstdio>

#include "Engine/CTransportStartException.h"
#include "Zeltrix/CException.h"

namespace middlemantest {

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

namespace {

std::string number(double value) { return formatNumber(value); }

class RecordingParameter : public loop::IEngineParameter {
public:
    RecordingParameter(CallLog& log, std::string name, unsigned long flags)
        : m_log(log)
        , m_name(std::move(name))
        , m_flags(flags)
    {
    }

    // The value is stored as given, without clamping it to the 0 to 1 that getRange reports, and
    // getValue returns it afterwards.
    void setValue(float value) override
    {
        m_value = value;
        m_log.add("set " + m_name + " " + number(value));
    }
    float getValue() const override { return m_value; }
    float getValueRefresh() const override { return m_value; }
    // Only logged: m_value keeps its old value, because nothing here plays up to the beat.
    void scheduleSetValueAtBeat(float value, double beat) override
    {
        m_log.add("at " + number(beat) + " " + m_name + " " + number(value));
    }
    void copyName(std::string* outName) override { *outName = m_name; }
    void getRange(float* outMin, float* outMax, float* outDefault, unsigned long* outUnit) override
    {
        getRange(outMin, outMax, outDefault, outUnit, nullptr);
    }
    // Each out pointer may be null and is then skipped. The four-argument overload relies on this
    // when it passes null for the flags.
    void getRange(
        float* outMin, float* outMax, float* outDefault, unsigned long* outUnit, unsigned long* outFlags) override
    {
        if (outMin)
            *outMin = 0.0f;
        if (outMax)
            *outMax = 1.0f;
        if (outDefault)
            *outDefault = 0.0f;
        if (outUnit)
            *outUnit = 0;
        if (outFlags)
            *outFlags = m_flags;
    }
    bool getIsMeter() override { return false; }
    void getIndexedValueStrings(std::vector<std::string>*) override { }
    bool getIsRealTime() override { return true; }

private:
    CallLog& m_log;
    std::string m_name;
    unsigned long m_flags;
    float m_value = 0.0f;
};

// Two separate bits, so they can be combined with | and are handed out unchanged through
// getRange's outFlags.
constexpr unsigned long kReadable = 0x40000000ul;
constexpr unsigned long kWritable = 0x80000000ul;

class RecordingEffect : public loop::IEngineEffect {
public:
    // The parameters are named from m_name, not from name, which has already been moved from.
    // Effect fx0 with two parameters gets fx0.p0 and fx0.p1.
    RecordingEffect(CallLog& log, std::string name, int parameters)
        : m_log(log)
        , m_name(std::move(name))
    {
        // Parameter 1 of every effect is readable only, so it is not displayable.
        for (int i = 0; i < parameters; ++i)
            m_parameters.emplace_back(new RecordingParameter(
                log, m_name + ".p" + std::to_string(i), i == 1 ? kReadable : kReadable | kWritable));
    }
    const std::string& name() const { return m_name; }

    unsigned countParameters() override { return unsigned(m_parameters.size()); }
    // An index past the end gives an empty reference instead of reading outside the vector.
    loop::IEngineParameterRef getIndexedParameter(unsigned index) override
    {
        return index < m_parameters.size() ? m_parameters[index] : loop::IEngineParameterRef();
    }
    void ownerIsInvalid() override { }
    AudioUnit getAudioUnit() override { return nullptr; }
    // The state is logged but not kept, so getIsBypassed answers false whatever was set.
    void setBypass(bool bypass) override { m_log.add("bypass " + m_name + " " + (bypass ? "1" : "0")); }
    void scheduleSetBypassAtBeat(bool, double) override { }
    bool getIsBypassed() override { return false; }
    float getTextBoxValueForParameter(unsigned) override { return 0.0f; }
    float getParameterValueFromTextBoxValue(unsigned, float value) override { return value; }
    float getTextBoxValueFromParameterValue(unsigned, float value) override { return value; }
    void tickleVORNIdle() override { }

private:
    CallLog& m_log;
    std::string m_name;
    std::vector<loop::IEngineParameterRef> m_parameters;
};

// The cast is checked, so an effect of some other class is logged as "?".
std::string effectName(const loop::IEngineEffectRef& effect)
{
    auto* recorded = dynamic_cast<RecordingEffect*>(effect.getPtr());
    return recorded ? recorded->name() : "?";
}

class RecordingTrack : public loop::IEngineTrack {
public:
    // m_chain copies m_name, which works because m_name is declared before m_chain and so is
    // already built; the argument name is empty-handed by then, having been moved from.
    RecordingTrack(CallLog& log, std::string name, RecordingEngine& engine)
        : m_log(log)
        , m_name(std::move(name))
        , m_engine(engine)
        , m_chain(log, m_name)
    {
        // The order matters: getTrackParam uses the enum's value as an index into this list, so 0
        // gives "vol" and 4 gives "bypass".
        static const char* const parameterNames[] = { "vol", "pan", "mute", "solo", "bypass" };
        for (const char* parameter : parameterNames)
            m_parameters.emplace_back(new RecordingParameter(log, m_name + "." + parameter, kReadable | kWritable));
    }
    const std::string& name() const { return m_name; }

    void enable() override { }
    void disable() override { }
    bool isEnabled() override { return true; }
    // An empty section is passed over without a line, so a track made with no section leaves no
    // "know" entry.
    void newAudioSection(const loop::CAudioSectionRef& section) override
    {
        if (section)
            m_log.add("know " + m_name + " " + m_log.nameOf(section));
    }
    void cueAudioSectionAtBeat(const loop::CAudioSectionRef& section, double beat, double offsetBeats,
        double offsetSeconds, bool oneShot, double pitchRatio, double speedMultiplier) override
    {
        // An empty section with every other argument neutral is a cue to silence, and gets a short
        // "stop" line. If any argument differs, say a speed of 2, the full "cue" line is written
        // with "-" for the section, so the unusual value shows in the log.
        if (!section && offsetBeats == 0.0 && offsetSeconds == 0.0 && !oneShot && pitchRatio == 1.0
            && speedMultiplier == 1.0) {
            m_log.add("stop " + m_name + " @" + number(beat));
            return;
        }
        // Each nameOf call takes and releases the log's mutex while the text is being built,
        // before add locks it again. The mutex is not recursive, so nameOf must not be called with
        // it held.
        m_log.add("cue " + m_name + " " + m_log.nameOf(section) + " @" + number(beat) + " off=" + number(offsetBeats)
            + " sec=" + number(offsetSeconds) + " once=" + (oneShot ? "1" : "0") + " pitch=" + number(pitchRatio)
            + " speed=" + number(speedMultiplier));
    }
    void replaceAudioSection(
        const loop::CAudioSectionRef& oldSection, const loop::CAudioSectionRef& newSection) override
    {
        m_log.add("replace " + m_name + " " + m_log.nameOf(oldSection) + " " + m_log.nameOf(newSection));
    }
    void forgetAudioSection(const loop::CAudioSectionRef& section) override
    {
        m_log.add("forget " + m_name + " " + m_log.nameOf(section));
    }
    void reloadSectionsForAudioSource(loop::IAudioSourceRef) override { }
    void setPlayheadToSample(double) override { }
    void setTempoChangeAtSample(float, double) override { }
    void setMeterEnable(bool) override { }
    void getMeterLevels(int*, float*) override { }
    int getNumParameters() override { return int(m_parameters.size()); }
    loop::IEngineParameterRef getIndexedParameter(int index) override
    {
        return index >= 0 && index < int(m_parameters.size()) ? m_parameters[std::size_t(index)]
                                                              : loop::IEngineParameterRef();
    }
    loop::IEngineParameterRef getTrackParam(loop::EEngineTrackParamIndex index) override
    {
        return getIndexedParameter(int(index));
    }
    unsigned getNumEffects() override { return unsigned(m_chain.effects().size()); }
    loop::IEngineEffectRef getEffectAtIndex(unsigned index) override
    {
        return index < m_chain.effects().size() ? m_chain.effects()[index] : loop::IEngineEffectRef();
    }
    loop::IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) override
    {
        return newEffectAtIndex(description, 0);
    }
    loop::IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) override
    {
        return newEffectAtIndex(description, unsigned(m_chain.effects().size()));
    }
    loop::IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) override
    {
        // The effect is made first; if makeEffect throws, the chain is unchanged and no "insert"
        // line is written.
        return m_chain.insert(m_engine.makeEffect(m_name, description), index);
    }
    // This is the live vector, not a copy, so changes made through it bypass the chain's logging.
    std::vector<loop::IEngineEffectRef>* getEffectVector() override { return &m_chain.effects(); }
    void deleteEffect(loop::IEngineEffectRef effect) override { m_chain.remove(effect); }
    void moveEffectToIndex(loop::IEngineEffectRef effect, unsigned index) override { m_chain.move(effect, index); }
    loop::IEngineRecorderRef getTrackRecorder(
        loop::EngineRecordingDataProc, void*, AudioStreamBasicDescription*) override
    {
        return {};
    }
    void removeTrackRecorder(loop::IEngineRecorderRef&) override { }
    double getTailTime() override { return 0.0; }

private:
    CallLog& m_log;
    std::string m_name;
    // Used to make effects, so the engine must still exist whenever an effect is added to this
    // track.
    RecordingEngine& m_engine;
    std::vector<loop::IEngineParameterRef> m_parameters;
    RecordedChain m_chain;
};

} // namespace

// CallLog

void CallLog::add(std::string call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

// Emptying and returning happen under one lock, so a call added from another thread lands either
// in this result or in the next, never in both or neither.
std::vector<std::string> CallLog::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
}

std::vector<std::string> CallLog::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CallLog::callsStartingWith(const std::string& prefix) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    // A call shorter than the prefix does not match, and an empty prefix matches every call.
    for (const std::string& call : m_calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

void CallLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// The key is the bare address, which does not keep the section alive. Naming the same address
// again replaces the earlier name.
void CallLog::nameSection(const loop::CAudioSection* section, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_sectionNames[section] = std::move(name);
}

// "-" stands for no section and "?" for one the test has not named.
std::string CallLog::nameOf(const loop::CAudioSectionRef& section) const
{
    if (!section)
        return "-";
    std::lock_guard lock(m_mutex);
    auto found = m_sectionNames.find(section.getPtr());
    return found == m_sectionNames.end() ? "?" : found->second;
}

// RecordingEngine

RecordingEngine::RecordingEngine(CallLog& log, const EffectCatalogue& catalogue)
    : m_log(log)
    , m_catalogue(catalogue)
    , m_masterGain(new RecordingParameter(log, "master.gain", kReadable | kWritable))
    , m_masterMute(new RecordingParameter(log, "master.mute", kReadable | kWritable))
    , m_chain(log, "master")
{
}

RecordingEngine::~RecordingEngine() = default;

// A copy taken under the lock, so the caller can walk it while tracks are added or deleted. The
// preview and movie tracks are held apart and do not appear in it.
std::vector<loop::IEngineTrackRef> RecordingEngine::tracks() const
{
    std::lock_guard lock(m_mutex);
    return m_tracks;
}

// One preview track is made on first use and shared by later calls, but the section is announced
// each time. That happens after m_mutex is released, so this lock is not held while the log takes
// its own.
loop::IEngineTrackRef RecordingEngine::getTrackForPreview(const loop::CAudioSectionRef& section)
{
    loop::IEngineTrackRef track;
    {
        std::lock_guard lock(m_mutex);
        if (!m_previewTrack)
            m_previewTrack = new RecordingTrack(m_log, "preview", *this);
        track = m_previewTrack;
    }
    track->newAudioSection(section);
    return track;
}

loop::IEngineTrackRef RecordingEngine::getTrackForMovie(const loop::CAudioSectionRef& section)
{
    loop::IEngineTrackRef track;
    {
        std::lock_guard lock(m_mutex);
        if (!m_movieTrack)
            m_movieTrack = new RecordingTrack(m_log, "movie", *this);
        track = m_movieTrack;
    }
    track->newAudioSection(section);
    return track;
}

loop::IEngineTrackRef RecordingEngine::newTrack(const loop::CAudioSectionRef& section)
{
    loop::IEngineTrackRef track;
    {
        std::lock_guard lock(m_mutex);
        // The name comes from the list's size before the push, so the first track is t0 and the
        // next t1.
        track = new RecordingTrack(m_log, "t" + std::to_string(m_tracks.size()), *this);
        m_tracks.push_back(track);
    }
    track->newAudioSection(section);
    return track;
}

void RecordingEngine::deleteTrack(loop::IEngineTrackRef track)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_tracks, track);
    }
    // The cast is unchecked: the track must be a RecordingTrack, not empty and not another
    // implementation.
    m_log.add("delete track " + static_cast<RecordingTrack*>(track.getPtr())->name());
}

void RecordingEngine::startTimelinePlay()
{
    // The check comes before the flag and the log line, so a refused start leaves the engine
    // stopped and the log untouched. The status is read once, so the value tested is the value
    // thrown.
    if (const OSStatus status = startStatus.load(); status != 0)
        throw loop::CTransportStartException(status);
    timelinePlaying.store(true);
    m_log.add("timeline start");
}

void RecordingEngine::stopTimelinePlay()
{
    // Reading and clearing the flag in one step means that a stop while nothing plays, or a second
    // stop in a row, logs nothing.
    if (timelinePlaying.exchange(false))
        m_log.add("timeline stop");
}

void RecordingEngine::startPreviewPlay(float tempo)
{
    if (const OSStatus status = startStatus.load(); status != 0)
        throw loop::CTransportStartException(status);
    previewPlaying.store(true);
    m_log.add("preview start " + number(tempo));
}

void RecordingEngine::stopPreviewPlay()
{
    if (previewPlaying.exchange(false))
        m_log.add("preview stop");
}

void RecordingEngine::resetCuesAndAutomation() { m_log.add("reset"); }

void RecordingEngine::setPlayheadLocation(double beats)
{
    // Only the position in beats moves; playheadSeconds is separate and keeps its value.
    playhead.store(beats);
    m_log.add("playhead " + number(beats));
}

void RecordingEngine::setTempoChange(float tempo) { m_log.add("tempo " + number(tempo) + " now"); }

void RecordingEngine::setTempoChangeAtBeat(float tempo, double beat)
{
    m_log.add("tempo " + number(tempo) + " @" + number(beat));
}

void RecordingEngine::setMeterEnable(bool) { }

loop::IEngineEffectRef RecordingEngine::makeEffect(const std::string& owner, ComponentDescription* description)
{
    // A subtype missing from the catalogue gets two parameters. A negative count throws before
    // m_effectsMade goes up, so a refusal uses no number. The counter is shared by the master and
    // the tracks: if a track gets fx0, the next effect on the master is fx1.
    auto found = m_catalogue.parameterCounts.find(description->componentSubType);
    const int parameters = found == m_catalogue.parameterCounts.end() ? 2 : found->second;
    if (parameters < 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "KVModuleCreateFromAudioUnit failed with %ld", -2005L);
    return loop::IEngineEffectRef(new RecordingEffect(m_log, "fx" + std::to_string(m_effectsMade++), parameters));
}

loop::IEngineEffectRef RecordingEngine::newEffectAtChainStart(ComponentDescription* description)
{
    return newEffectAtIndex(description, 0);
}

loop::IEngineEffectRef RecordingEngine::newEffectAtChainEnd(ComponentDescription* description)
{
    return newEffectAtIndex(description, unsigned(m_chain.effects().size()));
}

loop::IEngineEffectRef RecordingEngine::newEffectAtIndex(ComponentDescription* description, unsigned index)
{
    return m_chain.insert(makeEffect("master", description), index);
}

void RecordingEngine::deleteEffect(loop::IEngineEffectRef effect) { m_chain.remove(effect); }

void RecordingEngine::moveEffectToIndex(loop::IEngineEffectRef effect, unsigned index) { m_chain.move(effect, index); }

// RecordedChain

loop::IEngineEffectRef RecordedChain::insert(loop::IEngineEffectRef effect, unsigned index)
{
    // An index beyond the end means append, and the log shows the place really used: with two
    // effects, index 5 is logged as "at 2".
    index = std::min(index, unsigned(m_effects.size()));
    m_effects.insert(m_effects.begin() + index, effect);
    m_log.add("insert " + m_owner + " " + effectName(effect) + " at " + std::to_string(index));
    return effect;
}

void RecordedChain::remove(const loop::IEngineEffectRef& effect)
{
    // An effect that is not in the chain removes nothing, yet the request is still logged.
    std::erase(m_effects, effect);
    m_log.add("delete " + m_owner + " " + effectName(effect));
}

void RecordedChain::move(const loop::IEngineEffectRef& effect, unsigned index)
{
    // Erasing first means the index counts places in the shortened chain. Moving fx0 to 2 in fx0,
    // fx1, fx2 leaves two effects, so it goes in at 2 and the order becomes fx1, fx2, fx0.
    std::erase(m_effects, effect);
    index = std::min(index, unsigned(m_effects.size()));
    m_effects.insert(m_effects.begin() + index, effect);
    m_log.add("move " + m_owner + " " + effectName(effect) + " to " + std::to_string(index));
}

// RecordingEngineManager

loop::IEngineRef RecordingEngineManager::newEngine()
{
    auto* engine = new RecordingEngine(m_log, m_catalogue);
    // The plain pointer serves engine(), which returns the newest one; m_held keeps a reference to
    // the engine alongside it.
    m_engines.push_back(engine);
    m_held.emplace_back(engine);
    return m_held.back();
}

void RecordingEngineManager::deleteEngine(loop::IEngineRef engine)
{
    if (!engine)
        return;
    // Only the request is recorded. The entries in m_engines and m_held stay, so a test can still
    // reach the engine through engine() afterwards.
    m_log.add("delete engine");
}

} // namespace middlemantest
