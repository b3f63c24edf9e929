// The loop index over 10,000 tagged loop files, written by the benchmark into a private folder:
// 100 sets of tags (ten genres, five instruments, keys, scales, tempos from 60 to 178 beats per
// minute, a tenth of them in 3/4) with 100 files each.
//
// Indexing from cold reads every file into a new index, beside libsndfile opening the same files
// after the same walk. The searches ask for two keywords and a time signature that 1,000 files
// match, with and without a name, beside the same query as one SQL statement on the same index.
//
// Each benchmark first checks its work, and the first checks all of it on 240 such files: the index holds
// every file; a search finds exactly the files whose tags, as written, match it, each with its tempo and
// under each of its keywords; the SQL statement answers the same files under the same keywords; libsndfile
// reads every file's frames. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sndfile.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "OutputCheck.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/Search/CSearchEngine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTagSets = 100;
constexpr int kCopies = 100;
const char* const kGenres[] = { "Funk", "Rock", "Jazz", "House", "Techno", "Soul", "Pop", "Latin", "Blues", "Folk" };
const char* const kInstruments[][2] = { { "Drums", "Kick" }, { "Bass", "Synth Bass" }, { "Guitars", "Electric Guitar" },
    { "Keyboards", "Piano" }, { "Synths", "Pad" } };
// A low rate keeps the 10,000 files near 100 MB: indexing reads their headers, not their sound.
constexpr double kRate = 1000.0;

// The tags of a set's files, as they are written.
struct SetTags {
    explicit SetTags(int set)
        : genre(kGenres[set % 10])
        , category(kInstruments[set % 5][0])
        , instrument(kInstruments[set % 5][1])
        , timeSignatureTop(set % 10 == 5 ? 3 : 4)
        , tempo(60.0 + set * 1.2)
        // 8 beats from 60 to 178 beats per minute: a little under 3 to 8 seconds.
        , frames(std::size_t(8 * 60.0 / tempo * kRate))
    {
    }
    const char* genre;
    const char* category;
    const char* instrument;
    std::int16_t timeSignatureTop;
    double tempo;
    std::size_t frames;
};

class Corpus {
public:
    // The benchmarks' 10,000 files.
    static Corpus& shared()
    {
        static Corpus corpus(kTagSets, kCopies);
        return corpus;
    }
    // 240 files for the first benchmark's checks: two sets that the searches find, of twelve files each.
    static Corpus& small()
    {
        static Corpus corpus(20, 12);
        return corpus;
    }
    ~Corpus() { fs::remove_all(m_folder); }

    const fs::path& loops() const { return m_loops; }
    fs::path index(const std::string& name) const { return m_folder / name; }
    const std::vector<fs::path>& files() const { return m_files; }
    // The set a file was written from, by its folder's name.
    static int setOf(const fs::path& file) { return std::stoi(file.parent_path().filename().string().substr(4)); }

private:
    Corpus(int sets, int copies)
    {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        m_loops = m_folder / "Loops";
        for (int set = 0; set < sets; ++set) {
            const fs::path folder = m_loops / kGenres[set % 10] / ("Set " + std::to_string(set));
            fs::create_directories(folder);
            const fs::path first = folder / "Take 0.aif";
            write(first, set);
            m_files.push_back(first);
            for (int copy = 1; copy < copies; ++copy) {
                m_files.push_back(folder / ("Take " + std::to_string(copy) + ".aif"));
                fs::copy_file(first, m_files.back());
            }
        }
    }

    static void write(const fs::path& path, int set)
    {
        const SetTags written(set);
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 1, 16, false, loop::kFormatFlagsNativeEndian));
        tagging::BasicTaggingChunk basic {};
        basic.mTaggingVersion = 1;
        basic.mNumberOfBeats = 8;
        basic.mKey = std::int16_t(48 + (set / 10) % 12);
        basic.mScaleType = std::int16_t(1 + (set / 10) % 4);
        basic.mTimeSignatureTop = written.timeSignatureTop;
        basic.mTimeSignatureBottom = 4;
        basic.mFileType = tagging::kFileTypeLoop;
        parser->setBasicTaggingChunk(basic);
        parser->setTimeSignature({ basic.mTimeSignatureTop, basic.mTimeSignatureBottom });
        parser->setFileInformation({ "Loop", "Someone", "(c) 2026", "A loop for the benchmark" });
        loop::IFileParser::InstrumentStruct instrument;
        loop::CTagChunkCodec::copyTagText(instrument.mCategory, written.category);
        loop::CTagChunkCodec::copyTagText(instrument.mInstrument, written.instrument);
        parser->setInstrument(instrument);
        loop::IFileParser::GenreStruct genre;
        loop::CTagChunkCodec::copyTagText(genre.mGenre, written.genre);
        parser->setGenre(genre);
        std::vector<loop::IFileParser::DescriptorStruct> descriptors(2);
        loop::CTagChunkCodec::copyTagText(descriptors[0].mDescriptor, set % 2 ? "Dark" : "Cheerful");
        loop::CTagChunkCodec::copyTagText(descriptors[1].mDescriptor, set % 3 ? "Grooving" : "Melodic");
        parser->setDescriptors(descriptors);
        std::vector<loop::IFileParser::TransientStruct> transients(8);
        for (std::size_t i = 0; i < transients.size(); ++i)
            transients[i].mSamplePosition = std::uint32_t(written.frames * i / 8);
        parser->setTransients(transients);
        std::vector<std::int16_t> samples(written.frames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t((i * 37) % 2000);
        loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
        writer->write(samples.data(), 0, samples.size());
        writer->close();
    }

    fs::path m_folder, m_loops;
    std::vector<fs::path> m_files;
};

void removeIndex(const fs::path& index)
{
    for (const char* suffix : { "", "-wal", "-shm" })
        fs::remove(index.string() + suffix);
}

// The processor time of every thread of the process, in seconds.
double processSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// ---- What the benchmarks check ----

// The search every benchmark asks: Funk and Drums in 4/4, with a name or none.
const char* const kKeywords[] = { "Funk", "Drums" };
// "take 1" is in the names of takes 1 and 10 to 19 of each set.
const char* const kName = "take 1";

// The files of the corpus that the search should find, by their tags as written.
std::set<std::string> filesMatching(const Corpus& corpus, const char* name)
{
    std::set<std::string> matching;
    for (const fs::path& file : corpus.files()) {
        const SetTags tags(Corpus::setOf(file));
        std::string lower = file.filename().string();
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (std::string(tags.genre) == kKeywords[0] && std::string(tags.category) == kKeywords[1]
            && tags.timeSignatureTop == 4 && (!name || lower.find(name) != std::string::npos))
            matching.insert(file.string());
    }
    return matching;
}

std::int32_t search(loop::CSearchEngine& engine, const char* name, loop::OrganizedSearchResults& results)
{
    const std::vector<loop::SearchKey> keywords { loop::SearchKey(kKeywords[0]), loop::SearchKey(kKeywords[1]) };
    loop::SearchFilters filters;
    filters.timeSignatureFilter = { 4, 4 };
    return engine.search(keywords, filters, name ? zeltrix::CSTR(name) : nullptr, 0, results);
}

// The files found, and the number of their entries (one for each keyword a file carries).
struct Found {
    std::set<std::string> files;
    std::size_t entries = 0;
};

// What is wrong with a search's results: they must be the files whose tags match, each with its own tempo,
// and their number the one it answered.
std::string searchFault(const Corpus& corpus, std::int32_t answered, const loop::OrganizedSearchResults& results,
    const char* name, Found* found = nullptr)
{
    Found heard;
    for (const auto& [keyword, file] : results.results) {
        heard.files.insert(file.getPath());
        ++heard.entries;
        const double tempo = SetTags(Corpus::setOf(file.getPath())).tempo;
        if (std::fabs(file.getAdditionalInfo().tempo - tempo) > 0.5)
            return file.getPath() + " is found at " + std::to_string(file.getAdditionalInfo().tempo)
                + " beats per minute, not " + std::to_string(tempo);
    }
    const std::set<std::string> expected = filesMatching(corpus, name);
    std::size_t missed = 0, stray = 0;
    for (const std::string& file : expected)
        missed += !heard.files.count(file);
    for (const std::string& file : heard.files)
        stray += !expected.count(file);
    if (missed || stray || std::size_t(answered) != expected.size())
        return std::string("the search ") + (name ? "with a name" : "without a name") + " answered "
            + std::to_string(answered) + " files, found " + std::to_string(heard.files.size()) + " of the "
            + std::to_string(expected.size()) + " whose tags match it: " + std::to_string(missed) + " missed and "
            + std::to_string(stray) + " that do not match";
    if (found)
        *found = heard;
    return {};
}

// What is wrong with an index of the corpus: it must hold every file.
std::string indexFault(const Corpus& corpus, const loop::CIndexFileRef& root)
{
    if (std::size_t(root->getFileCount()) == corpus.files().size())
        return {};
    return std::to_string(root->getFileCount()) + " files indexed of " + std::to_string(corpus.files().size());
}

// The same search as one SQL statement on an index, without building records.
class PlainQuery {
public:
    explicit PlainQuery(const fs::path& index)
    {
        sqlite3_open_v2(index.c_str(), &m_database, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_database,
            "SELECT f.path, f.tempo, f.root_note, f.beats, f.flags, k.name FROM files f "
            "JOIN roots r ON r.id = f.root AND r.enabled "
            "JOIN file_keywords a ON a.file = f.id AND a.keyword = (SELECT id FROM keywords WHERE name = ?1) "
            "JOIN file_keywords b ON b.file = f.id AND b.keyword = (SELECT id FROM keywords WHERE name = ?2) "
            "JOIN file_keywords c ON c.file = f.id JOIN keywords k ON k.id = c.keyword "
            "WHERE (f.tempo < 0 OR (f.ts_top = 4 AND f.ts_bottom = 4)) ORDER BY k.name, f.path",
            -1, &m_statement, nullptr);
        sqlite3_bind_blob(m_statement, 1, kKeywords[0], 4, SQLITE_STATIC);
        sqlite3_bind_blob(m_statement, 2, kKeywords[1], 5, SQLITE_STATIC);
    }
    ~PlainQuery()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_database);
    }

    // Its rows; the paths in them, when asked.
    std::int64_t run(std::set<std::string>* paths = nullptr)
    {
        std::int64_t rows = 0;
        while (m_statement && sqlite3_step(m_statement) == SQLITE_ROW) {
            ++rows;
            if (paths)
                paths->insert(std::string(static_cast<const char*>(sqlite3_column_blob(m_statement, 0)),
                    sqlite3_column_bytes(m_statement, 0)));
        }
        sqlite3_reset(m_statement);
        return rows;
    }

private:
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// What is wrong with the statement's answer: the files the search finds, under the same keywords.
std::string plainQueryFault(PlainQuery& query, const Found& found)
{
    std::set<std::string> paths;
    const std::int64_t rows = query.run(&paths);
    if (paths == found.files && std::size_t(rows) == found.entries)
        return {};
    return "the statement answered " + std::to_string(rows) + " rows of " + std::to_string(paths.size())
        + " files, where the search found " + std::to_string(found.entries) + " entries of "
        + std::to_string(found.files.size());
}

// Opens every file of the corpus after the walk; answers the frames they hold.
std::int64_t openWithLibsndfile(const Corpus& corpus)
{
    std::int64_t frames = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus.loops())) {
        if (!entry.is_regular_file())
            continue;
        SF_INFO info {};
        SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
        frames += info.frames;
        sf_close(file);
    }
    return frames;
}

// What is wrong with libsndfile's frames: they must be those the corpus's files were written with.
std::string libsndfileFault(const Corpus& corpus, std::int64_t frames)
{
    std::int64_t written = 0;
    for (const fs::path& file : corpus.files())
        written += std::int64_t(SetTags(Corpus::setOf(file)).frames);
    if (frames == written)
        return {};
    return "libsndfile read " + std::to_string(frames) + " frames of the " + std::to_string(written) + " written";
}

// Every check on the small corpus.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    Corpus& corpus = Corpus::small();
    for (auto _ : state) {
        const fs::path index = corpus.index("checked.sqlite");
        removeIndex(index);
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
        loop::CIndexFileRef root = engine->addDirectory(corpus.loops().c_str());
        engine->updateIndex(root, false);
        benchsupport::requireOutput(indexFault(corpus, root), "indexTenThousandFilesFromCold");
        Found found;
        for (const char* name : { static_cast<const char*>(nullptr), kName }) {
            loop::OrganizedSearchResults results;
            const std::int32_t answered = search(*engine, name, results);
            benchsupport::requireOutput(searchFault(corpus, answered, results, name, name ? nullptr : &found),
                "searchTwoKeywordsAndATimeSignature");
        }
        engine->synchronizeWithFileChanges();
        PlainQuery query(index);
        benchsupport::requireOutput(plainQueryFault(query, found), "sameQueryInPlainSQL");
        benchsupport::requireOutput(libsndfileFault(corpus, openWithLibsndfile(corpus)), "openSameFilesWithLibsndfile");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The benchmarks ----

// The reading happens on the index's worker thread: the counter "files_per_cpu_second" counts the
// processor time of all threads.
void indexTenThousandFilesFromCold(benchmark::State& state)
{
    Corpus& corpus = Corpus::shared();
    const fs::path index = corpus.index("cold.sqlite");
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        removeIndex(index);
        state.ResumeTiming();
        const double started = processSeconds();
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
        loop::CIndexFileRef root = engine->addDirectory(corpus.loops().c_str());
        engine->updateIndex(root, false);
        seconds += processSeconds() - started;
        benchsupport::requireOutput(indexFault(corpus, root), "indexTenThousandFilesFromCold");
    }
    state.SetItemsProcessed(state.iterations() * kTagSets * kCopies);
    state.counters["files_per_cpu_second"] = double(state.iterations() * kTagSets * kCopies) / seconds;
}
BENCHMARK(indexTenThousandFilesFromCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same walk and the same files opened by libsndfile, which reads their headers as we do.
void openSameFilesWithLibsndfile(benchmark::State& state)
{
    Corpus& corpus = Corpus::shared();
    for (auto _ : state) {
        const std::int64_t frames = openWithLibsndfile(corpus);
        benchmark::DoNotOptimize(frames);
        state.PauseTiming();
        benchsupport::requireOutput(libsndfileFault(corpus, frames), "openSameFilesWithLibsndfile");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTagSets * kCopies);
}
BENCHMARK(openSameFilesWithLibsndfile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

loop::CSearchEngineRef searchEngine()
{
    static loop::CSearchEngineRef engine = [] {
        Corpus& corpus = Corpus::shared();
        const fs::path index = corpus.index("search.sqlite");
        removeIndex(index);
        loop::CSearchEngineRef made = loop::CSearchEngine::New(index);
        loop::CIndexFileRef root = made->addDirectory(corpus.loops().c_str());
        made->updateIndex(root, false);
        made->synchronizeWithFileChanges();
        benchsupport::requireOutput(indexFault(corpus, root), "the searches' index");
        return made;
    }();
    return engine;
}

void searchTwoKeywordsAndATimeSignature(benchmark::State& state, const char* name)
{
    loop::CSearchEngineRef engine = searchEngine();
    std::int32_t found = 0;
    {
        loop::OrganizedSearchResults results;
        found = search(*engine, name, results);
        benchsupport::requireOutput(
            searchFault(Corpus::shared(), found, results, name), "searchTwoKeywordsAndATimeSignature");
    }
    for (auto _ : state) {
        loop::OrganizedSearchResults results;
        found = search(*engine, name, results);
        benchmark::DoNotOptimize(results.results.size());
    }
    state.counters["matches"] = found;
}
BENCHMARK_CAPTURE(searchTwoKeywordsAndATimeSignature, thousandMatches, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchTwoKeywordsAndATimeSignature, withName, kName)->Unit(benchmark::kMillisecond);

// The same files, tempos and keywords as one SQL statement on the same index, without building records.
void sameQueryInPlainSQL(benchmark::State& state)
{
    loop::CSearchEngineRef engine = searchEngine();
    Found found;
    {
        loop::OrganizedSearchResults results;
        const std::int32_t answered = search(*engine, nullptr, results);
        benchsupport::requireOutput(
            searchFault(Corpus::shared(), answered, results, nullptr, &found), "sameQueryInPlainSQL");
    }
    PlainQuery query(Corpus::shared().index("search.sqlite"));
    benchsupport::requireOutput(plainQueryFault(query, found), "sameQueryInPlainSQL");
    for (auto _ : state) {
        const std::int64_t rows = query.run();
        benchmark::DoNotOptimize(rows);
        state.counters["rows"] = double(rows);
    }
}
BENCHMARK(sameQueryInPlainSQL)->Unit(benchmark::kMillisecond);

} // namespace
