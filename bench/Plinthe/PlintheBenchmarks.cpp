// Reading every tag of 1,000 loop files beside opening them with libsndfile, both in
// this process. Saving the tags of a 7 MB and a 105 MB AIFF file (the file written
// whole beside itself, flushed and put in its place): in this process, and as a
// program of its own beside cp copying the same file and sync flushing the copy, all
// whole processes started without a shell. Loading a 41 s loop as the engine asks for
// it, beside reading the file into memory and converting its samples to float, and,
// for a loop at another rate, beside libsoxr alone converting the same samples, all in
// this process.
// The saves and the load at the engine's rate first check their work (the comment saved, every sample as it
// was; the samples loaded those of the file) and end the program when it is wrong; the first benchmark
// checks them on a file of a megabyte and on the 41 s loop.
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

// A file's sample bytes as they lie in it.
std::string sampleBytesOf(const std::filesystem::path& path)
{
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kFormatInfo);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(parser.getSampleOffset()));
    std::string bytes(parser.getSampleLengthInBytes(), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return in ? bytes : std::string();
}

// What is wrong with a file after a save with that comment: it must hold the comment and the samples it held
// before.
std::string savedFault(const std::filesystem::path& path, const std::string& samples, const std::string& comment)
{
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    IFileParser::FileInformation information;
    if (!parser.getFileInformation(information) || information.mComment != comment)
        return "the file does not hold the comment saved";
    return sampleBytesOf(path) == samples ? std::string() : "the samples are not those the file held";
}

// The save in this process (as saveTagsOfAIFF makes it), or as the program makes it.
void saveHere(const std::filesystem::path& path, const std::string& comment);

std::string saveFault(const std::filesystem::path& path, bool asProgram)
{
    const std::string samples = sampleBytesOf(path);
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
// processor's byte order.
std::string loadFault(const std::filesystem::path& path);
const std::filesystem::path& engineRateLoop();

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        benchsupport::requireOutput(saveFault(Corpus::shared().big(1), false), "saveTagsOfAIFF");
        benchsupport::requireOutput(saveFault(Corpus::shared().big(1), true), "saveAsProcessesBesideCpAndSync");
        benchsupport::requireOutput(loadFault(engineRateLoop()), "loadLoopForTheEngine");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void readAllTagsOf1000Files(benchmark::State& state)
{
    const auto& files = Corpus::shared().loops;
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

std::string loadFault(const std::filesystem::path& path)
{
    loop::IFileRef file = new loop::CFile(path);
    auto parser = file->getFileParserRef();
    auto data = file->getFileDataRef();
    parser->parse(IFileParser::kParseAll);
    loop::FormatInfo format;
    parser->getFormatInfo(format);
    const auto frames = std::uint32_t(parser->getSampleLengthInBytes() / format.mBytesPerFrame);
    data->setReadSetup(format, frames, parser->getSampleOffset(),
        loop::FormatInfo::linearPCM(kEngineRate, 2, 16, false, loop::kFormatFlagsNativeEndian != 0));
    std::uint64_t last = 0;
    const auto* loaded = static_cast<const std::int16_t*>(data->getData(0, data->getSampleCount() - 1, last, false));
    const std::string bytes = sampleBytesOf(path);
    if (!loaded || last + 1 != bytes.size() / 2)
        return "the loop is not loaded whole";
    for (std::size_t i = 0; i < bytes.size() / 2; ++i)
        if (loaded[i] != std::int16_t(std::uint8_t(bytes[2 * i]) << 8 | std::uint8_t(bytes[2 * i + 1])))
            return "sample " + std::to_string(i) + " is not the file's";
    return {};
}

// What the engine does to play a loop: the file parsed, its samples converted to 16-bit native integers at the
// engine's rate and loaded whole.
void loadLoopForTheEngine(benchmark::State& state)
{
    const auto& path = LoopMaterial::shared().loop(double(state.range(0)));
    if (state.range(0) == int(kEngineRate))
        benchsupport::requireOutput(loadFault(path), "loadLoopForTheEngine");
    for (auto _ : state) {
        loop::IFileRef file = new loop::CFile(path);
        auto parser = file->getFileParserRef();
        auto data = file->getFileDataRef();
        parser->parse(IFileParser::kParseAll);
        loop::FormatInfo format;
        parser->getFormatInfo(format);
        const auto frames = std::uint32_t(parser->getSampleLengthInBytes() / format.mBytesPerFrame);
        data->setReadSetup(format, frames, parser->getSampleOffset(),
            loop::FormatInfo::linearPCM(kEngineRate, 2, 16, false, loop::kFormatFlagsNativeEndian != 0));
        std::uint64_t last = 0;
        benchmark::DoNotOptimize(data->getData(0, data->getSampleCount() - 1, last, false));
        if (last + 1 != data->getSampleCount())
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

// libsoxr alone, at the quality the loop media uses, on the 48 kHz loop's samples as floats already in memory,
// streamed in pieces that stay in the cache (several times quicker than one call over the whole loop).
void soxrAloneOnTheSameSamples(benchmark::State& state)
{
    const auto& path = LoopMaterial::shared().loop(48000.0);
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> input(std::size_t(info.frames) * 2);
    sf_readf_float(file, input.data(), info.frames);
    sf_close(file);
    const auto inFrames = std::size_t(info.frames);
    const std::size_t outFrames = std::size_t(std::ceil(double(inFrames) * kEngineRate / 48000.0));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    constexpr std::size_t kPiece = 1u << 15;
    for (auto _ : state) {
        std::vector<float> output(outFrames * 2);
        std::size_t done = 0;
        soxr_t resampler = soxr_create(48000.0, kEngineRate, 2, nullptr, &io, &quality, nullptr);
        for (std::size_t frame = 0; frame <= inFrames && done < outFrames;) {
            const std::size_t frames = std::min(kPiece, inFrames - frame);
            std::size_t used = 0, made = 0;
            soxr_process(resampler, frames ? input.data() + 2 * frame : nullptr, frames, &used,
                output.data() + 2 * done, std::min(kPiece, outFrames - done), &made);
            done += made;
            frame += used;
            if (!frames && !made)
                break;
        }
        soxr_delete(resampler);
        if (done + 2 < outFrames)
            state.SkipWithError("libsoxr delivered too few frames");
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(soxrAloneOnTheSameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
