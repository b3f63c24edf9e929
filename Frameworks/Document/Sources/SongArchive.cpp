#include "SongArchive.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "AudioSection.h"
#include "CAudioSection.h"
#include "CEffect.h"
#include "CEnvelope.h"
#include "CEnvelopePoint.h"
#include "CParameter.h"
#include "CParameterList.h"
#include "CPattern.h"
#include "CPatternInstance.h"
#include "CRow.h"
#include "CRowInstance.h"
#include "CSequence.h"
#include "CTempoMap.h"
#include "CVideoSection.h"
#include "Envelope.h"
#include "EnvelopePoint.h"
#include "Foundation/Coding.h"
#include "Foundation/Color.h"
#include "Foundation/Image.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "InterfaceBoundary.h"
#include "LoopEffect.h"
#include "LoopModel.h"
#include "LoopParameter.h"
#include "LoopParameterList.h"
#include "LoopPattern.h"
#include "LoopRow.h"
#include "LoopSequence.h"
#include "PatternInstance.h"
#include "Plinthe/AudioSource.h"
#include "Plinthe/FileURLUtilities.h"
#include "Plinthe/LocalizedString.h"
#include "Plinthe/LoopConstants.h"
#include "Plinthe/MediaManager.h"
#include "Plinthe/PeaksCache.h"
#include "Plinthe/TimelineMarker.h"
#include "Plinthe/VideoSource.h"
#include "RowInstance.h"
#include "VideoSection.h"

using foundation::Coding;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;
using foundation::Object;
using foundation::Ref;

namespace {

constexpr std::uint32_t kTempoParameter = 6;
constexpr std::uint32_t kStandardParameterCount = 7;
constexpr const char* kStandardParameterKeys[kStandardParameterCount]
    = { "Volume", "Pan", "Mute", "Solo", "Bypass", "Transpose", "Tempo" };

// Process-wide coding state, set for the length of one song's writing or reading.
struct CodingState {
    const LoopModel* archiving = nullptr;
    const LoopModel* dearchiving = nullptr;
    bool fixupDates = false;
    std::optional<std::string> coalescePath;
};
CodingState& state()
{
    static CodingState codingState;
    return codingState;
}

// Resets the coding state whichever way the scope ends.
class CodingScope {
public:
    CodingScope() = default;
    CodingScope(const CodingScope&) = delete;
    CodingScope& operator=(const CodingScope&) = delete;
    ~CodingScope()
    {
        state().archiving = nullptr;
        state().dearchiving = nullptr;
        state().fixupDates = false;
    }
};

[[noreturn]] void fail(const std::string& reason) { KeyedUnarchiver::fail(reason); }

void requireKeyed(bool allowsKeyedCoding)
{
    if (!allowsKeyedCoding)
        foundation::Exception::raise(
            foundation::kInvalidArgumentException, "Invalid parameter not satisfying: [coder allowsKeyedCoding]");
}

std::string lastPathComponent(const std::string& url)
{
    std::string path = url;
    if (loop::isFileURL(url)) {
        const std::string local = loop::fileURLToPath(url);
        if (!local.empty())
            path = local;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string percentEncoded(const std::string& text)
{
    std::string result;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            result += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            result += escape;
        }
    }
    return result;
}

// The URL written for a section's media: the whole file URL, or only the file
// name when the song saves its media beside itself.
std::string mediaReference(const std::string& url)
{
    return SongArchive::savingCoalesced() ? percentEncoded(lastPathComponent(url)) : url;
}

std::string percentDecoded(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The file of a coalesced song's media: one plain name inside the coalesce folder, never a
// path that could lead out of it.
std::string coalescedURL(const std::string& folder, const std::string& url)
{
    std::string name = lastPathComponent(url);
    if (!loop::isFileURL(url))
        name = percentDecoded(name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        fail("the coalesced media name \"" + name + "\" is not a plain file name");
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    std::string encoded = "file://";
    for (char c : path)
        encoded += c == '/' ? std::string("/") : percentEncoded(std::string(1, c));
    return encoded;
}

Ref<Object> loadMedia(const std::string& url, std::int32_t hint)
{
    std::string resolved = url;
    const LoopModel* song = state().dearchiving;
    if (song && song->saveCoalesced() && state().coalescePath)
        resolved = coalescedURL(*state().coalescePath, url);
    MediaLoadOptions options;
    options.fixupDates = state().fixupDates;
    return MediaManager::sharedMediaManager()->loadWithURL(resolved, hint, options);
}

template <class T> Ref<T> requireClass(const Ref<Object>& object, const char* what)
{
    if (!object)
        fail(std::string("a ") + what + " is missing");
    Ref<T> typed = object.cast<T>();
    if (!typed)
        fail(std::string("an object in place of a ") + what + " is of the wrong class");
    return typed;
}

// Reals of a stored song: NaN or infinity would flow into positions, durations and
// every conversion made from them, and be saved again, so a file holding one is refused.
template <class Real> Real requireFinite(Real value, const KeyedUnarchiver& coder, std::string_view key)
{
    if (!std::isfinite(value))
        fail("the \"" + std::string(key) + "\" value of a record of class " + coder.currentClassName()
            + " is not a finite number");
    return value;
}

float finiteFloat(const KeyedUnarchiver& coder, std::string_view key)
{
    return requireFinite(coder.decodeFloat(key), coder, key);
}

double finiteDouble(const KeyedUnarchiver& coder, std::string_view key)
{
    return requireFinite(coder.decodeDouble(key), coder, key);
}

// The fields of a stored waveform cache, in the order they are written. The cache
// names its own fields; the song only carries them.
enum class CacheField { URL, Text, Integer, Bytes };
constexpr std::pair<const char*, CacheField> kPeaksCacheFields[] = {
    { "url", CacheField::URL },
    { "path", CacheField::Text },
    { "size", CacheField::Integer },
    { "modified", CacheField::Integer },
    { "channels", CacheField::Integer },
    { "frames per bucket", CacheField::Integer },
    { "minimums", CacheField::Bytes },
    { "maximums", CacheField::Bytes },
};

// The sound of the song's first movie, which has a cache of its own.
Ref<AudioSource> firstMovieSound(const LoopModel& song)
{
    const LoopSequence* videos = song.videoSequence();
    if (!videos || videos->numberOfObjects() == 0)
        return nullptr;
    auto* section = dynamic_cast<const VideoSection*>(videos->objectAtIndex(0));
    VideoSource* source = section ? section->videoSource() : nullptr;
    return source ? source->audio() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing: every interface object is written through a record that knows its class.

class Writer;

class Record : public Coding {
public:
    Record(Writer& writer, const Object& object)
        : m_writer(writer)
        , m_object(object)
    {
    }
    std::vector<std::string> archiveClassNames() const override;
    int archiveClassVersion() const override
    {
        return dynamic_cast<const LoopModel*>(&m_object) ? LoopModel::kClassVersion : 0;
    }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    Writer& m_writer;
    const Object& m_object;
};

class Writer {
public:
    const Coding* record(const Object* object)
    {
        if (!object)
            return nullptr;
        auto& slot = m_records[object];
        if (!slot)
            slot = std::make_unique<Record>(*this, *object);
        return slot.get();
    }

    void encode(KeyedArchiver& coder, const Object& object);

private:
    void encodeSong(KeyedArchiver& coder, const LoopModel& song);
    void encodeSequence(KeyedArchiver& coder, const LoopSequence& sequence);
    void encodeBase(KeyedArchiver& coder, const SequencedObject& object);
    void encodeRow(KeyedArchiver& coder, const LoopRow& row);
    void encodePattern(KeyedArchiver& coder, const LoopPattern& pattern);
    void encodeRowInstance(KeyedArchiver& coder, const RowInstance& rowInstance);
    void encodeEnvelope(KeyedArchiver& coder, const Envelope& envelope);
    void encodeAudioSection(KeyedArchiver& coder, const AudioSection& section);
    void encodeVideoSection(KeyedArchiver& coder, const VideoSection& section);
    void encodeEffect(KeyedArchiver& coder, const LoopEffect& effect);
    void encodeParameter(KeyedArchiver& coder, const LoopParameter& parameter);
    void encodeParameterList(KeyedArchiver& coder, const LoopParameterList& list);
    void encodePeaksCaches(KeyedArchiver& coder, const LoopModel& song);
    void encodePeaksCache(KeyedArchiver& coder, const PeaksCache& cache);
    // The record of a cache of the source's waveform when that cache fits its file, else null.
    const Coding* validPeaksCache(const AudioSource* source);

    std::unordered_map<const Object*, std::unique_ptr<Record>> m_records;
    // Caches made while the song is written live until the archive is done.
    std::vector<Ref<PeaksCache>> m_peaksCaches;
};

std::vector<std::string> Record::archiveClassNames() const
{
    const Object* o = &m_object;
    if (dynamic_cast<const LoopModel*>(o))
        return { "LoopModel", "NSObject" };
    if (dynamic_cast<const RowInstance*>(o))
        return { "RowInstance", "LoopSequence", "NSObject" };
    if (dynamic_cast<const Envelope*>(o))
        return { "Envelope", "LoopSequence", "NSObject" };
    if (dynamic_cast<const LoopSequence*>(o))
        return { "LoopSequence", "NSObject" };
    if (dynamic_cast<const AudioSection*>(o))
        return { "AudioSection", "SequencedObject", "NSObject" };
    if (dynamic_cast<const VideoSection*>(o))
        return { "VideoSection", "SequencedObject", "NSObject" };
    if (dynamic_cast<const PatternInstance*>(o))
        return { "PatternInstance", "SequencedObject", "NSObject" };
    if (dynamic_cast<const EnvelopePoint*>(o))
        return { "EnvelopePoint", "SequencedObject", "NSObject" };
    if (dynamic_cast<const LoopRow*>(o))
        return { "LoopRow", "NSObject" };
    if (dynamic_cast<const LoopPattern*>(o))
        return { "LoopPattern", "NSObject" };
    if (dynamic_cast<const LoopEffect*>(o))
        return { "LoopEffect", "NSObject" };
    if (dynamic_cast<const LoopParameter*>(o))
        return { "LoopParameter", "NSObject" };
    if (dynamic_cast<const LoopParameterList*>(o))
        return { "LoopParameterList", "NSObject" };
    if (dynamic_cast<const TimelineMarker*>(o))
        return { "TimelineMarker", "NSObject" };
    if (dynamic_cast<const foundation::Color*>(o))
        return { "NSColor", "NSObject" };
    if (dynamic_cast<const foundation::Image*>(o))
        return { "LoopImage", "NSObject" };
    if (dynamic_cast<const PeaksCache*>(o))
        return { "PeaksCache", "NSObject" };
    foundation::Exception::raise(foundation::kInvalidArgumentException, "an object of a class the song cannot store");
}

void Record::encodeWithCoder(KeyedArchiver& coder) const { m_writer.encode(coder, m_object); }

void Writer::encode(KeyedArchiver& coder, const Object& object)
{
    const Object* o = &object;
    if (auto* song = dynamic_cast<const LoopModel*>(o)) {
        encodeSong(coder, *song);
    } else if (auto* rowInstance = dynamic_cast<const RowInstance*>(o)) {
        encodeRowInstance(coder, *rowInstance);
    } else if (auto* envelope = dynamic_cast<const Envelope*>(o)) {
        encodeEnvelope(coder, *envelope);
    } else if (auto* sequence = dynamic_cast<const LoopSequence*>(o)) {
        encodeSequence(coder, *sequence);
    } else if (auto* audio = dynamic_cast<const AudioSection*>(o)) {
        encodeAudioSection(coder, *audio);
    } else if (auto* video = dynamic_cast<const VideoSection*>(o)) {
        encodeVideoSection(coder, *video);
    } else if (auto* instance = dynamic_cast<const PatternInstance*>(o)) {
        encodeBase(coder, *instance);
        coder.encodeObject("pattern", record(instance->pattern()));
    } else if (auto* point = dynamic_cast<const EnvelopePoint*>(o)) {
        encodeBase(coder, *point);
        coder.encodeFloat("value", point->value());
        coder.encodeInt32("curve", point->curve());
        coder.encodeBool("locked", point->locked());
    } else if (auto* row = dynamic_cast<const LoopRow*>(o)) {
        encodeRow(coder, *row);
    } else if (auto* pattern = dynamic_cast<const LoopPattern*>(o)) {
        encodePattern(coder, *pattern);
    } else if (auto* effect = dynamic_cast<const LoopEffect*>(o)) {
        encodeEffect(coder, *effect);
    } else if (auto* parameter = dynamic_cast<const LoopParameter*>(o)) {
        encodeParameter(coder, *parameter);
    } else if (auto* list = dynamic_cast<const LoopParameterList*>(o)) {
        encodeParameterList(coder, *list);
    } else if (auto* marker = dynamic_cast<const TimelineMarker*>(o)) {
        coder.encodeDouble("position", marker->position());
        coder.encodeInt32("marker unit", marker->markerUnit());
        coder.encodeString("name", marker->name());
    } else if (auto* color = dynamic_cast<const foundation::Color*>(o)) {
        char text[96];
        std::snprintf(
            text, sizeof text, "%.9g %.9g %.9g %.9g", color->red(), color->green(), color->blue(), color->alpha());
        coder.encodeInt32("NSColorSpace", 1);
        coder.encodeBytes("NSRGB", text, std::strlen(text));
    } else if (auto* image = dynamic_cast<const foundation::Image*>(o)) {
        coder.encodeBytes("png", image->data().data(), image->data().size());
    } else if (auto* cache = dynamic_cast<const PeaksCache*>(o)) {
        encodePeaksCache(coder, *cache);
    }
}

std::string rectText(const foundation::Rect& rect)
{
    char text[160];
    std::snprintf(text, sizeof text, "{{%.9g, %.9g}, {%.9g, %.9g}}", rect.x, rect.y, rect.width, rect.height);
    return text;
}

// The rectangle of a text "{{x, y}, {w, h}}"; anything else gives the zero rectangle.
foundation::Rect rectFromText(const std::string& text)
{
    float values[4] = {};
    int index = 0;
    const char* p = text.c_str();
    while (*p && index < 4) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            float value = std::strtof(p, &end);
            if (end == p) {
                ++p;
                continue;
            }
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

void Writer::encodeSong(KeyedArchiver& coder, const LoopModel& song)
{
    state().archiving = &song;
    coder.encodeInt32("version", LoopModel::kClassVersion);
    if (song.document())
        coder.encodeDouble("duration", song.duration());
    coder.encodeBool("snapping", song.snapping());
    coder.encodeBool("snap to markers", song.snapToMarkers());
    coder.encodeBool("time ruler visible", song.timeRulerVisible());
    coder.encodeInt("time ruler units", song.timeRulerUnits());
    coder.encodeFloat("pixels per beat", song.pixelsPerBeat());
    coder.encodeFloat("vertical zoom factor", song.verticalZoomFactor());
    coder.encodeDouble("quantization", song.quantization());
    coder.encodeInt32("key", song.key());
    coder.encodeInt32("time signature top", song.timeSignature().top);
    coder.encodeInt32("time signature bottom", song.timeSignature().bottom);
    coder.encodeBool("loop transport", song.loopTransport());
    coder.encodeObject("master row", record(song.masterRow()));
    coder.encodeObject("movie audio row", record(song.movieAudioRow()));
    coder.encodeObject("pattern sequence", record(song.patternSequence()));
    coder.encodeObject("video sequence", record(song.videoSequence()));
    coder.encodeFloat("split location", song.timelineSplitLocation());
    coder.encodeFloat("sample rate", song.sampleRate());
    coder.encodeDouble("timeslice start", song.timesliceSelectionRange().start);
    coder.encodeDouble("timeslice end", song.timesliceSelectionRange().end);
    coder.encodeBool("master timeslice", song.isMasterTimeslice());
    coder.encodeDouble("loop range start", song.loopRange().start);
    coder.encodeDouble("loop range end", song.loopRange().end);
    coder.encodeBool("show marker title", song.showMarkerTitle());
    coder.encodeBool("show marker line", song.showMarkerLine());
    coder.encodeString("mix destination", song.mixDestination());
    coder.encodeBool("mute movie audio", song.muteMovieAudioOnExport());
    coder.encodeBool("save coalesced", song.saveCoalesced());
    coder.encodeBool("coalesce video", song.coalesceVideo());
    coder.encodeBool("save compressed", song.saveCompressed());
    coder.encodeString("window frame", rectText(song.windowFrame()));
    coder.encodeBool("incoming sync", song.incomingSyncEnabled());
    coder.encodeInt32("number of patterns", static_cast<std::int32_t>(song.numberOfPatterns()));
    coder.encodeInt32("number of rows", static_cast<std::int32_t>(song.numberOfRows()));
    if (!song.saveCompressed())
        encodePeaksCaches(coder, song);
    for (std::uint32_t i = 0; i < song.numberOfPatterns(); ++i)
        coder.encodeObject(record(song.patternAtIndex(i)));
    for (std::uint32_t i = 0; i < song.numberOfRows(); ++i)
        coder.encodeObject(record(song.rowAtIndex(i)));
    std::vector<const TimelineMarker*> markers;
    for (std::uint32_t i = 0; i < song.numberOfMarkers(); ++i) {
        const TimelineMarker* marker = song.markerAtIndex(i);
        if (marker && marker->URL().empty())
            markers.push_back(marker);
    }
    coder.encodeInt32("number of markers", static_cast<std::int32_t>(markers.size()));
    for (const TimelineMarker* marker : markers)
        coder.encodeObject(record(marker));
    state().archiving = nullptr;
}

const Coding* Writer::validPeaksCache(const AudioSource* source)
{
    Ref<PeaksCache> cache = source ? PeaksCache::initWithAudioSource(source->sourceRef()) : nullptr;
    if (!cache || !cache->isCacheValid())
        return nullptr;
    m_peaksCaches.push_back(cache);
    return record(cache.get());
}

void Writer::encodePeaksCaches(KeyedArchiver& coder, const LoopModel& song)
{
    std::vector<const Coding*> caches;
    // The song keeps its sorted list of used sources up to date as it is asked.
    for (const Ref<AudioSource>& source : const_cast<LoopModel&>(song).usedAudioSources()) {
        if (const Coding* cache = validPeaksCache(source.get()))
            caches.push_back(cache);
    }
    coder.encodeArray("peaks cache", caches);
    const Ref<AudioSource> sound = firstMovieSound(song);
    if (const Coding* cache = validPeaksCache(sound.get()))
        coder.encodeObject("video peaks cache", cache);
}

void Writer::encodePeaksCache(KeyedArchiver& coder, const PeaksCache& cache)
{
    const foundation::PropertyList fields = cache.archive();
    for (const auto& [key, kind] : kPeaksCacheFields) {
        const foundation::PropertyList& value = fields.valueForKey(key);
        switch (kind) {
        case CacheField::URL:
            coder.encodeURL(key, value.stringValue());
            break;
        case CacheField::Text:
            coder.encodeString(key, value.stringValue());
            break;
        case CacheField::Integer:
            coder.encodeInt(key, value.int64Value());
            break;
        case CacheField::Bytes:
            coder.encodeBytes(key, value.dataValue().data(), value.dataValue().size());
            break;
        }
    }
}

void Writer::encodeSequence(KeyedArchiver& coder, const LoopSequence& sequence)
{
    coder.encodeInt32("number of objects", static_cast<std::int32_t>(sequence.numberOfObjects()));
    for (std::uint32_t i = 0; i < sequence.numberOfObjects(); ++i)
        coder.encodeObject(record(sequence.objectAtIndex(i)));
}

void Writer::encodeBase(KeyedArchiver& coder, const SequencedObject& object)
{
    requireKeyed(coder.allowsKeyedCoding());
    coder.encodeDouble("position", object.position());
    coder.encodeDouble("duration", object.duration());
}

void Writer::encodeRow(KeyedArchiver& coder, const LoopRow& row)
{
    coder.encodeString("name", row.name());
    coder.encodeObject("image", record(row.image()));
    coder.encodeBool("selected", row.selected());
    coder.encodeBool("explicitly named", row.hasExplicitName());
    coder.encodeBool("has explicit image", row.hasExplicitImage());
    coder.encodeBool("show envelopes", row.showEnvelopes());
    coder.encodeBool("bypass effects", row.bypassEffects());
    coder.encodeObject("parameters", record(row.parameters()));
    coder.encodeInt32("number of envelopes", static_cast<std::int32_t>(row.numberOfEnvelopes()));
    coder.encodeInt32("number of effects", static_cast<std::int32_t>(row.numberOfEffects()));
    for (std::uint32_t i = 0; i < row.numberOfEnvelopes(); ++i)
        coder.encodeObject(record(row.envelopeAtIndex(i)));
    for (std::uint32_t i = 0; i < row.numberOfEffects(); ++i)
        coder.encodeObject(record(row.effectAtIndex(i)));
}

void Writer::encodePattern(KeyedArchiver& coder, const LoopPattern& pattern)
{
    coder.encodeString("name", pattern.name());
    if (pattern.model() && pattern.model()->document())
        coder.encodeDouble("duration", pattern.duration());
    coder.encodeFloat("transpose", pattern.transpose());
    coder.encodeInt32("number of row instances", static_cast<std::int32_t>(pattern.numberOfRowInstances()));
    for (std::uint32_t i = 0; i < pattern.numberOfRowInstances(); ++i)
        coder.encodeObject(record(pattern.rowInstanceAtIndex(i)));
}

void Writer::encodeRowInstance(KeyedArchiver& coder, const RowInstance& rowInstance)
{
    encodeSequence(coder, rowInstance);
    coder.encodeObject("row", record(rowInstance.row()));
    coder.encodeObject("model", record(rowInstance.model()));
}

void Writer::encodeEnvelope(KeyedArchiver& coder, const Envelope& envelope)
{
    coder.encodeObject("parameter", record(envelope.parameter()));
    encodeSequence(coder, envelope);
    coder.encodeObject("background color", record(envelope.backgroundColor()));
    coder.encodeBool("visible", envelope.visible());
    coder.encodeString("primary label", envelope.primaryLabel());
    coder.encodeString("secondary label", envelope.secondaryLabel());
    coder.encodeFloat("minimum value", envelope.minimumValue());
    coder.encodeFloat("maximum value", envelope.maximumValue());
}

void Writer::encodeAudioSection(KeyedArchiver& coder, const AudioSection& section)
{
    requireKeyed(coder.allowsKeyedCoding());
    coder.encodeDouble("position", section.position());
    coder.encodeInt32("mode", section.mode());
    if (section.mode() == 0) {
        coder.encodeDouble("duration seconds", section.durationSeconds());
        coder.encodeDouble("offsetSeconds", section.offsetSeconds());
    } else {
        coder.encodeDouble("duration", section.duration());
        coder.encodeDouble("offset", section.offset());
    }
    coder.encodeFloat("transpose", section.transpose());
    coder.encodeFloat("speed", section.speedMultiplier());
    AudioSource* source = section.audioSource();
    coder.encodeURL("url", source ? std::optional<std::string>(mediaReference(source->fileURL())) : std::nullopt);
}

void Writer::encodeVideoSection(KeyedArchiver& coder, const VideoSection& section)
{
    encodeBase(coder, section);
    coder.encodeDouble("duration seconds", section.durationSeconds());
    VideoSource* source = section.videoSource();
    coder.encodeURL("url", source ? std::optional<std::string>(mediaReference(source->fileURL())) : std::nullopt);
}

void Writer::encodeEffect(KeyedArchiver& coder, const LoopEffect& effect)
{
    coder.encodeString("name", effect.name());
    coder.encodeBool("enabled", effect.enabled());
    coder.encodeBool("expanded", effect.expanded());
    coder.encodeObject("parameters", record(effect.parameters()));
    const LoopEffect::Preset preset = effect.preset();
    if (const auto* number = std::get_if<std::int32_t>(&preset)) {
        coder.encodeInt("preset ID", *number);
        coder.encodeValue("preset", foundation::PropertyList(*number));
    } else {
        coder.encodeInt("preset ID", -1);
        coder.encodeValue("preset", foundation::PropertyList(std::get<std::string>(preset)));
    }
    coder.encodeBool("custom UI", effect.hasCustomUI());
    const ComponentDescription description = effect.componentDescription();
    const std::uint32_t fields[5] = { description.componentType, description.componentSubType,
        description.componentManufacturer, description.componentFlags, description.componentFlagsMask };
    std::uint8_t bytes[20];
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<std::uint8_t>(fields[i] >> (24 - 8 * b));
    }
    coder.encodeBytes("description", bytes, sizeof bytes);
}

void Writer::encodeParameter(KeyedArchiver& coder, const LoopParameter& parameter)
{
    coder.encodeInt32("parameter ID", static_cast<std::int32_t>(parameter.parameterID()));
    coder.encodeString("name", parameter.name());
    coder.encodeObject("local effect", record(parameter.localEffect()));
    coder.encodeInt32("unit type", static_cast<std::int32_t>(parameter.unitType()));
    coder.encodeFloat("value", parameter.value());
    coder.encodeFloat("minimum", parameter.minimumValue());
    coder.encodeFloat("maximum", parameter.maximumValue());
    coder.encodeBool("automated", parameter.automated());
    coder.encodeBool("tempo linked", parameter.tempoLinked());
    coder.encodeFloat("tempo at link time", parameter.tempoAtLinkTime());
}

void Writer::encodeParameterList(KeyedArchiver& coder, const LoopParameterList& list)
{
    coder.encodeObject("row", record(list.row()));
    coder.encodeObject("effect", record(list.effect()));
    coder.encodeInt32("number of parameters", static_cast<std::int32_t>(list.numberOfParameters()));
    for (std::uint32_t i = 0; i < list.numberOfParameters(); ++i)
        coder.encodeObject(record(list.parameterAtIndex(i)));
}

// ---------------------------------------------------------------------------------------------
// Reading.

void decodeSequenceInto(KeyedUnarchiver& coder, LoopSequence& sequence)
{
    const std::int32_t count = coder.decodeInt32("number of objects");
    coder.requireUnkeyedCount(count, "objects");
    for (std::int32_t i = 0; i < count; ++i)
        sequence.addObject(requireClass<SequencedObject>(coder.decodeObject(), "sequenced object").get());
}

void decodeBaseInto(KeyedUnarchiver& coder, SequencedObject& object)
{
    object.setPosition(finiteDouble(coder, "position"));
    object.setDuration(finiteDouble(coder, "duration"));
}

Ref<Object> decodeSequence(KeyedUnarchiver& coder)
{
    Ref<LoopSequence> sequence
        = loop::guarded([] { return LoopSequence::wrap(loop::CSequenceRef(new loop::CSequence())); });
    coder.registerDecoded(sequence.get());
    loop::guarded([&] { decodeSequenceInto(coder, *sequence); });
    return sequence;
}

Ref<Object> decodePatternInstance(KeyedUnarchiver& coder)
{
    Ref<PatternInstance> instance = PatternInstance::wrap(loop::CPatternInstanceRef(new loop::CPatternInstance()));
    coder.registerDecoded(instance.get());
    decodeBaseInto(coder, *instance);
    Ref<Object> pattern = coder.decodeObject("pattern");
    if (pattern)
        instance->setPattern(requireClass<LoopPattern>(pattern, "pattern").get());
    return instance;
}

Ref<Object> decodeEnvelopePoint(KeyedUnarchiver& coder)
{
    Ref<EnvelopePoint> point = EnvelopePoint::wrap(loop::CEnvelopePointRef(new loop::CEnvelopePoint()));
    coder.registerDecoded(point.get());
    decodeBaseInto(coder, *point);
    point->setValue(finiteFloat(coder, "value"));
    point->setCurve(static_cast<std::uint8_t>(coder.decodeInt32("curve") & 0xFF));
    point->setLocked(coder.decodeBool("locked"));
    return point;
}

Ref<Object> decodePattern(KeyedUnarchiver& coder)
{
    Ref<LoopPattern> pattern = LoopPattern::wrap(loop::CPatternRef(new loop::CPattern()));
    coder.registerDecoded(pattern.get());
    pattern->setName(coder.decodeString("name").value_or(""));
    pattern->setTranspose(finiteFloat(coder, "transpose"));
    const std::int32_t count = coder.decodeInt32("number of row instances");
    coder.requireUnkeyedCount(count, "row instances");
    for (std::int32_t i = 0; i < count; ++i)
        pattern->appendRowInstance(requireClass<RowInstance>(coder.decodeObject(), "row instance").get());
    pattern->setScrollableDuration(pattern->audibleDuration());
    return pattern;
}

Ref<Object> decodeRowInstance(KeyedUnarchiver& coder)
{
    Ref<RowInstance> rowInstance = RowInstance::wrap(loop::CRowInstanceRef(new loop::CRowInstance()));
    coder.registerDecoded(rowInstance.get());
    if (Ref<Object> row = coder.decodeObject("row"))
        rowInstance->setRow(requireClass<LoopRow>(row, "row").get());
    const std::int32_t count = coder.decodeInt32("number of objects");
    coder.requireUnkeyedCount(count, "sections");
    for (std::int32_t i = 0; i < count; ++i)
        rowInstance->addObject(requireClass<AudioSection>(coder.decodeObject(), "audio section").get());
    if (coder.containsValueForKey("model")) {
        if (Ref<Object> model = coder.decodeObject("model"))
            rowInstance->setModel(requireClass<LoopModel>(model, "song").get());
    }
    return rowInstance;
}

Ref<Object> decodeAudioSection(KeyedUnarchiver& coder)
{
    Ref<AudioSection> section = AudioSection::wrap(loop::CAudioSectionRef(new loop::CAudioSection()));
    coder.registerDecoded(section.get());
    section->setPosition(finiteDouble(coder, "position"));
    section->setTranspose(finiteFloat(coder, "transpose"));
    section->setSpeedMultiplier(finiteFloat(coder, "speed"));
    const std::uint8_t mode = static_cast<std::uint8_t>(coder.decodeInt32("mode") & 0xFF);
    section->setMode(mode);
    // An old one-shot record holds beats only: they are converted through the
    // song being read, whose tempo map is already in place.
    LoopModel* song = const_cast<LoopModel*>(SongArchive::currentlyDearchivingModel());
    if (mode == 0 && coder.containsValueForKey("duration seconds"))
        section->setDurationSeconds(finiteDouble(coder, "duration seconds"));
    else
        section->setDuration(finiteDouble(coder, "duration"), song);
    if (mode == 0 && coder.containsValueForKey("offsetSeconds"))
        section->setOffsetSeconds(finiteDouble(coder, "offsetSeconds"));
    else
        section->setOffset(finiteDouble(coder, "offset"), song);
    if (auto url = coder.decodeURL("url")) {
        Ref<Object> source = loadMedia(*url, MediaManager::kHintAudio);
        section->setAudioSource(dynamic_cast<AudioSource*>(source.get()));
    }
    return section;
}

void restoreAudioSequence(VideoSection& section)
{
    Ref<LoopSequence> audioSequence = LoopSequence::create();
    FOUNDATION_REQUIRE(audioSequence);
    section.setAudioSequence(audioSequence.get());
    VideoSource* source = section.videoSource();
    if (!source)
        return;
    Ref<AudioSource> sound = source->audio();
    if (!sound)
        return;
    Ref<AudioSection> audioSection = AudioSection::create(sound.get(), 0.0, 0.0);
    FOUNDATION_REQUIRE(audioSection);
    audioSection->makeOneshotWithDuration(sound->lengthInSeconds());
    if (source->offline())
        audioSection->setDurationSeconds(section.durationSeconds());
    audioSequence->addObject(audioSection.get());
}

Ref<Object> decodeVideoSection(KeyedUnarchiver& coder)
{
    Ref<VideoSection> section = VideoSection::wrap(loop::CVideoSectionRef(new loop::CVideoSection()));
    coder.registerDecoded(section.get());
    decodeBaseInto(coder, *section);
    if (coder.containsValueForKey("duration seconds"))
        section->setDurationSeconds(finiteDouble(coder, "duration seconds"));
    if (auto url = coder.decodeURL("url")) {
        Ref<Object> loaded = loadMedia(*url, MediaManager::kHintVideo);
        auto* source = dynamic_cast<VideoSource*>(loaded.get());
        section->setVideoSource(source);
        if (source && !source->offline())
            section->setDurationSeconds(source->lengthInSeconds());
        restoreAudioSequence(*section);
    }
    return section;
}

Ref<Object> decodeEnvelope(KeyedUnarchiver& coder)
{
    Ref<LoopParameter> parameter;
    if (Ref<Object> object = coder.decodeObject("parameter"))
        parameter = requireClass<LoopParameter>(object, "parameter");
    loop::CEnvelopeRef inner = parameter && parameter->parameterID() == kTempoParameter
        ? loop::CEnvelopeRef(new loop::CTempoMap())
        : loop::CEnvelopeRef(new loop::CEnvelope());
    Ref<Envelope> envelope = Envelope::wrap(inner);
    coder.registerDecoded(envelope.get());
    envelope->setParameter(parameter.get());
    loop::guarded([&] { decodeSequenceInto(coder, *envelope); });
    if (Ref<Object> color = coder.decodeObject("background color"))
        envelope->setBackgroundColor(dynamic_cast<foundation::Color*>(color.get()));
    envelope->setVisible(coder.decodeBool("visible"));
    envelope->setPrimaryLabel(coder.decodeString("primary label").value_or(""));
    envelope->setSecondaryLabel(coder.decodeString("secondary label").value_or(""));
    envelope->setMinimumValue(finiteFloat(coder, "minimum value"));
    envelope->setMaximumValue(finiteFloat(coder, "maximum value"));
    if (parameter && parameter->unitType() == 0 && coder.containsValueForKey("value type")) {
        static constexpr std::uint32_t kUnits[] = { 0, 18, 13, 22, 10 };
        const std::uint8_t valueType = static_cast<std::uint8_t>(coder.decodeInt32("value type") & 0xFF);
        if (valueType >= 1 && valueType <= 4)
            parameter->setUnitType(kUnits[valueType]);
    }
    return envelope;
}

void localizeStandardParameterNames(LoopRow& row)
{
    for (std::uint32_t i = 0; i < row.numberOfEnvelopes(); ++i) {
        Envelope* envelope = row.envelopeAtIndex(i);
        LoopParameter* parameter = envelope ? envelope->parameter() : nullptr;
        if (!parameter || parameter->effect() || parameter->parameterID() >= kStandardParameterCount)
            continue;
        const std::string name = LocalizedString::forKey(kStandardParameterKeys[parameter->parameterID()], "Document");
        parameter->setName(name);
        envelope->setPrimaryLabel(name);
    }
}

Ref<Object> decodeRow(KeyedUnarchiver& coder)
{
    Ref<LoopRow> row = LoopRow::wrap(loop::CRowRef(new loop::CRow()));
    coder.registerDecoded(row.get());
    row->setName(coder.decodeString("name").value_or(""));
    Ref<Object> image = coder.decodeObject("image");
    row->setImage(dynamic_cast<foundation::Image*>(image.get()));
    if (coder.containsValueForKey("selected"))
        row->setSelected(coder.decodeBool("selected"));
    row->setHasExplicitName(coder.decodeBool("explicitly named"));
    row->setHasExplicitImage(coder.containsValueForKey("has explicit image") ? coder.decodeBool("has explicit image")
                                                                             : row->image() != nullptr);
    row->setShowEnvelopes(coder.decodeBool("show envelopes"));
    row->setBypassEffects(coder.decodeBool("bypass effects"));
    if (Ref<Object> parameters = coder.decodeObject("parameters"))
        row->setParameters(requireClass<LoopParameterList>(parameters, "parameter list").get());
    const std::int32_t envelopes = coder.decodeInt32("number of envelopes");
    const std::int32_t effects = coder.decodeInt32("number of effects");
    coder.requireUnkeyedCount(std::int64_t(envelopes) + std::max(effects, 0), "envelopes and effects");
    coder.requireUnkeyedCount(effects, "effects");
    for (std::int32_t i = 0; i < envelopes; ++i)
        row->appendEnvelope(requireClass<Envelope>(coder.decodeObject(), "envelope").get());
    for (std::int32_t i = 0; i < effects; ++i)
        row->appendEffect(requireClass<LoopEffect>(coder.decodeObject(), "effect").get());
    localizeStandardParameterNames(*row);
    return row;
}

Ref<Object> decodeEffect(KeyedUnarchiver& coder)
{
    Ref<LoopEffect> effect = LoopEffect::wrap(loop::CEffectRef(new loop::CEffect()));
    coder.registerDecoded(effect.get());
    effect->setName(coder.decodeString("name").value_or(""));
    effect->setEnabled(coder.decodeBool("enabled"));
    effect->setExpanded(coder.decodeBool("expanded"));
    if (Ref<Object> parameters = coder.decodeObject("parameters"))
        effect->setParameters(requireClass<LoopParameterList>(parameters, "parameter list").get());
    if (coder.containsValueForKey("preset ID"))
        effect->setPreset(LoopEffect::Preset(static_cast<std::int32_t>(coder.decodeInt32("preset ID"))));
    if (auto preset = coder.decodeValue("preset")) {
        if (preset->is(foundation::PropertyList::Type::String))
            effect->setPreset(LoopEffect::Preset(preset->stringValue()));
        else if (auto number = preset->numberAs<std::int32_t>())
            effect->setPreset(LoopEffect::Preset(*number));
        else
            fail("the preset of an effect is neither a whole number nor a text");
    }
    if (coder.containsValueForKey("custom UI"))
        effect->setHasCustomUI(coder.decodeBool("custom UI"));
    auto bytes = coder.decodeBytes("description");
    if (!bytes || bytes->size() != 20)
        foundation::Exception::raise(foundation::kInternalInconsistencyException,
            "Invalid parameter not satisfying: numberOfBytes == sizeof(description)");
    std::uint32_t fields[5];
    for (int i = 0; i < 5; ++i) {
        fields[i] = 0;
        for (int b = 0; b < 4; ++b)
            fields[i] = (fields[i] << 8) | (*bytes)[i * 4 + b];
    }
    effect->setComponentDescription({ fields[0], fields[1], fields[2], fields[3], fields[4] });
    return effect;
}

Ref<Object> decodeParameter(KeyedUnarchiver& coder)
{
    Ref<LoopParameter> parameter = LoopParameter::wrap(loop::CParameterRef(new loop::CParameter()));
    coder.registerDecoded(parameter.get());
    parameter->setParameterID(static_cast<std::uint32_t>(coder.decodeInt32("parameter ID")));
    parameter->setName(coder.decodeString("name").value_or(""));
    parameter->setUnitType(static_cast<std::uint32_t>(coder.decodeInt32("unit type")));
    parameter->setValue(finiteFloat(coder, "value"));
    parameter->setMinimumValue(finiteFloat(coder, "minimum"));
    parameter->setMaximumValue(finiteFloat(coder, "maximum"));
    parameter->setAutomated(coder.decodeBool("automated"));
    parameter->setTempoLinked(coder.decodeBool("tempo linked"));
    parameter->setTempoAtLinkTime(coder.containsValueForKey("tempo at link time")
            ? finiteFloat(coder, "tempo at link time")
            : loop::kDefaultTempo);
    if (coder.containsValueForKey("local effect")) {
        if (Ref<Object> effect = coder.decodeObject("local effect"))
            parameter->setEffect(requireClass<LoopEffect>(effect, "effect").get());
    }
    return parameter;
}

Ref<Object> decodeParameterList(KeyedUnarchiver& coder)
{
    Ref<LoopParameterList> list = LoopParameterList::wrap(loop::CParameterListRef(new loop::CParameterList()));
    coder.registerDecoded(list.get());
    if (Ref<Object> row = coder.decodeObject("row"))
        list->setRow(requireClass<LoopRow>(row, "row").get());
    if (Ref<Object> effect = coder.decodeObject("effect"))
        list->setEffect(requireClass<LoopEffect>(effect, "effect").get());
    const std::int32_t count = coder.decodeInt32("number of parameters");
    coder.requireUnkeyedCount(count, "parameters");
    for (std::int32_t i = 0; i < count; ++i)
        list->appendParameter(requireClass<LoopParameter>(coder.decodeObject(), "parameter").get());
    return list;
}

Ref<Object> decodeMarker(KeyedUnarchiver& coder)
{
    Ref<TimelineMarker> marker = TimelineMarker::create(
        finiteDouble(coder, "position"), coder.decodeInt32("marker unit"), coder.decodeString("name").value_or(""));
    coder.registerDecoded(marker.get());
    return marker;
}

Ref<Object> decodeColor(KeyedUnarchiver& coder)
{
    float rgba[4] = { 0, 0, 0, 1 };
    if (auto bytes = coder.decodeBytes("NSRGB")) {
        std::string text(bytes->begin(), bytes->end());
        std::sscanf(text.c_str(), "%f %f %f %f", &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    }
    for (float& component : rgba)
        component = std::isfinite(component) ? std::clamp(component, 0.0f, 1.0f) : 0.0f;
    return foundation::Color::create(rgba[0], rgba[1], rgba[2], rgba[3]);
}

Ref<Object> decodeImage(KeyedUnarchiver& coder)
{
    return foundation::Image::createWithData(coder.decodeBytes("png").value_or(std::vector<std::uint8_t> {}));
}

// A damaged cache is left out: the waveform is then read from the file again.
Ref<Object> decodePeaksCache(KeyedUnarchiver& coder)
{
    foundation::PropertyList fields = foundation::PropertyList::dictionary();
    for (const auto& [key, kind] : kPeaksCacheFields) {
        switch (kind) {
        case CacheField::URL:
            fields.set(key, coder.decodeURL(key).value_or(""));
            break;
        case CacheField::Text:
            fields.set(key, coder.decodeString(key).value_or(""));
            break;
        case CacheField::Integer:
            fields.set(key, coder.decodeInt(key));
            break;
        case CacheField::Bytes:
            fields.set(
                key, foundation::PropertyList(coder.decodeBytes(key).value_or(foundation::PropertyList::Data {})));
            break;
        }
    }
    return PeaksCache::unarchive(fields);
}

// Stored waveforms are handed to their sources only while they still fit the
// file: a file changed since the song was saved has its peaks made anew.
void applyPeaksCache(const Ref<Object>& object, const AudioSource* source)
{
    auto* cache = dynamic_cast<PeaksCache*>(object.get());
    if (cache && source && cache->isCacheValid())
        cache->applyPeaksToSource(source->sourceRef());
}

void applyPeaksCaches(KeyedUnarchiver& coder, const LoopModel& song)
{
    if (coder.containsValueForKey("peaks cache")) {
        for (const Ref<Object>& object : coder.decodeArray("peaks cache")) {
            auto* cache = dynamic_cast<PeaksCache*>(object.get());
            // A stale cache's file is not worth reading for it.
            if (!cache || !cache->isCacheValid())
                continue;
            const Ref<Object> source = loadMedia(cache->url(), MediaManager::kHintAudio);
            applyPeaksCache(object, dynamic_cast<AudioSource*>(source.get()));
        }
    }
    if (coder.containsValueForKey("video peaks cache")) {
        const Ref<Object> cache = coder.decodeObject("video peaks cache");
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

    auto require = [](bool held, const char* link) {
        if (!held)
            fail(std::string(link) + " names an object that the song does not hold");
    };
    for (const LoopPattern* pattern : patterns)
        for (std::uint32_t i = 0; pattern && i < pattern->numberOfRowInstances(); ++i)
            require(rows.count(pattern->rowInstanceAtIndex(i)->row()), "the row of a row instance");
    const LoopSequence* sequence = song.patternSequence();
    for (std::uint32_t i = 0; sequence && i < sequence->numberOfObjects(); ++i) {
        const auto* instance = dynamic_cast<const PatternInstance*>(sequence->objectAtIndex(i));
        require(instance && patterns.count(instance->pattern()), "the pattern of a pattern instance");
    }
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

[[noreturn]] void refuseVersion()
{
    throw foundation::Exception(SongArchive::kVersionExceptionName, SongArchive::kVersionExceptionReason);
}

Ref<Object> decodeSong(KeyedUnarchiver& coder)
{
    if (state().dearchiving)
        fail("a song holds another song");
    Ref<LoopModel> song = LoopModel::wrap(loop::CLoopModelRef(new loop::CLoopModel()));
    coder.registerDecoded(song.get());
    state().fixupDates = false;
    state().dearchiving = song.get();

    const auto classVersion = coder.classVersion("LoopModel");
    const std::int32_t version = coder.decodeInt32("version");
    if ((classVersion && *classVersion <= 9) || version <= 9)
        refuseVersion();
    if (version <= 10)
        state().fixupDates = true;

    Ref<LoopRow> masterRow = requireClass<LoopRow>(coder.decodeObject("master row"), "master row");
    song->setMasterRow(masterRow.get());
    Envelope* tempoEnvelope = masterRow->envelopeForParameterID(kTempoParameter);
    FOUNDATION_REQUIRE(tempoEnvelope);
    auto* tempoMap = dynamic_cast<loop::CTempoMap*>(tempoEnvelope->sequenceRef().getPtr());
    if (!tempoMap)
        fail("the master row's tempo envelope is not a tempo map");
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
    song->setPixelsPerBeat(finiteFloat(coder, "pixels per beat"));
    song->setVerticalZoomFactor(finiteFloat(coder, "vertical zoom factor"));
    song->setKey(coder.decodeInt32("key"));
    song->setLoopTransport(coder.decodeBool("loop transport"));
    Ref<LoopSequence> patternSequence
        = requireClass<LoopSequence>(coder.decodeObject("pattern sequence"), "pattern sequence");
    for (std::uint32_t i = 0; i < patternSequence->numberOfObjects(); ++i)
        requireClass<PatternInstance>(Ref<Object>(patternSequence->objectAtIndex(i)), "pattern instance");
    song->setPatternSequence(patternSequence.get());
    Ref<LoopSequence> videoSequence
        = requireClass<LoopSequence>(coder.decodeObject("video sequence"), "video sequence");
    for (std::uint32_t i = 0; i < videoSequence->numberOfObjects(); ++i)
        requireClass<VideoSection>(Ref<Object>(videoSequence->objectAtIndex(i)), "video section");
    song->setVideoSequence(videoSequence.get());
    song->setTimelineSplitLocation(finiteFloat(coder, "split location"));
    song->setSampleRate(finiteFloat(coder, "sample rate"));
    song->setLoopRangeStart(finiteDouble(coder, "loop range start"));
    song->setLoopRangeEnd(finiteDouble(coder, "loop range end"));
    if (Ref<Object> movieAudioRow = coder.decodeObject("movie audio row"))
        song->setMovieAudioRow(requireClass<LoopRow>(movieAudioRow, "movie audio row").get());

    double quantization = finiteDouble(coder, "quantization");
    if (quantization > 1.0) {
        song->setSnapping(true);
        quantization = 0.0;
    }
    song->setQuantization(quantization);
    song->setTimesliceSelectionRange({ finiteDouble(coder, "timeslice start"), finiteDouble(coder, "timeslice end") });
    song->setIsMasterTimeslice(coder.decodeBool("master timeslice"));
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

    coder.requireUnkeyedCount(patterns, "patterns");
    coder.requireUnkeyedCount(rows, "rows");
    coder.requireUnkeyedCount(markers, "markers");
    coder.requireUnkeyedCount(std::int64_t(patterns) + rows + markers, "patterns, rows and markers");
    for (std::int32_t i = 0; i < patterns; ++i)
        song->appendPattern(requireClass<LoopPattern>(coder.decodeObject(), "pattern").get());
    for (std::int32_t i = 0; i < rows; ++i)
        song->appendRow(requireClass<LoopRow>(coder.decodeObject(), "row").get());
    for (std::int32_t i = 0; i < markers; ++i)
        song->addMarker(requireClass<TimelineMarker>(coder.decodeObject(), "marker").get());
    requireLinksInsideSong(*song);
    applyPeaksCaches(coder, *song);

    if (LoopPattern* main = song->mainSequence())
        main->setScrollableDuration(main->audibleDuration());
    for (std::uint32_t i = 0; i < videoSequence->numberOfObjects(); ++i) {
        auto* section = dynamic_cast<VideoSection*>(videoSequence->objectAtIndex(i));
        FOUNDATION_REQUIRE(section);
        if (section->videoSource())
            song->addMarkersFromVideoSource(section->videoSource());
    }
    song->determineAudibleRows();
    state().fixupDates = false;
    state().dearchiving = nullptr;
    return song;
}

} // namespace

std::vector<std::uint8_t> SongArchive::archivedData(const LoopModel& song)
{
    CodingScope scope;
    Writer writer;
    const Coding* root = writer.record(&song);
    return KeyedArchiver::archivedData(*root);
}

Ref<LoopModel> SongArchive::songWithData(const void* bytes, std::size_t size)
{
    CodingScope scope;
    KeyedUnarchiver coder = KeyedUnarchiver::fromData(bytes, size);
    const std::pair<const char*, KeyedUnarchiver::Decoder> decoders[] = {
        { "LoopModel", &decodeSong },
        { "LoopSequence", &decodeSequence },
        { "RowInstance", &decodeRowInstance },
        { "Envelope", &decodeEnvelope },
        { "PatternInstance", &decodePatternInstance },
        { "AudioSection", &decodeAudioSection },
        { "VideoSection", &decodeVideoSection },
        { "EnvelopePoint", &decodeEnvelopePoint },
        { "LoopPattern", &decodePattern },
        { "LoopRow", &decodeRow },
        { "LoopEffect", &decodeEffect },
        { "LoopParameter", &decodeParameter },
        { "LoopParameterList", &decodeParameterList },
        { "TimelineMarker", &decodeMarker },
        { "NSColor", &decodeColor },
        { "LoopImage", &decodeImage },
        { "PeaksCache", &decodePeaksCache },
    };
    for (const auto& [name, decoder] : decoders)
        coder.setDecoder(name, decoder);
    return loop::guarded([&] {
        // Any other class at the root is refused, also one whose record reads as nothing.
        Ref<LoopModel> song = coder.decodeRoot().cast<LoopModel>();
        if (!song)
            fail("the archive's root object is not a song");
        return song;
    });
}

void SongArchive::setCoalescePath(std::optional<std::string> path) { state().coalescePath = std::move(path); }
std::optional<std::string> SongArchive::coalescePath() { return state().coalescePath; }
bool SongArchive::savingCoalesced() { return state().archiving && state().archiving->saveCoalesced(); }
const LoopModel* SongArchive::currentlyArchivingModel() { return state().archiving; }
const LoopModel* SongArchive::currentlyDearchivingModel() { return state().dearchiving; }
bool SongArchive::fixingUpDates() { return state().fixupDates; }
