#pragma once
// The root of a song: its settings, rows, patterns, pattern and video
// sequences, markers, tempo map, and the tally of the audio sources its
// sections use. Beats and seconds convert through the tempo map.
#include <cstdint>
#include <map>
#include <vector>

#include "Document/CTempoMap.h"
#include "Document/DocumentTypes.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Plinthe/Support/CTimelineMarker.h"
#include "Zeltrix/CString.h"

namespace loop {

class CLoopModel : public CObjectiveCWrappedObject {
public:
    using AudioSourceUseCountMap = std::map<const IMediaSource*, unsigned>;

    CLoopModel();
    CLoopModel(const CLoopModel&) = delete;
    CLoopModel& operator=(const CLoopModel&) = delete;
    // Releases everything; parts kept alive elsewhere lose their song pointer,
    // and sources still counted are told that the song no longer uses them.
    ~CLoopModel() override;

    float getTempo() const { return m_tempo; }
    void setTempo(float tempo) { m_tempo = tempo; }
    double getDuration() const { return m_duration; }
    // Values of 0 or below are ignored.
    void setDuration(double duration);
    bool getSnapping() const { return m_snapping; }
    void setSnapping(bool value) { m_snapping = value; }
    bool getSnapToMarkers() const { return m_snapToMarkers; }
    void setSnapToMarkers(bool value) { m_snapToMarkers = value; }
    bool getTimeRulerVisible() const { return m_timeRulerVisible; }
    void setTimeRulerVisible(bool value) { m_timeRulerVisible = value; }
    int getTimeRulerUnits() const { return m_timeRulerUnits; }
    void setTimeRulerUnits(int units) { m_timeRulerUnits = units; }
    float getPixelsPerBeat() const { return m_pixelsPerBeat; }
    void setPixelsPerBeat(float value) { m_pixelsPerBeat = value; }
    float getVerticalZoomFactor() const { return m_verticalZoomFactor; }
    void setVerticalZoomFactor(float value) { m_verticalZoomFactor = value; }
    double getQuantization() const { return m_quantization; }
    void setQuantization(double value) { m_quantization = value; }
    float getSampleRate() const { return m_sampleRate; }
    void setSampleRate(float value) { m_sampleRate = value; }
    int getKey() const { return m_key; }
    void setKey(int key) { m_key = key; }
    LoopTimeSignature getTimeSignature() const { return m_timeSignature; }
    void setTimeSignature(const LoopTimeSignature& signature) { m_timeSignature = signature; }
    int getNumberOfBeatsPerMeasure() const { return m_timeSignature.top; }
    // Keeps the low 16 bits as the time signature's top.
    void setNumberOfBeatsPerMeasure(unsigned beats);
    bool getLoopTransport() const { return m_loopTransport; }
    void setLoopTransport(bool value) { m_loopTransport = value; }
    bool getNeedsUIRefresh() const { return m_needsUIRefresh; }
    void setNeedsUIRefresh(bool value) { m_needsUIRefresh = value; }
    bool getShowMarkerTitle() const { return m_showMarkerTitle; }
    void setShowMarkerTitle(bool value) { m_showMarkerTitle = value; }
    bool getShowMarkerLine() const { return m_showMarkerLine; }
    void setShowMarkerLine(bool value) { m_showMarkerLine = value; }
    const BeatRange& getLoopRange() const { return m_loopRange; }
    void setLoopRange(const BeatRange& range) { m_loopRange = range; }

    // Conversions through the tempo map. Without a map (or with an empty one)
    // the time conversions throw CParamException; the tempo queries answer 0.
    double beatsToSeconds(double beats) const;
    double secondsToBeats(double seconds) const;
    double beatsToSecondsAtPosition(double beats, double position) const;
    double secondsToBeatsAtPosition(double seconds, double position) const;
    float tempoAtBeat(double beats) const;
    float tempoEventAtBeat(double beats) const;
    const CTempoMapRef& getTempoMap() const { return m_tempoMap; }
    void setTempoMap(const CTempoMapRef& tempoMap) { m_tempoMap = tempoMap; }
    // Rebuilds the map after point edits and forgets the main pattern's audible duration.
    void updateTempoMap();
    void setSuspendUpdatingMap(bool suspend);

    unsigned getNumberOfPatterns() const { return static_cast<unsigned>(m_patterns.size()); }
    const CPatternRef& getPatternAtIndex(unsigned index) const;
    const CPatternRef& getPatternByName(const zeltrix::CString& name) const;
    const CPatternRef& getMainSequence() const { return getPatternAtIndex(0); }
    void appendPattern(const CPatternRef& pattern);
    void insertPatternAtIndex(const CPatternRef& pattern, unsigned index);
    // Throws CParamException "pattern doesn't exist" when absent.
    unsigned removePattern(const CPatternRef& pattern);
    unsigned getIndexOfPattern(const CPatternRef& pattern) const;

    unsigned getNumberOfRows() const { return static_cast<unsigned>(m_rows.size()); }
    const CRowRef& getRowAtIndex(unsigned index) const;
    void appendRow(const CRowRef& row);
    void insertRowAtIndex(const CRowRef& row, unsigned index);
    // Throws CParamException "row doesn't exist" when absent.
    unsigned removeRow(const CRowRef& row);
    unsigned getIndexOfRow(const CRowRef& row) const;
    const CRowRef& getMasterRow() const { return m_masterRow; }
    void setMasterRow(const CRowRef& row);
    const CRowRef& getMovieAudioRow() const { return m_movieAudioRow; }
    void setMovieAudioRow(const CRowRef& row);
    const CSequenceRef& getPatternSequence() const { return m_patternSequence; }
    void setPatternSequence(const CSequenceRef& sequence);
    const CSequenceRef& getVideoSequence() const { return m_videoSequence; }
    // Also hands the song to the audio sequence of every video section in it.
    void setVideoSequence(const CSequenceRef& sequence);

    unsigned getNumberOfMarkers() const { return static_cast<unsigned>(m_markers.size()); }
    const CTimelineMarkerRef& getMarkerAtIndex(unsigned long index) const;
    unsigned getIndexOfMarker(const CTimelineMarkerRef& marker) const;
    // Inserted after every marker at or before its position in beats.
    void addMarker(CTimelineMarkerRef& marker);
    // As addMarker one after the other; into a song without markers (one being read) in time that grows
    // with their number.
    void addMarkers(std::vector<CTimelineMarkerRef> markers);
    // Throws CParamException "marker doesn't exist" when absent.
    unsigned removeMarker(const CTimelineMarkerRef& marker);
    bool hasSecondsMarkers() const;
    // Sorts the seconds markers again after a tempo change.
    void updateSecondsMarkers();
    void clearAllMarkers();

    void incrementAudioSourceUseCount(const IAudioSourceRef& source);
    void decrementAudioSourceUseCount(const IAudioSourceRef& source);
    const AudioSourceUseCountMap& audioSourceUseCountMap() const { return m_audioSourceUseCounts; }
    std::uint32_t audioSourceUseCountChangeState() const { return m_audioSourceUseCountChangeState; }

protected:
    std::vector<CTimelineMarkerRef> m_markers;
    std::vector<CPatternRef> m_patterns;
    std::vector<CRowRef> m_rows;
    CRowRef m_masterRow;
    CRowRef m_movieAudioRow;
    float m_tempo;
    double m_duration;
    bool m_snapping;
    bool m_snapToMarkers;
    bool m_timeRulerVisible;
    int m_timeRulerUnits;
    float m_pixelsPerBeat;
    float m_verticalZoomFactor;
    double m_quantization;
    float m_sampleRate;
    int m_key;
    LoopTimeSignature m_timeSignature;
    bool m_loopTransport;
    bool m_needsUIRefresh;
    CTempoMapRef m_tempoMap;
    CSequenceRef m_videoSequence;
    CSequenceRef m_patternSequence;
    AudioSourceUseCountMap m_audioSourceUseCounts;
    std::uint32_t m_audioSourceUseCountChangeState;
    BeatRange m_loopRange;
    bool m_showMarkerTitle;
    bool m_showMarkerLine;

private:
    const CTempoMap& requireTempoMap() const;
    double markerPositionInBeats(const CTimelineMarker& marker) const;
    // Clears the song pointer of a row the song lets go, unless the song still holds it.
    void releaseRow(const CRowRef& row);
    bool holdsRow(const CRow* row) const;

    // Keeps each counted source alive while its pointer is a key above.
    std::map<const IMediaSource*, IAudioSourceRef> m_countedSources;
};

extern const CRowRef kNullRowRef;
extern const CTimelineMarkerRef kNullMarkerRef;

} // namespace loop
