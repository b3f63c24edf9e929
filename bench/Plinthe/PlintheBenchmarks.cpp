// Reading every tag of 1,000 loop files beside opening them with libsndfile, both in
// this process. Saving the tags of a 7 MB and a 105 MB AIFF file (the file written
// whole beside itself, flushed and put in its place): in this process, and as a
// program of its own beside cp copying the same file and sync flushing the copy, all
// whole processes started without a shell. Loading a 41 s loop as the engine asks for
// it, beside reading the file into memory and converting its samples to float, and,
// for a loop at another rate, beside libsoxr alone converting the same samples, all in
// this process.
// Every benchmark first checks its work and ends the program when it is wrong: the tags read those written
// (libsndfile: every file's frames); a save holds the comment saved and every sample as it was (cp: the copy
// the file); a load holds the file's samples, at another rate converted (as libsoxr's are) to the engine's,
// where a tone of the file is the same tone. The first benchmark checks them all on a file of a megabyte, a
// tenth of the loop files and the 41 s loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sndfile.h>
#include <soxr.h>
#include <string>
#include <vector>

#include "OutputCheck.h"
#include "PeerProcess.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/IO/CFile.h"
#include "SavedFileCheck.h"

namespace {

using loop::IFileParser;

// The files, made once per run in a private temporary folder.
class Corpus {
public:
    static Corpus& shared()
    {
        static Corpus corpus;
        return corpus;
    }
    ~Corpus() { std::filesystem::remove_all(m_folder); }

    std::vector<std::filesystem::path> loops;
    std::filesystem::path folder() const { return m_folder; }

    // A tagged 16-bit stereo AIFF file of about that many megabytes, made on first use.
    const std::filesystem::path& big(std::int64_t megabytes)
    {
        auto& path = m_big[megabytes];
        if (path.empty()) {
            path = m_folder / ("big" + std::to_string(megabytes) + ".aiff");
            std::vector<std::int16_t> samples(std::size_t(megabytes) * 1024 * 1024 / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = std::int16_t((i * 7919) % 65536 - 32768);
            write(path, samples, true);
        }
        return path;
    }

private:
    Corpus()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plinthe-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        std::vector<std::int16_t> loop(2 * 2205);
        for (std::size_t i = 0; i < loop.size(); ++i)
            loop[i] = std::int16_t((i * 37) % 2000);
        for (int i = 0; i < 1000; ++i) {
            loops.push_back(m_folder / ("loop" + std::to_string(i) + ".aiff"));
            write(loops.back(), loop, true);
        }
    }

public:
    static void write(
        const std::filesystem::path& path, const std::vector<std::int16_t>& samples, bool tagged, double rate = 44100.0)
    {
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(rate, 2, 16, false, loop::kFormatFlagsNativeEndian));
        if (tagged) {
            tagging::BasicTaggingChunk basic {};
            basic.mTaggingVersion = 1;
            basic.mNumberOfBeats = 8;
            basic.mTimeSignatureTop = basic.mTimeSignatureBottom = 4;
            basic.mFileType = tagging::kFileTypeLoop;
            parser->setBasicTaggingChunk(basic);
            parser->setFileInformation({ "Loop", "Someone", "(c) 2026", "A loop for the benchmark" });
            IFileParser::GenreStruct genre;
            loop::CTagChunkCodec::copyTagText(genre.mGenre, "Funk");
            parser->setGenre(genre);
            std::vector<IFileParser::TransientStruct> transients(16);
            for (std::size_t i = 0; i < transients.size(); ++i)
                transients[i].mSamplePosition = std::uint32_t(i * 137);
            parser->setTransients(transients);
        }
        loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
        writer->write(samples.data(), 0, samples.size());
        writer->close();
    }

private:
    std::filesystem::path m_folder;
    std::map<std::int64_t, std::filesystem::path> m_big;
};

using benchsupport::aiffSampleBytes;

// What is wrong with a file after a save with that comment: it must hold the comment and the samples it held
// before.
std::string savedFault(const std::filesystem::path& path, const std::string& samples, const std::string& comment)
{
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    IFileParser::FileInformation information;
    if (!parser.getFileInformation(information) || information.mComment != comment)
        return "the file does not hold the comment saved";
    return benchsupport::keptSamplesFault(path, samples);
}

// What is wrong with a loop file's tags read back: they must be those Corpus::write gives it.
std::string tagsReadFault(const std::filesystem::path& path)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser(path);
    parser->parse(IFileParser::kParseAll);
    tagging::BasicTaggingChunk basic {};
    IFileParser::FileInformation information;
    std::vector<IFileParser::TransientStruct> transients;
    const bool read = parser->getBasicTaggingChunk(basic) && parser->getFileInformation(information)
        && parser->getTransients(transients);
    if (!read || basic.mNumberOfBeats != 8 || basic.mFileType != tagging::kFileTypeLoop
        || !(information == IFileParser::FileInformation { "Loop", "Someone", "(c) 2026", "A loop for the benchmark" }))
        return path.filename().string() + ": its tags are not read as written";
    if (transients.size() != 16)
        return path.filename().string() + ": " + std::to_string(transients.size()) + " transients read of 16";
    for (std::size_t i = 0; i < transients.size(); ++i)
        if (transients[i].mSamplePosition != i * 137)
            return path.filename().string() + ": transient " + std::to_string(i) + " is read elsewhere";
    return {};
}

// What is wrong with libsndfile's opening of a loop file: it must find the 2,205 stereo frames written.
std::string libsndfileFault(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file)
        sf_close(file);
    if (file && info.frames == 2205 && info.channels == 2)
        return {};
    return "libsndfile: " + path.filename().string() + " holds " + std::to_string(info.frames) + " frames of "
        + std::to_string(info.channels) + " channels, not 2205 of 2";
}

// Every one of `files`, or a tenth of them.
std::string eachFault(const std::vector<std::filesystem::path>& files,
    std::string (*fault)(const std::filesystem::path&), std::size_t step = 1)
{
    for (std::size_t i = 0; i < files.size(); i += step)
        if (std::string found = fault(files[i]); !found.empty())
            return found;
    return {};
}

// The save in this process (as saveTagsOfAIFF makes it), or as the program makes it.
void saveHere(const std::filesystem::path& path, const std::string& comment);

std::string saveFault(const std::filesystem::path& path, bool asProgram)
{
    const std::string samples = aiffSampleBytes(path);
    const std::string comment = asProgram ? "checked as a program" : "checked here";
    if (asProgram) {
        if (!benchsupport::timePeer({ TESSARYN_PLINTHE_TASK_PROGRAM, "save", path.string(), comment }))
            return "the save program failed";
    } else {
        saveHere(path, comment);
    }
    return savedFault(path, samples, comment);
}

// What is wrong with the loop loaded for the engine at its own rate: the samples must be the file's, in the
// processor's byte order; at another rate, converted to the engine's: the loop's tone the same tone.
std::string loadFault(const std::filesystem::path& path);
std::string convertedLoadFault();
std::string soxrFault();
const std::filesystem::path& engineRateLoop();

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        const auto& loops = Corpus::shared().loops;
        benchsupport::requireOutput(eachFault(loops, tagsReadFault, 10), "readAllTagsOf1000Files");
        benchsupport::requireOutput(eachFault(loops, libsndfileFault, 10), "openSameFilesWithLibsndfile");
        benchsupport::requireOutput(saveFault(Corpus::shared().big(1), false), "saveTagsOfAIFF");
        benchsupport::requireOutput(saveFault(Corpus::shared().big(1), true), "saveAsProcessesBesideCpAndSync");
        const auto copy = Corpus::shared().folder() / "copy.aiff";
        benchsupport::timePeer({ "cp", Corpus::shared().big(1).string(), copy.string() });
        benchsupport::requireOutput(
            benchsupport::copyFault(copy, Corpus::shared().big(1)), "saveAsProcessesBesideCpAndSync");
        benchsupport::requireOutput(loadFault(engineRateLoop()), "loadLoopForTheEngine");
        benchsupport::requireOutput(convertedLoadFault(), "loadLoopForTheEngine");
        benchsupport::requireOutput(soxrFault(), "soxrAloneOnTheSameSamples");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void readAllTagsOf1000Files(benchmark::State& state)
{
    const auto& files = Corpus::shared().loops;
    benchsupport::requireOutput(eachFault(files, tagsReadFault), "readAllTagsOf1000Files");
    for (auto _ : state) {
        for (const auto& path : files) {
            loop::IFileParserRef parser = new loop::CAIFFileParser(path);
            parser->parse(IFileParser::kParseAll);
            tagging::BasicTaggingChunk basic;
            IFileParser::FileInformation information;
            std::vector<IFileParser::TransientStruct> transients;
            benchmark::DoNotOptimize(parser->getBasicTaggingChunk(basic));
            benchmark::DoNotOptimize(parser->getFileInformation(information));
            benchmark::DoNotOptimize(parser->getTransients(transients));
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}
BENCHMARK(readAllTagsOf1000Files)->Unit(benchmark::kMillisecond);

void openSameFilesWithLibsndfile(benchmark::State& state)
{
    const auto& files = Corpus::shared().loops;
    benchsupport::requireOutput(eachFault(files, libsndfileFault), "openSameFilesWithLibsndfile");
    for (auto _ : state) {
        for (const auto& path : files) {
            SF_INFO info {};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            benchmark::DoNotOptimize(info.frames);
            sf_close(file);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}
BENCHMARK(openSameFilesWithLibsndfile)->Unit(benchmark::kMillisecond);

// The tagging application's save in this process: tags into the parser, the audio
// through range reads of the file's own format into the writer, which replaces the
// file. No peer: cp has no library.
void saveHere(const std::filesystem::path& path, const std::string& comment)
{
    loop::IFileRef file = new loop::CFile(path);
    auto parser = file->getFileParserRef();
    auto data = file->getFileDataRef();
    parser->parse(IFileParser::kParseAll);
    parser->setFileInformation({ "Loop", "Someone", "", comment });
    loop::FormatInfo format;
    parser->getFormatInfo(format);
    const std::uint64_t count = parser->getSampleLengthInBytes() / format.bytesPerSample();
    data->setReadSetup(format, std::uint32_t(count), parser->getSampleOffset(), format);
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, false);
    for (std::uint64_t position = 0; position < count;) {
        std::uint64_t last = 0;
        const void* samples = data->getData(position, count - 1, last, true);
        writer->write(samples, position, last - position + 1);
        position = last + 1;
    }
}

void saveTagsOfAIFF(benchmark::State& state)
{
    const auto path = Corpus::shared().big(state.range(0));
    benchsupport::requireOutput(saveFault(path, false), "saveTagsOfAIFF");
    int round = 0;
    for (auto _ : state) {
        loop::IFileRef file = new loop::CFile(path);
        auto parser = file->getFileParserRef();
        auto data = file->getFileDataRef();
        parser->parse(IFileParser::kParseAll);
        parser->setFileInformation({ "Loop", "Someone", "", "saved " + std::to_string(++round) });
        loop::FormatInfo format;
        parser->getFormatInfo(format);
        const std::uint64_t count = parser->getSampleLengthInBytes() / format.bytesPerSample();
        data->setReadSetup(format, std::uint32_t(count), parser->getSampleOffset(), format);
        loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, false);
        for (std::uint64_t position = 0; position < count;) {
            std::uint64_t last = 0;
            const void* samples = data->getData(position, count - 1, last, true);
            writer->write(samples, position, last - position + 1);
            position = last + 1;
        }
        if (!writer->isClosed())
            state.SkipWithError("the save did not finish");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(saveTagsOfAIFF)->Arg(7)->Arg(105)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save as a program of its own beside cp and sync, run in turn, each a whole process: the same file read
// and a file of its size written and flushed. Time: our wall seconds; `cpu_s` ours, `peer_cpu_s` and
// `peer_wall_s` the two peer processes' together, and our multiples of them.
void saveAsProcessesBesideCpAndSync(benchmark::State& state)
{
    auto& corpus = Corpus::shared();
    const auto source = corpus.big(state.range(0));
    benchsupport::requireOutput(saveFault(source, true), "saveAsProcessesBesideCpAndSync");
    const auto target = corpus.folder() / "copy.aiff";
    double cpu = 0.0, peerCpu = 0.0, wall = 0.0, peerWall = 0.0;
    int round = 0;
    for (auto _ : state) {
        const auto ours = benchsupport::timePeer(
            { TESSARYN_PLINTHE_TASK_PROGRAM, "save", source.string(), "saved " + std::to_string(++round) });
        const auto copied = benchsupport::timePeer({ "cp", source.string(), target.string() });
        const auto synced = benchsupport::timePeer({ "sync", target.string(), corpus.folder().string() });
        if (!ours || !copied || !synced) {
            state.SkipWithError(ours ? "cp or sync failed" : "the save program failed");
            return;
        }
        state.SetIterationTime(ours->wall);
        cpu += ours->cpu;
        wall += ours->wall;
        peerCpu += copied->cpu + synced->cpu;
        peerWall += copied->wall + synced->wall;
    }
    benchsupport::requireOutput(benchsupport::copyFault(target, source), "saveAsProcessesBesideCpAndSync");
    const auto n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["peer_cpu_s"] = peerCpu / n;
    state.counters["peer_wall_s"] = peerWall / n;
    state.counters["wall_over_peer_x"] = wall / peerWall;
    state.counters["cpu_over_peer_x"] = cpu / peerCpu;
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(source)));
}
BENCHMARK(saveAsProcessesBesideCpAndSync)->Arg(7)->Arg(105)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Loading a loop ----

constexpr double kEngineRate = 44100.0;
constexpr int kLoopSeconds = 41;

// A tagged 41 s 16-bit stereo loop at each rate, in a folder of its own, made on first use.
class LoopMaterial {
public:
    static LoopMaterial& shared()
    {
        static LoopMaterial material;
        return material;
    }
    ~LoopMaterial() { std::filesystem::remove_all(m_folder); }

    const std::filesystem::path& loop(double rate)
    {
        auto& path = m_loops[int(rate)];
        if (path.empty()) {
            path = m_folder / ("loop" + std::to_string(int(rate)) + ".aiff");
            const auto frames = std::size_t(kLoopSeconds * rate);
            std::vector<std::int16_t> samples(frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                const double t = double(i) / rate;
                samples[2 * i]
                    = std::int16_t(9000.0 * std::sin(2.0 * M_PI * 220.0 * t) + double(i * 7919 % 2001) - 1000);
                samples[2 * i + 1] = std::int16_t(9000.0 * std::sin(2.0 * M_PI * 330.0 * t));
            }
            Corpus::write(path, samples, true, rate);
        }
        return path;
    }

private:
    LoopMaterial()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plinthe-load-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
    }

    std::filesystem::path m_folder;
    std::map<int, std::filesystem::path> m_loops;
};

const std::filesystem::path& engineRateLoop() { return LoopMaterial::shared().loop(kEngineRate); }

// A loop loaded as the engine asks for it: the file parsed, its samples converted to 16-bit native integers at
// the engine's rate and loaded whole.
struct LoadedLoop {
    loop::IFileRef file;
    const std::int16_t* samples = nullptr;
    std::uint64_t count = 0; // samples loaded
    std::uint64_t wanted = 0; // samples the file holds at the engine's rate

    explicit LoadedLoop(const std::filesystem::path& path)
        : file(new loop::CFile(path))
    {
        auto parser = file->getFileParserRef();
        auto data = file->getFileDataRef();
        parser->parse(IFileParser::kParseAll);
        loop::FormatInfo format;
        parser->getFormatInfo(format);
        const auto frames = std::uint32_t(parser->getSampleLengthInBytes() / format.mBytesPerFrame);
        data->setReadSetup(format, frames, parser->getSampleOffset(),
            loop::FormatInfo::linearPCM(kEngineRate, 2, 16, false, loop::kFormatFlagsNativeEndian != 0));
        wanted = data->getSampleCount();
        std::uint64_t last = 0;
        samples = static_cast<const std::int16_t*>(data->getData(0, wanted - 1, last, false));
        count = samples ? last + 1 : 0;
    }
    bool whole() const { return samples && count == wanted; }
};

std::string loadFault(const std::filesystem::path& path)
{
    const LoadedLoop loaded(path);
    const std::string bytes = aiffSampleBytes(path);
    if (!loaded.whole() || loaded.count != bytes.size() / 2)
        return "the loop is not loaded whole";
    for (std::size_t i = 0; i < bytes.size() / 2; ++i)
        if (loaded.samples[i] != std::int16_t(std::uint8_t(bytes[2 * i]) << 8 | std::uint8_t(bytes[2 * i + 1])))
            return "sample " + std::to_string(i) + " is not the file's";
    return {};
}

// The right channel of a loop at another rate converted to the engine's (full scale 1), `who` converted it:
// it must last the loop's 41 s at the engine's rate and hold the file's 330 Hz tone in phase, to within a
// hundredth of full scale past the first and last 10 ms.
std::string convertedToneFault(const std::vector<float>& right, const std::string& who)
{
    const auto frames = std::size_t(kLoopSeconds * kEngineRate);
    if (right.size() + 2 < frames || right.size() > frames + 2)
        return who + ": the loop lasts " + std::to_string(right.size()) + " frames, not " + std::to_string(frames);
    const auto edge = std::size_t(0.01 * kEngineRate);
    double worst = 0.0;
    for (std::size_t i = edge; i + edge < right.size(); ++i)
        worst = std::max(
            worst, std::fabs(right[i] - 9000.0 / 32768.0 * std::sin(2.0 * M_PI * 330.0 * double(i) / kEngineRate)));
    if (worst <= 0.01)
        return {};
    return who + ": the loop's tone is not the file's, off by " + std::to_string(worst) + " of full scale";
}

std::string convertedLoadFault()
{
    const LoadedLoop loaded(LoopMaterial::shared().loop(48000.0));
    if (!loaded.whole())
        return "the loop at 48 kHz is not loaded whole";
    std::vector<float> right(loaded.count / 2);
    for (std::size_t i = 0; i < right.size(); ++i)
        right[i] = float(loaded.samples[2 * i + 1]) / 32768.0f;
    return convertedToneFault(right, "the load at 48 kHz");
}

// What the engine does to play a loop (LoadedLoop).
void loadLoopForTheEngine(benchmark::State& state)
{
    const auto& path = LoopMaterial::shared().loop(double(state.range(0)));
    benchsupport::requireOutput(
        state.range(0) == int(kEngineRate) ? loadFault(path) : convertedLoadFault(), "loadLoopForTheEngine");
    for (auto _ : state) {
        const LoadedLoop loaded(path);
        benchmark::DoNotOptimize(loaded.samples);
        if (!loaded.whole())
            state.SkipWithError("the loop is not loaded whole");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(loadLoopForTheEngine)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the whole file read into memory, its big-endian 16-bit samples converted to float.
void readFileAndConvertToFloat(benchmark::State& state)
{
    const auto& path = LoopMaterial::shared().loop(kEngineRate);
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kFormatInfo);
    const std::uint64_t offset = parser.getSampleOffset();
    const std::uint64_t samples = parser.getSampleLengthInBytes() / 2;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes(std::filesystem::file_size(path));
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::vector<float> floats(samples);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
        for (std::uint64_t i = 0; i < samples; ++i)
            floats[i] = float(std::int16_t((p[2 * i] << 8) | p[2 * i + 1])) * (1.0f / 32768.0f);
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(readFileAndConvertToFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 48 kHz loop's samples as floats, interleaved, read with libsndfile.
std::vector<float> samplesAt48k()
{
    const auto& path = LoopMaterial::shared().loop(48000.0);
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> input(file ? std::size_t(info.frames) * 2 : 0);
    if (file) {
        sf_readf_float(file, input.data(), info.frames);
        sf_close(file);
    }
    return input;
}

// libsoxr alone, at the quality the loop media uses, converting the 48 kHz samples to the engine's rate,
// streamed in pieces that stay in the cache; answers the frames it delivered.
std::size_t soxrConvert(const std::vector<float>& input, std::vector<float>& output)
{
    const std::size_t inFrames = input.size() / 2;
    const std::size_t outFrames = std::size_t(std::ceil(double(inFrames) * kEngineRate / 48000.0));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    constexpr std::size_t kPiece = 1u << 15;
    output.assign(outFrames * 2, 0.0f);
    std::size_t done = 0;
    soxr_t resampler = soxr_create(48000.0, kEngineRate, 2, nullptr, &io, &quality, nullptr);
    for (std::size_t frame = 0; frame <= inFrames && done < outFrames;) {
        const std::size_t frames = std::min(kPiece, inFrames - frame);
        std::size_t used = 0, made = 0;
        soxr_process(resampler, frames ? input.data() + 2 * frame : nullptr, frames, &used, output.data() + 2 * done,
            std::min(kPiece, outFrames - done), &made);
        done += made;
        frame += used;
        if (!frames && !made)
            break;
    }
    soxr_delete(resampler);
    return done;
}

std::string soxrFault()
{
    std::vector<float> output;
    const std::size_t done = soxrConvert(samplesAt48k(), output);
    std::vector<float> right(done);
    for (std::size_t i = 0; i < done; ++i)
        right[i] = output[2 * i + 1];
    return convertedToneFault(right, "libsoxr");
}

// libsoxr alone on the 48 kHz loop's samples as floats already in memory.
void soxrAloneOnTheSameSamples(benchmark::State& state)
{
    benchsupport::requireOutput(soxrFault(), "soxrAloneOnTheSameSamples");
    const std::vector<float> input = samplesAt48k();
    std::vector<float> output;
    for (auto _ : state) {
        const std::size_t done = soxrConvert(input, output);
        if (done + 2 < output.size() / 2)
            state.SkipWithError("libsoxr delivered too few frames");
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(soxrAloneOnTheSameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
