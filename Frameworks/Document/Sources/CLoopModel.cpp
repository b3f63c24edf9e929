/*
 * Holds a song's parts together and keeps their pointers back to it correct. Inserting or setting
 * a pattern, row or sequence gives it this song; letting it go clears the pointer, with checks for
 * rows and sequences that the song still holds in another role. Markers are ordered by beat, those
 * in seconds being converted through the tempo map, so a tempo change calls for updateTempoMap()
 * first and updateSecondsMarkers() after it. Audio sources are counted per use, and their wrappers
 * hear only of the first and the last one.
 */
#include "Document/CLoopModel.h"

#include <algorithm>
#include <cmath>

#include "Document/CPattern.h"
#include "Document/CRow.h"
#include "Document/CSequence.h"
#include "Document/CVideoSection.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

namespace loop {

// Lookups return references, so a miss needs a lasting null object to refer to.
const CRowRef kNullRowRef;
const CTimelineMarkerRef kNullMarkerRef;

namespace {

template <class T>
unsigned indexIn(const std::vector<zeltrix::CSharedObjectRef<T>>& list, const zeltrix::CSharedObjectRef<T>& item)
{
    // An absent item gives the list's size: 3 in a list of three. Callers test for index >= size.
    return static_cast<unsigned>(std::find(list.begin(), list.end(), item) - list.begin());
}

} // namespace

// No tempo map is made here, so conversions between beats and seconds throw until setTempoMap()
// supplies one.
CLoopModel::CLoopModel()
    : m_tempo(kDefaultTempo)
    , m_duration(kDefaultSongDuration)
    , m_snapping(false)
    , m_snapToMarkers(false)
    , m_timeRulerVisible(true)
    , m_timeRulerUnits(0)
    , m_pixelsPerBeat(1.0f)
    , m_verticalZoomFactor(1.0f)
    , m_quantization(static_cast<double>(kDefaultNumberOfBeatsPerMeasure))
    , m_sampleRate(kDefaultSampleRate)
    , m_key(0)
    , m_timeSignature { static_cast<std::int16_t>(kDefaultNumberOfBeatsPerMeasure & 0xFFFF), 4 }
    , m_loopTransport(true)
    , m_needsUIRefresh(false)
    , m_audioSourceUseCountChangeState(0)
    , m_loopRange { 0.0, 0.0 }
    , m_showMarkerTitle(true)
    , m_showMarkerLine(true)
{
}

CLoopModel::~CLoopModel()
{
    // Each wrapper is told once per song, whatever the use count. The keys are still valid here
    // because m_countedSources is destroyed after this body.
    for (const auto& [source, count] : m_audioSourceUseCounts) {
        if (AudioSource* wrapper = AudioSource::existingWrapper(source))
            wrapper->decrementDocumentCount();
    }
    m_audioSourceUseCounts.clear();
    for (const CPatternRef& pattern : m_patterns) {
        // A part that has since been given to another song keeps that song's pointer.
        if (pattern->getModel() == this)
            pattern->setModel(CLoopModelRef());
    }
    for (const CRowRef& row : m_rows) {
        if (row->getModel() == this)
            row->setModel(CLoopModelRef());
    }
    for (const CRowRef* row : { &m_masterRow, &m_movieAudioRow }) {
        if (*row && (*row)->getModel() == this)
            (*row)->setModel(CLoopModelRef());
    }
    for (const CSequenceRef* sequence : { &m_videoSequence, &m_patternSequence }) {
        if (*sequence && (*sequence)->getModel() == this)
            (*sequence)->setModel(CLoopModelRef());
    }
    // The audio sequences inside video sections are not reached by the loops above, so they are
    // visited one by one.
    if (m_videoSequence) {
        for (unsigned i = 0; i < m_videoSequence->getNumberOfObjects(); ++i) {
            auto* section = dynamic_cast<CVideoSection*>(m_videoSequence->getObjectAtIndex(i).getPtr());
            if (section && section->getAudioSequence() && section->getAudioSequence()->getModel() == this)
                section->getAudioSequence()->setModel(CLoopModelRef());
        }
    }
}

void CLoopModel::setDuration(double duration)
{
    // NaN fails this test too and is ignored like 0: after setDuration(64), setDuration(0) leaves
    // 64.
    if (duration > 0.0)
        m_duration = duration;
    // Written as a negation so that a stored NaN is also replaced.
    if (!(m_duration > 0.0))
        m_duration = 120.0;
}

void CLoopModel::setNumberOfBeatsPerMeasure(unsigned beats)
{
    m_timeSignature.top = static_cast<std::int16_t>(beats & 0xFFFF);
}

const CTempoMap& CLoopModel::requireTempoMap() const
{
    if (!m_tempoMap)
        throw zeltrix::CParamException("Number of tempo steps is less than 1.");
    return *m_tempoMap;
}

double CLoopModel::beatsToSeconds(double beats) const { return requireTempoMap().beatsToSeconds(beats); }

double CLoopModel::secondsToBeats(double seconds) const { return requireTempoMap().secondsToBeats(seconds); }

double CLoopModel::beatsToSecondsAtPosition(double beats, double position) const
{
    return requireTempoMap().beatsToSecondsAtPosition(beats, position);
}

double CLoopModel::secondsToBeatsAtPosition(double seconds, double position) const
{
    return requireTempoMap().secondsToBeatsAtPosition(seconds, position);
}

float CLoopModel::tempoAtBeat(double beats) const { return m_tempoMap ? m_tempoMap->tempoAtBeat(beats) : 0.0f; }

float CLoopModel::tempoEventAtBeat(double beats) const
{
    return m_tempoMap ? m_tempoMap->tempoEventAtBeat(beats) : 0.0f;
}

void CLoopModel::updateTempoMap()
{
    if (m_tempoMap)
        m_tempoMap->updateMap();
    // Lengths of one-shots in beats depend on the tempo, so a value worked out under the old map
    // must be dropped, and only after the new map is ready. Without patterns this reference is
    // null.
    if (const CPatternRef& main = getMainSequence())
        main->invalidateAudibleDuration();
}

void CLoopModel::setSuspendUpdatingMap(bool suspend)
{
    if (m_tempoMap)
        m_tempoMap->setSuspendUpdatingMap(suspend);
}

const CPatternRef& CLoopModel::getPatternAtIndex(unsigned index) const
{
    return index < m_patterns.size() ? m_patterns[index] : kNullPatternRef;
}

const CPatternRef& CLoopModel::getPatternByName(const zeltrix::CString& name) const
{
    // With duplicate names the first pattern in list order wins.
    for (const CPatternRef& pattern : m_patterns) {
        if (pattern->getName() == name)
            return pattern;
    }
    return kNullPatternRef;
}

void CLoopModel::appendPattern(const CPatternRef& pattern) { insertPatternAtIndex(pattern, getNumberOfPatterns()); }

void CLoopModel::insertPatternAtIndex(const CPatternRef& pattern, unsigned index)
{
    if (!pattern)
        throw zeltrix::CParamException("pattern is null");
    // An index past the end appends: 9 in a list of three becomes 3.
    if (index > m_patterns.size())
        index = getNumberOfPatterns();
    m_patterns.insert(m_patterns.begin() + index, pattern);
    pattern->setModel(CLoopModelRef(this));
}

unsigned CLoopModel::removePattern(const CPatternRef& pattern)
{
    const unsigned index = getIndexOfPattern(pattern);
    if (index >= m_patterns.size())
        throw zeltrix::CParamException("pattern doesn't exist");
    // The argument may be a reference into m_patterns itself, which the erase would change. This
    // copy also keeps the pattern alive until the end of the call.
    const CPatternRef held = m_patterns[index];
    held->setModel(CLoopModelRef());
    m_patterns.erase(m_patterns.begin() + index);
    return index;
}

unsigned CLoopModel::getIndexOfPattern(const CPatternRef& pattern) const { return indexIn(m_patterns, pattern); }

const CRowRef& CLoopModel::getRowAtIndex(unsigned index) const
{
    return index < m_rows.size() ? m_rows[index] : kNullRowRef;
}

void CLoopModel::appendRow(const CRowRef& row) { insertRowAtIndex(row, getNumberOfRows()); }

void CLoopModel::insertRowAtIndex(const CRowRef& row, unsigned index)
{
    if (!row)
        throw zeltrix::CParamException("row is null");
    if (index > m_rows.size())
        index = getNumberOfRows();
    m_rows.insert(m_rows.begin() + index, row);
    row->setModel(CLoopModelRef(this));
}

unsigned CLoopModel::removeRow(const CRowRef& row)
{
    const unsigned index = getIndexOfRow(row);
    if (index >= m_rows.size())
        throw zeltrix::CParamException("row doesn't exist");
    const CRowRef held = m_rows[index];
    // Erased before releaseRow(), which asks holdsRow() whether the song still has the row; the
    // entry being removed must no longer count.
    m_rows.erase(m_rows.begin() + index);
    releaseRow(held);
    return index;
}

unsigned CLoopModel::getIndexOfRow(const CRowRef& row) const { return indexIn(m_rows, row); }

bool CLoopModel::holdsRow(const CRow* row) const
{
    // A null row would match an unset master or movie audio row, so releaseRow() tests for null
    // before asking.
    return row == m_masterRow.getPtr() || row == m_movieAudioRow.getPtr()
        || std::find(m_rows.begin(), m_rows.end(), row) != m_rows.end();
}

void CLoopModel::releaseRow(const CRowRef& row)
{
    if (row && row->getModel() == this && !holdsRow(row.getPtr()))
        row->setModel(CLoopModelRef());
}

void CLoopModel::setMasterRow(const CRowRef& row)
{
    // The old row is held across the assignment and released last, when holdsRow() sees the new
    // state. Setting the same row again, or replacing a master row that is also in m_rows,
    // therefore leaves its song pointer in place.
    const CRowRef old = m_masterRow;
    m_masterRow = row;
    if (row)
        row->setModel(CLoopModelRef(this));
    releaseRow(old);
}

void CLoopModel::setMovieAudioRow(const CRowRef& row)
{
    const CRowRef old = m_movieAudioRow;
    m_movieAudioRow = row;
    if (row)
        row->setModel(CLoopModelRef(this));
    releaseRow(old);
}

void CLoopModel::setPatternSequence(const CSequenceRef& sequence)
{
    const CSequenceRef old = m_patternSequence;
    m_patternSequence = sequence;
    if (sequence)
        sequence->setModel(CLoopModelRef(this));
    // The old sequence keeps its song if it was set again, also serves as the video sequence, or
    // already belongs to another song.
    if (old && old != sequence && old != m_videoSequence && old->getModel() == this)
        old->setModel(CLoopModelRef());
}

void CLoopModel::setVideoSequence(const CSequenceRef& sequence)
{
    const CSequenceRef old = m_videoSequence;
    m_videoSequence = sequence;
    if (old && old != sequence && old != m_patternSequence && old->getModel() == this)
        old->setModel(CLoopModelRef());
    // Clearing the sequence ends here, after the old one has been let go.
    if (!sequence)
        return;
    const CLoopModelRef self(this);
    sequence->setModel(self);
    for (unsigned i = 0; i < sequence->getNumberOfObjects(); ++i) {
        auto* section = dynamic_cast<CVideoSection*>(sequence->getObjectAtIndex(i).getPtr());
        if (section && section->getAudioSequence())
            section->getAudioSequence()->setModel(self);
    }
}

const CTimelineMarkerRef& CLoopModel::getMarkerAtIndex(unsigned long index) const
{
    return index < m_markers.size() ? m_markers[index] : kNullMarkerRef;
}

unsigned CLoopModel::getIndexOfMarker(const CTimelineMarkerRef& marker) const { return indexIn(m_markers, marker); }

double CLoopModel::markerPositionInBeats(const CTimelineMarker& marker) const
{
    if (marker.getMarkerUnit() == CTimelineMarker::kUnitSeconds)
        return secondsToBeats(marker.getPosition());
    return marker.getPosition();
}

void CLoopModel::addMarker(CTimelineMarkerRef& marker)
{
    if (!marker)
        throw zeltrix::CParamException("marker is null");
    // Converted before the list is touched: a marker in seconds throws without a tempo map, and
    // the list then stays as it was.
    const double position = markerPositionInBeats(*marker);
    // Looks for the first marker strictly later, so ties keep the order of adding: into beats 0,
    // 4, 4, 8 a new 4 goes in at index 3.
    const auto after = std::find_if(m_markers.begin(), m_markers.end(),
        [&](const CTimelineMarkerRef& other) { return markerPositionInBeats(*other) > position; });
    m_markers.insert(after, marker);
}

void CLoopModel::addMarkers(std::vector<CTimelineMarkerRef> markers)
{
    // Every position is converted once, up front. A null marker or a failed conversion throws
    // before the song gets any of them.
    std::vector<std::pair<double, CTimelineMarkerRef>> placed;
    placed.reserve(markers.size());
    for (CTimelineMarkerRef& marker : markers) {
        if (!marker)
            throw zeltrix::CParamException("marker is null");
        // The marker is copied, not moved, because the fallback below still reads the given list.
        placed.emplace_back(markerPositionInBeats(*marker), marker);
    }
    // Each added to an ordered list lands after those at or before it: into none, that is their order by
    // position, ties as given.
    const bool ordered = m_markers.empty()
        && std::none_of(placed.begin(), placed.end(), [](const auto& entry) { return std::isnan(entry.first); });
    // NaN has no place in an ordering and would break the sort's requirements, so such lists take
    // the one-by-one path.
    if (!ordered) {
        for (CTimelineMarkerRef& marker : markers)
            addMarker(marker);
        return;
    }
    // Stability keeps ties as given: A at 4, B at 0 and C at 4 become B, A, C, the same as three
    // addMarker() calls.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_markers.reserve(placed.size());
    for (auto& entry : placed)
        m_markers.push_back(std::move(entry.second));
}

unsigned CLoopModel::removeMarker(const CTimelineMarkerRef& marker)
{
    const unsigned index = getIndexOfMarker(marker);
    if (index >= m_markers.size())
        throw zeltrix::CParamException("marker doesn't exist");
    m_markers.erase(m_markers.begin() + index);
    return index;
}

bool CLoopModel::hasSecondsMarkers() const
{
    return std::any_of(m_markers.begin(), m_markers.end(),
        [](const CTimelineMarkerRef& marker) { return marker->getMarkerUnit() == CTimelineMarker::kUnitSeconds; });
}

// A marker at 2 seconds falls on beat 4 at 120 BPM but on beat 2 at 60 BPM, so it can change sides
// with a marker placed at beat 3. Beat markers are passed over.
void CLoopModel::updateSecondsMarkers()
{
    const unsigned count = getNumberOfMarkers();
    for (unsigned i = 0; i < count && i < m_markers.size(); ++i) {
        // A copy of the reference, since removeMarker() erases the list entry it came from.
        CTimelineMarkerRef marker = m_markers[i];
        if (marker->getMarkerUnit() != CTimelineMarker::kUnitSeconds)
            continue;
        // Converted first: without a tempo map this throws before the marker is taken out.
        markerPositionInBeats(*marker);
        removeMarker(marker);
        addMarker(marker);
    }
}

void CLoopModel::clearAllMarkers() { m_markers.clear(); }

void CLoopModel::incrementAudioSourceUseCount(const IAudioSourceRef& source)
{
    if (!source)
        return;
    const IMediaSource* key = source.getPtr();
    const auto found = m_audioSourceUseCounts.find(key);
    if (found != m_audioSourceUseCounts.end()) {
        // Further uses change only the number. Three sections on one source give a count of 3, but
        // one step of the change state and one call to the wrapper.
        ++found->second;
        return;
    }
    m_audioSourceUseCounts.emplace(key, 1u);
    // Holding the source keeps its address from being reused by another object while it serves as
    // a key.
    m_countedSources.emplace(key, source);
    ++m_audioSourceUseCountChangeState;
    if (AudioSource* wrapper = AudioSource::existingWrapper(key))
        wrapper->incrementDocumentCount();
}

void CLoopModel::decrementAudioSourceUseCount(const IAudioSourceRef& source)
{
    if (!source)
        return;
    const IMediaSource* key = source.getPtr();
    const auto found = m_audioSourceUseCounts.find(key);
    // A source that was never counted is ignored, so the unsigned count cannot drop below zero.
    if (found == m_audioSourceUseCounts.end())
        return;
    if (--found->second != 0)
        return;
    // The last use is gone: the entry is removed, not left at 0, so the next increment counts as a
    // first use again and tells the wrapper.
    m_audioSourceUseCounts.erase(found);
    ++m_audioSourceUseCountChangeState;
    if (AudioSource* wrapper = AudioSource::existingWrapper(key))
        wrapper->decrementDocumentCount();
    // Last: this may release the source.
    m_countedSources.erase(key);
}

} // namespace loop
