#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/KeyUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/RectUtilities.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::Ref;

namespace {

// The preferences live in the user's defaults file: point it at a folder of
// this test run before anything reads it.
testsupport::TemporaryDirectory& configurationFolder()
{
    // Built at the first call, so the folder is ready even though that call comes from another
    // object's initialiser at namespace scope.
    static testsupport::TemporaryDirectory folder;
    return folder;
}
// The flag exists to get the lambda run while this file's globals are initialised, which is before
// main starts a test. The final 1 makes setenv replace a value the environment already has.
const bool kConfigurationRedirected = [] {
    ::setenv("XDG_CONFIG_HOME", configurationFolder().path().c_str(), 1);
    return true;
}();

} // namespace

// The shift is the distance from the root's pitch class to the key, brought into the range -6 to
// 5. From 60 to 6 both directions are six semitones, and the tie goes down. From 71, a B, to 0 it
// is one step up, not eleven down.
TEST(KeyUtilities, KeyShiftTakesTheNearerDirection)
{
    struct Case {
        std::int32_t root;
        std::int32_t key;
        std::int32_t shift;
    };
    // Extremes must not overflow: the true difference in the last case is 4294967295, which leaves
    // 3 when divided by 12, while a wrapped 32-bit subtraction would give -1.
    for (const Case& c : std::vector<Case> { { 60, 0, 0 }, { 60, 2, 2 }, { 60, 5, 5 }, { 60, 6, -6 }, { 60, 11, -1 },
             { 62, 0, -2 }, { 71, 0, 1 }, { 0, 7, -5 }, { -3, 0, 3 },
             { std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 3 } })
        EXPECT_EQ(calculateKeyShift(c.root, c.key), c.shift) << c.root << " to " << c.key;
}

// The ratio is 2 to the power of semitones / 12, so 12 doubles the pitch, -12 halves it and 7
// gives about 1.4983.
TEST(KeyUtilities, SemitonesToPitch)
{
    struct Case {
        float semitones;
        float ratio;
    };
    for (const Case& c : { Case { 0, 1 }, Case { 12, 2 }, Case { -12, 0.5f }, Case { 7, 1.4983071f }, Case { 24, 4 } })
        EXPECT_NEAR(semitonesToPitch(c.semitones), c.ratio, 1e-6f) << c.semitones;
}

TEST(KeyUtilities, SongKeysBecomeNotesFromAUpToGSharp)
{
    // The notes fill the one octave from 48 to 59. Keys 0 to 2 (A, A sharp, B) sit at its top and
    // key 3 starts again at C, 48. Key 12 is already out of range and answers 0, as -1 and 13 do
    // below.
    const std::int32_t expected[] = { 57, 58, 59, 48, 49, 50, 51, 52, 53, 54, 55, 56, 0 };
    for (std::int32_t key = 0; key <= 12; ++key)
        EXPECT_EQ(convertModelsKeyToMidiNote(key), expected[key]) << key;
    EXPECT_EQ(convertModelsKeyToMidiNote(-1), 0);
    EXPECT_EQ(convertModelsKeyToMidiNote(13), 0);
    // A song in A plays a loop recorded in C three semitones lower.
    EXPECT_EQ(calculateKeyShift(60, convertModelsKeyToMidiNote(0)), -3);
}

TEST(RectUtilities, PicturesAreScaledToFitAndCentred)
{
    struct Case {
        foundation::Rect picture;
        foundation::Rect frame;
        foundation::Rect fitted;
    };
    for (const Case& c : {
             // The smaller of the two side ratios is used: min(100/200, 100/100) = 0.5 gives 100
             // by 50. The result keeps the picture's origin, not the frame's; centring is a
             // separate step.
             Case { { 0, 0, 200, 100 }, { 10, 10, 100, 100 }, { 0, 0, 100, 50 } },
             Case { { 5, 5, 10, 20 }, { 0, 0, 100, 100 }, { 5, 5, 50, 100 } }, // small pictures grow
             Case { { 0, 0, 0, 20 }, { 0, 0, 100, 100 }, { 0, 0, 0, 0 } },
             Case { { 0, 0, 10, 20 }, { 0, 0, 100, 0 }, { 0, 0, 0, 0 } },
         }) {
        EXPECT_EQ(NSRectScaleToFit(c.picture, c.frame), c.fitted) << c.picture.width << "x" << c.picture.height;
    }
    // Half the spare room goes on each side: y = 10 + (100 - 50) / 2 = 35.
    EXPECT_EQ(NSRectCenterOverRect({ 0, 0, 100, 50 }, { 10, 10, 100, 100 }), (foundation::Rect { 10, 35, 100, 50 }));
    // The picture's own origin of 7, 7 plays no part, and a picture larger than the frame sticks
    // out evenly: (20 - 40) / 2 = -10.
    EXPECT_EQ(NSRectCenterOverRect({ 7, 7, 40, 40 }, { 0, 0, 20, 20 }), (foundation::Rect { -10, -10, 40, 40 }));
}

TEST(LoopPreferences, DefaultsUserValuesAndConversions)
{
    EXPECT_EQ(LoopPreferences::floatForKey(LoopDefaultTempoKey), 120.0f);
    EXPECT_EQ(LoopPreferences::intForKey(LoopDefaultTimeSignatureTopKey), 4);
    EXPECT_TRUE(LoopPreferences::boolForKey(LoopDefaultSnappingKey));
    // Asked first because a missing key reads as 0.0, which could slip under the upper limit
    // checked next.
    EXPECT_TRUE(LoopPreferences::objectForKey(LoopMaximumTempoKey).has_value());
    EXPECT_LE(LoopPreferences::floatForKey(LoopMaximumTempoKey), loop::kMaximumTempo);
    EXPECT_GE(LoopPreferences::floatForKey(LoopMinimumTempoKey), loop::kMinimumTempo);
    EXPECT_FALSE(LoopPreferences::objectForKey("NoSuchKey").has_value());
    EXPECT_EQ(LoopPreferences::floatForKey("NoSuchKey"), 0.0f);

    // A user's value hides the registered default until it is removed. Read as an integer, 96.5
    // comes back as 96.
    LoopPreferences::setFloat(96.5f, LoopDefaultTempoKey);
    EXPECT_EQ(LoopPreferences::floatForKey(LoopDefaultTempoKey), 96.5f);
    EXPECT_EQ(LoopPreferences::intForKey(LoopDefaultTempoKey), 96);
    // Takes away the user's value alone, so the default of 120 shows again, here and for tests
    // that run later in the process.
    LoopPreferences::removeObjectForKey(LoopDefaultTempoKey);
    EXPECT_EQ(LoopPreferences::floatForKey(LoopDefaultTempoKey), 120.0f);

    // Defaults of the wrong type or size are converted on reading: 1e12 does not fit 32 bits and
    // stops at the largest value, 2147483647, and the text YES counts as true.
    foundation::PropertyList extra = foundation::PropertyList::dictionary();
    extra.set("TestHuge", foundation::PropertyList(1e12));
    extra.set("TestText", foundation::PropertyList("YES"));
    LoopPreferences::registerDefaults(extra);
    EXPECT_EQ(LoopPreferences::intForKey("TestHuge"), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(LoopPreferences::boolForKey("TestText"));
    // The user's text wins over the registered YES and is parsed as a number on reading.
    LoopPreferences::setString("2.5", "TestText");
    EXPECT_EQ(LoopPreferences::floatForKey("TestText"), 2.5f);
    LoopPreferences::removeObjectForKey("TestText");
}

TEST(LoopPreferences, EveryNamedKeyThatHasADefaultAnswersIt)
{
    EXPECT_EQ(LoopPreferences::floatForKey(LoopAudioSectionGrowMarginKey), 12.0f);
    EXPECT_EQ(LoopPreferences::intForKey(LoopMTCFrameRate), 30);
    EXPECT_EQ(LoopPreferences::stringForKey(LoopMTCOffset), "00:00:00:00");
    EXPECT_TRUE(LoopPreferences::boolForKey(ZTOpenPanelOnLaunchKey));
    EXPECT_EQ(LoopPreferences::intForKey(ZTSwitchAfterConvertKey), 0);
    // Asks for a positive count and no exact figure, so the default can be tuned without touching
    // this test.
    EXPECT_GT(LoopPreferences::intForKey(LoopSearchResultCountKey), 0);
    // Also fails if the default zoom has no registered value, since it would then read as 0.
    EXPECT_LT(LoopPreferences::floatForKey(LoopMinimumPixelsPerBeatKey),
        LoopPreferences::floatForKey(LoopDefaultPixelsPerBeatKey));
    // Choices the user has not made yet stay unset.
    for (const char* key : { LoopInputDeviceNameKey, LoopMonitorDeviceNameKey, LoopFileBrowserFavoritesKey })
        EXPECT_FALSE(LoopPreferences::objectForKey(key).has_value()) << key;
}

TEST(LocalizedString, KeysAreTheirOwnTextUntilATableSaysOtherwise)
{
    EXPECT_EQ(LocalizedString::forKey("Master Row"), "Master Row");
    // The table is named, so a lookup without a table name does not see it and answers the key. A
    // key the table lacks, such as Volume, falls back in the same way.
    LocalizedString::setTable("Tests", { { "Tempo", "Tempo (bpm)" } });
    EXPECT_EQ(LocalizedString::forKey("Tempo", "Tests"), "Tempo (bpm)");
    EXPECT_EQ(LocalizedString::forKey("Tempo"), "Tempo");
    EXPECT_EQ(LocalizedString::forKey("Volume", "Tests"), "Volume");
}

TEST(FileURLs, PathsAndDisplayNames)
{
    // The scheme is compared without regard to case.
    EXPECT_TRUE(loop::isFileURL("FILE:///tmp/a"));
    EXPECT_FALSE(loop::isFileURL("memory:a"));
    EXPECT_EQ(loop::fileURLToPath("file:///tmp/My%20Loop.aif"), "/tmp/My Loop.aif");
    // The host localhost means this machine and is dropped. A different host, a different scheme
    // or a bare path gives an empty string instead of a path.
    EXPECT_EQ(loop::fileURLToPath("file://localhost/tmp/a.aif"), "/tmp/a.aif");
    EXPECT_EQ(loop::fileURLToPath("file://elsewhere/tmp/a.aif"), "");
    EXPECT_EQ(loop::fileURLToPath("http://host/a.aif"), "");
    EXPECT_EQ(loop::fileURLToPath("/tmp/a.aif"), "");
    // The second argument picks the form: 0 answers the last component, 1 the whole path, both
    // with %20 decoded. The short form also works for URLs that are not files, as the memory one
    // shows.
    EXPECT_EQ(loop::fileStringOfURL("file:///tmp/My%20Loop.aif", 0), "My Loop.aif");
    EXPECT_EQ(loop::fileStringOfURL("file:///tmp/My%20Loop.aif", 1), "/tmp/My Loop.aif");
    EXPECT_EQ(loop::fileStringOfURL("memory:beats/kick", 0), "kick");
}

TEST(AudioSource, OneInterfaceObjectPerSource)
{
    // Eight beats in four seconds, of type 1. The source keeps a pointer to its wrapper, which is
    // how a second wrap finds the first object.
    const loop::IAudioSourceRef source(new loop::CMemoryAudioSource(8, 4, 1, "file:///loops/Kick.aif"));
    Ref<AudioSource> wrapper = AudioSource::wrap(source);
    EXPECT_EQ(AudioSource::wrap(source), wrapper);
    EXPECT_EQ(source->getObjectiveCWrapper(), wrapper.get());
    EXPECT_EQ(wrapper->lengthInBeats(), 8.0);
    EXPECT_EQ(wrapper->lengthInSeconds(), 4.0);
    EXPECT_EQ(wrapper->sourceType(), 1);
    EXPECT_EQ(wrapper->midiRootNote(), 60);
    EXPECT_EQ(wrapper->fileString(0), "Kick.aif");
    EXPECT_FALSE(wrapper->offline());

    // Followed by an increment that must give 1: a count that had really dropped to -1 would come
    // back as 0.
    wrapper->decrementDocumentCount();
    EXPECT_EQ(wrapper->documentCount(), 0) << "never below zero";
    wrapper->incrementDocumentCount();
    EXPECT_EQ(wrapper->documentCount(), 1);

    // Drops the last reference. The source does not own its wrapper, so the wrapper goes away here
    // and has to clear the source's pointer to it, or the next wrap would find a dead object.
    wrapper = Ref<AudioSource>();
    EXPECT_EQ(source->getObjectiveCWrapper(), nullptr);
    EXPECT_EQ(AudioSource::existingWrapper(source.getPtr()), nullptr);
    EXPECT_THROW(AudioSource::wrap(loop::IAudioSourceRef()), zeltrix::CParamException);
}

TEST(VideoSource, RateSoundAndMarkers)
{
    // The plain pointer is kept to reach setAudioSource below; the reference on the next line owns
    // the object.
    auto* movie = new loop::CMemoryVideoSource(29.97, true, 12.0, "file:///movies/Clip.mov");
    const loop::IVideoSourceRef source(movie);
    const Ref<VideoSource> wrapper = VideoSource::wrap(source);
    EXPECT_EQ(wrapper->frameRate(), 29.97);
    EXPECT_TRUE(wrapper->isDropFrame());
    EXPECT_EQ(wrapper->audio(), nullptr);
    // Set after the wrapper was made, which shows that the wrapper asks its source each time and
    // did not settle on having no sound.
    movie->setAudioSource(loop::IAudioSourceRef(new loop::CMemoryAudioSource(24, 12, 1)));
    ASSERT_NE(wrapper->audio(), nullptr);
    EXPECT_EQ(wrapper->audio()->lengthInSeconds(), 12.0);
    EXPECT_TRUE(wrapper->sourceRef()->getMovieInstance().isNull());

    wrapper->setMarkers({ TimelineMarker::create(1.5, loop::CTimelineMarker::kUnitSeconds, "Cut") });
    ASSERT_EQ(wrapper->markers().size(), 1u);
    EXPECT_EQ(wrapper->markers()[0]->name(), "Cut");
}

TEST(TimelineMarker, WrapsItsInnerMarkerOnce)
{
    const Ref<TimelineMarker> marker = TimelineMarker::create(4.0, loop::CTimelineMarker::kUnitBeats, "Verse");
    EXPECT_EQ(TimelineMarker::wrap(marker->markerRef()), marker);
    // The position is written through to the inner marker, so code that holds just that one sees
    // 6.0 as well.
    marker->setPosition(6.0);
    EXPECT_EQ(marker->markerRef()->getPosition(), 6.0);
    EXPECT_EQ(marker->markerUnit(), 0);
    EXPECT_EQ(marker->URL(), "");
    // Declared after the marker and so destroyed before it; the model is set back to null below so
    // that the marker is not left pointing at a dead object.
    foundation::Object song;
    marker->setModel(&song);
    EXPECT_EQ(marker->model(), &song);
    marker->setModel(nullptr);
}

// Each test gets its own manager, with an empty cache and an empty request list. The loader
// captures the fixture, so the manager must not be used after it.
class MediaManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = Ref<MediaManager>(new MediaManager());
        m_manager->setLoader([this](const std::string& path, std::int32_t hint, const MediaLoadOptions& options) {
            // Noted before the failures below, so attempts that fail are counted too. The path
            // arrives decoded, without its scheme.
            m_requests.push_back(path);
            m_lastOptions = options;
            // A loader can fail in two ways, by throwing or by answering an empty reference, and
            // the manager has to treat both alike.
            if (path == "/loops/Throws.aif")
                throw std::runtime_error("unreadable");
            if (path.find("Missing") != std::string::npos)
                return loop::IMediaSourceRef();
            if (hint == MediaManager::kHintVideo)
                return loop::IMediaSourceRef(new loop::CMemoryVideoSource(25, false, 3, loop::fileURLOfPath(path)));
            return loop::IMediaSourceRef(new loop::CMemoryAudioSource(4, 2, 0, loop::fileURLOfPath(path)));
        });
    }

    Ref<MediaManager> m_manager;
    // One entry for each time the loader ran; a load answered from the cache leaves no trace here.
    std::vector<std::string> m_requests;
    MediaLoadOptions m_lastOptions;
};

TEST_F(MediaManagerTest, LoadsOnceAndKeepsTheSource)
{
    MediaLoadOptions options;
    options.fixupDates = true;
    const Ref<foundation::Object> first = m_manager->loadWithURL("file:///loops/My%20Beat.aif", 1, options);
    const Ref<foundation::Object> again = m_manager->loadWithURL("file:///loops/My%20Beat.aif", 1);
    ASSERT_NE(first.cast<AudioSource>(), nullptr);
    EXPECT_EQ(first, again);
    // A different spelling of the same file: both URLs come down to one path, so the cached source
    // is answered.
    EXPECT_EQ(m_manager->loadWithURL("file://localhost/loops/My%20Beat.aif", 1), first);
    EXPECT_EQ(m_requests, (std::vector<std::string> { "/loops/My Beat.aif" }));
    // Still the options of the first call, because the later loads were answered from the cache
    // and never replaced them.
    EXPECT_TRUE(m_lastOptions.fixupDates);

    const Ref<foundation::Object> movie = m_manager->loadWithURL("file:///movies/Clip.mov", 2);
    EXPECT_NE(movie.cast<VideoSource>(), nullptr);
}

TEST_F(MediaManagerTest, UnreadableFilesBecomeOfflinePlaceholdersThatKeepTheirURL)
{
    for (const char* url : { "file:///loops/Missing.aif", "file:///loops/Throws.aif" }) {
        const Ref<AudioSource> placeholder = m_manager->loadWithURL(url, 1).cast<AudioSource>();
        ASSERT_NE(placeholder, nullptr) << url;
        EXPECT_TRUE(placeholder->offline());
        EXPECT_EQ(placeholder->fileURL(), url);
        EXPECT_EQ(placeholder->lengthInSeconds(), 0.0);
    }
    // The hint decides the kind of placeholder, since there is no content to judge by.
    const Ref<VideoSource> movie = m_manager->loadWithURL("file:///movies/Missing.mov", 2).cast<VideoSource>();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->offline());
    EXPECT_EQ(movie->fileURL(), "file:///movies/Missing.mov");

    // Not cached: the file is tried again.
    m_manager->loadWithURL("file:///loops/Missing.aif", 1);
    // One request from the loop above and one from the line before.
    EXPECT_EQ(std::count(m_requests.begin(), m_requests.end(), "/loops/Missing.aif"), 2);

    m_manager->setAllowOfflineSources(false);
    EXPECT_EQ(m_manager->loadWithURL("file:///loops/Missing.aif", 1), nullptr);
}

TEST_F(MediaManagerTest, OnlyFileURLsReachTheDisk)
{
    // With placeholders off, a refused URL shows as null instead of as an offline source.
    m_manager->setAllowOfflineSources(false);
    for (const char* url : { "http://example.com/a.aif", "file://remote/a.aif", "/loops/a.aif", "" })
        EXPECT_EQ(m_manager->loadWithURL(url, 1), nullptr) << url;
    EXPECT_TRUE(m_requests.empty());

    // Sources made in memory are found by their URL whatever its scheme.
    const loop::IAudioSourceRef memory(new loop::CMemoryAudioSource(2, 1, 1, "memory:click"));
    m_manager->registerSource(memory);
    const Ref<AudioSource> found = m_manager->loadWithURL("memory:click", 1).cast<AudioSource>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->sourceRef(), memory);
    // The source itself lives on in the references held here. What goes is the entry, and a memory
    // URL cannot be loaded again from anywhere else.
    m_manager->forgetURL("memory:click");
    EXPECT_EQ(m_manager->loadWithURL("memory:click", 1), nullptr);
}

TEST(MediaManager, SharedManagerIsOneObject)
{
    EXPECT_EQ(MediaManager::sharedMediaManager(), MediaManager::sharedMediaManager());
    // Tests that switch this off on the shared manager have to switch it back on, since the object
    // lasts as long as the process.
    EXPECT_TRUE(MediaManager::sharedMediaManager()->allowsOfflineSources());
}
