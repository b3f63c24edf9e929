/*
 * Simulates a MIDI machine in memory: declared endpoints and a record of sent bytes stand in for
 * ports. Input goes from play to the sink, either through a queue ordered by time (manual clock)
 * or straight away (real clock). Output comes back through send, which appends to a record that
 * outlives its endpoint. One mutex guards the lists and maps and is released before each call to
 * the sink, since the sink may call back into methods that lock it. A source is heard only after
 * start has given a sink and openSource has accepted its key.
 */
#include "MIDI/LoopbackMIDIBackend.h"

#include <algorithm>
#include <utility>

#include "Foundation/HostTime.h"

LoopbackMIDIBackend::LoopbackMIDIBackend(Clock clock)
    : m_clock(clock)
{
}

MIDITimeStamp LoopbackMIDIBackend::now() const
{
    // The manual time is atomic, so this takes no lock and may be called with or without m_mutex
    // held.
    return m_clock == Clock::Manual ? m_now.load() : foundation::hostTimeNow();
}

MIDIUniqueID LoopbackMIDIBackend::add(bool isSource, const std::string& name, const std::string& deviceName,
    MIDIUniqueID uniqueID, std::vector<MIDIUniqueID> connections)
{
    // The direction is part of the hashed text, so a source and a destination with the same names
    // get different IDs. Two sources with the same device and name get the same ID, and so the
    // same key.
    if (uniqueID == 0)
        uniqueID = uniqueIDForName("loopback:" + deviceName + ":" + name + (isSource ? ":in" : ":out"));
    std::lock_guard lock(m_mutex);
    m_endpoints.push_back({ keyFor(uniqueID), isSource, name, deviceName, uniqueID, std::move(connections) });
    return uniqueID;
}

MIDIUniqueID LoopbackMIDIBackend::addSource(const std::string& name, const std::string& deviceName,
    MIDIUniqueID uniqueID, std::vector<MIDIUniqueID> connections)
{
    return add(true, name, deviceName, uniqueID, std::move(connections));
}

MIDIUniqueID LoopbackMIDIBackend::addDestination(const std::string& name, const std::string& deviceName,
    MIDIUniqueID uniqueID, std::vector<MIDIUniqueID> connections)
{
    return add(false, name, deviceName, uniqueID, std::move(connections));
}

void LoopbackMIDIBackend::addExternalEndpoint(const MIDIExternalEndpoint& endpoint)
{
    std::lock_guard lock(m_mutex);
    m_externals.push_back(endpoint);
}

void LoopbackMIDIBackend::removeEndpoint(MIDIUniqueID uniqueID)
{
    std::lock_guard lock(m_mutex);
    // Removes every endpoint with this ID, whichever its direction. What was sent to it stays
    // readable through sentTo.
    std::erase_if(m_endpoints, [uniqueID](const MIDIMachineEndpoint& e) { return e.uniqueID == uniqueID; });
    m_open.erase(keyFor(uniqueID));
}

MIDIBackendSink* LoopbackMIDIBackend::sink() const
{
    std::lock_guard lock(m_mutex);
    return m_sink;
}

void LoopbackMIDIBackend::notifySetupChanged()
{
    if (MIDIBackendSink* target = sink())
        target->backendSetupChanged();
}

// Steps from one due moment to the next instead of jumping. From 1000 to 1500, with a message
// played for 1100 and a send due at 1200, the clock stops at 1100, then 1200, then ends at 1500.
// The loop ends only if backendDeliverDue uses up what backendNextDueTime reported. With the real
// clock, time is ignored and only the last delivery runs.
void LoopbackMIDIBackend::advanceTo(MIDITimeStamp time)
{
    std::lock_guard advancing(m_advanceMutex);
    MIDIBackendSink* target = sink();
    if (!target)
        return;
    if (m_clock == Clock::Manual) {
        for (;;) {
            std::optional<MIDITimeStamp> next = target->backendNextDueTime();
            std::vector<Played> arriving;
            {
                std::lock_guard lock(m_mutex);
                if (!m_played.empty() && (!next || m_played.begin()->first < *next))
                    next = m_played.begin()->first;
                if (!next || *next > time)
                    break;
                // A message or send stamped in the past is handled at the current time; the clock
                // never goes back.
                m_now = std::max(m_now.load(), *next);
                while (!m_played.empty() && m_played.begin()->first <= m_now) {
                    arriving.push_back(std::move(m_played.begin()->second));
                    m_played.erase(m_played.begin());
                }
            }
            // Input goes in before the sends due at the same moment, so what the sink sends in
            // reply can still leave in this step.
            for (const Played& played : arriving)
                target->backendReceived(played.key, played.bytes.data(), played.bytes.size(), m_now);
            target->backendDeliverDue(m_now);
        }
        m_now = std::max(m_now.load(), time);
    }
    // Also covers a pump that finds nothing queued, or a target time that is not later than the
    // current one.
    target->backendDeliverDue(now());
}

void LoopbackMIDIBackend::play(MIDIUniqueID source, std::vector<Byte> bytes, MIDITimeStamp time)
{
    const std::string key = keyFor(source);
    MIDIBackendSink* target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Whether the source is open is checked here, when the message is played, not when
        // advanceTo delivers it.
        if (!m_open.count(key) || !m_sink)
            return;
        if (m_clock == Clock::Manual) {
            // Messages with equal times keep the order in which they were played, as a multimap
            // inserts equal keys at the end of their range.
            m_played.emplace(time ? time : m_now.load(), Played { key, std::move(bytes) });
            return;
        }
        target = m_sink;
    }
    target->backendReceived(key, bytes.data(), bytes.size(), time ? time : now());
}

void LoopbackMIDIBackend::arriveUndelivered(MIDIUniqueID source, const std::vector<Byte>& bytes, MIDITimeStamp time)
{
    const std::string key = keyFor(source);
    MIDIBackendSink* target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open.count(key) || !m_sink)
            return;
        target = m_sink;
    }
    // Bypasses the queue and hands the stamp on unchanged: unlike in play, a 0 is not replaced by
    // the current time.
    target->backendReceived(key, bytes.data(), bytes.size(), time);
}

bool LoopbackMIDIBackend::isOpen(MIDIUniqueID source) const
{
    std::lock_guard lock(m_mutex);
    return m_open.count(keyFor(source)) != 0;
}

std::vector<LoopbackMIDIBackend::Delivery> LoopbackMIDIBackend::sentTo(MIDIUniqueID destination) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(keyFor(destination));
    return found == m_records.end() ? std::vector<Delivery> {} : found->second;
}

std::vector<LoopbackMIDIBackend::Delivery> LoopbackMIDIBackend::takeSentTo(MIDIUniqueID destination)
{
    std::lock_guard lock(m_mutex);
    // Empties the record as it is read, so the next call returns only what was sent since. A
    // destination with no record yields an empty list.
    return std::exchange(m_records[keyFor(destination)], {});
}

std::vector<LoopbackMIDIBackend::Delivery> LoopbackMIDIBackend::emittedBy(const std::string& virtualSourceName) const
{
    std::lock_guard lock(m_mutex);
    // Virtual sources created under the same name share one record.
    auto found = m_records.find(virtualRecordKey(virtualSourceName));
    return found == m_records.end() ? std::vector<Delivery> {} : found->second;
}

std::vector<LoopbackMIDIBackend::Delivery> LoopbackMIDIBackend::takeEmittedBy(const std::string& virtualSourceName)
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_records[virtualRecordKey(virtualSourceName)], {});
}

bool LoopbackMIDIBackend::start(MIDIBackendSink* sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = sink;
    return true;
}

// Endpoints and records survive a stop, but sources must be opened again and virtual sources
// created anew after the next start.
void LoopbackMIDIBackend::stop()
{
    std::lock_guard lock(m_mutex);
    m_sink = nullptr;
    m_open.clear();
    m_played.clear();
    m_virtualNames.clear();
}

std::vector<MIDIMachineEndpoint> LoopbackMIDIBackend::endpoints()
{
    std::lock_guard lock(m_mutex);
    return m_endpoints;
}

std::vector<MIDIExternalEndpoint> LoopbackMIDIBackend::externalEndpoints()
{
    std::lock_guard lock(m_mutex);
    return m_externals;
}

bool LoopbackMIDIBackend::openSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // The key of a destination is refused, as is one that is not listed.
    const bool exists = std::any_of(m_endpoints.begin(), m_endpoints.end(),
        [&key](const MIDIMachineEndpoint& e) { return e.key == key && e.isSource; });
    if (exists)
        m_open[key] = true;
    return exists;
}

void LoopbackMIDIBackend::closeSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(key);
}

void LoopbackMIDIBackend::send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time)
{
    const MIDITimeStamp at = now();
    std::lock_guard lock(m_mutex);
    // Copies the bytes, so the caller's buffer is free on return. A send to an unknown key is
    // dropped silently.
    if (std::vector<Delivery>* record = recordFor(key))
        record->push_back({ time, at, std::vector<Byte>(bytes, bytes + length) });
}

// Call with m_mutex held, and use the result before releasing it. Null means the key is neither a
// live virtual source nor a listed destination.
std::vector<LoopbackMIDIBackend::Delivery>* LoopbackMIDIBackend::recordFor(const std::string& key)
{
    auto virtualSource = m_virtualNames.find(key);
    if (virtualSource != m_virtualNames.end())
        return &m_records[virtualRecordKey(virtualSource->second)];
    const bool known = std::any_of(m_endpoints.begin(), m_endpoints.end(),
        [&key](const MIDIMachineEndpoint& e) { return e.key == key && !e.isSource; });
    return known ? &m_records[key] : nullptr;
}

bool LoopbackMIDIBackend::createVirtualSource(const std::string& name, std::string* key)
{
    std::lock_guard lock(m_mutex);
    *key = "virtual:" + std::to_string(m_nextVirtual++);
    // The counter is never reset, so a key such as "virtual:1" is not given out twice, even after
    // a disposal or a stop.
    m_virtualNames[*key] = name;
    return true;
}

bool LoopbackMIDIBackend::createVirtualDestination(const std::string& name, std::string* key)
{
    // Another program reaching this destination is a second client of the process here.
    return false;
}

void LoopbackMIDIBackend::disposeVirtual(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Later sends to this key are dropped, while emittedBy still finds the earlier ones by name.
    m_virtualNames.erase(key);
}
