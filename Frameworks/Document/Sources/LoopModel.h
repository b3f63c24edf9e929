#pragma once
// Interface object of a song. It holds the interface objects of the song's
// special rows, sequences, patterns, rows and markers, keeps the view and
// export settings of its own, and carries the song's recursive lock, which the
// sequencer thread takes while it reads the song and which every edit of the
// song's rows, patterns, sequences, envelopes and effects holds (SongLock).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Document/CLoopModel.h"
#include "Document/DocumentTypes.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Rect.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class AudioSource;
class Envelope;
class LoopPattern;
class LoopRow;
class LoopSequence;
class TimelineMarker;
class VideoSource;

class LoopModel : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);
    int archiveClassVersion() const override { return kClassVersion; }

    // Written into every song archive (see SongArchive).
    static constexpr int kClassVersion = 11;

    // A new song with its standard content from the preferences; the document is not owned.
    static foundation::Ref<LoopModel> create(foundation::Object* document = nullptr);
    // The inner song's interface object: the existing one, or a new one that adds no content.
    static foundation::Ref<LoopModel> wrap(const loop::CLoopModelRef& model);
    ~LoopModel() override;

    const loop::CLoopModelRef& modelRef() const { return m_data; }
    foundation::Object* document() const { return m_document; }
    void setDocument(foundation::Object* document) { m_document = document; }
    std::string description() const;

    float tempo() const;
    void setTempo(float tempo);
    double duration() const;
    // Does nothing: a song lasts as long as its main pattern.
    void setDuration(double) { }
    std::uint32_t numberOfBeatsPerMeasure() const;
    void setNumberOfBeatsPerMeasure(std::uint32_t beats);
    LoopTimeSignature timeSignature() const;
    // A top or bottom below 1 is stored as 1, so that no conversion divides by zero.
    void setTimeSignature(LoopTimeSignature signature);
    double beatsMultiplier() const;
    bool snapping() const;
    void setSnapping(bool value);
    bool snapToMarkers() const;
    void setSnapToMarkers(bool value);
    bool timeRulerVisible() const;
    void setTimeRulerVisible(bool value);
    std::int32_t timeRulerUnits() const;
    void setTimeRulerUnits(std::int32_t units);
    float pixelsPerBeat() const;
    void setPixelsPerBeat(float value);
    float verticalZoomFactor() const;
    void setVerticalZoomFactor(float value);
    bool useMiniViewForZoom() const { return verticalZoomFactor() < 1.0f; }
    double quantization() const;
    void setQuantization(double beats);
    float sampleRate() const;
    void setSampleRate(float rate);
    std::int32_t key() const;
    void setKey(std::int32_t key);
    bool loopTransport() const;
    void setLoopTransport(bool value);
    BeatRange loopRange() const;
    void setLoopRange(BeatRange range);
    void setLoopRangeStart(double start);
    void setLoopRangeEnd(double end);
    bool showMarkerTitle() const;
    void setShowMarkerTitle(bool value);
    bool showMarkerLine() const;
    void setShowMarkerLine(bool value);

    float timelineSplitLocation() const { return m_timelineSplitLocation; }
    void setTimelineSplitLocation(float location) { m_timelineSplitLocation = location; }
    const foundation::Rect& windowFrame() const { return m_windowFrame; }
    void setWindowFrame(const foundation::Rect& frame) { m_windowFrame = frame; }
    BeatRange timesliceSelectionRange() const { return m_timesliceSelectionRange; }
    void setTimesliceSelectionRange(BeatRange range) { m_timesliceSelectionRange = range; }
    bool isMasterTimeslice() const { return m_isMasterTimeslice; }
    void setIsMasterTimeslice(bool value) { m_isMasterTimeslice = value; }
    bool incomingSyncEnabled() const { return m_incomingSyncEnabled; }
    // Posts LoopIncomingSyncChanged on every call.
    void setIncomingSyncEnabled(bool enabled);
    // "" while none is set.
    std::string mixDestination() const { return m_mixDestination.value_or(""); }
    void setMixDestination(const std::string& destination) { m_mixDestination = destination; }
    bool muteMovieAudioOnExport() const { return m_muteMovieAudioOnExport; }
    void setMuteMovieAudioOnExport(bool value) { m_muteMovieAudioOnExport = value; }
    bool saveCoalesced() const { return m_saveCoalesced; }
    void setSaveCoalesced(bool value) { m_saveCoalesced = value; }
    bool coalesceVideo() const { return m_coalesceVideo; }
    void setCoalesceVideo(bool value) { m_coalesceVideo = value; }
    bool saveCompressed() const { return m_saveCompressed; }
    void setSaveCompressed(bool value) { m_saveCompressed = value; }

    // Tempo map and time conversions.
    double beatsToSeconds(double beats) const;
    double beatsToSecondsAtPosition(double beats, double position) const;
    double secondsToBeats(double seconds) const;
    double secondsToBeatsAtPosition(double seconds, double position) const;
    float tempoAtBeat(double beats) const;
    float tempoEventAtBeat(double beats) const;
    void updateTempoMap();
    void setSuspendUpdatingTempoMap(bool suspend);
    Envelope* tempoEnvelope() const;
    bool tempoChangeExistsInRange(BeatRange range) const;

    // Time texts in the song's time signature and at its movie's frame rate.
    std::string beatsToString(double beats) const;
    std::string beatsToString(double beats, std::int32_t subBeatPrecision) const;
    double stringToBeats(std::string_view text) const;
    bool isValidBeatsString(std::string_view text) const;
    std::string secondsToString(double seconds) const;
    std::string secondsToString(double seconds, double frameRate, bool isDropFrame) const;
    double stringToSeconds(std::string_view text) const;
    bool isValidSecondsString(std::string_view text) const;

    // Rows.
    LoopRow* masterRow() const { return m_masterRow.get(); }
    void setMasterRow(LoopRow* row);
    LoopRow* movieAudioRow() const { return m_movieAudioRow.get(); }
    void setMovieAudioRow(LoopRow* row);
    std::uint32_t numberOfRows() const;
    LoopRow* rowAtIndex(std::uint32_t index) const;
    LoopRow* rowWithName(std::string_view name) const;
    std::uint32_t indexOfRow(const LoopRow* row) const;
    LoopRow* firstSelectedRow() const;
    LoopRow* lastSelectedRow() const;
    void deselectAllRows();
    void appendRow(LoopRow* row);
    void insertRow(LoopRow* row, std::uint32_t index);
    // Inserts the row and gives every pattern a row instance for it at the same index.
    LoopRow* createRow(LoopRow* row, std::uint32_t index);
    LoopRow* createRowWithName(const std::string& name, std::uint32_t index);
    // Removes the row and its row instance from every pattern; the former index.
    std::uint32_t removeRow(LoopRow* row);
    void determineAudibleRows();

    // Patterns.
    std::uint32_t numberOfPatterns() const;
    LoopPattern* patternAtIndex(std::uint32_t index) const;
    LoopPattern* mainSequence() const;
    LoopPattern* patternWithName(std::string_view name) const;
    LoopPattern* patternByPartialPatternName(std::string_view text) const;
    std::uint32_t indexOfPattern(const LoopPattern* pattern) const;
    void appendPattern(LoopPattern* pattern);
    void insertPattern(LoopPattern* pattern, std::uint32_t index);
    std::uint32_t removePattern(LoopPattern* pattern);
    // A new pattern with one new row instance for each row.
    LoopPattern* createPattern(const std::string& name, std::uint32_t index);
    LoopSequence* patternSequence() const { return m_patternSequence.get(); }
    void setPatternSequence(LoopSequence* sequence);
    bool didRenameAudioSource(AudioSource* source);

    // Markers.
    std::uint32_t numberOfMarkers() const;
    TimelineMarker* markerAtIndex(std::uint32_t index) const;
    std::uint32_t indexOfMarker(const TimelineMarker* marker) const;
    bool isMarkerInModel(const TimelineMarker* marker) const;
    void addMarker(TimelineMarker* marker);
    // As addMarker one after the other; into a song without markers in time that grows with their number.
    void addMarkers(const std::vector<foundation::Ref<TimelineMarker>>& markers);
    std::uint32_t removeMarker(TimelineMarker* marker);
    void clearAllMarkers();
    bool hasSecondsMarkers() const;
    void updateSecondsMarkers();
    double markerPositionInBeats(const TimelineMarker* marker) const;
    void moveMarker(TimelineMarker* marker, double beats);
    // Mode 0: the last marker before the position; 1: the one at it; 2: the first after it.
    TimelineMarker* markerForUnit(std::uint8_t unit, double position, std::uint8_t relativeTo) const;
    void addMarkersFromVideoSource(VideoSource* source);
    void removeMarkersFromVideoSource(VideoSource* source);

    // Video.
    LoopSequence* videoSequence() const { return m_videoSequence.get(); }
    void setVideoSequence(LoopSequence* sequence);
    bool hasVideo() const;
    double videoFrameRate() const;
    bool videoIsDropFrame() const;

    // Sources used by the sections of primary row instances, sorted by file name.
    std::uint32_t audioSourceUseCountChangeState() const;
    const std::vector<foundation::Ref<AudioSource>>& usedAudioSources();

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool tryLock() { return m_lock.try_lock(); }

protected:
    explicit LoopModel(const loop::CLoopModelRef& model);

private:
    void buildStandardContent();
    template <class Interface, class Inner> Interface* interfaceOf(const Inner& inner) const;
    void holdChild(const foundation::Object* child) { m_childHolds.hold(child); }
    void releaseChild(const foundation::Object* child) { m_childHolds.release(child); }

    foundation::Object* m_document = nullptr;
    float m_timelineSplitLocation = 0.0f;
    BeatRange m_timesliceSelectionRange { 0.0, 0.0 };
    bool m_isMasterTimeslice = false;
    std::uint32_t m_usedAudioSourcesChangeCount = 0;
    std::vector<foundation::Ref<AudioSource>> m_usedAudioSources;
    loop::CLoopModelRef m_data;
    std::recursive_mutex m_lock;
    std::optional<std::string> m_mixDestination;
    bool m_muteMovieAudioOnExport = false;
    bool m_saveCoalesced = false;
    bool m_coalesceVideo = false;
    bool m_saveCompressed = false;
    foundation::Rect m_windowFrame;
    bool m_incomingSyncEnabled = false;

    foundation::Ref<LoopRow> m_masterRow;
    foundation::Ref<LoopRow> m_movieAudioRow;
    foundation::Ref<LoopSequence> m_patternSequence;
    foundation::Ref<LoopSequence> m_videoSequence;
    // Patterns, rows and markers.
    foundation::ChildHolds m_childHolds;
};
