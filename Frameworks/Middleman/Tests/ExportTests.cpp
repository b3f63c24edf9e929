// A song exported through the real engine and mixer: the mix, each row, and
// the mix as a movie's sound track, read back by libsndfile, sox and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/ExportManager.h"
#include "Middleman/ExportProgressHost.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/IMediaSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CURL.h"

namespace middlemantest {
namespace {

using foundation::Ref;
namespace mf = moviefixtures;

constexpr double kRate = PlaybackSong::kRate;
// Beats 0-4 at 120 BPM and 4-8 at 150: 3.6 s.
constexpr std::size_t kSongFrames = std::size_t(3.6 * kRate);

// The song's document: records the progress and cancels when told to.
class Host : public foundation::Object, public ExportProgressHost {
public:
    void updateProgress(ExportManager& exporter, const ExportProgress& progress) override
    {
        reports.push_back(progress);
        if (cancelAt >= 0.0 && progress.percent >= cancelAt)
            exporter.cancelExport();
    }
    std::vector<ExportProgress> reports;
    double cancelAt = -1.0;
};

struct Audio {
    SF_INFO info {};
    std::vector<short> samples;
};

// Samples as floats, for files of any width.
struct FloatAudio {
    SF_INFO info {};
    std::vector<float> samples;
};

FloatAudio readFloats(const std::filesystem::path& path)
{
    FloatAudio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (!file)
        return audio;
    audio.samples.resize(std::size_t(audio.info.frames * audio.info.channels));
    sf_readf_float(file, audio.samples.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

// A stereo tone at the level, two seconds of it.
Ref<AudioSource> writeTone(const std::filesystem::path& path, double hertz, float level)
{
    SF_INFO info {};
    info.samplerate = int(PlaybackSong::kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(std::size_t(2 * PlaybackSong::kRate) * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1]
            = level * float(std::sin(2.0 * M_PI * hertz * double(i) / PlaybackSong::kRate));
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2));
    sf_close(file);
    return AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
}

// Where the last sample louder than the floor lies before `before`, plus one: where the sound ends.
std::size_t soundEnd(const std::vector<float>& samples, int channels, std::size_t before, float floor = 1e-3f)
{
    for (std::size_t frame = std::min(before, samples.size() / channels); frame > 0; --frame)
        if (std::fabs(samples[(frame - 1) * channels]) > floor)
            return frame;
    return 0;
}

Audio readWithLibsndfile(const std::filesystem::path& path)
{
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (!file)
        return audio;
    audio.samples.resize(std::size_t(audio.info.frames * audio.info.channels));
    sf_readf_short(file, audio.samples.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

// The samples as sox reads them, as big-endian bytes.
std::vector<std::uint8_t> readWithSox(const std::filesystem::path& path)
{
    const std::string raw = mf::run("sox " + mf::quoted(path) + " -t raw -e signed -b 16 -B -");
    return { raw.begin(), raw.end() };
}

std::vector<std::uint8_t> bigEndian(const std::vector<short>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (short s : samples) {
        bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
        bytes.push_back(std::uint8_t(s & 0xFF));
    }
    return bytes;
}

float peakOf(const std::vector<short>& samples, std::size_t from, std::size_t to, int channels, int channel)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i * channels + channel] / 32768.0f));
    return peak;
}

std::set<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class Export : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(true);
    }

    Export()
        : configuration(Configuration::create())
        , middleMan(MiddleMan::create())
        , exporter(ExportManager::create())
        , host(new Host)
    {
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        exporter->setHost(configuration.get());
        song.model->setDocument(host.get());
        configuration->setCurrentModel(song.model.get());
        configuration->setExportSampleRate(kRate);
    }
    ~Export() override
    {
        song.model->setDocument(nullptr);
        foundation::HostServices::clear();
        exporter = nullptr;
        configuration = nullptr;
        middleMan = nullptr;
        foundation::MainThread::pumped().pump();
    }

    long mix(const std::filesystem::path& path)
    {
        return exporter->doMixedExportTo(path, song.model.get(), 0.0, PlaybackSong::kPatternBeats, 16, false, tags);
    }
    long tracks(const std::filesystem::path& folder, bool dualMono)
    {
        return exporter->doTrackExportTo(
            folder, song.model.get(), 0.0, PlaybackSong::kPatternBeats, 16, dualMono, tags);
    }

    // The song becomes 100 BPM tones whose sections end between the render's buffers: row 0 plays
    // beats 0 to 1.3, row 1 beats 0 to 1 and (after seven silent beats) 8 to 9, row 2 beats 0 to 0.5
    // (only one of them when asked). A beat is 28,800 frames; 12 beats are exactly 345,600.
    void useTones(int onlyRow = -1)
    {
        song.makeSteady(100.0f);
        const std::vector<std::vector<std::pair<double, double>>> rows { { { 0.0, 1.3 } },
            { { 0.0, 1.0 }, { 8.0, 1.0 } }, { { 0.0, 0.5 } } };
        for (std::uint32_t row = 0; row < rows.size(); ++row) {
            RowInstance* instance = song.model->patternAtIndex(0)->rowInstanceAtIndex(row);
            instance->removeAllObjects();
            Ref<AudioSource> tone = writeTone(
                folder / ("tone" + std::to_string(row) + ".wav"), 220.0 * (row + 1), PlaybackSong::kRowLevels[row]);
            for (const auto& [position, duration] : rows[row]) {
                if (onlyRow >= 0 && row != std::uint32_t(onlyRow))
                    break;
                Ref<AudioSection> section = AudioSection::create(tone.get(), position, duration);
                section->setMode(2);
                instance->addObject(section.get());
            }
        }
        configuration->setCurrentModel(nullptr);
        configuration->setCurrentModel(song.model.get());
        configuration->setExportSampleRate(kRate);
    }
    static constexpr double kToneBeats = 12.0;
    static constexpr std::size_t kToneFrames = 345600;
    static constexpr std::size_t kFramesPerBeat = 28800;

    PlaybackSong song;
    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;
    Ref<ExportManager> exporter;
    Ref<Host> host;
    ExportTagData tags { false, 5, { 4, 4 }, 32 };
    testsupport::TemporaryDirectory folder;
};

TEST_F(Export, TheMixIsOneStereoBigEndianFileWithItsTagsAndNoFadeIn)
{
    const auto path = folder / "mix.aif";
    ASSERT_EQ(mix(path), 0);
    EXPECT_FALSE(exporter->exportIsInProgress());
    const Audio audio = readWithLibsndfile(path);
    EXPECT_EQ(audio.info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(audio.info.channels, 2);
    EXPECT_EQ(audio.info.samplerate, int(kRate));
    EXPECT_EQ(std::size_t(audio.info.frames), kSongFrames);
    // Row 0's burst at 0.5 starts on the first frame at full level: nothing fades in.
    EXPECT_NEAR(peakOf(audio.samples, 0, 64, 2, 0), 0.5f, 2e-3f);
    // Row 1 at beat 1 (0.5 s) at its own level.
    EXPECT_NEAR(peakOf(audio.samples, std::size_t(0.5 * kRate), std::size_t(0.5 * kRate) + 600, 2, 1), 0.4f, 2e-3f);
    // Both readers agree on every big-endian sample.
    EXPECT_EQ(readWithSox(path), bigEndian(audio.samples));
    EXPECT_NE(mf::run("sox --i " + mf::quoted(path)).find("16-bit Signed Integer PCM"), std::string::npos);

    loop::CAIFFileParser parser(path);
    parser.parse(loop::IFileParser::kBasicTaggingInfo);
    tagging::BasicTaggingChunk chunk {};
    ASSERT_TRUE(parser.getBasicTaggingChunk(chunk));
    EXPECT_EQ(chunk.mTaggingVersion, 1u);
    EXPECT_EQ(chunk.mNumberOfBeats, 32u);
    EXPECT_EQ(chunk.mKey, 5);
    EXPECT_EQ(chunk.mScaleType, 3);
    EXPECT_EQ(chunk.mTimeSignatureTop, 4);
    EXPECT_EQ(chunk.mTimeSignatureBottom, 4);
    EXPECT_EQ(chunk.mFileType, tagging::kFileTypeLoop);

    // Progress only grows, never past 1, and ends at 1.
    ASSERT_FALSE(host->reports.empty());
    for (std::size_t i = 1; i < host->reports.size(); ++i)
        EXPECT_GE(host->reports[i].percent, host->reports[i - 1].percent);
    for (const auto& report : host->reports)
        EXPECT_LE(report.percent, 1.0);
    EXPECT_EQ(host->reports.back().percent, 1.0);

    // Attenuation by the song's worst case (style 0): three rows at 0 dB give a third.
    EXPECT_EQ(exporter->computeAttenuationFromModel(song.model.get()), 0.0f);
    exporter->setGainReductionMode(0);
    EXPECT_NEAR(exporter->computeAttenuationFromModel(song.model.get()), -9.542f, 1e-3f);
    song.model->rowAtIndex(1)->setParameterValue(2, 1.0f);
    EXPECT_NEAR(exporter->computeAttenuationFromModel(song.model.get()), -6.021f, 1e-3f);
}

TEST_F(Export, TracksFollowSoloMuteAndSelectionAndSplitIntoMonoFiles)
{
    // Row 1 soloed, dual mono: only its two one-channel files, left and right of every frame.
    song.model->rowAtIndex(1)->setParameterValue(3, 1.0f);
    const auto soloFolder = folder / "solo";
    std::filesystem::create_directory(soloFolder);
    ASSERT_EQ(tracks(soloFolder, true), 0);
    EXPECT_EQ(filesIn(soloFolder), (std::set<std::string> { "Row 1.L.aif", "Row 1.R.aif" }));
    const Audio left = readWithLibsndfile(soloFolder / "Row 1.L.aif");
    const Audio right = readWithLibsndfile(soloFolder / "Row 1.R.aif");
    EXPECT_EQ(left.info.channels, 1);
    EXPECT_EQ(std::size_t(left.info.frames), kSongFrames);
    EXPECT_EQ(left.samples, right.samples); // the mono bursts sit in the middle
    EXPECT_NEAR(peakOf(left.samples, std::size_t(0.5 * kRate), std::size_t(0.5 * kRate) + 600, 1, 0), 0.4f, 2e-3f);
    EXPECT_EQ(peakOf(left.samples, 0, std::size_t(0.4 * kRate), 1, 0), 0.0f) << "row 0 is not in row 1's file";
    EXPECT_EQ(readWithSox(soloFolder / "Row 1.L.aif"), bigEndian(left.samples));

    // No solo, row 1 muted: rows 0 and 2 in stereo.
    song.model->rowAtIndex(1)->setParameterValue(3, 0.0f);
    song.model->rowAtIndex(1)->setParameterValue(2, 1.0f);
    const auto muteFolder = folder / "mute";
    std::filesystem::create_directory(muteFolder);
    ASSERT_EQ(tracks(muteFolder, false), 0);
    EXPECT_EQ(filesIn(muteFolder), (std::set<std::string> { "Row 0.aif", "Row 2.aif" }));
    EXPECT_EQ(readWithLibsndfile(muteFolder / "Row 0.aif").info.channels, 2);

    // A selected row: only it.
    song.model->rowAtIndex(1)->setParameterValue(2, 0.0f);
    song.model->rowAtIndex(2)->setSelected(true);
    const auto selectedFolder = folder / "selected";
    std::filesystem::create_directory(selectedFolder);
    ASSERT_EQ(tracks(selectedFolder, false), 0);
    EXPECT_EQ(filesIn(selectedFolder), (std::set<std::string> { "Row 2.aif" }));
    EXPECT_EQ(exporter->pathsForExportTo(selectedFolder, song.model.get(), true),
        (std::vector<std::filesystem::path> { selectedFolder / "Row 2.L.aif", selectedFolder / "Row 2.R.aif" }));
}

TEST_F(Export, SectionsEndOnTheirFrameAndAWholeFrameLengthIsExported)
{
    useTones();
    const auto path = folder / "tones.aif";
    ASSERT_EQ(exporter->doMixedExportTo(path, song.model.get(), 0.0, kToneBeats, 24, false, tags), 0);
    const FloatAudio mix = readFloats(path);
    EXPECT_EQ(std::size_t(mix.info.frames), kToneFrames);
    // Row 0 alone from beat 1 on: its tone sounds to the last frame of its section (beat 1.3) and no further.
    const std::size_t end = std::size_t(1.3 * kFramesPerBeat);
    EXPECT_EQ(soundEnd(mix.samples, 2, 8 * kFramesPerBeat), end);
    float peak = 0.0f;
    for (std::size_t frame = end - 576; frame < end - 256; ++frame)
        peak = std::max(peak, std::fabs(mix.samples[2 * frame]));
    EXPECT_GT(peak, 0.4f) << "the tone is at its level up to its end (less a short fade)";
}

TEST_F(Export, EveryTrackFileHasTheExportsLengthAndHoldsItsRowAsTheMixDoes)
{
    struct Case {
        const char* name;
        int bits;
        bool dualMono;
    };
    for (const Case& c :
        { Case { "16 bits", 16, false }, Case { "24 bits", 24, false }, Case { "dual mono", 24, true } }) {
        SCOPED_TRACE(c.name);
        const auto tracksFolder = folder / (std::string("tracks ") + c.name);
        std::filesystem::create_directory(tracksFolder);
        // Each row on its own, rendered as the mix.
        std::vector<FloatAudio> alone;
        for (int row = 0; row < 3; ++row) {
            useTones(row);
            const auto path = tracksFolder / ("alone " + std::to_string(row) + ".aif");
            ASSERT_EQ(exporter->doMixedExportTo(path, song.model.get(), 0.0, kToneBeats, c.bits, false, tags), 0);
            alone.push_back(readFloats(path));
        }
        // A row whose sound stops for seven beats, and rows that end long before the export does.
        useTones();
        ASSERT_EQ(
            exporter->doTrackExportTo(tracksFolder, song.model.get(), 0.0, kToneBeats, c.bits, c.dualMono, tags), 0);
        for (std::uint32_t row = 0; row < 3; ++row) {
            const std::string name = "Row " + std::to_string(row);
            std::vector<std::pair<std::filesystem::path, int>> files { { tracksFolder / (name + ".aif"), -1 } };
            if (c.dualMono)
                files = { { tracksFolder / (name + ".L.aif"), 0 }, { tracksFolder / (name + ".R.aif"), 1 } };
            for (const auto& [file, channel] : files) {
                SCOPED_TRACE(file.filename().string());
                const FloatAudio track = readFloats(file);
                EXPECT_EQ(std::size_t(track.info.frames), kToneFrames);
                std::vector<float> expected = alone[row].samples;
                if (channel >= 0) {
                    expected.clear();
                    for (std::size_t frame = 0; frame < alone[row].samples.size() / 2; ++frame)
                        expected.push_back(alone[row].samples[2 * frame + std::size_t(channel)]);
                }
                const auto differs
                    = std::mismatch(track.samples.begin(), track.samples.end(), expected.begin(), expected.end());
                EXPECT_TRUE(differs.first == track.samples.end() && differs.second == expected.end())
                    << "the row's own mix differs from sample " << (differs.first - track.samples.begin()) << ": "
                    << (differs.first != track.samples.end() ? *differs.first : -9.0f) << " against "
                    << (differs.second != expected.end() ? *differs.second : -9.0f);
            }
        }
    }
}

// Sections every half beat under tempo maps that step up and down, near and far: the export plays every one on the
// frame where the song's tempo map puts it (as the song plays it), from a file that plays at its own speed as from a
// loop stretched to the tempo.
TEST_F(Export, EverySectionStartsWhereTheTempoMapPutsItAcrossTempoSteps)
{
    song.useHalfBeatSections();
    using Steps = std::vector<std::pair<double, float>>;
    const std::pair<const char*, Steps> maps[] = {
        { "70 to 130 at beat 4", { { 0.0, 70.0f }, { 4.0, 130.0f } } },
        { "70 to 130 at beat 2", { { 0.0, 70.0f }, { 2.0, 130.0f } } },
        { "60 to 180 at beat 4", { { 0.0, 60.0f }, { 4.0, 180.0f } } },
        { "40 to 240 at beat 3", { { 0.0, 40.0f }, { 3.0, 240.0f } } },
        { "120 to 150 at beat 4", { { 0.0, 120.0f }, { 4.0, 150.0f } } },
        { "130 to 70 at beat 4", { { 0.0, 130.0f }, { 4.0, 70.0f } } },
        { "180 to 60 at beat 2", { { 0.0, 180.0f }, { 2.0, 60.0f } } },
        { "100 to 140 at beat 2 to 80 at beat 5", { { 0.0, 100.0f }, { 2.0, 140.0f }, { 5.0, 80.0f } } },
        { "70 to 130 at 2, 60 at 4, 180 at 5, 70 at 7",
            { { 0.0, 70.0f }, { 2.0, 130.0f }, { 4.0, 60.0f }, { 5.0, 180.0f }, { 7.0, 70.0f } } },
    };
    for (const auto& [name, steps] : maps) {
        SCOPED_TRACE(name);
        song.setTempoSteps(steps);
        configuration->setCurrentModel(nullptr);
        configuration->setCurrentModel(song.model.get());
        configuration->setExportSampleRate(kRate);
        const auto path = folder / "steps.aif";
        ASSERT_EQ(mix(path), 0);
        const Audio audio = readWithLibsndfile(path);
        std::vector<float> left;
        for (std::size_t i = 0; i < audio.samples.size(); i += 2)
            left.push_back(audio.samples[i] / 32768.0f);
        const auto heard = PlaybackSong::onsets(left);
        const auto expected = song.expectedOnsets(PlaybackSong::kPatternBeats, left.size());
        ASSERT_EQ(expected.size(), 48u);
        std::vector<double> missing;
        for (const auto& onset : expected)
            if (std::none_of(heard.begin(), heard.end(),
                    [&](const PlaybackSong::Onset& o) { return std::fabs(double(o.frame) - onset.frame) <= 1.0; }))
                missing.push_back(onset.songBeat);
        EXPECT_EQ(missing, std::vector<double> {}) << "song beats of bursts not heard on their frame";
        EXPECT_EQ(heard.size(), expected.size());
        // Each row at its own level: the stretched loop's bursts, moved with the tempo, as the other's.
        for (std::size_t i = 0; i < std::min(heard.size(), expected.size()); ++i)
            EXPECT_NEAR(
                heard[i].peak, PlaybackSong::kRowLevels[std::fmod(expected[i].songBeat, 0.5) == 0.0 ? 0 : 1], 0.02f)
                << "song beat " << expected[i].songBeat;
    }
}

TEST_F(Export, RowNamesBecomeSafeDistinctFileNamesInsideTheFolder)
{
    const char* names[] = { "../../escape", "a/b\\c", "\x01\ttab", ".hidden", "Same" };
    song.model->rowAtIndex(0)->setName(names[0]);
    song.model->rowAtIndex(1)->setName(names[1]);
    song.model->rowAtIndex(2)->setName(names[2]);
    EXPECT_EQ(exporter->fileNameForLoopRow(song.model->rowAtIndex(0), ""), "escape.aif");
    EXPECT_EQ(exporter->fileNameForLoopRow(song.model->rowAtIndex(1), "L"), "a_b_c.L.aif");
    EXPECT_EQ(exporter->fileNameForLoopRow(song.model->rowAtIndex(2), ""), "__tab.aif");
    song.model->rowAtIndex(2)->setName("..");
    EXPECT_EQ(exporter->fileNameForLoopRow(song.model->rowAtIndex(2), ""), "Track.aif");
    song.model->rowAtIndex(0)->setName("Same");
    song.model->rowAtIndex(1)->setName("Same");
    const auto inside = folder / "inside";
    std::filesystem::create_directory(inside);
    ASSERT_EQ(tracks(inside, false), 0);
    EXPECT_EQ(filesIn(inside), (std::set<std::string> { "Same.aif", "Same 2.aif", "Track.aif" }));
    EXPECT_EQ(filesIn(folder.path()), (std::set<std::string> { "inside" })) << "nothing outside the folder";
}

TEST_F(Export, CancelAndFailuresKeepEarlierFilesAndPlaybackGoesOn)
{
    const auto path = folder / "mix.aif";
    std::ofstream(path) << "an earlier export";
    host->cancelAt = 0.3;
    EXPECT_EQ(mix(path), 0);
    EXPECT_TRUE(host->reports.back().cancel);
    std::ifstream earlier(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier export");
    host->cancelAt = -1.0;
    EXPECT_EQ(filesIn(folder.path()), (std::set<std::string> { "mix.aif" }));

    // No rows: nothing starts.
    Ref<LoopModel> empty = LoopModel::create();
    EXPECT_EQ(exporter->doTrackExportTo(folder.path(), empty.get(), 0.0, 4.0, 16, false, tags), 1000000);
    configuration->setCurrentModel(song.model.get());
    configuration->setExportSampleRate(kRate); // the rebuilt engine starts at its default rate

    // A disk that fills up mid-export: a failure, and no partial file.
    const auto small = folder / "small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
        EXPECT_EQ(mix(small / "full.aif"), 1000009);
        EXPECT_TRUE(filesIn(small).empty());
        ::umount(small.c_str());
    } else {
        // Without the right to mount: a target that may not be replaced fails the writer.
        ::chmod(path.c_str(), 0444);
        EXPECT_EQ(mix(path), 1000009);
        ::chmod(path.c_str(), 0644);
    }

    // Playback works afterwards: the next export runs in full.
    ASSERT_EQ(mix(path), 0);
    EXPECT_EQ(std::size_t(readWithLibsndfile(path).info.frames), kSongFrames);
    EXPECT_FALSE(exporter->exportIsInProgress());
}

// Movies of every pair of picture and sound codecs the movie layer reads, one with two sound tracks among them,
// one turned on its side with wide pixels and a title, ones whose pixels' shape or colour range only their
// container says: the copy holds the pictures as they were (the same packets, turned, shaped and coloured the
// same, the first one shown alike) and exactly one sound track, the mix, whatever sound the movie had. Pictures
// a QuickTime movie cannot hold are refused, and the refusal names them, the source's format and the writer's
// own reason.
TEST_F(Export, TheMixBecomesTheOneSoundTrackOfACopyOfTheMovie)
{
    mf::Movies movies;
    std::string failure;
    ASSERT_TRUE(mf::makeMovies(folder.path(), movies, failure)) << failure;
    const auto mixPath = folder / "reference.aif";
    ASSERT_EQ(mix(mixPath), 0);
    const std::vector<std::uint8_t> mixed = readWithSox(mixPath);
    host->reports.clear();

    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string pictures
        = "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,geq=lum='16+10*N':cb=128:cr=128,format=yuv420p\" ";
    const std::string sine = "-f lavfi -i sine=f=440:r=48000:d=2 ";
    // Shot on its side: a display matrix turning the pictures a quarter, which only a copy of the stream sets.
    const auto upright = folder / "upright.mov";
    mf::run(ff + pictures + sine
        + "-c:v mpeg4 -q:v 1 -c:a aac -shortest -aspect 16:9 -metadata title=Shot -metadata:s:v language=eng "
        + mf::quoted(upright));
    const auto turned = folder / "turned.mov";
    mf::run(ff + "-i " + mf::quoted(upright) + " -map 0 -c copy -metadata:s:v:0 rotate=90 " + mf::quoted(turned));
    ASSERT_NE(mf::run("ffprobe -v error -select_streams v -show_entries stream_side_data=rotation -of csv=p=0 "
                  + mf::quoted(turned))
                  .find("90"),
        std::string::npos);
    // Wide pixels said only by the container, the pictures' own header saying square ones (a stream copy with a
    // display aspect written), in a QuickTime movie and in an MP4 one.
    const auto wideMov = folder / "wide-pixels.mov", wideMp4 = folder / "wide-pixels.mp4";
    for (const auto& wide : { wideMov, wideMp4 })
        mf::run(ff + "-i " + mf::quoted(movies.mp4) + " -map 0 -c copy -aspect 16:9 " + mf::quoted(wide));
    struct Case {
        const char* name;
        std::string made; // ffmpeg's arguments after the inputs; empty: the fixture's movie
        std::filesystem::path movie;
        const char* refusal; // what the reason names; null: exported
    };
    const Case cases[] = {
        { "MPEG-4 and AAC", "", movies.mov, nullptr },
        { "turned a quarter, wide pixels, a title", "", turned, nullptr },
        { "H.264 with B-frames and AAC", "", movies.mp4, nullptr },
        { "two sound tracks, AAC and PCM",
            "-f lavfi -i sine=f=600:r=48000:d=2 -map 0 -map 1 -map 2 -c:v mpeg4 -q:v 1 -c:a:0 aac -c:a:1 pcm_s16le "
            "-shortest",
            folder / "two-tracks.mov", nullptr },
        { "MPEG-4 and MP3 in AVI", "-c:v mpeg4 -q:v 1 -c:a libmp3lame -shortest", folder / "mp3.avi", nullptr },
        { "Theora and Vorbis in Ogg", "-c:v libtheora -c:a libvorbis -shortest", folder / "theora.ogv", nullptr },
        { "H.264 and FLAC in Matroska", "-c:v libx264 -preset ultrafast -c:a flac -shortest", folder / "h264.mkv",
            nullptr },
        { "wide pixels only in a QuickTime movie's container", "", wideMov, nullptr },
        { "wide pixels only in an MP4 movie's container", "", wideMp4, nullptr },
        { "a colour range only in a Matroska file's container",
            "-c:v libx264 -preset ultrafast -color_range tv -c:a flac -shortest", folder / "tv-range.mkv", nullptr },
        { "VP8 and Opus in Matroska", "-c:v libvpx -c:a libopus -shortest", folder / "vp8.mkv",
            "the video stream 0 (vp8) of the Matroska / WebM file: " },
        { "VP9 and Vorbis in WebM", "-c:v libvpx-vp9 -deadline realtime -c:a libvorbis -shortest", folder / "vp9.webm",
            "the video stream 0 (vp9) of the Matroska / WebM file: " },
        { "VP9 and AAC in MP4", "-c:v libvpx-vp9 -deadline realtime -c:a aac -shortest", folder / "vp9.mp4",
            "the video stream 0 (vp9) of the MPEG-4 movie: " },
    };
    const std::string hash = " -map 0:v -c copy -f streamhash -";
    // How the pictures are turned and shaped, their colour, and what their stream says beside its packets.
    const std::string shape = "ffprobe -v error -select_streams v -show_entries "
                              "stream=width,height,sample_aspect_ratio,display_aspect_ratio,color_range,color_space,"
                              "color_transfer,color_primaries:stream_side_data -of json ";
    // The size of the first picture as a player shows it, turned as the movie says (the head of a PPM image).
    const std::string shown = " -map 0:v -frames:v 1 -f image2pipe -c:v ppm - | head -n 2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.made.empty())
            mf::run(ff + pictures + sine + c.made + " " + mf::quoted(c.movie));
        Ref<VideoSource> movie = VideoSource::wrap(
            loop::IMediaSource::New(zeltrix::CURL(c.movie.string()), false).dynamicCast<loop::IVideoSource>());
        ASSERT_TRUE(movie);
        const auto destination = folder / "export.mov";
        std::filesystem::remove(destination);
        // A refused movie's sound is never heard: a beat of it will do.
        const long result = exporter->doQTExportFrom(
            movie.get(), destination, song.model.get(), c.refusal ? 1.0 : PlaybackSong::kPatternBeats, true, true);
        if (c.refusal) {
            EXPECT_EQ(result, ExportManager::kMovieFlattenFailed);
            // What the writer refused, of what, and the writer's own reason after it.
            const std::string reason = exporter->movieFailureReason();
            const std::size_t named = reason.find(c.refusal);
            EXPECT_NE(named, std::string::npos) << reason;
            EXPECT_GT(reason.size(), named + std::strlen(c.refusal) + 10) << reason;
            EXPECT_FALSE(std::filesystem::exists(destination));
            continue;
        }
        ASSERT_EQ(result, 0) << exporter->movieFailureReason();
        EXPECT_EQ(exporter->movieFailureReason(), "");
        EXPECT_EQ(mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(destination) + hash),
            mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(c.movie) + hash));
        EXPECT_EQ(mf::run(shape + mf::quoted(destination)), mf::run(shape + mf::quoted(c.movie)));
        EXPECT_EQ(mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(destination) + shown),
            mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(c.movie) + shown));
        EXPECT_EQ(mf::run("ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,sample_rate -of "
                          "csv=p=0 "
                      + mf::quoted(destination)),
            "pcm_s16be,48000,2\n");
        const std::string sound
            = mf::run("ffmpeg -nostdin -v error -i " + mf::quoted(destination) + " -map 0:a -f s16be -");
        EXPECT_EQ(std::vector<std::uint8_t>(sound.begin(), sound.end()), mixed);
        if (c.movie == turned) {
            // The movie's title and its pictures' language stay too.
            const std::string tags = "ffprobe -v error -select_streams v -show_entries "
                                     "format_tags=title:stream_tags=language -of compact ";
            EXPECT_EQ(mf::run(tags + mf::quoted(destination)), mf::run(tags + mf::quoted(c.movie)));
        }
    }
    ASSERT_TRUE(host->reports.front().indeterminate.has_value());
    EXPECT_FALSE(*host->reports.front().indeterminate);

    const auto destination = folder / "export.mov";
    // A DV stream is refused before anything is written.
    std::ofstream(destination) << "kept";
    Ref<VideoSource> tape = VideoSource::wrap(
        loop::IMediaSource::New(zeltrix::CURL(movies.dv.string()), false).dynamicCast<loop::IVideoSource>());
    EXPECT_EQ(exporter->doQTExportFrom(tape.get(), destination, song.model.get(), 4.0, true, true), 1000007);
    std::ifstream kept(destination);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_FALSE(ExportManager::getQTFormatCanHaveAudio("clip.MP4"));
    EXPECT_FALSE(ExportManager::getQTFormatCanHaveAudio("clip.M2V"));
    EXPECT_TRUE(ExportManager::getQTFormatCanHaveAudio("clip.mov"));
    EXPECT_TRUE(ExportManager::getQTFormatCanHaveAudio("clip"));
    EXPECT_FALSE(ExportManager::getQTFormatCanHaveAudio(""));
}

} // namespace
} // namespace middlemantest
