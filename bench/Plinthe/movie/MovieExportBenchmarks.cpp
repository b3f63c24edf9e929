// A 1280 × 720 movie of 30 s with its sound track replaced by 30 s of 16-bit
// big-endian stereo at 44.1 kHz: our movie writer (samples written, then the
// copy put in place on disk) beside `ffmpeg -c:v copy` doing the same copy.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Plinthe/Formats/CQTWriter.h"

namespace {

constexpr int kSeconds = 30;
constexpr double kRate = 44100.0;

class Material {
public:
    static Material& shared()
    {
        static Material material;
        return material;
    }
    bool ready() const { return m_ready; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& movie() const { return m_movie; }
    const std::filesystem::path& mix() const { return m_mix; }
    const std::vector<std::uint8_t>& samples() const { return m_samples; }

private:
    Material()
    {
        char pattern[] = "/tmp/movie-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_folder = pattern;
        m_movie = m_folder / "movie.mov";
        m_mix = m_folder / "mix.aif";
        const std::string seconds = std::to_string(kSeconds);
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=" + seconds
            + " -f lavfi -i sine=r=48000:d=" + seconds + " -c:v mpeg4 -q:v 4 -c:a aac '" + m_movie.string() + "'";
        const std::string mix = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=330:r=44100:d=" + seconds
            + " -ac 2 -c:a pcm_s16be '" + m_mix.string() + "'";
        if (std::system(make.c_str()) != 0 || std::system(mix.c_str()) != 0)
            return;
        const std::size_t frames = std::size_t(kRate * kSeconds);
        m_samples.resize(frames * 4);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto value = std::uint16_t(std::int16_t(8000.0 * std::sin(i * 0.047)));
            for (int c = 0; c < 2; ++c) {
                m_samples[i * 4 + c * 2] = std::uint8_t(value >> 8);
                m_samples[i * 4 + c * 2 + 1] = std::uint8_t(value & 0xFF);
            }
        }
        m_ready = true;
    }
    ~Material()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    bool m_ready = false;
    std::filesystem::path m_folder, m_movie, m_mix;
    std::vector<std::uint8_t> m_samples;
};

void movieExportWithOurWriter(benchmark::State& state)
{
    Material& material = Material::shared();
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const auto destination = material.folder() / "ours.mov";
    const auto& samples = material.samples();
    for (auto _ : state) {
        loop::CQTWriterRef writer(new loop::CQTWriter(material.movie(), destination, kRate, 2, 16));
        constexpr std::size_t kPiece = 512 * 4; // one render buffer of 512 frames
        for (std::size_t offset = 0; offset < samples.size(); offset += kPiece) {
            const std::size_t bytes = std::min(kPiece, samples.size() - offset);
            writer->write(samples.data() + offset, offset / 2, bytes / 2);
        }
        writer->close();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(material.movie())));
    state.counters["x_realtime"]
        = benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(movieExportWithOurWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy by the ffmpeg command, with the mix read from an AIFF file; synced like ours.
void movieExportWithFfmpegStreamCopy(benchmark::State& state)
{
    Material& material = Material::shared();
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const auto destination = material.folder() / "peer.mov";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + material.movie().string() + "' -i '"
        + material.mix().string() + "' -map 0:v -map 1:a -c:v copy -c:a pcm_s16be '" + destination.string()
        + "' && sync '" + destination.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(material.movie())));
    state.counters["x_realtime"]
        = benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(movieExportWithFfmpegStreamCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
