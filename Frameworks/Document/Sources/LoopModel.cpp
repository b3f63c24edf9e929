/*
 * Gives the rest of the program its view of a song: an interface object in front of an inner model
 * that holds the data. Settings pass straight to the inner model, while changes to rows, patterns
 * and sequences run under a SongLock and inside loop::guarded. Parts are looked up in the inner
 * model and mapped back to their interface objects, which this class holds while they belong to
 * the song. Each pattern carries one row instance per row at the row's index, and createRow,
 * createPattern and removeRow keep that pairing. A new song gets its content from
 * buildStandardContent, a stored one from decodeWithCoder, where the order of the steps matters.
 */
#include "Document/LoopModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <strings.h>

#include "Document/CEnvelope.h"
#include "Document/CPattern.h"
#include "Document/CRow.h"
#include "Document/CSequence.h"
#include "Document/CTempoMap.h"
#include "Document/DocumentStrings.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Document/SongCodingContext.h"
#include "Document/SongLock.h"
#include "Document/TimeTexts.h"
#include "Document/VideoSection.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Peaks/PeaksCache.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "Zeltrix/CTimeCode.h"

using foundation::Object;
using foundation::Ref;

namespace {

// These IDs select a parameter or envelope of a row. Reading a song looks up the tempo envelope by
// loop::CRow::kTempoParameter instead of the constant here, so the two have to agree for a song
// built below to be read back.
constexpr std::uint32_t kVolumeParameter = 0;
constexpr std::uint32_t kPanParameter = 1;
constexpr std::uint32_t kMuteParameter = 2;
constexpr std::uint32_t kSoloParameter = 3;
constexpr std::uint32_t kTransposeParameter = 5;
constexpr std::uint32_t kTempoParameter = 6;
constexpr std::uint32_t kBeatsPerMinuteUnit = 22;
// Floor for the zoom that a new song takes from the preferences: a preference of 0.5 gives 0.7.
// setVerticalZoomFactor itself does not apply it.
constexpr float kSmallestVerticalZoom = 0.7f;

// Limits a time signature number to 1 through 32767 before it is narrowed to 16 bits. Zero and
// negative numbers become 1, and 40000 becomes 32767 instead of wrapping to a negative number.
std::int16_t atLeastOne(std::int32_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, 1, INT16_MAX));
}

} // namespace

// Maps an inner object to its interface object. The pointer is borrowed: a caller that removes the
// part from the song and still needs it has to take a reference of its own first.
template <class Interface, class Inner> Interface* LoopModel::interfaceOf(const Inner& inner) const
{
    return loop::interfaceOf<Interface>(inner.getPtr());
}

// Registers the new object with the inner model, which is how wrap finds it again. The inner model
// must not have an interface object yet; wrap checks that before it comes here.
LoopModel::LoopModel(const loop::CLoopModelRef& model)
    : m_data(model)
{
    FOUNDATION_REQUIRE(model);
    loop::setInterfaceObject(*m_data, this);
}

LoopModel::~LoopModel()
{
    m_usedAudioSources.clear();
    m_masterRow = nullptr;
    m_movieAudioRow = nullptr;
    m_videoSequence = nullptr;
    m_patternSequence = nullptr;
    m_childHolds.releaseAll();
    // The inner model is counted and can outlive this object. If its pointer back here stayed set,
    // a later wrap would hand out a destroyed song.
    loop::clearInterfaceObject(*m_data, this);
}

// Keeps to one interface object per inner model, so pointers to interface objects can be compared
// to tell whether two parts are the same.
Ref<LoopModel> LoopModel::wrap(const loop::CLoopModelRef& model)
{
    if (LoopModel* existing = loop::interfaceOf<LoopModel>(model.getPtr()))
        return Ref<LoopModel>(existing);
    return loop::guarded([&] { return Ref<LoopModel>(new LoopModel(model)); });
}

Ref<LoopModel> LoopModel::create(foundation::Object* document)
{
    Ref<LoopModel> song = loop::guarded([] {
        loop::CLoopModelRef model(new loop::CLoopModel());
        FOUNDATION_REQUIRE(model);
        return Ref<LoopModel>(new LoopModel(model));
    });
    // The content is built here and not in the constructor, because buildStandardContent passes
    // the song to other objects. By now a Ref holds it, so a reference taken and dropped on the
    // way cannot destroy it. It also lets decodeWithCoder start from a bare model and fill it from
    // the archive.
    song->m_document = document;
    song->buildStandardContent();
    return song;
}

// Copies the preferences into the song once, so changing a preference later leaves this song as it
// is. The master row comes first because the tempo, the gain and the two extra envelopes all hang
// on it.
void LoopModel::buildStandardContent()
{
    Ref<LoopRow> masterRow = LoopRow::create(documentString("Master Row"));
    FOUNDATION_REQUIRE(masterRow);
    // The master row goes without a pan envelope. The lookup gives null when the row has none, and
    // then nothing needs removing.
    if (Envelope* pan = masterRow->envelopeForParameterID(kPanParameter))
        masterRow->removeEnvelope(pan);
    setMasterRow(masterRow.get());

    // The tempo starts out equal in two places: in this parameter, which tempo and setTempo use,
    // and in the point at beat 0 of the tempo map made further down. Both take the same default
    // and the same limits.
    LoopParameter* tempoParameter = masterRow->parameters()->parameterByID(kTempoParameter);
    FOUNDATION_REQUIRE(tempoParameter);
    const float defaultTempo = LoopPreferences::floatForKey(LoopDefaultTempoKey);
    const float minimumTempo = LoopPreferences::floatForKey(LoopMinimumTempoKey);
    const float maximumTempo = LoopPreferences::floatForKey(LoopMaximumTempoKey);
    tempoParameter->setName(documentString("Tempo"));
    tempoParameter->setValue(defaultTempo);
    tempoParameter->setMinimumValue(minimumTempo);
    tempoParameter->setMaximumValue(maximumTempo);
    tempoParameter->setUnitType(kBeatsPerMinuteUnit);

    const float masterGain = LoopPreferences::floatForKey(LoopDefaultMasterGainKey);
    masterRow->setParameterValue(kVolumeParameter, masterGain);
    Envelope* masterGainEnvelope = masterRow->envelopeForParameterID(kVolumeParameter);
    FOUNDATION_REQUIRE(masterGainEnvelope);
    // The envelope came with the row, before the preference was applied, so its first point is set
    // to the same gain as the parameter.
    if (EnvelopePoint* first = masterGainEnvelope->envelopePointAtIndex(0))
        first->setValue(masterGain);

    Ref<LoopRow> movieAudioRow = LoopRow::create(documentString("Movie Audio"));
    FOUNDATION_REQUIRE(movieAudioRow);
    setMovieAudioRow(movieAudioRow.get());

    Ref<LoopSequence> videoSequence = LoopSequence::create(this);
    FOUNDATION_REQUIRE(videoSequence);
    setVideoSequence(videoSequence.get());
    Ref<LoopSequence> patternSequence = LoopSequence::create(this);
    FOUNDATION_REQUIRE(patternSequence);
    setPatternSequence(patternSequence.get());

    setQuantization(LoopPreferences::floatForKey(LoopDefaultQuantizationKey));
    setSnapping(LoopPreferences::boolForKey(LoopDefaultSnappingKey));
    setSnapToMarkers(LoopPreferences::boolForKey(LoopDefaultSnapToMarkersKey));
    setKey(LoopPreferences::intForKey(LoopDefaultBaseKeyKey));
    setSampleRate(LoopPreferences::floatForKey(LoopDefaultSampleRateKey));
    setTimeSignature({ static_cast<std::int16_t>(LoopPreferences::intForKey(LoopDefaultTimeSignatureTopKey)),
        static_cast<std::int16_t>(LoopPreferences::intForKey(LoopDefaultTimeSignatureBottomKey)) });

    // The envelope takes its lower limit, upper limit and starting value from the preferences, and
    // is tied to the master row's existing transpose parameter instead of a new one.
    Ref<Envelope> transpose = Envelope::create(LoopPreferences::floatForKey(LoopMinimumTransposeKey),
        LoopPreferences::floatForKey(LoopMaximumTransposeKey), LoopPreferences::floatForKey(LoopDefaultTransposeKey));
    transpose->setParameter(masterRow->parameters()->parameterByID(kTransposeParameter));
    transpose->setPrimaryLabel(documentString("Transpose"));
    masterRow->appendEnvelope(transpose.get());
    // The first transpose point is marked as sudden, whereas the first tempo point below is made
    // linear.
    if (EnvelopePoint* first = transpose->envelopePointAtIndex(0))
        first->setCurve(EnvelopePoint::kCurveSudden);

    // One inner tempo map serves two owners: wrapped as an envelope it joins the master row, and
    // the inner model uses it as its tempo map. Two separate objects would let edits of the
    // envelope pass the model by. decodeWithCoder sets up the same sharing.
    loop::CTempoMapRef tempoMap(new loop::CTempoMap());
    Ref<Envelope> tempo = Envelope::wrap(tempoMap);
    tempo->setVisible(true);
    tempo->setMinimumValue(minimumTempo);
    tempo->setMaximumValue(maximumTempo);
    Ref<EnvelopePoint> point = EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, defaultTempo);
    tempo->addObject(point.get());
    tempo->setParameter(tempoParameter);
    tempo->setPrimaryLabel(documentString("Tempo"));
    masterRow->appendEnvelope(tempo.get());
    // Comes after the map has its limits, its first point and its parameter, so the update does
    // not work on an empty map.
    loop::guarded([&] {
        m_data->setTempoMap(tempoMap);
        m_data->updateTempoMap();
    });

    setPixelsPerBeat(LoopPreferences::floatForKey(LoopDefaultPixelsPerBeatKey));
    setVerticalZoomFactor(std::max(LoopPreferences::floatForKey(LoopDefaultVerticalZoomKey), kSmallestVerticalZoom));

    m_coalesceVideo = true;
    m_muteMovieAudioOnExport = true;
    setLoopRange({ LoopPreferences::floatForKey(LoopDefaultLoopRangeStartKey),
        LoopPreferences::floatForKey(LoopDefaultLoopRangeEndKey) });
}

std::string LoopModel::description() const
{
    // Enough for two ten-digit counts: the longest text has 36 characters plus the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "rows=%u, patterns=%u", numberOfRows(), numberOfPatterns());
    return text;
}

// Settings.

float LoopModel::tempo() const
{
    // The tempo needs a master row. It is read from that row's parameter and not from the tempo
    // map, so in a song with tempo changes tempoAtBeat can give another value.
    FOUNDATION_REQUIRE(masterRow());
    return masterRow()->parameterValue(kTempoParameter);
}

void LoopModel::setTempo(float tempo)
{
    FOUNDATION_REQUIRE(masterRow());
    masterRow()->setParameterValue(kTempoParameter, tempo);
}

// The song lasts as long as its main sequence; a song without patterns has length 0.
double LoopModel::duration() const
{
    LoopPattern* main = mainSequence();
    return main ? main->duration() : 0.0;
}

std::uint32_t LoopModel::numberOfBeatsPerMeasure() const
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(m_data->getNumberOfBeatsPerMeasure()));
}

void LoopModel::setNumberOfBeatsPerMeasure(std::uint32_t beats)
{
    // Replaces the top number and keeps the bottom one. The limit is applied while the value is
    // still unsigned: 4294967295 becomes 32767, whereas a direct cast would make it -1 and
    // atLeastOne would then turn it into 1.
    setTimeSignature({ atLeastOne(static_cast<std::int32_t>(std::min<std::uint32_t>(beats, INT16_MAX))),
        m_data->getTimeSignature().bottom });
}

LoopTimeSignature LoopModel::timeSignature() const { return m_data->getTimeSignature(); }

void LoopModel::setTimeSignature(LoopTimeSignature signature)
{
    // Both numbers are raised to at least 1 here, so a signature set through this method gives
    // beatsMultiplier no less than 0.25.
    m_data->setTimeSignature({ atLeastOne(signature.top), atLeastOne(signature.bottom) });
}

// Relates the song's beats to the note value of the signature's bottom number: 4 gives 1, 8 gives
// 2 and 2 gives 0.5. The texts for beats are written and read with this factor.
double LoopModel::beatsMultiplier() const { return m_data->getTimeSignature().bottom * 0.25; }
bool LoopModel::snapping() const { return m_data->getSnapping(); }
void LoopModel::setSnapping(bool value) { m_data->setSnapping(value); }
bool LoopModel::snapToMarkers() const { return m_data->getSnapToMarkers(); }
void LoopModel::setSnapToMarkers(bool value) { m_data->setSnapToMarkers(value); }
bool LoopModel::timeRulerVisible() const { return m_data->getTimeRulerVisible(); }
void LoopModel::setTimeRulerVisible(bool value) { m_data->setTimeRulerVisible(value); }
std::int32_t LoopModel::timeRulerUnits() const { return m_data->getTimeRulerUnits(); }
void LoopModel::setTimeRulerUnits(std::int32_t units) { m_data->setTimeRulerUnits(units); }
float LoopModel::pixelsPerBeat() const { return m_data->getPixelsPerBeat(); }
void LoopModel::setPixelsPerBeat(float value) { m_data->setPixelsPerBeat(value); }
float LoopModel::verticalZoomFactor() const { return m_data->getVerticalZoomFactor(); }
void LoopModel::setVerticalZoomFactor(float value) { m_data->setVerticalZoomFactor(value); }
double LoopModel::quantization() const { return m_data->getQuantization(); }
void LoopModel::setQuantization(double beats) { m_data->setQuantization(beats); }
float LoopModel::sampleRate() const { return m_data->getSampleRate(); }
void LoopModel::setSampleRate(float rate) { m_data->setSampleRate(rate); }
std::int32_t LoopModel::key() const { return m_data->getKey(); }
void LoopModel::setKey(std::int32_t key) { m_data->setKey(key); }
bool LoopModel::loopTransport() const { return m_data->getLoopTransport(); }
void LoopModel::setLoopTransport(bool value) { m_data->setLoopTransport(value); }
BeatRange LoopModel::loopRange() const { return m_data->getLoopRange(); }
void LoopModel::setLoopRange(BeatRange range) { m_data->setLoopRange(range); }

// Changes one end and writes the whole range back. decodeWithCoder sets the start first and the
// end after it, so for a moment a stored start is paired with the previous end.
void LoopModel::setLoopRangeStart(double start)
{
    BeatRange range = loopRange();
    range.start = start;
    setLoopRange(range);
}

void LoopModel::setLoopRangeEnd(double end)
{
    BeatRange range = loopRange();
    range.end = end;
    setLoopRange(range);
}

bool LoopModel::showMarkerTitle() const { return m_data->getShowMarkerTitle(); }
void LoopModel::setShowMarkerTitle(bool value) { m_data->setShowMarkerTitle(value); }
bool LoopModel::showMarkerLine() const { return m_data->getShowMarkerLine(); }
void LoopModel::setShowMarkerLine(bool value) { m_data->setShowMarkerLine(value); }

// Posts on each call, even when the value stays the same, and so also while a song is being read.
// Observers receive this song as the sender.
void LoopModel::setIncomingSyncEnabled(bool enabled)
{
    m_incomingSyncEnabled = enabled;
    foundation::NotificationCenter::defaultCenter().post(LoopIncomingSyncChanged, this);
}

// Tempo.

double LoopModel::beatsToSeconds(double beats) const
{
    return loop::guarded([&] { return m_data->beatsToSeconds(beats); });
}

// The position matters because the same number of beats lasts longer where the tempo is slower: 4
// beats take 2 seconds at 120 beats per minute and 4 seconds at 60.
double LoopModel::beatsToSecondsAtPosition(double beats, double position) const
{
    return loop::guarded([&] { return m_data->beatsToSecondsAtPosition(beats, position); });
}

double LoopModel::secondsToBeats(double seconds) const
{
    return loop::guarded([&] { return m_data->secondsToBeats(seconds); });
}

double LoopModel::secondsToBeatsAtPosition(double seconds, double position) const
{
    return loop::guarded([&] { return m_data->secondsToBeatsAtPosition(seconds, position); });
}

float LoopModel::tempoAtBeat(double beats) const
{
    return loop::guarded([&] { return m_data->tempoAtBeat(beats); });
}

float LoopModel::tempoEventAtBeat(double beats) const
{
    return loop::guarded([&] { return m_data->tempoEventAtBeat(beats); });
}

void LoopModel::updateTempoMap()
{
    loop::guarded([&] { m_data->updateTempoMap(); });
}

void LoopModel::setSuspendUpdatingTempoMap(bool suspend)
{
    loop::guarded([&] { m_data->setSuspendUpdatingMap(suspend); });
}

Envelope* LoopModel::tempoEnvelope() const { return interfaceOf<Envelope>(m_data->getTempoMap()); }

// Compares the points of the range with the first one instead of with their neighbours, which is
// enough: if none differs from the first, the tempo stays the same. Points of 120, 120 and 90 give
// true, two points of 120 give false. Without a tempo envelope or a first point the answer is
// false.
bool LoopModel::tempoChangeExistsInRange(BeatRange range) const
{
    Envelope* tempo = tempoEnvelope();
    if (!tempo)
        return false;
    const std::uint32_t first = tempo->objectIndexAtPosition(range.start, 0);
    const std::uint32_t last = tempo->objectIndexAtPosition(range.end, 2);
    EnvelopePoint* firstPoint = tempo->envelopePointAtIndex(first);
    if (!firstPoint)
        return false;
    // The index looked up for the end of the range may lie past the last point and is cut back to
    // it. The subtraction cannot wrap below zero, because a first point was found and the envelope
    // therefore holds at least one.
    const std::uint32_t end = std::min(last, tempo->numberOfObjects() - 1);
    for (std::uint32_t index = first + 1; index <= end; ++index) {
        EnvelopePoint* point = tempo->envelopePointAtIndex(index);
        if (point && point->value() != firstPoint->value())
            return true;
    }
    return false;
}

// Time texts.

std::string LoopModel::beatsToString(double beats) const { return beatsToString(beats, 1); }

std::string LoopModel::beatsToString(double beats, std::int32_t subBeatPrecision) const
{
    // The texts depend on the current time signature, so a text written before the signature
    // changed may be read back by stringToBeats as another position.
    return TimeTexts::beatsToString(beats, numberOfBeatsPerMeasure(), beatsMultiplier(), subBeatPrecision);
}

double LoopModel::stringToBeats(std::string_view text) const
{
    return TimeTexts::stringToBeats(text, numberOfBeatsPerMeasure(), beatsMultiplier());
}

bool LoopModel::isValidBeatsString(std::string_view text) const { return TimeTexts::isValidBeatsString(text); }

std::string LoopModel::secondsToString(double seconds) const
{
    // Without a rate of its own the text follows the song's video. stringToSeconds and
    // isValidSecondsString use the same rate and drop-frame setting, so what is written here is
    // read back in the same format as long as the video stays the same.
    return secondsToString(seconds, videoFrameRate(), videoIsDropFrame());
}

std::string LoopModel::secondsToString(double seconds, double frameRate, bool isDropFrame) const
{
    return TimeTexts::secondsToString(seconds, frameRate, isDropFrame);
}

double LoopModel::stringToSeconds(std::string_view text) const
{
    return TimeTexts::stringToSeconds(text, videoFrameRate(), videoIsDropFrame());
}

bool LoopModel::isValidSecondsString(std::string_view text) const
{
    return TimeTexts::isValidSecondsString(text, videoFrameRate(), videoIsDropFrame());
}

// Rows.

void LoopModel::setMasterRow(LoopRow* row)
{
    SongLock songLock(this);
    // The reference is taken before the inner model changes, so the row stays alive while it moves
    // from one holder to the next. The member is set last and keeps the old row if the inner call
    // throws. A null row clears both.
    Ref<LoopRow> keep(row);
    loop::guarded([&] { m_data->setMasterRow(row ? row->rowRef() : loop::CRowRef()); });
    m_masterRow = keep;
}

void LoopModel::setMovieAudioRow(LoopRow* row)
{
    SongLock songLock(this);
    Ref<LoopRow> keep(row);
    loop::guarded([&] { m_data->setMovieAudioRow(row ? row->rowRef() : loop::CRowRef()); });
    m_movieAudioRow = keep;
}

std::uint32_t LoopModel::numberOfRows() const { return m_data->getNumberOfRows(); }

LoopRow* LoopModel::rowAtIndex(std::uint32_t index) const { return interfaceOf<LoopRow>(m_data->getRowAtIndex(index)); }

// Finds the first row with exactly this name, case included. The master row and the movie audio
// row are kept apart from the indexed rows and are not searched.
LoopRow* LoopModel::rowWithName(std::string_view name) const
{
    for (std::uint32_t index = 0; index < numberOfRows(); ++index) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        if (row->name() == name)
            return row;
    }
    return nullptr;
}

std::uint32_t LoopModel::indexOfRow(const LoopRow* row) const
{
    // A null row gives the row count, an index no row has. The index lookups for patterns and
    // markers treat null the same way.
    return row ? m_data->getIndexOfRow(row->rowRef()) : numberOfRows();
}

LoopRow* LoopModel::firstSelectedRow() const
{
    for (std::uint32_t index = 0; index < numberOfRows(); ++index) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        if (row->selected())
            return row;
    }
    return nullptr;
}

LoopRow* LoopModel::lastSelectedRow() const
{
    // The test comes before the decrement, so three rows are visited as 2, 1, 0 and an empty song
    // runs no step, without the unsigned index wrapping.
    for (std::uint32_t index = numberOfRows(); index-- > 0;) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        if (row->selected())
            return row;
    }
    return nullptr;
}

void LoopModel::deselectAllRows()
{
    for (std::uint32_t index = 0; index < numberOfRows(); ++index) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        row->setSelected(false);
    }
}

void LoopModel::appendRow(LoopRow* row) { insertRow(row, numberOfRows()); }

// Adds the row alone and gives the patterns no row instances. decodeWithCoder relies on this
// through appendRow, since stored patterns bring their own instances; to add a new row to a song
// use createRow.
void LoopModel::insertRow(LoopRow* row, std::uint32_t index)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(row);
    loop::guarded([&] { m_data->insertRowAtIndex(row->rowRef(), index); });
    // The inner model refers to the inner row, so the song has to hold the interface object
    // itself; rowAtIndex would otherwise have nothing to return once the caller lets go.
    holdChild(row);
}

// Adds a row together with its instance in each pattern. The lock covers the whole change, so that
// nobody else under the lock sees a row without instances. insertRow takes the lock again inside
// it, which the lock has to allow.
LoopRow* LoopModel::createRow(LoopRow* row, std::uint32_t index)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(row);
    // The index is limited before the row goes in, because the same number then places the
    // instances. With three rows, an index of 10 becomes 3 for the row and for each pattern.
    index = std::min(index, numberOfRows());
    insertRow(row, index);
    for (std::uint32_t p = 0; p < numberOfPatterns(); ++p) {
        LoopPattern* pattern = patternAtIndex(p);
        FOUNDATION_REQUIRE(pattern);
        Ref<RowInstance> rowInstance = RowInstance::create(row, pattern);
        FOUNDATION_REQUIRE(rowInstance);
        pattern->insertRowInstance(rowInstance.get(), index);
    }
    return row;
}

LoopRow* LoopModel::createRowWithName(const std::string& name, std::uint32_t index)
{
    // The local reference carries the new row until the song holds it; the returned pointer is
    // borrowed from the song.
    Ref<LoopRow> row = LoopRow::create(name);
    return createRow(row.get(), index);
}

std::uint32_t LoopModel::removeRow(LoopRow* row)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(row);
    // Row instances point to their row without keeping it alive. This reference makes the row
    // outlast releaseChild and the loop below, which removes those instances.
    Ref<LoopRow> keep(row);
    const std::uint32_t index = loop::guarded([&] { return m_data->removeRow(row->rowRef()); });
    releaseChild(row);
    for (std::uint32_t p = 0; p < numberOfPatterns(); ++p) {
        LoopPattern* pattern = patternAtIndex(p);
        FOUNDATION_REQUIRE(pattern);
        // The row's former index is also the index of its instance in each pattern, which holds
        // only while rows and instances stay paired.
        pattern->removeRowInstanceAtIndex(index);
    }
    return index;
}

// Works in two passes, because one soloed row changes the outcome for the others: first it looks
// for a solo anywhere, then it marks each row. With row A plain, row B soloed and row C soloed and
// muted, only B is audible, since mute wins over solo. The master row takes no part. The result is
// stored in the rows, so it has to be worked out again when a mute or solo value changes.
void LoopModel::determineAudibleRows()
{
    bool soloActive = false;
    for (std::uint32_t index = 0; index < numberOfRows() && !soloActive; ++index) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        soloActive = row->parameterValue(kSoloParameter) != 0.0f;
    }
    // A solo on the movie audio row silences the other rows too, though it is not among the
    // indexed rows. A song without that row skips both of its steps.
    if (!soloActive && movieAudioRow())
        soloActive = movieAudioRow()->parameterValue(kSoloParameter) > 0.0f;
    for (std::uint32_t index = 0; index < numberOfRows(); ++index) {
        LoopRow* row = rowAtIndex(index);
        FOUNDATION_REQUIRE(row);
        const bool silent
            = row->parameterValue(kMuteParameter) > 0.0f || (soloActive && row->parameterValue(kSoloParameter) < 1.0f);
        row->setIsAudible(!silent);
    }
    if (LoopRow* movie = movieAudioRow()) {
        const bool silent = movie->parameterValue(kMuteParameter) != 0.0f
            || (soloActive && movie->parameterValue(kSoloParameter) == 0.0f);
        movie->setIsAudible(!silent);
    }
}

// Patterns.

std::uint32_t LoopModel::numberOfPatterns() const { return m_data->getNumberOfPatterns(); }

LoopPattern* LoopModel::patternAtIndex(std::uint32_t index) const
{
    return interfaceOf<LoopPattern>(m_data->getPatternAtIndex(index));
}

// The pattern at index 0 is the main sequence, so inserting a pattern there makes that one the
// main sequence. A song still being read may have none yet, which callers check for.
LoopPattern* LoopModel::mainSequence() const { return patternAtIndex(0); }

LoopPattern* LoopModel::patternWithName(std::string_view name) const
{
    for (std::uint32_t index = 0; index < numberOfPatterns(); ++index) {
        LoopPattern* pattern = patternAtIndex(index);
        FOUNDATION_REQUIRE(pattern);
        if (pattern->name() == name)
            return pattern;
    }
    return nullptr;
}

// Chooses a pattern for text typed so far. A full match, ignoring case, wins at once; otherwise
// the result is the name that follows the text most closely in alphabetical order. With Bass,
// Drums and Dub, the text dr gives Drums, and so does c, as the result need not begin with the
// text. A text that sorts after all names gives null. The main sequence at index 0 is left out.
LoopPattern* LoopModel::patternByPartialPatternName(std::string_view text) const
{
    const std::string wanted(text);
    LoopPattern* best = nullptr;
    std::string bestName;
    for (std::uint32_t index = 1; index < numberOfPatterns(); ++index) {
        LoopPattern* pattern = patternAtIndex(index);
        FOUNDATION_REQUIRE(pattern);
        const std::string name = pattern->name();
        const int order = strcasecmp(name.c_str(), wanted.c_str());
        if (order == 0)
            return pattern;
        if (order > 0 && (!best || strcasecmp(name.c_str(), bestName.c_str()) < 0)) {
            best = pattern;
            bestName = name;
        }
    }
    return best;
}

std::uint32_t LoopModel::indexOfPattern(const LoopPattern* pattern) const
{
    return pattern ? m_data->getIndexOfPattern(pattern->patternRef()) : numberOfPatterns();
}

void LoopModel::appendPattern(LoopPattern* pattern) { insertPattern(pattern, numberOfPatterns()); }

// Adds the pattern as it is, without making row instances for it. Reading a song needs this,
// whereas createPattern is the way to add an empty pattern.
void LoopModel::insertPattern(LoopPattern* pattern, std::uint32_t index)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(pattern);
    loop::guarded([&] { m_data->insertPatternAtIndex(pattern->patternRef(), index); });
    holdChild(pattern);
}

std::uint32_t LoopModel::removePattern(LoopPattern* pattern)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(pattern);
    // Keeps the pattern alive until the end of this method even when the song's hold was the last
    // one. A caller that wants to use it afterwards needs its own reference.
    Ref<LoopPattern> keep(pattern);
    const std::uint32_t index = loop::guarded([&] { return m_data->removePattern(pattern->patternRef()); });
    releaseChild(pattern);
    return index;
}

LoopPattern* LoopModel::createPattern(const std::string& name, std::uint32_t index)
{
    SongLock songLock(this);
    Ref<LoopPattern> pattern = LoopPattern::create(name);
    FOUNDATION_REQUIRE(pattern);
    insertPattern(pattern.get(), std::min(index, numberOfPatterns()));
    // Instances are appended in row order, so instance 0 belongs to row 0 and so on, the pairing
    // that createRow and removeRow count on.
    for (std::uint32_t r = 0; r < numberOfRows(); ++r) {
        LoopRow* row = rowAtIndex(r);
        FOUNDATION_REQUIRE(row);
        Ref<RowInstance> rowInstance = RowInstance::create(row, pattern.get());
        FOUNDATION_REQUIRE(rowInstance);
        pattern->appendRowInstance(rowInstance.get());
    }
    // The local reference ends here, and the hold taken in insertPattern keeps the returned
    // pattern alive.
    return pattern.get();
}

void LoopModel::setPatternSequence(LoopSequence* sequence)
{
    SongLock songLock(this);
    // Unlike the master row and the movie audio row, the sequence cannot be cleared with null.
    FOUNDATION_REQUIRE(sequence);
    Ref<LoopSequence> keep(sequence);
    loop::guarded([&] { m_data->setPatternSequence(sequence->sequenceRef()); });
    m_patternSequence = keep;
}

bool LoopModel::didRenameAudioSource(AudioSource* source)
{
    bool used = false;
    for (std::uint32_t index = 0; index < numberOfPatterns(); ++index) {
        LoopPattern* pattern = patternAtIndex(index);
        FOUNDATION_REQUIRE(pattern);
        // The call stands left of the || so that each pattern is told about the new name. The
        // other way round, the first pattern that uses the source would keep the rest from hearing
        // of it.
        used = pattern->didRenameAudioSource(source) || used;
    }
    return used;
}

// Markers.

std::uint32_t LoopModel::numberOfMarkers() const { return m_data->getNumberOfMarkers(); }

TimelineMarker* LoopModel::markerAtIndex(std::uint32_t index) const
{
    const loop::CTimelineMarkerRef& marker = m_data->getMarkerAtIndex(index);
    return loop::interfaceOf<TimelineMarker>(marker.getPtr());
}

std::uint32_t LoopModel::indexOfMarker(const TimelineMarker* marker) const
{
    return marker ? m_data->getIndexOfMarker(marker->markerRef()) : numberOfMarkers();
}

bool LoopModel::isMarkerInModel(const TimelineMarker* marker) const
{
    // Compares interface objects by address and not by content, so an equal marker of another song
    // does not count.
    for (std::uint32_t index = 0; index < numberOfMarkers(); ++index) {
        if (markerAtIndex(index) == marker)
            return true;
    }
    return false;
}

void LoopModel::addMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    marker->setModel(this);
    loop::CTimelineMarkerRef inner = marker->markerRef();
    loop::guarded([&] { m_data->addMarker(inner); });
    holdChild(marker);
}

// Hands the markers to the inner model in one call. They are checked and gathered first, so a null
// marker stops the method before the inner model has taken a single one. The holds follow once the
// inner model has accepted the list.
void LoopModel::addMarkers(const std::vector<Ref<TimelineMarker>>& markers)
{
    std::vector<loop::CTimelineMarkerRef> inner;
    inner.reserve(markers.size());
    for (const Ref<TimelineMarker>& marker : markers) {
        FOUNDATION_REQUIRE(marker);
        marker->setModel(this);
        inner.push_back(marker->markerRef());
    }
    loop::guarded([&] { m_data->addMarkers(std::move(inner)); });
    for (const Ref<TimelineMarker>& marker : markers)
        holdChild(marker.get());
}

std::uint32_t LoopModel::removeMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    Ref<TimelineMarker> keep(marker);
    const std::uint32_t index = loop::guarded([&] { return m_data->removeMarker(marker->markerRef()); });
    releaseChild(marker);
    return index;
}

void LoopModel::clearAllMarkers()
{
    // The holds have to go before the inner list is cleared, because afterwards the markers can no
    // longer be reached by index. Releasing a hold does not shorten the inner list, so the indexes
    // stay valid during the loop.
    for (std::uint32_t index = numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        releaseChild(marker);
    }
    m_data->clearAllMarkers();
}

bool LoopModel::hasSecondsMarkers() const { return m_data->hasSecondsMarkers(); }

void LoopModel::updateSecondsMarkers()
{
    loop::guarded([&] { m_data->updateSecondsMarkers(); });
}

// A marker stores its position in its own unit. Positions in seconds are converted with the tempo:
// at a steady 120 beats per minute a marker at 3 seconds stands at beat 6.
double LoopModel::markerPositionInBeats(const TimelineMarker* marker) const
{
    FOUNDATION_REQUIRE(marker);
    return marker->markerUnit() == loop::CTimelineMarker::kUnitSeconds ? secondsToBeats(marker->position())
                                                                       : marker->position();
}

// Moves a marker by a distance in beats. The sum is made in beats and then turned back into the
// marker's unit, since with tempo changes a beat has no fixed length in seconds. At a steady 120,
// moving a marker from 3 seconds by 2 beats goes from beat 6 to beat 8, which is 4 seconds.
void LoopModel::moveMarker(TimelineMarker* marker, double beats)
{
    FOUNDATION_REQUIRE(marker);
    const double position = markerPositionInBeats(marker) + beats;
    marker->setPosition(
        marker->markerUnit() == loop::CTimelineMarker::kUnitSeconds ? beatsToSeconds(position) : position);
}

// Searches next to a position in beats: relativeTo 0 means before it, 1 exactly at it and 2 after
// it, and another value finds nothing. Unit 0 accepts both kinds of marker. With markers at 2, 5
// and 9 and position 5 the three answers are 2, 5 and 9. The result is the nearest marker only
// when the markers are listed in rising order of beats.
TimelineMarker* LoopModel::markerForUnit(std::uint8_t unit, double position, std::uint8_t relativeTo) const
{
    TimelineMarker* found = nullptr;
    for (std::uint32_t index = 0; index < numberOfMarkers(); ++index) {
        TimelineMarker* marker = markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        if (unit != 0 && marker->markerUnit() != unit)
            continue;
        const double at = markerPositionInBeats(marker);
        // A search before the position cannot stop at its first match, as a later marker may lie
        // closer; the other two searches return at once.
        if (relativeTo == 0 && at < position)
            found = marker;
        else if (relativeTo == 1 && at == position)
            return marker;
        else if (relativeTo == 2 && at > position)
            return marker;
    }
    return relativeTo == 0 ? found : nullptr;
}

// Markers that carry a URL are left out of the saved song, so decodeWithCoder calls this for each
// video section to bring them back from the video itself.
void LoopModel::addMarkersFromVideoSource(VideoSource* source)
{
    FOUNDATION_REQUIRE(source);
    for (const auto& marker : source->markers()) {
        FOUNDATION_REQUIRE(marker);
        addMarker(marker.get());
    }
}

void LoopModel::removeMarkersFromVideoSource(VideoSource* source)
{
    FOUNDATION_REQUIRE(source);
    const std::string url = source->fileURL();
    // Runs backwards because removeMarker shifts the markers behind the removed one; those still
    // to be visited keep their indexes.
    for (std::uint32_t index = numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        // Markers without a URL stay, even when the source's own URL is empty and the two would
        // compare equal.
        if (!marker->URL().empty() && marker->URL() == url)
            removeMarker(marker);
    }
}

// Video.

void LoopModel::setVideoSequence(LoopSequence* sequence)
{
    SongLock songLock(this);
    FOUNDATION_REQUIRE(sequence);
    Ref<LoopSequence> keep(sequence);
    loop::guarded([&] { m_data->setVideoSequence(sequence->sequenceRef()); });
    m_videoSequence = keep;
}

bool LoopModel::hasVideo() const { return m_videoSequence && m_videoSequence->numberOfObjects() > 0; }

double LoopModel::videoFrameRate() const
{
    if (!hasVideo())
        return zeltrix::CTimeCode::k_rate_DECIMAL;
    // The last section decides the rate for the whole song. The subtraction needs the hasVideo
    // test above, because it would wrap on an empty sequence. A section without a source, or with
    // an offline one, falls back to decimal seconds.
    auto* last = dynamic_cast<VideoSection*>(m_videoSequence->objectAtIndex(m_videoSequence->numberOfObjects() - 1));
    if (!last || !last->videoSource() || last->videoSource()->offline())
        return zeltrix::CTimeCode::k_rate_DECIMAL;
    return last->frameRate();
}

bool LoopModel::videoIsDropFrame() const
{
    if (!hasVideo())
        return false;
    auto* last = dynamic_cast<VideoSection*>(m_videoSequence->objectAtIndex(m_videoSequence->numberOfObjects() - 1));
    return last && last->videoSource() && last->isDropFrame();
}

// Used sources.

std::uint32_t LoopModel::audioSourceUseCountChangeState() const { return m_data->audioSourceUseCountChangeState(); }

// Rebuilds the list only when the inner model's change counter differs from the one stored at the
// last rebuild. The returned reference is to the member itself, so its content may be replaced by
// a later call; copy it to keep it. Sources that have no interface object are left out.
const std::vector<Ref<AudioSource>>& LoopModel::usedAudioSources()
{
    const std::uint32_t state = audioSourceUseCountChangeState();
    if (state == m_usedAudioSourcesChangeCount)
        return m_usedAudioSources;
    std::vector<Ref<AudioSource>> sources;
    for (const auto& entry : m_data->audioSourceUseCountMap()) {
        if (AudioSource* source = AudioSource::existingWrapper(entry.first))
            sources.emplace_back(source);
    }
    // Sorted by name without regard to case. Sources whose names compare equal may come in any
    // order.
    std::sort(sources.begin(), sources.end(), [](const Ref<AudioSource>& a, const Ref<AudioSource>& b) {
        return strcasecmp(a->fileString(0).c_str(), b->fileString(0).c_str()) < 0;
    });
    m_usedAudioSources = std::move(sources);
    // Stores the counter read before the walk, so a change made in the meantime causes another
    // rebuild on the next call.
    m_usedAudioSourcesChangeCount = state;
    return m_usedAudioSources;
}

namespace {

std::string rectText(const foundation::Rect& rect)
{
    char text[160];
    // Nine significant digits let a float be read back with exactly the same value. rectFromText
    // reads this format.
    std::snprintf(text, sizeof text, "{{%.9g, %.9g}, {%.9g, %.9g}}", rect.x, rect.y, rect.width, rect.height);
    return text;
}

// The rectangle of a text "{{x, y}, {w, h}}"; anything else gives the zero rectangle.
foundation::Rect rectFromText(const std::string& text)
{
    // Picks out the first four numbers and steps over everything between them, so braces and
    // commas are not checked. An empty text, which decodeWithCoder passes when the key is absent,
    // has no numbers and gives the zero rectangle.
    float values[4] = {};
    int index = 0;
    const char* p = text.c_str();
    while (*p && index < 4) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            float value = std::strtof(p, &end);
            // A sign or dot that starts no number leaves end at p. Stepping over it by hand keeps
            // the loop from standing still.
            if (end == p) {
                ++p;
                continue;
            }
            // strtof returns infinity for a number too large for a float, such as 1e999; that
            // value becomes 0 and the other three are kept.
            values[index++] = std::isfinite(value) ? value : 0.0f;
            p = end;
        } else {
            ++p;
        }
    }
    if (index < 4)
        return {};
    return { values[0], values[1], values[2], values[3] };
}

// The sound of the song's first movie, which has a cache of its own.
Ref<AudioSource> firstMovieSound(const LoopModel& song)
{
    // Looks at the first video section, whereas the frame rate comes from the last one. Null when
    // there is no video, no source or no sound.
    const LoopSequence* videos = song.videoSequence();
    if (!videos || videos->numberOfObjects() == 0)
        return nullptr;
    auto* section = dynamic_cast<const VideoSection*>(videos->objectAtIndex(0));
    VideoSource* source = section ? section->videoSource() : nullptr;
    return source ? source->audio() : nullptr;
}

// A cache of the source's waveform when that cache fits its file, else null; it lives until the
// archive is done.
const PeaksCache* validPeaksCache(SongCodingContext& context, const AudioSource* source)
{
    Ref<PeaksCache> cache = source ? PeaksCache::initWithAudioSource(source->sourceRef()) : nullptr;
    if (!cache || !cache->isCacheValid())
        return nullptr;
    // Read before the move, which leaves cache empty. The archiver is given bare pointers, so the
    // context has to own the cache after this function returns.
    const PeaksCache* kept = cache.get();
    context.keepUntilDone(std::move(cache));
    return kept;
}

// Stores the waveforms of the used sources as a list and that of the first movie's sound under a
// key of its own. The separate key lets the reader give it straight to the movie's sound, without
// loading a file by URL.
void encodePeaksCaches(foundation::KeyedArchiver& coder, const LoopModel& song)
{
    SongCodingContext& context = SongCodingContext::of(coder);
    std::vector<const foundation::Coding*> caches;
    // The song keeps its sorted list of used sources up to date as it is asked.
    for (const Ref<AudioSource>& source : const_cast<LoopModel&>(song).usedAudioSources()) {
        if (const PeaksCache* cache = validPeaksCache(context, source.get()))
            caches.push_back(cache);
    }
    coder.encodeArray("peaks cache", caches);
    const Ref<AudioSource> sound = firstMovieSound(song);
    if (const PeaksCache* cache = validPeaksCache(context, sound.get()))
        coder.encodeObject("video peaks cache", cache);
}

// Stored waveforms are handed to their sources only while they still fit the
// file: a file changed since the song was saved has its peaks made anew.
void applyPeaksCache(const Ref<Object>& object, const AudioSource* source)
{
    // An object of another class, a null source or a stale cache is passed over without an error,
    // since peaks can be made again from the file.
    auto* cache = dynamic_cast<PeaksCache*>(object.get());
    if (cache && source && cache->isCacheValid())
        cache->applyPeaksToSource(source->sourceRef());
}

void applyPeaksCaches(foundation::KeyedUnarchiver& coder, const LoopModel& song)
{
    // Songs saved compressed have neither key.
    if (coder.containsValueForKey("peaks cache")) {
        for (const Ref<Object>& object : coder.decodeArray("peaks cache")) {
            auto* cache = dynamic_cast<PeaksCache*>(object.get());
            // A stale cache's file is not worth reading for it.
            if (!cache || !cache->isCacheValid())
                continue;
            const Ref<Object> source = SongCodingContext::of(coder).loadMediaSourceUsingCoalescePathAndURL(
                cache->url(), MediaManager::kHintAudio);
            applyPeaksCache(object, dynamic_cast<AudioSource*>(source.get()));
        }
    }
    if (coder.containsValueForKey("video peaks cache")) {
        const Ref<Object> cache = coder.decodeObject("video peaks cache");
        // Finds the sound through the song's video sequence, so the sequence must already be set
        // when this function runs.
        const Ref<AudioSource> sound = firstMovieSound(song);
        applyPeaksCache(cache, sound.get());
    }
}

// Links from a part to what it belongs to (a row instance to its row, a pattern
// instance to its pattern, a parameter list to its row or effect) do not keep
// their target alive. A file may name an object there that the song does not
// hold, which would vanish with the reader and leave the link dangling.
void requireLinksInsideSong(const LoopModel& song)
{
    // Null is a member of each set, so a link to nothing passes. The loops below therefore test
    // for null before they use an entry.
    std::set<const LoopRow*> rows { nullptr, song.masterRow(), song.movieAudioRow() };
    for (std::uint32_t i = 0; i < song.numberOfRows(); ++i)
        rows.insert(song.rowAtIndex(i));
    std::set<const LoopEffect*> effects { nullptr };
    for (const LoopRow* row : rows)
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            effects.insert(row->effectAtIndex(i));
    std::set<const LoopPattern*> patterns { nullptr };
    for (std::uint32_t i = 0; i < song.numberOfPatterns(); ++i)
        patterns.insert(song.patternAtIndex(i));

    // The links are checked by address alone, without looking inside the object they name. That
    // matters because an object the song does not hold may be about to disappear.
    auto require = [](bool held, const char* link) {
        if (!held)
            foundation::KeyedUnarchiver::fail(std::string(link) + " names an object that the song does not hold");
    };
    for (const LoopPattern* pattern : patterns)
        for (std::uint32_t i = 0; pattern && i < pattern->numberOfRowInstances(); ++i)
            require(rows.count(pattern->rowInstanceAtIndex(i)->row()), "the row of a row instance");
    const LoopSequence* sequence = song.patternSequence();
    for (std::uint32_t i = 0; sequence && i < sequence->numberOfObjects(); ++i) {
        const auto* instance = dynamic_cast<const PatternInstance*>(sequence->objectAtIndex(i));
        // An object in the pattern sequence that is no pattern instance fails here as well.
        require(instance && patterns.count(instance->pattern()), "the pattern of a pattern instance");
    }
    // Used for the lists of the rows and of their effects. A row or effect without a list passes.
    auto requireList = [&](const LoopParameterList* list) {
        require(!list || rows.count(list->row()), "the row of a parameter list");
        require(!list || effects.count(list->effect()), "the effect of a parameter list");
    };
    for (const LoopRow* row : rows) {
        if (!row)
            continue;
        requireList(row->parameters());
        for (std::uint32_t i = 0; i < row->numberOfEffects(); ++i)
            requireList(row->effectAtIndex(i)->parameters());
    }
}

} // namespace

// The archive records the class together with its parent. decodeWithCoder asks for the class
// version by the first name, so it must stay the same.
std::vector<std::string> LoopModel::archiveClassNames() const { return { "LoopModel", "NSObject" }; }

// The keys and the order of the objects without a key form the file format that decodeWithCoder
// reads, so a change here needs its match there. The context names this song as the one being
// archived until the last line, for the parts that are encoded in between.
void LoopModel::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    SongCodingContext& context = SongCodingContext::of(coder);
    context.setCurrentlyArchivingModel(this);
    coder.encodeInt32("version", kClassVersion);
    if (document())
        coder.encodeDouble("duration", duration());
    coder.encodeBool("snapping", snapping());
    coder.encodeBool("snap to markers", snapToMarkers());
    coder.encodeBool("time ruler visible", timeRulerVisible());
    coder.encodeInt("time ruler units", timeRulerUnits());
    coder.encodeFloat("pixels per beat", pixelsPerBeat());
    coder.encodeFloat("vertical zoom factor", verticalZoomFactor());
    coder.encodeDouble("quantization", quantization());
    coder.encodeInt32("key", key());
    coder.encodeInt32("time signature top", timeSignature().top);
    coder.encodeInt32("time signature bottom", timeSignature().bottom);
    coder.encodeBool("loop transport", loopTransport());
    coder.encodeObject("master row", masterRow());
    coder.encodeObject("movie audio row", movieAudioRow());
    coder.encodeObject("pattern sequence", patternSequence());
    coder.encodeObject("video sequence", videoSequence());
    coder.encodeFloat("split location", timelineSplitLocation());
    coder.encodeFloat("sample rate", sampleRate());
    coder.encodeDouble("timeslice start", timesliceSelectionRange().start);
    coder.encodeDouble("timeslice end", timesliceSelectionRange().end);
    coder.encodeBool("master timeslice", isMasterTimeslice());
    coder.encodeDouble("loop range start", loopRange().start);
    coder.encodeDouble("loop range end", loopRange().end);
    coder.encodeBool("show marker title", showMarkerTitle());
    coder.encodeBool("show marker line", showMarkerLine());
    coder.encodeString("mix destination", mixDestination());
    coder.encodeBool("mute movie audio", muteMovieAudioOnExport());
    coder.encodeBool("save coalesced", saveCoalesced());
    coder.encodeBool("coalesce video", coalesceVideo());
    coder.encodeBool("save compressed", saveCompressed());
    coder.encodeString("window frame", rectText(windowFrame()));
    coder.encodeBool("incoming sync", incomingSyncEnabled());
    coder.encodeInt32("number of patterns", static_cast<std::int32_t>(numberOfPatterns()));
    coder.encodeInt32("number of rows", static_cast<std::int32_t>(numberOfRows()));
    // Waveforms only save time when the song is opened, and a compressed song does without them.
    if (!saveCompressed())
        encodePeaksCaches(coder, *this);
    // Patterns, rows and markers are written without keys and are told apart only by their order
    // and the three counts. The reader takes them in this same order.
    for (std::uint32_t i = 0; i < numberOfPatterns(); ++i)
        coder.encodeObject(patternAtIndex(i));
    for (std::uint32_t i = 0; i < numberOfRows(); ++i)
        coder.encodeObject(rowAtIndex(i));
    std::vector<const TimelineMarker*> markers;
    for (std::uint32_t i = 0; i < numberOfMarkers(); ++i) {
        const TimelineMarker* marker = markerAtIndex(i);
        // Markers with a URL come from a video and are read from it again on opening; saving them
        // too would bring them in twice.
        if (marker && marker->URL().empty())
            markers.push_back(marker);
    }
    // Counts what is really written: of five markers, two of them with a URL, the count is 3. With
    // the full number the reader would ask for objects that are not there.
    coder.encodeInt32("number of markers", static_cast<std::int32_t>(markers.size()));
    for (const TimelineMarker* marker : markers)
        coder.encodeObject(marker);
    context.setCurrentlyArchivingModel(nullptr);
}

// Builds a song from an archive in a fixed order: version, master row with its tempo map, settings
// and sequences, then the counted patterns, rows and markers. The links are checked once all parts
// are attached, and values that follow from others are worked out at the end.
Ref<Object> LoopModel::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    using foundation::KeyedUnarchiver;
    SongCodingContext& context = SongCodingContext::of(coder);
    // The context can name one song at a time, so a song found inside another is refused.
    if (context.currentlyDearchivingModel())
        KeyedUnarchiver::fail("a song holds another song");
    Ref<LoopModel> song = LoopModel::wrap(loop::CLoopModelRef(new loop::CLoopModel()));
    // The song is registered before its parts are read, because a part may refer back to it and
    // must then get this object and not a second one.
    coder.registerDecoded(song.get());
    context.setFixingUpDates(false);
    context.setCurrentlyDearchivingModel(song.get());

    const auto classVersion = coder.classVersion("LoopModel");
    const std::int32_t version = coder.decodeInt32("version");
    // The class version may be absent from the archive, in which case the stored number alone
    // decides. A 9 in either place refuses the song, 10 reads it with dates being fixed up, and 11
    // reads it without.
    if ((classVersion && *classVersion <= 9) || version <= 9)
        throw foundation::Exception(SongArchive::kVersionExceptionName, SongArchive::kVersionExceptionReason);
    if (version <= 10)
        context.setFixingUpDates(true);

    // The master row comes before the rest because it holds the tempo envelope, and with it the
    // map that beats and seconds are converted by.
    Ref<LoopRow> masterRow = KeyedUnarchiver::requireClass<LoopRow>(coder.decodeObject("master row"), "master row");
    song->setMasterRow(masterRow.get());
    Envelope* tempoEnvelope = masterRow->envelopeForParameterID(loop::CRow::kTempoParameter);
    FOUNDATION_REQUIRE(tempoEnvelope);
    // The inner model needs the very object behind the envelope as its tempo map, so an envelope
    // of another kind cannot be used and ends the reading.
    auto* tempoMap = dynamic_cast<loop::CTempoMap*>(tempoEnvelope->sequenceRef().getPtr());
    if (!tempoMap)
        KeyedUnarchiver::fail("the master row's tempo envelope is not a tempo map");
    loop::guarded([&] {
        song->modelRef()->setTempoMap(loop::CTempoMapRef(tempoMap));
        song->modelRef()->updateTempoMap();
    });

    song->setSaveCoalesced(coder.decodeBool("save coalesced"));
    song->setCoalesceVideo(coder.decodeBool("coalesce video"));
    song->setSaveCompressed(coder.decodeBool("save compressed"));
    song->setWindowFrame(rectFromText(coder.decodeString("window frame").value_or("")));
    song->setIncomingSyncEnabled(coder.decodeBool("incoming sync"));

    song->setSnapping(coder.decodeBool("snapping"));
    song->setSnapToMarkers(coder.decodeBool("snap to markers"));
    song->setTimeRulerVisible(coder.decodeBool("time ruler visible"));
    song->setTimeRulerUnits(coder.decodeInt32("time ruler units"));
    song->setPixelsPerBeat(coder.decodeFiniteFloat("pixels per beat"));
    song->setVerticalZoomFactor(coder.decodeFiniteFloat("vertical zoom factor"));
    song->setKey(coder.decodeInt32("key"));
    song->setLoopTransport(coder.decodeBool("loop transport"));
    Ref<LoopSequence> patternSequence
        = KeyedUnarchiver::requireClass<LoopSequence>(coder.decodeObject("pattern sequence"), "pattern sequence");
    // Each entry is checked for its class before the song takes the sequence, so an unsuitable
    // object is reported here and not by a failed cast later.
    for (std::uint32_t i = 0; i < patternSequence->numberOfObjects(); ++i)
        KeyedUnarchiver::requireClass<PatternInstance>(
            Ref<Object>(patternSequence->objectAtIndex(i)), "pattern instance");
    song->setPatternSequence(patternSequence.get());
    Ref<LoopSequence> videoSequence
        = KeyedUnarchiver::requireClass<LoopSequence>(coder.decodeObject("video sequence"), "video sequence");
    for (std::uint32_t i = 0; i < videoSequence->numberOfObjects(); ++i)
        KeyedUnarchiver::requireClass<VideoSection>(Ref<Object>(videoSequence->objectAtIndex(i)), "video section");
    song->setVideoSequence(videoSequence.get());
    song->setTimelineSplitLocation(coder.decodeFiniteFloat("split location"));
    song->setSampleRate(coder.decodeFiniteFloat("sample rate"));
    song->setLoopRangeStart(coder.decodeFiniteDouble("loop range start"));
    song->setLoopRangeEnd(coder.decodeFiniteDouble("loop range end"));
    // The movie audio row may be absent; the song then has none, and determineAudibleRows skips
    // it.
    if (Ref<Object> movieAudioRow = coder.decodeObject("movie audio row"))
        song->setMovieAudioRow(KeyedUnarchiver::requireClass<LoopRow>(movieAudioRow, "movie audio row").get());

    double quantization = coder.decodeFiniteDouble("quantization");
    // A stored step above one beat is replaced by snapping: 4 turns snapping on and sets
    // quantization to 0, while 1 and 0.25 are kept. This has to follow the reading of the snapping
    // flag, which would otherwise overwrite it.
    if (quantization > 1.0) {
        song->setSnapping(true);
        quantization = 0.0;
    }
    song->setQuantization(quantization);
    song->setTimesliceSelectionRange(
        { coder.decodeFiniteDouble("timeslice start"), coder.decodeFiniteDouble("timeslice end") });
    song->setIsMasterTimeslice(coder.decodeBool("master timeslice"));
    // Limited before the narrowing to 16 bits: 65540 becomes 32767, where a bare cast would give
    // 4.
    song->setTimeSignature({ static_cast<std::int16_t>(std::clamp(coder.decodeInt32("time signature top"), 1, 32767)),
        static_cast<std::int16_t>(std::clamp(coder.decodeInt32("time signature bottom"), 1, 32767)) });

    song->setShowMarkerTitle(coder.decodeBool("show marker title"));
    song->setShowMarkerLine(coder.decodeBool("show marker line"));
    const std::int32_t patterns = coder.decodeInt32("number of patterns");
    const std::int32_t rows = coder.decodeInt32("number of rows");
    const std::int32_t markers = coder.decodeInt32("number of markers");
    if (coder.containsValueForKey("mix destination"))
        song->setMixDestination(coder.decodeString("mix destination").value_or(""));
    song->setMuteMovieAudioOnExport(coder.decodeBool("mute movie audio"));

    // The counts come from the file and are checked before they size a vector or drive a loop.
    // Each is checked alone first, since in the sum a negative count could offset one that is too
    // large. The sum is made in 64 bits, as three counts of 1000000000 exceed a 32-bit integer.
    coder.requireUnkeyedCount(patterns, "patterns");
    coder.requireUnkeyedCount(rows, "rows");
    coder.requireUnkeyedCount(markers, "markers");
    coder.requireUnkeyedCount(std::int64_t(patterns) + rows + markers, "patterns, rows and markers");
    // Appended with the plain methods, because the stored patterns already contain their row
    // instances; createPattern and createRow would add a second set.
    for (std::int32_t i = 0; i < patterns; ++i)
        song->appendPattern(KeyedUnarchiver::requireClass<LoopPattern>(coder.decodeObject(), "pattern").get());
    for (std::int32_t i = 0; i < rows; ++i)
        song->appendRow(KeyedUnarchiver::requireClass<LoopRow>(coder.decodeObject(), "row").get());
    std::vector<Ref<TimelineMarker>> read;
    read.reserve(std::size_t(markers));
    for (std::int32_t i = 0; i < markers; ++i)
        read.push_back(KeyedUnarchiver::requireClass<TimelineMarker>(coder.decodeObject(), "marker"));
    song->addMarkers(read);
    // Needs the patterns, rows and effects in place, since it compares links with what the song
    // holds, and comes before the later steps follow those links.
    requireLinksInsideSong(*song);
    applyPeaksCaches(coder, *song);

    // The visible length is not among the settings read above and starts from the audible length.
    // A song without patterns has nothing to set.
    if (LoopPattern* main = song->mainSequence())
        main->setScrollableDuration(main->audibleDuration());
    // Brings back the markers that saving left out. The class of each section was checked when the
    // sequence was read, so the cast is expected to succeed.
    for (std::uint32_t i = 0; i < videoSequence->numberOfObjects(); ++i) {
        auto* section = dynamic_cast<VideoSection*>(videoSequence->objectAtIndex(i));
        FOUNDATION_REQUIRE(section);
        if (section->videoSource())
            song->addMarkersFromVideoSource(section->videoSource());
    }
    // Audibility depends on the solo and mute values of all rows together, so it waits until the
    // last row is attached.
    song->determineAudibleRows();
    // Puts the context back, so that whatever is read after this song neither has its dates
    // changed nor counts as part of it.
    context.setFixingUpDates(false);
    context.setCurrentlyDearchivingModel(nullptr);
    return song;
}
