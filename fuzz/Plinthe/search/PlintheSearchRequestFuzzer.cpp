// Input: filters (time signature, key type, root note), then lines: the first is the name, the
// others keywords. The index holds six tagged loop files made once; every request must answer
// without failing, find only those files, and, for a name alone of three or more ASCII letters,
// find exactly the files whose names hold it (case aside) and that pass the filters. The same
// texts go through the keyword vocabulary as tags and paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzByteReader.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/CSearchVocabulary.h"

namespace {

namespace fs = std::filesystem;

struct Loop {
    const char* name;
    const char* genre;
    std::int16_t top, scale, key;
};
// The loops differ in what the filters test: one is in 3/4, scale types run from 1 to 4, and a key
// of -1 leaves a loop outside the root note test. Quotes, wildcards and bytes that are not valid
// UTF-8 stand in names and genres, so they reach the index as well as the requests.
const Loop kLoops[] = {
    { "Funky Drums 01.aif", "Funk", 4, 2, 48 },
    { "funk bass.aif", "Funk", 4, 1, 57 },
    { "Rock Beat.aif", "Rock", 3, 4, 50 },
    { "x_y%z \"q\".aif", "Jazz'); --", 4, 3, -1 },
    { "Dr\xc3\xbcms \xff.aif", "\xff\xfe", 4, 2, 60 },
    { "percent 100%.aif", "Soul", 4, 2, 55 },
};

struct Index {
    fs::path folder;
    loop::CSearchEngineRef engine;
};

// Built on the first call and shared by every later input, so no input may change it. The object
// is never deleted, which lets the exit handler still reach the folder through this function.
Index& index()
{
    static Index* const s_index = [] {
        auto* made = new Index;
        std::string pattern = (fs::temp_directory_path() / "search-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's in the pattern's own buffer and returns a pointer to it; the
        // path copies the text before the pattern goes away.
        made->folder = ::mkdtemp(pattern.data());
        fs::create_directories(made->folder / "Loops");
        for (const Loop& loop : kLoops) {
            loop::IFileParserRef parser = new loop::CAIFFileParser();
            parser->setFormatInfo(loop::FormatInfo::linearPCM(1000.0, 1, 16, false, loop::kFormatFlagsNativeEndian));
            tagging::BasicTaggingChunk basic {};
            basic.mTaggingVersion = 1;
            basic.mNumberOfBeats = 4;
            basic.mKey = loop.key;
            basic.mScaleType = loop.scale;
            basic.mTimeSignatureTop = loop.top;
            // Every loop gets 4 as its lower figure, which is why passes() compares against a
            // plain 4.
            basic.mTimeSignatureBottom = 4;
            basic.mFileType = tagging::kFileTypeLoop;
            parser->setBasicTaggingChunk(basic);
            parser->setTimeSignature({ loop.top, 4 });
            loop::IFileParser::GenreStruct genre;
            loop::CTagChunkCodec::copyTagText(genre.mGenre, loop.genre);
            parser->setGenre(genre);
            const std::vector<std::int16_t> samples(2000, 0);
            loop::CAIFWriterRef writer = new loop::CAIFWriter(made->folder / "Loops" / loop.name, parser, true);
            writer->write(samples.data(), 0, samples.size());
            writer->close();
        }
        made->engine = loop::CSearchEngine::New(made->folder / "index.sqlite");
        made->engine->updateIndex(made->engine->addDirectory((made->folder / "Loops").c_str()), false);
        std::atexit([] { fs::remove_all(index().folder); });
        return made;
    }();
    return *s_index;
}

// Folds A to Z only, byte by byte, so the multi-byte letter in one of the names stays as it is.
std::string folded(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// States the filter rules independently of the engine, so that a plain name search can be checked
// against them.
bool passes(const Loop& loop, const loop::SearchFilters& filters, std::int32_t rootNote)
{
    const auto& signature = filters.timeSignatureFilter;
    // The signature counts only when both figures are positive; 3 over 4 then keeps just "Rock
    // Beat.aif", while 3 over 0 filters nothing.
    if (signature.top > 0 && signature.bottom > 0 && (loop.top != signature.top || 4 != signature.bottom))
        return false;
    const std::int16_t type = filters.keyTypeFilter;
    // Scale type 4 satisfies filters 1 and 2 as well as its own; 3 and 4 must match exactly, and
    // other values filter nothing.
    if ((type == 1 && loop.scale != 1 && loop.scale != 4) || (type == 2 && loop.scale != 2 && loop.scale != 4)
        || ((type == 3 || type == 4) && loop.scale != type))
        return false;
    // Octaves are ignored and the distance goes the shorter way round the twelve notes. Root 59
    // and key 48 give 11 and 0, so 1 apart, which passes; root 48 and key 57 give 3, which fails.
    if (rootNote > 0 && loop.key > 0) {
        const int distance = std::abs(rootNote % 12 - loop.key % 12);
        if (std::min(distance, 12 - distance) > 2)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Index& shared = index();
    fuzzsupport::ByteReader reader(data, size);
    loop::SearchFilters filters;
    filters.timeSignatureFilter.top = reader.read<std::int8_t>();
    filters.timeSignatureFilter.bottom = reader.read<std::int8_t>();
    filters.keyTypeFilter = reader.read<std::int8_t>();
    const std::int32_t rootNote = reader.read<std::int8_t>();
    const std::size_t header = std::min<std::size_t>(size, 4);
    // Starting with one line means lines[0] exists even when no text follows the four filter
    // bytes.
    std::vector<std::string> lines(1);
    for (std::size_t i = header; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += char(data[i]);
    }
    std::vector<loop::SearchKey> keywords;
    for (std::size_t i = 1; i < lines.size(); ++i)
        keywords.emplace_back(lines[i]);

    const zeltrix::CStringRef name = lines[0].empty() ? nullptr : zeltrix::CSTR(lines[0]);
    loop::OrganizedSearchResults results;
    const std::int32_t count = shared.engine->search(keywords, filters, name, rootNote, results);
    if (count < 0 || count > std::int32_t(std::size(kLoops)))
        std::abort();
    std::set<std::string> found;
    for (const auto& [key, info] : results.results) {
        if (!results.keywords.contains(key) || info.getPath().rfind((shared.folder / "Loops").string(), 0) != 0)
            std::abort();
        found.insert(fs::path(info.getPath()).filename().string());
    }
    // The names form a set, so a file counted twice would leave it smaller than the count.
    if (found.size() != std::size_t(count))
        std::abort();

    const std::string& text = lines[0];
    // Spaces, digits and punctuation qualify too. Text with any newline does not, since even a
    // trailing one adds an empty keyword.
    const bool plainName = keywords.empty() && text.size() >= 3
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (plainName) {
        std::set<std::string> expected;
        // With no filters, "funk" expects "Funky Drums 01.aif" and "funk bass.aif"; root note 48
        // drops the second. The extension is part of the name, so ".aif" matches all six.
        for (const Loop& loop : kLoops)
            if (folded(loop.name).find(folded(text)) != std::string::npos && passes(loop, filters, rootNote))
                expected.insert(loop.name);
        if (found != expected)
            std::abort();
    }

    const loop::CSearchVocabulary& vocabulary = loop::CSearchVocabulary::shared();
    for (const std::string& line : lines) {
        if (vocabulary.keywordForTag(line).mKey.name().size() >= loop::SearchKey::kNameSize)
            std::abort();
        vocabulary.keywordsForPath(line);
    }
    return 0;
}
