/*
 * Turns one loop file into an index record: parse its chunks, work out length, beats and tempo,
 * then gather keywords. Tagged values win over estimates, and the folder and file names supply
 * keywords only when the tags yield none. A file that fails to parse gives no record, while a
 * failed beat estimate only leaves the file without a tempo.
 */
#include "Plinthe/Search/CIndexedFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Search/CSearchVocabulary.h"
#include "Zeltrix/CString.h"

namespace loop {

namespace {

// Text that fills the whole field has no terminator, so the length is bounded by the array size.
std::string_view tagText(const char (&field)[IFileParser::kTagTextSize])
{
    return std::string_view(field, ::strnlen(field, IFileParser::kTagTextSize));
}

// Only ASCII capitals of the name are folded; the suffix must already be in lower case.
bool endsWithFolded(std::string_view name, std::string_view suffix)
{
    // Without this test the unsigned subtraction below would wrap round for short names.
    if (name.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

bool CIndexedFileReader::isLoopFileName(std::string_view name)
{
    // A name that is nothing but the suffix, such as ".wav", is refused; "a.WAV" passes.
    for (const char* suffix : { ".aif", ".aiff", ".aifc", ".wav", ".wave" })
        if (endsWithFolded(name, suffix))
            return name.size() > std::strlen(suffix);
    return false;
}

std::optional<IndexedFile> CIndexedFileReader::read(const std::string& path, std::string_view pathBelowRoot,
    const IndexedFile::Stamp& stamp, const CSearchVocabulary& vocabulary)
{
    CAIFFileParser parser { std::filesystem::path(path) };
    IndexedFile file;
    file.path = path;
    file.stamp = stamp;
    const std::size_t slash = path.rfind('/');
    file.name
        = zeltrix::CString(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1)).getStringRef();

    tagging::BasicTaggingChunk basic {};
    FormatInfo format;
    IFileParser::TimeSignature signature;
    IFileParser::InstrumentStruct instrument;
    IFileParser::GenreStruct genre;
    std::vector<IFileParser::DescriptorStruct> descriptors;
    std::vector<IFileParser::TransientStruct> transients;
    bool tagged = false, hasSignature = false, hasInstrument = false, hasGenre = false, hasDescriptors = false;
    try {
        parser.parse(IFileParser::kFormatInfo | IFileParser::kBasicTaggingInfo | IFileParser::kTimeSignature
            | IFileParser::kInstrument | IFileParser::kGenre | IFileParser::kDescriptors | IFileParser::kTransients);
        // The frame size divides the sample length below, so a zero must stop here.
        if (!parser.getFormatInfo(format) || format.mBytesPerFrame == 0)
            return std::nullopt;
        tagged = parser.getBasicTaggingChunk(basic);
        hasSignature = parser.getTimeSignature(signature);
        hasInstrument = parser.getInstrument(instrument);
        hasGenre = parser.getGenre(genre);
        hasDescriptors = parser.getDescriptors(descriptors);
        file.info.transientsDerived = !parser.getTransients(transients) || transients.empty();
    } catch (const std::exception&) {
        return std::nullopt;
    }

    const double frames = double(parser.getSampleLengthInBytes() / format.mBytesPerFrame);
    const double seconds = format.mSampleRate > 0.0 ? frames / format.mSampleRate : 0.0;
    const bool oneShot = tagged && basic.mFileType == tagging::kFileTypeOneShot;
    std::uint32_t beats = tagged ? basic.mNumberOfBeats : 0;
    // Estimating reads audio, so it is left to files without a tagged beat count that are no
    // one-shots and last at most 60 seconds.
    if (!oneShot && beats == 0 && seconds > 0.0 && seconds <= kLongestEstimatedLoopSeconds) {
        try {
            beats = parser.getNaturalNumberOfBeats();
            // Set only after the estimate returned: a throw leaves the count at 0 and not marked
            // as derived.
            file.info.numberOfBeatsDerived = true;
        } catch (const std::exception&) {
            beats = 0;
        }
    }
    // For example, 8 beats in 4 seconds give 8 * 60 / 4 = 120 beats per minute.
    const double tempo = seconds > 0.0 ? beats * 60.0 / seconds : 0.0;
    if (oneShot || beats == 0 || !(seconds > 0.0) || !std::isfinite(tempo) || tempo > 1e6) {
        file.info.tempo = -1.0f;
        file.info.numberOfBeatsDerived = file.info.numberOfBeatsDerived && !oneShot;
    } else
        file.info.tempo = float(tempo);
    // A one-shot keeps its tagged beat count although its tempo is -1. The clamp stops a huge
    // unsigned count from turning negative.
    file.info.numberOfBeats = std::int32_t(std::min<std::uint32_t>(beats, INT32_MAX));
    // Keys outside 1 to 127 are stored as 0, for none.
    file.info.rootNote = tagged && basic.mKey > 0 && basic.mKey < 128 ? basic.mKey : 0;
    file.scaleType = tagged ? basic.mScaleType : 0;
    // The separate time signature wins over the one in the basic tags. Either counts only when
    // both its numbers are positive; otherwise the record's defaults stay.
    if (hasSignature && signature.mTop > 0 && signature.mBottom > 0) {
        file.timeSignatureTop = signature.mTop;
        file.timeSignatureBottom = signature.mBottom;
    } else if (tagged && basic.mTimeSignatureTop > 0 && basic.mTimeSignatureBottom > 0) {
        file.timeSignatureTop = basic.mTimeSignatureTop;
        file.timeSignatureBottom = basic.mTimeSignatureBottom;
    }

    // Drops empty keys and repeats, so several tags may lead to the same keyword and the first
    // one's place in the order is kept.
    auto addKeyword = [&file](const SearchKeyInfo& info) {
        if (!info.mKey.isEmpty() && std::find(file.keywords.begin(), file.keywords.end(), info) == file.keywords.end())
            file.keywords.push_back(info);
    };
    // A tag also brings in its parent keyword, one level up; the parent's own parent is not
    // followed.
    auto addTag = [&](std::string_view text) {
        const SearchKeyInfo info = vocabulary.keywordForTag(text);
        addKeyword(info);
        if (!info.mParent.isEmpty())
            addKeyword(vocabulary.keywordForTag(info.mParent.name()));
    };
    if (hasInstrument) {
        addTag(tagText(instrument.mCategory));
        addTag(tagText(instrument.mInstrument));
    }
    if (hasGenre)
        addTag(tagText(genre.mGenre));
    if (hasDescriptors)
        for (const auto& descriptor : descriptors)
            addTag(tagText(descriptor.mDescriptor));
    // Tags that gave only empty keys land here too, as addKeyword stored nothing for them.
    if (file.keywords.empty()) {
        file.info.searchTagsDerived = true;
        for (const SearchKeyInfo& info : vocabulary.keywordsForPath(pathBelowRoot))
            addKeyword(info);
    }
    return file;
}

} // namespace loop
