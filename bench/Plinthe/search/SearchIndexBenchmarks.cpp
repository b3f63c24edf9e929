// The loop index over 10,000 tagged loop files, written by the benchmark into a private folder:
// 100 sets of tags (ten genres, five instruments, keys, scales, tempos from 60 to 178 beats per
// minute, a fifth of them in 3/4) with 100 files each.
//
// Indexing from cold reads every file into a new index, beside libsndfile opening the same files
// after the same walk. The searches ask for two keywords and a time signature that 1,000 files
// match, with and without a name, beside the same query as one SQL statement on the same index.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sndfile.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <vector>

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

class Corpus {
public:
    static Corpus& shared()
    {
        static Corpus corpus;
        return corpus;
    }
    ~Corpus() { fs::remove_all(m_folder); }

    const fs::path& loops() const { return m_loops; }
    fs::path index(const std::string& name) const { return m_folder / name; }
    const std::vector<fs::path>& files() const { return m_files; }

private:
    Corpus()
    {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        m_loops = m_folder / "Loops";
        for (int set = 0; set < kTagSets; ++set) {
            const fs::path folder = m_loops / kGenres[set % 10] / ("Set " + std::to_string(set));
            fs::create_directories(folder);
            const fs::path first = folder / "Take 0.aif";
            write(first, set);
            m_files.push_back(first);
            for (int copy = 1; copy < kCopies; ++copy) {
                m_files.push_back(folder / ("Take " + std::to_string(copy) + ".aif"));
                fs::copy_file(first, m_files.back());
            }
        }
    }

    static void write(const fs::path& path, int set)
    {
        // A low rate keeps the 10,000 files near 100 MB: indexing reads their headers, not their sound.
        constexpr double kRate = 1000.0;
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 1, 16, false, loop::kFormatFlagsNativeEndian));
        tagging::BasicTaggingChunk basic {};
        basic.mTaggingVersion = 1;
        basic.mNumberOfBeats = 8;
        basic.mKey = std::int16_t(48 + (set / 10) % 12);
        basic.mScaleType = std::int16_t(1 + (set / 10) % 4);
        basic.mTimeSignatureTop = set % 10 == 5 ? 3 : 4;
        basic.mTimeSignatureBottom = 4;
        basic.mFileType = tagging::kFileTypeLoop;
        parser->setBasicTaggingChunk(basic);
        parser->setTimeSignature({ basic.mTimeSignatureTop, basic.mTimeSignatureBottom });
        parser->setFileInformation({ "Loop", "Someone", "(c) 2026", "A loop for the benchmark" });
        loop::IFileParser::InstrumentStruct instrument;
        loop::CTagChunkCodec::copyTagText(instrument.mCategory, kInstruments[set % 5][0]);
        loop::CTagChunkCodec::copyTagText(instrument.mInstrument, kInstruments[set % 5][1]);
        parser->setInstrument(instrument);
        loop::IFileParser::GenreStruct genre;
        loop::CTagChunkCodec::copyTagText(genre.mGenre, kGenres[set % 10]);
        parser->setGenre(genre);
        std::vector<loop::IFileParser::DescriptorStruct> descriptors(2);
        loop::CTagChunkCodec::copyTagText(descriptors[0].mDescriptor, set % 2 ? "Dark" : "Cheerful");
        loop::CTagChunkCodec::copyTagText(descriptors[1].mDescriptor, set % 3 ? "Grooving" : "Melodic");
        parser->setDescriptors(descriptors);
        std::vector<loop::IFileParser::TransientStruct> transients(8);
        // 8 beats from 60 to 178 beats per minute: a little under 3 to 8 seconds.
        const double tempo = 60.0 + set * 1.2;
        const std::size_t frames = std::size_t(8 * 60.0 / tempo * kRate);
        for (std::size_t i = 0; i < transients.size(); ++i)
            transients[i].mSamplePosition = std::uint32_t(frames * i / 8);
        parser->setTransients(transients);
        std::vector<std::int16_t> samples(frames);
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
        if (root->getFileCount() != kTagSets * kCopies)
            state.SkipWithError("not every file was indexed");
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
        std::int64_t frames = 0;
        for (const auto& entry : fs::recursive_directory_iterator(corpus.loops())) {
            if (!entry.is_regular_file())
                continue;
            SF_INFO info {};
            SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
            frames += info.frames;
            sf_close(file);
        }
        benchmark::DoNotOptimize(frames);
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
        made->updateIndex(made->addDirectory(corpus.loops().c_str()), false);
        made->synchronizeWithFileChanges();
        return made;
    }();
    return engine;
}

void searchTwoKeywordsAndATimeSignature(benchmark::State& state, const char* name)
{
    loop::CSearchEngineRef engine = searchEngine();
    const std::vector<loop::SearchKey> keywords { loop::SearchKey("Funk"), loop::SearchKey("Drums") };
    loop::SearchFilters filters;
    filters.timeSignatureFilter = { 4, 4 };
    const zeltrix::CStringRef text = name ? zeltrix::CSTR(name) : nullptr;
    std::int32_t found = 0;
    for (auto _ : state) {
        loop::OrganizedSearchResults results;
        found = engine->search(keywords, filters, text, 0, results);
        benchmark::DoNotOptimize(results.results.size());
    }
    if (found != (name ? 110 : 1000))
        state.SkipWithError("the search found another number of files");
    state.counters["matches"] = found;
}
BENCHMARK_CAPTURE(searchTwoKeywordsAndATimeSignature, thousandMatches, nullptr)->Unit(benchmark::kMillisecond);
// "take 1" is in the names of takes 1 and 10 to 19 of each set.
BENCHMARK_CAPTURE(searchTwoKeywordsAndATimeSignature, withName, "take 1")->Unit(benchmark::kMillisecond);

// The same files, tempos and keywords as one SQL statement on the same index, without building records.
void sameQueryInPlainSQL(benchmark::State& state)
{
    searchEngine();
    sqlite3* database = nullptr;
    sqlite3_open_v2(Corpus::shared().index("search.sqlite").c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database,
        "SELECT f.path, f.tempo, f.root_note, f.beats, f.flags, k.name FROM files f "
        "JOIN roots r ON r.id = f.root AND r.enabled "
        "JOIN file_keywords a ON a.file = f.id AND a.keyword = (SELECT id FROM keywords WHERE name = ?1) "
        "JOIN file_keywords b ON b.file = f.id AND b.keyword = (SELECT id FROM keywords WHERE name = ?2) "
        "JOIN file_keywords c ON c.file = f.id JOIN keywords k ON k.id = c.keyword "
        "WHERE (f.tempo < 0 OR (f.ts_top = 4 AND f.ts_bottom = 4)) ORDER BY k.name, f.path",
        -1, &statement, nullptr);
    sqlite3_bind_blob(statement, 1, "Funk", 4, SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, "Drums", 5, SQLITE_STATIC);
    for (auto _ : state) {
        std::int64_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(rows);
        state.counters["rows"] = double(rows);
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
}
BENCHMARK(sameQueryInPlainSQL)->Unit(benchmark::kMillisecond);

} // namespace
