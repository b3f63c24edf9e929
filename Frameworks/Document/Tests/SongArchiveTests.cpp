/*
 * Builds songs in memory, turns them into archives, and checks what comes back when the bytes are
 * read whole, edited or damaged. The helpers in the unnamed namespace feed the archive tests: one
 * builds a full song, one compares two songs, and one edits the decoded property list before
 * writing it back as binary. Edits work on the flat $objects table, where records point to each
 * other by UID, so a test can change one field without going through the model. Media are looked
 * up through the shared MediaManager, so sources and loaders set by one test can be seen by later
 * ones. A smaller group of tests drives LoopModel directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Document/VideoSection.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/PropertyListSerialization.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::PropertyList;
using foundation::PropertyListSerialization;
using foundation::Ref;

namespace {

// Packs a four-character literal into 32 bits with the first character in the top byte:
// code("aufx") gives 0x61756678. The parameter is a reference to an array of five, four characters
// and the terminator, so a literal of another length does not compile.
constexpr std::uint32_t code(const char (&text)[5])
{
    // Each char passes through uint8_t first. Where char is signed, a byte above 0x7f would
    // otherwise sign-extend and fill the higher bytes with ones.
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
        | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Makes a source that needs no file. It is registered with the shared manager before it is
// wrapped, so an archive that names the same URL can be read back to this very source. The
// constructor takes its arguments in another order than this helper does.
Ref<AudioSource> memorySource(const std::string& url, std::int32_t kind, double beats, double seconds)
{
    loop::IAudioSourceRef inner(new loop::CMemoryAudioSource(beats, seconds, kind, url));
    MediaManager::sharedMediaManager()->registerSource(inner);
    return AudioSource::wrap(inner);
}

// A song with something of every kind the file stores.
Ref<LoopModel> richSong()
{
    Ref<LoopModel> song = LoopModel::create();
    LoopRow* drums = song->createRowWithName("Drums", 0);
    LoopRow* bass = song->createRowWithName("Bass", 1);
    LoopPattern* main = song->createPattern("Main", 0);
    song->createPattern("Chorus", 1);

    Ref<AudioSource> loopSource = memorySource("file:///media/Loop%20One.aif", 0, 8.0, 4.0);
    Ref<AudioSource> shotSource = memorySource("file:///media/Hit.aif", 1, 0.0, 1.5);
    Ref<AudioSection> loopSection = AudioSection::create(loopSource.get(), 0.0, 8.0);
    loopSection->setTranspose(2.0f);
    main->rowInstanceAtIndex(0)->addObject(loopSection.get());
    // Starts at beat 8, where the first section's 8 beats end, so the two lie end to end. It uses
    // the same source again, which gives the use counts a source shared by two sections.
    Ref<AudioSection> second = AudioSection::create(loopSource.get(), 8.0, 4.0);
    second->setOffset(1.0);
    main->rowInstanceAtIndex(0)->addObject(second.get());
    Ref<AudioSection> oneShot = AudioSection::create(shotSource.get(), 2.0, 0.0);
    // The section is made with no length in beats and gets its length here in seconds, which puts
    // a section of the one-shot form next to the two looped ones.
    oneShot->makeOneshotWithDuration(1.5);
    main->rowInstanceAtIndex(1)->addObject(oneShot.get());

    // The three effects carry three forms of preset: a number, a name, and a path with raw bytes.
    Ref<LoopEffect> numbered
        = LoopEffect::create("Delay", ComponentDescription { code("aufx"), code("dely"), code("orvn"), 1, 2 });
    numbered->setPreset(LoopEffect::Preset(std::int32_t(3)));
    Ref<LoopEffect> named
        = LoopEffect::create("Reverb", ComponentDescription { code("aufx"), code("rvb2"), code("orvn"), 0, 0 });
    named->setPreset(LoopEffect::Preset(std::string("Warm")));
    // A preset file named with bytes that are no UTF-8 keeps them.
    Ref<LoopEffect> bytes
        = LoopEffect::create("Chorus", ComponentDescription { code("aufx"), code("chrs"), code("orvn"), 0, 0 });
    bytes->setPreset(LoopEffect::Preset(std::string("/home/u/Presets/\xff\xfe b%d #1.aupreset")));
    // The order matters to the round-trip test, which finds the presets by index: row 0 holds the
    // number and then the raw bytes, row 1 holds the name.
    drums->appendEffect(numbered.get());
    drums->appendEffect(bytes.get());
    bass->appendEffect(named.get());

    Envelope* volume = drums->envelopeForParameterID(0);
    // The envelope already has a point, so this one at beat 4 lands at index 1. The round-trip
    // test looks there for the locked flag.
    Ref<EnvelopePoint> rise = EnvelopePoint::create(4.0, EnvelopePoint::kCurveFast, -6.0f);
    rise->setLocked(true);
    volume->addObject(rise.get());

    Envelope* tempo = song->tempoEnvelope();
    Ref<EnvelopePoint> ramp = EnvelopePoint::create(8.0, EnvelopePoint::kCurveLinear, 140.0f);
    tempo->addObject(ramp.get());
    // The point above was added to the envelope itself, so the song is told to bring its tempo map
    // up to date before beats are converted to seconds.
    song->updateTempoMap();

    // Places Main for 16 beats. Chorus is left unplaced, so the archive also has to keep a pattern
    // that no instance names.
    Ref<PatternInstance> instance = PatternInstance::create(main, 0.0, 16.0);
    song->patternSequence()->addObject(instance.get());

    // A movie that cannot be found: its reference must survive.
    Ref<foundation::Object> movie = MediaManager::sharedMediaManager()->loadWithURL("file:///missing/Clip.mov", 2);
    // The cast gives a plain pointer to the object that movie holds, so movie has to stay in scope
    // until the section has been made.
    Ref<VideoSection> video = VideoSection::create(dynamic_cast<VideoSource*>(movie.get()), 0.0, 0.0);
    // The section was created with a length of zero, and a missing movie cannot supply one. The
    // 12.0 seen after loading must therefore come from the archive.
    video->setDurationSeconds(12.0);
    song->videoSequence()->addObject(video.get());

    // One marker uses unit 0 and the other unit 1, so both values of the unit field go through the
    // archive.
    Ref<TimelineMarker> beatsMarker = TimelineMarker::create(4.0, 0, "Verse");
    Ref<TimelineMarker> secondsMarker = TimelineMarker::create(3.0, 1, "Drop");
    song->addMarker(beatsMarker.get());
    song->addMarker(secondsMarker.get());

    song->setMixDestination("Built-in Output");
    song->setWindowFrame({ 10, 20, 800, 600 });
    song->setSaveCompressed(true);
    return song;
}

// Keys the counts by address, so two songs compare equal when they use the very same source
// objects equally often. That can hold across a save and a load because memorySource registered
// the URLs and the manager hands the same objects out again.
std::map<const void*, unsigned> useCounts(const LoopModel& song)
{
    std::map<const void*, unsigned> counts;
    for (const auto& [source, count] : song.modelRef()->audioSourceUseCountMap())
        counts[source] = count;
    return counts;
}

// Checks b against a, with the loops running to a's counts and indexing b by the same numbers.
// Most checks are non-fatal, so one run reports as many differences as it can.
void expectSameSong(const LoopModel& a, const LoopModel& b)
{
    // The description carries the row and pattern counts, as in "rows=0, patterns=0", so a
    // difference in either is reported here, ahead of the loops that depend on them.
    EXPECT_EQ(a.description(), b.description());
    EXPECT_EQ(a.timeSignature(), b.timeSignature());
    EXPECT_EQ(a.quantization(), b.quantization());
    EXPECT_EQ(a.mixDestination(), b.mixDestination());
    EXPECT_EQ(a.windowFrame(), b.windowFrame());
    EXPECT_EQ(a.numberOfMarkers(), b.numberOfMarkers());
    EXPECT_EQ(a.masterRow()->numberOfEnvelopes(), b.masterRow()->numberOfEnvelopes());
    // Beat 12 lies past the tempo point that richSong puts at beat 8, so a lost or altered ramp
    // changes the result even though the points themselves are not compared.
    EXPECT_DOUBLE_EQ(a.beatsToSeconds(12.0), b.beatsToSeconds(12.0));
    for (std::uint32_t r = 0; r < a.numberOfRows(); ++r) {
        EXPECT_EQ(a.rowAtIndex(r)->name(), b.rowAtIndex(r)->name());
        EXPECT_EQ(a.rowAtIndex(r)->numberOfEffects(), b.rowAtIndex(r)->numberOfEffects());
        EXPECT_EQ(a.rowAtIndex(r)->numberOfEnvelopes(), b.rowAtIndex(r)->numberOfEnvelopes());
    }
    for (std::uint32_t p = 0; p < a.numberOfPatterns(); ++p) {
        LoopPattern* left = a.patternAtIndex(p);
        LoopPattern* right = b.patternAtIndex(p);
        EXPECT_EQ(left->name(), right->name());
        for (std::uint32_t r = 0; r < left->numberOfRowInstances(); ++r) {
            RowInstance* x = left->rowInstanceAtIndex(r);
            RowInstance* y = right->rowInstanceAtIndex(r);
            // Fatal, because the next loop indexes both rows by x's count. A fatal check inside a
            // helper returns from the helper alone; the calling test goes on.
            ASSERT_EQ(x->numberOfObjects(), y->numberOfObjects());
            for (std::uint32_t s = 0; s < x->numberOfObjects(); ++s) {
                auto* u = dynamic_cast<AudioSection*>(x->objectAtIndex(s));
                auto* v = dynamic_cast<AudioSection*>(y->objectAtIndex(s));
                // Either cast gives null for an object that is no audio section, so this has to
                // stand before the members are read.
                ASSERT_TRUE(u && v);
                EXPECT_EQ(u->mode(), v->mode());
                EXPECT_DOUBLE_EQ(u->position(), v->position());
                EXPECT_DOUBLE_EQ(u->duration(), v->duration());
                EXPECT_DOUBLE_EQ(u->offset(), v->offset());
                EXPECT_EQ(u->transpose(), v->transpose());
                // Compares the source objects themselves rather than their URLs, so a second
                // source made for the same file would fail here.
                EXPECT_EQ(u->audioSource(), v->audioSource());
            }
        }
    }
}

// Runs a shell command and returns what it wrote to standard output, or an empty string when the
// pipe cannot be opened. The exit status is not passed on, so callers judge by the text and add
// 2>&1 to see error messages too.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    // fread gives zero at the end of the output, which stops the loop. A short read is normal for
    // the last block, so exactly the bytes received are appended.
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// The archive of a song with one change made to its root record.
std::vector<std::uint8_t> withRootChange(
    const LoopModel& song, const std::function<void(PropertyList& root, std::vector<PropertyList>& objects)>& change)
{
    PropertyList archive = PropertyListSerialization::read(SongArchive::archivedData(song));
    // Both references point into archive, so the change edits it in place. A change that makes
    // objects grow may move its elements and leave root dangling; it must be done with root before
    // it appends.
    auto& objects = archive.find("$objects")->elements();
    // The root has no fixed place in the table. The "root" entry under $top holds the UID that
    // serves as its index.
    PropertyList& root = objects.at(archive.valueForKey("$top").valueForKey("root").uidValue());
    change(root, objects);
    return PropertyListSerialization::write(archive, PropertyListSerialization::Format::Binary);
}

// The class an archive names for one of its objects; empty for plain values.
std::string classNameOf(const std::vector<PropertyList>& objects, const PropertyList& object)
{
    // An object's $class is a UID that leads to a class record in the same table, and the name
    // stands there. Dictionaries without a $class give the empty string as well.
    const PropertyList* reference = object.is(PropertyList::Type::Dictionary) ? object.find("$class") : nullptr;
    return reference ? objects.at(reference->uidValue()).valueForKey("$classname").stringValue() : std::string();
}

} // namespace

TEST(LoopModel, NewSongHasItsStandardContent)
{
    Ref<LoopModel> song = LoopModel::create();
    LoopRow* master = song->masterRow();
    ASSERT_TRUE(master);
    // The master row has parameters 0 to 6. The last is the tempo, as the comparison of
    // tempoEnvelope with envelope 6 further down shows.
    for (std::uint32_t id = 0; id <= 6; ++id)
        EXPECT_TRUE(master->parameters()->parameterByID(id)) << id;
    EXPECT_EQ(master->parameters()->parameterByID(6)->unitType(), 22u);
    // A parameter need not have an envelope: 1 exists on the master row but has none, while 0, 5
    // and 6 do.
    EXPECT_EQ(master->envelopeForParameterID(1), nullptr);
    EXPECT_TRUE(master->envelopeForParameterID(0));
    Envelope* transpose = master->envelopeForParameterID(5);
    ASSERT_TRUE(transpose);
    // Transpose has to jump from value to value instead of gliding, so its first point already
    // carries the sudden curve.
    EXPECT_EQ(transpose->envelopePointAtIndex(0)->curve(), EnvelopePoint::kCurveSudden);
    Envelope* tempo = song->tempoEnvelope();
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo, master->envelopeForParameterID(6));
    EXPECT_TRUE(tempo->visible());
    // A new envelope starts with one point, which is why points that a test adds after it begin at
    // index 1.
    EXPECT_EQ(tempo->numberOfObjects(), 1u);
    EXPECT_TRUE(song->movieAudioRow());
    EXPECT_EQ(song->patternSequence()->numberOfObjects(), 0u);
    EXPECT_EQ(song->videoSequence()->numberOfObjects(), 0u);
    // The counts are unsigned, so a sum of zero means that each of the three is zero.
    EXPECT_EQ(song->numberOfRows() + song->numberOfPatterns() + song->numberOfMarkers(), 0u);
    EXPECT_GE(song->verticalZoomFactor(), 0.7f);
    EXPECT_EQ(song->mixDestination(), "");
    EXPECT_EQ(song->description(), "rows=0, patterns=0");
}

TEST(LoopModel, TimeTextsFollowTheSongsSignatureAndAZeroSignatureDividesByNothing)
{
    Ref<LoopModel> song = LoopModel::create();
    song->setTimeSignature({ 6, 8 });
    // In 6/8 a bar lasts 3 beats and an eighth lasts 0.5. Beat 3.25 is one full bar plus 0.25,
    // half of an eighth: bar 2, first eighth, fraction 5. The next check takes the text back to
    // 3.25.
    EXPECT_EQ(song->beatsToString(3.25), "2.1.5");
    EXPECT_DOUBLE_EQ(song->stringToBeats("2.1.5"), 3.25);
    // Both zeros are raised to 1. A 1/1 bar lasts 4 beats, so beat 8 is two full bars in and reads
    // "3.1.0".
    song->setTimeSignature({ 0, 0 });
    EXPECT_EQ(song->timeSignature(), (LoopTimeSignature { 1, 1 }));
    EXPECT_EQ(song->beatsToString(8.0), "3.1.0");
    // No movie: the decimal rate, no drop frame.
    EXPECT_EQ(song->secondsToString(1.5), "00:00:01.500");
}

TEST(SongArchive, RichSongRoundTripsWithEqualUseCountsAndTheSameArchive)
{
    Ref<LoopModel> song = richSong();
    const auto bytes = SongArchive::archivedData(*song);
    // The same archive each time. Compared as property lists: the binary writer may or may not
    // share two equal data values, depending on where they happen to lie in memory.
    const PropertyList archive = PropertyListSerialization::read(bytes);
    // Archives the same song a second time, so a first write that changed the song or left state
    // behind would show up as a difference.
    EXPECT_EQ(archive, PropertyListSerialization::read(SongArchive::archivedData(*song)));

    Ref<LoopModel> loaded = SongArchive::songWithData(bytes);
    ASSERT_TRUE(loaded);
    expectSameSong(*song, *loaded);
    EXPECT_EQ(useCounts(*song), useCounts(*loaded));
    EXPECT_EQ(loaded->rowAtIndex(0)->effectAtIndex(0)->preset(), LoopEffect::Preset(std::int32_t(3)));
    EXPECT_EQ(loaded->rowAtIndex(1)->effectAtIndex(0)->preset(), LoopEffect::Preset(std::string("Warm")));
    EXPECT_EQ(loaded->rowAtIndex(0)->effectAtIndex(1)->preset(),
        LoopEffect::Preset(std::string("/home/u/Presets/\xff\xfe b%d #1.aupreset")));
    // The description is stored as 20 bytes, which fits five 32-bit fields. Checking one from the
    // middle catches a wrong offset or byte order.
    EXPECT_EQ(loaded->rowAtIndex(0)->effectAtIndex(0)->componentDescription().componentSubType, code("dely"));
    EXPECT_TRUE(loaded->rowAtIndex(0)->envelopeForParameterID(0)->envelopePointAtIndex(1)->locked());
    auto* video = dynamic_cast<VideoSection*>(loaded->videoSequence()->objectAtIndex(0));
    ASSERT_TRUE(video && video->videoSource());
    EXPECT_EQ(video->videoSource()->fileURL(), "file:///missing/Clip.mov");
    EXPECT_DOUBLE_EQ(video->durationSeconds(), 12.0);
    EXPECT_EQ(loaded->patternSequence()->numberOfObjects(), 1u);

    // Saving what was loaded gives the same file: nothing was lost on the way.
    EXPECT_EQ(PropertyListSerialization::read(SongArchive::archivedData(*loaded)), archive);
}

TEST(SongArchive, IndependentParsersReadTheFile)
{
    testsupport::TemporaryDirectory folder;
    const std::string path = (folder.path() / "song.bplist").string();
    // The Ref that richSong returns is a temporary, but it lives to the end of the full
    // expression, so the song exists until the bytes are finished.
    const auto bytes = SongArchive::archivedData(*richSong());
    // The stream is a temporary too, and its destruction at the semicolon flushes and closes the
    // file. The tools started below therefore find it complete.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The quotes keep a path with spaces as one argument. With 2>&1 a tool that fails puts its
    // message into the text, and the missing keys then fail the checks.
    const std::string xml = run("plistutil -i '" + path + "' -o - 2>&1");
    for (const char* key : { "$archiver", "snap to markers", "time signature top", "number of rows", "master row",
             "offsetSeconds", "preset ID", "custom UI", "number of row instances", "LoopModel" })
        EXPECT_NE(xml.find(key), std::string::npos) << key;

    // Python's own reader, which knows UIDs; the script goes through a file to keep the shell out of it.
    const std::string scriptPath = (folder.path() / "read.py").string();
    // The script follows the same links as the helpers above: $top to the root, then the root's
    // $class to its class record. plistlib gives a UID as an object whose index is in data.
    std::ofstream(scriptPath) << "import plistlib, sys\n"
                                 "a = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "o = a['$objects']\n"
                                 "r = o[a['$top']['root'].data]\n"
                                 "print(r['version'], r['number of rows'], o[r['$class'].data]['$classname'])\n";
    // Expects version 11, the two rows that richSong creates and the root's class name, followed
    // by the newline that print adds.
    EXPECT_EQ(run("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1"), "11 2 LoopModel\n");
}

TEST(SongArchive, OldVersionsAreRefusedOrFixedUpAndTheCodingStateAlwaysResets)
{
    Ref<LoopModel> song = LoopModel::create();
    // 9 is the highest version refused, since 10 is read further down. Zero and a negative number
    // show that odd values are refused as well.
    for (std::int32_t version : { 9, 0, -3 }) {
        auto bytes = withRootChange(*song, [&](PropertyList& root, auto&) { root.set("version", version); });
        try {
            SongArchive::songWithData(bytes);
            ADD_FAILURE() << "version " << version << " was accepted";
        } catch (const foundation::Exception& error) {
            // An old version has an exception name of its own, distinct from the one for damaged
            // files, so a caller can tell the user which of the two it is.
            EXPECT_EQ(error.name(), "FileVersionNotSupportedException");
            EXPECT_EQ(error.reason(), "File version not supported");
        }
    }
    // Nothing of a refused read is left over to refuse the next one.
    EXPECT_TRUE(SongArchive::songWithData(SongArchive::archivedData(*song)));

    // Version 10: media loaded during the read have their dates repaired, and only then.
    std::vector<bool> fixups;
    // The loader notes the option it was given and returns no source, so the media counts as
    // missing while the song still loads. It captures fixups by reference and must not outlive
    // this test.
    MediaManager::sharedMediaManager()->setLoader(
        [&](const std::string&, std::int32_t, const MediaLoadOptions& options) -> loop::IMediaSourceRef {
            fixups.push_back(options.fixupDates);
            return {};
        });
    Ref<LoopModel> withMedia = LoopModel::create();
    withMedia->createRowWithName("Row", 0);
    withMedia->createPattern("Main", 0);
    Ref<AudioSource> source = memorySource("file:///fixup/a.aif", 1, 4.0, 2.0);
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 4.0);
    withMedia->mainSequence()->rowInstanceAtIndex(0)->addObject(section.get());
    auto archived = SongArchive::archivedData(*withMedia);
    // memorySource registered this URL. While the manager knows it, a read would take the known
    // source and the loader would not be asked.
    MediaManager::sharedMediaManager()->forgetURL("file:///fixup/a.aif");
    for (std::int32_t version : { 10, 11 }) {
        fixups.clear();
        auto bytes = withRootChange(*withMedia, [&](PropertyList& root, auto&) { root.set("version", version); });
        EXPECT_TRUE(SongArchive::songWithData(bytes));
        // The expected vector has one element, so this checks two things: the loader ran exactly
        // once, and the repair flag was true for version 10 and false for 11.
        EXPECT_EQ(fixups, std::vector<bool> { version == 10 }) << version;
        // The read makes the URL known to the manager again, so it is forgotten once more.
        // Otherwise the round for version 11 could record nothing.
        MediaManager::sharedMediaManager()->forgetURL("file:///fixup/a.aif");
    }
    // Takes the lambda out of the shared manager before fixups, which it refers to, is destroyed.
    MediaManager::sharedMediaManager()->setLoader(nullptr);
    EXPECT_FALSE(archived.empty());
}

TEST(SongArchive, ReadingFixUpsAndDefaults)
{
    Ref<LoopModel> song = LoopModel::create();
    // Snapping off is not kept as such: the song comes back with snapping on and a quantization of
    // 0.0, and the 4.0 set below is dropped.
    song->setSnapping(false);
    song->setQuantization(4.0);
    // Takes out keys that a file may lack. Reading has to fill in defaults for them, such as false
    // or an empty rectangle, instead of refusing the file.
    auto bytes = withRootChange(*song, [](PropertyList& root, auto&) {
        for (const char* key :
            { "save coalesced", "coalesce video", "incoming sync", "master timeslice", "window frame" })
            root.remove(key);
        // A zero and a negative number both come back as 1, so the bar again lasts 4 beats and
        // beat 8 reads "3.1.0".
        root.set("time signature top", 0);
        root.set("time signature bottom", -4);
    });
    Ref<LoopModel> loaded = SongArchive::songWithData(bytes);
    EXPECT_EQ(loaded->quantization(), 0.0);
    EXPECT_TRUE(loaded->snapping());
    EXPECT_FALSE(loaded->coalesceVideo());
    EXPECT_FALSE(loaded->incomingSyncEnabled());
    EXPECT_EQ(loaded->windowFrame(), foundation::Rect {});
    EXPECT_EQ(loaded->timeSignature(), (LoopTimeSignature { 1, 1 }));
    EXPECT_EQ(loaded->beatsToString(8.0), "3.1.0");
}

TEST(SongArchive, OldOneShotRecordWithBeatsOnlyLoads)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createRowWithName("Row", 0);
    song->createPattern("Main", 0);
    Ref<AudioSource> source = memorySource("file:///media/Old.aif", 0, 0.0, 1.0);
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 0.0);
    section->makeOneshotWithDuration(1.0);
    song->mainSequence()->rowInstanceAtIndex(0)->addObject(section.get());
    PropertyList archive = PropertyListSerialization::read(SongArchive::archivedData(*song));
    // Turns the record into its older form by dropping the fields in seconds and writing a length
    // and offset in beats. The record is found by its "offsetSeconds" key because its index in the
    // table is not fixed.
    for (auto& object : archive.find("$objects")->elements()) {
        if (object.is(PropertyList::Type::Dictionary) && object.find("offsetSeconds")) {
            object.remove("duration seconds");
            object.remove("offsetSeconds");
            object.set("duration", 4.0);
            object.set("offset", 0.0);
        }
    }
    Ref<LoopModel> loaded = SongArchive::songWithData(
        PropertyListSerialization::write(archive, PropertyListSerialization::Format::Binary));
    auto* read = dynamic_cast<AudioSection*>(loaded->mainSequence()->rowInstanceAtIndex(0)->objectAtIndex(0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mode(), 0);
    // The 4.0 is the beat count written into the old record, not the 1.0 second that the section
    // was made with. This shows that the older field was used.
    EXPECT_NEAR(read->duration(), 4.0, 1e-9);
}

TEST(SongArchive, HostileFilesGiveClearErrors)
{
    Ref<LoopModel> song = richSong();
    song->setSaveCompressed(true);
    // Each entry has a change and a piece of text that the error must contain. In a keyed archive
    // UID 0 stands for null, so pointing the video sequence there makes it missing though its key
    // is present. The entry "$0" holds the first pattern, so the last but one case puts a row
    // where a pattern belongs.
    const struct {
        const char* label;
        std::function<void(PropertyList&, std::vector<PropertyList>&)> change;
        const char* expected;
    } cases[] = {
        { "no master row", [](PropertyList& root, auto&) { root.remove("master row"); }, "master row is missing" },
        { "a pattern sequence in place of the master row",
            [](PropertyList& root, auto&) { root.set("master row", root.valueForKey("pattern sequence")); },
            "" }, // reading it already fails inside, whichever error comes first

        { "no video sequence", [](PropertyList& root, auto&) { root.set("video sequence", PropertyList::uid(0)); },
            "video sequence is missing" },
        { "more rows than present", [](PropertyList& root, auto&) { root.set("number of rows", 100000000); },
            "holds fewer" },
        { "negative pattern count", [](PropertyList& root, auto&) { root.set("number of patterns", -5); }, "negative" },
        { "a row in place of a pattern",
            [](PropertyList& root, auto&) { root.set("$0", root.valueForKey("master row")); }, "wrong class" },
        { "no effect description",
            [](PropertyList&, std::vector<PropertyList>& objects) {
                // Effects are known here by their "description" key. Each gets three bytes of data
                // in place of the 20 that a full description takes.
                for (auto& o : objects)
                    if (o.is(PropertyList::Type::Dictionary) && o.find("description"))
                        o.set("description", PropertyList::data("abc", 3));
            },
            "description of an effect is not 20 bytes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            SongArchive::songWithData(withRootChange(*song, c.change));
            ADD_FAILURE() << "accepted";
        } catch (const foundation::Exception& error) {
            // Every damaged file is told as one, whatever part of the model found it.
            EXPECT_EQ(error.name(), foundation::KeyedArchiveError::kName) << error.reason();
            EXPECT_NE(error.reason().find(c.expected), std::string::npos) << error.name() << ": " << error.reason();
        }
    }
    // Nothing of a refused read is left over to refuse the next one.
    EXPECT_TRUE(SongArchive::songWithData(SongArchive::archivedData(*song)));
}

TEST(SongArchive, EveryFieldOfEveryRecordChangedIsReadOrRefusedAsDamaged)
{
    Ref<LoopModel> song = richSong();
    const PropertyList archive = PropertyListSerialization::read(SongArchive::archivedData(*song));
    // Refers into archive, which stays unchanged throughout the test. The loops below can walk it
    // while the edits go into copies.
    const auto& objects = archive.valueForKey("$objects").elements();
    // The values are a negative number, a number too large for 32 bits (1099511627776), text,
    // empty data, and a link. The link's index is in range, so it tests what kind of object is
    // found there and not the bounds.
    const PropertyList hostile[] = { PropertyList(-1), PropertyList(std::int64_t(1) << 40), PropertyList("text"),
        PropertyList::data("", 0), PropertyList::uid(objects.size() - 1) };
    std::size_t changes = 0;
    std::set<std::string> classesSeen;
    // Dictionaries without a class share the empty name, so the set lets just the first of them
    // through.
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // One record of each class: the others of a class are read by the same code.
        if (!objects[index].is(PropertyList::Type::Dictionary)
            || !classesSeen.insert(classNameOf(objects, objects[index])).second)
            continue;
        for (const auto& [key, value] : objects[index].entries()) {
            // The class link stays as it is, so that the record still reaches its own reader.
            // ARootOfAnotherClassIsRefused changes a class instead.
            if (key == "$class")
                continue;
            for (const PropertyList& replacement : hostile) {
                // A fresh copy for each replacement keeps the damage to one field, so a failure
                // points to that field alone.
                PropertyList changed = archive;
                changed.find("$objects")->elements()[index].set(key, replacement);
                ++changes;
                try {
                    Ref<LoopModel> read = SongArchive::songWithData(
                        PropertyListSerialization::write(changed, PropertyListSerialization::Format::Binary));
                    // A changed file may also load, since some values are harmless in some fields.
                    // The song must then be able to go through a save and a second read.
                    ASSERT_TRUE(read);
                    EXPECT_TRUE(SongArchive::songWithData(SongArchive::archivedData(*read)))
                        << "a song read from a changed file cannot be read again after saving";
                } catch (const foundation::Exception& error) {
                    // The root's version is among the changed fields, and -1 there gives the
                    // version error, so that name is accepted beside the one for damaged files.
                    if (error.name() != SongArchive::kVersionExceptionName) {
                        EXPECT_EQ(error.name(), foundation::KeyedArchiveError::kName)
                            << classNameOf(objects, objects[index]) << " \"" << key << "\": " << error.reason();
                    }
                }
            }
        }
    }
    // Guards against loops that skip everything and pass. Each field adds five changes, so more
    // than 100 means that at least 21 fields were tried.
    EXPECT_GT(changes, 100u);
}

TEST(SongArchive, ARootOfAnotherClassIsRefused)
{
    // The root's class record renamed: a cache reads as nothing, the others as objects that are no song.
    for (const char* className : { "PeaksCache", "TimelineMarker", "LoopPattern" }) {
        SCOPED_TRACE(className);
        const auto bytes = withRootChange(*richSong(), [&](PropertyList& root, std::vector<PropertyList>& objects) {
            PropertyList& record = objects.at(root.valueForKey("$class").uidValue());
            record.set("$classname", className);
            // The class record holds its name twice, alone and at the head of the class chain.
            // Both are replaced, so a reader that goes by either sees the same class.
            record.set("$classes", PropertyList::array({ PropertyList(className), PropertyList("NSObject") }));
        });
        // Only the archive error is caught. An exception of another type leaves the test body and
        // is reported by the framework as a failure.
        try {
            SongArchive::songWithData(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const foundation::KeyedArchiveError& error) {
            EXPECT_NE(error.reason().find("root object is not a song"), std::string::npos) << error.reason();
        }
    }
    EXPECT_TRUE(SongArchive::songWithData(SongArchive::archivedData(*richSong())));
}

TEST(SongArchive, NonFiniteRealsAreRefusedWithTheirFieldsName)
{
    Ref<LoopModel> song = richSong();
    song->setSaveCompressed(true);
    const PropertyList archive = PropertyListSerialization::read(SongArchive::archivedData(*song));
    const auto& objects = archive.valueForKey("$objects").elements();
    // Every real of every record the song's own writer makes, each in turn NaN, +inf or -inf.
    const double poisons[] = { std::nan(""), HUGE_VAL, -HUGE_VAL };
    std::set<std::string> refused;
    std::size_t round = 0;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        if (!objects[index].is(PropertyList::Type::Dictionary))
            continue;
        for (const auto& [key, value] : objects[index].entries()) {
            // Picks the fields by how the value was stored, so a number written as an integer is
            // passed over.
            if (!value.is(PropertyList::Type::Real))
                continue;
            const std::string field = classNameOf(objects, objects[index]) + " \"" + key + "\"";
            SCOPED_TRACE(field);
            PropertyList changed = archive;
            // The counter runs on across fields and records: the first real gets NaN, the second
            // +inf, the third -inf, the fourth NaN again. Each real is thus tried with one of the
            // three. Unlike the sweep above, this loop visits all records of a class.
            changed.find("$objects")->elements()[index].set(key, poisons[round++ % 3]);
            try {
                SongArchive::songWithData(
                    PropertyListSerialization::write(changed, PropertyListSerialization::Format::Binary));
                ADD_FAILURE() << "accepted";
            } catch (const foundation::KeyedArchiveError& error) {
                // The key is searched for with its quotes, so an error about "offsetSeconds" does
                // not pass for one about "offset".
                EXPECT_NE(error.reason().find("\"" + key + "\""), std::string::npos) << error.reason();
                EXPECT_NE(error.reason().find("finite"), std::string::npos) << error.reason();
                refused.insert(field);
            }
        }
    }
    // Nothing of a refused read is left over to refuse the next one.
    EXPECT_TRUE(SongArchive::songWithData(SongArchive::archivedData(*song)));
    // Names fields that must have been reached. Without this list, a field that was no longer
    // stored as a real would drop out of the loop unnoticed.
    for (const char* field : { "LoopModel \"loop range start\"", "LoopModel \"quantization\"",
             "LoopModel \"pixels per beat\"", "AudioSection \"position\"", "AudioSection \"duration seconds\"",
             "AudioSection \"offset\"", "AudioSection \"speed\"", "PatternInstance \"duration\"",
             "EnvelopePoint \"value\"", "VideoSection \"duration seconds\"", "Envelope \"maximum value\"",
             "LoopPattern \"transpose\"", "LoopParameter \"tempo at link time\"", "TimelineMarker \"position\"" })
        EXPECT_TRUE(refused.count(field)) << field << " was not refused";
}

TEST(SongArchive, LinksToObjectsTheSongDoesNotHoldAreRefused)
{
    // A copy of a row (or pattern) record that only a link names: nothing holds the
    // object it becomes, so the link would dangle once the reader is gone.
    Ref<LoopModel> song = richSong();
    song->setSaveCompressed(true);
    const PropertyList archive = PropertyListSerialization::read(SongArchive::archivedData(*song));
    const auto& objects = archive.valueForKey("$objects").elements();
    // Gives the index of the first record of a class. It searches the unchanged table, and the
    // index holds for the copies too because they are only added to at the end.
    auto firstOf = [&](const char* className) {
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (classNameOf(objects, objects[i]) == className)
                return i;
        // The failure is recorded without stopping the test, so the lambda still has to return an
        // index.
        ADD_FAILURE() << "no " << className << " record";
        return std::size_t(0);
    };
    const struct {
        const char* linkFrom;
        const char* key;
        const char* copied;
    } cases[] = {
        { "RowInstance", "row", "LoopRow" },
        { "PatternInstance", "pattern", "LoopPattern" },
        { "LoopParameterList", "row", "LoopRow" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.linkFrom) + " \"" + c.key + "\"");
        PropertyList changed = archive;
        auto& list = changed.find("$objects")->elements();
        // Appending leaves the indexes of the other records, and so all existing links, as they
        // were. vector allows push_back of one of its own elements even when it has to reallocate.
        list.push_back(list[firstOf(c.copied)]);
        // The size is read after the append, so size minus one is the index of the copy. The
        // song's own lists still name the original record, and this link is the one thing that
        // names the copy.
        list[firstOf(c.linkFrom)].set(c.key, PropertyList::uid(list.size() - 1));
        try {
            SongArchive::songWithData(
                PropertyListSerialization::write(changed, PropertyListSerialization::Format::Binary));
            ADD_FAILURE() << "accepted";
        } catch (const foundation::KeyedArchiveError& error) {
            EXPECT_NE(error.reason().find("names an object that the song does not hold"), std::string::npos)
                << error.reason();
        }
    }
}

TEST(SongArchive, CoalescedMediaStayInsideTheirFolder)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createRowWithName("Row", 0);
    song->createPattern("Main", 0);
    Ref<AudioSource> source = memorySource("file:///elsewhere/deep/Beat.aif", 1, 4.0, 2.0);
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 4.0);
    song->mainSequence()->rowInstanceAtIndex(0)->addObject(section.get());
    song->setSaveCoalesced(true);
    const auto bytes = SongArchive::archivedData(*song);
    const std::string text(bytes.begin(), bytes.end());
    // A binary property list stores ASCII strings as plain bytes, so searching the raw data is
    // enough to show that no part of the old folder was written.
    EXPECT_EQ(text.find("elsewhere"), std::string::npos);

    std::vector<std::string> loaded;
    // No URL has to be forgotten here: the registered one lies in another folder, so the manager
    // does not know the path that the read asks for.
    MediaManager::sharedMediaManager()->setLoader(
        [&](const std::string& path, std::int32_t, const MediaLoadOptions&) -> loop::IMediaSourceRef {
            loaded.push_back(path);
            return {};
        });
    const std::string coalescePath = "/songs/My Song";
    // The returned song is not needed. What counts is the path handed to the loader: the folder
    // given here, a slash and the stored file name.
    SongArchive::songWithData(bytes, coalescePath);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], "/songs/My Song/Beat.aif");

    // The escaped names matter because they change when decoded: "%2E%2E" becomes ".." and "a%2Fb"
    // becomes "a/b". A check on the stored text alone would let both through.
    for (const char* name : { "..", "%2E%2E", ".", "", "a%2Fb" }) {
        PropertyList archive = PropertyListSerialization::read(bytes);
        // Strings are entries of the table in their own right, so replacing the entry changes the
        // name for whichever record points to it.
        for (auto& object : archive.find("$objects")->elements()) {
            if (object.is(PropertyList::Type::String) && object.stringValue() == "Beat.aif")
                object = PropertyList(name);
        }
        EXPECT_THROW(
            SongArchive::songWithData(
                PropertyListSerialization::write(archive, PropertyListSerialization::Format::Binary), coalescePath),
            foundation::KeyedArchiveError)
            << name;
    }
    MediaManager::sharedMediaManager()->setLoader(nullptr);
}

TEST(LoopModel, LookupsByNameMarkerAndSoloFollowTheirRules)
{
    Ref<LoopModel> song = LoopModel::create();
    // The current count serves as the index, so each pattern goes to the end and Main becomes the
    // first.
    for (const char* name : { "Main", "Bridge", "Chorus" })
        song->createPattern(name, song->numberOfPatterns());
    // Part of a name is enough and case is ignored, so "c" finds Chorus and "BRIDGE" finds Bridge.
    // "main" finds nothing, although the first pattern has that name.
    const struct {
        const char* text;
        const char* expected;
    } partial[]
        = { { "c", "Chorus" }, { "b", "Bridge" }, { "z", nullptr }, { "main", nullptr }, { "BRIDGE", "Bridge" } };
    for (const auto& c : partial) {
        LoopPattern* found = song->patternByPartialPatternName(c.text);
        EXPECT_EQ(found ? found->name() : std::string("nil"), c.expected ? c.expected : "nil") << c.text;
    }

    Ref<TimelineMarker> four = TimelineMarker::create(4.0, 0, "four");
    Ref<TimelineMarker> eight = TimelineMarker::create(8.0, 0, "eight");
    // The later marker is added first, so the lookups below cannot succeed by relying on the order
    // of adding.
    song->addMarker(eight.get());
    song->addMarker(four.get());
    // With markers at 4 and 8, mode 0 gives the one before the position, mode 1 the one at it and
    // mode 2 the one after it. Modes 0 and 2 leave out the position itself: from 8, mode 0 gives 4
    // and mode 2 gives none.
    const struct {
        double position;
        std::uint8_t mode;
        TimelineMarker* expected;
    } markers[] = { { 8, 0, four.get() }, { 8, 1, eight.get() }, { 8, 2, nullptr }, { 2, 0, nullptr },
        { 2, 1, nullptr }, { 2, 2, four.get() } };
    // The mode is an 8-bit integer, which a stream would print as a character, so it is turned
    // into an int for the message.
    for (const auto& c : markers)
        EXPECT_EQ(song->markerForUnit(0, c.position, c.mode), c.expected) << c.position << " " << int(c.mode);
    EXPECT_THROW(song->removeMarker(TimelineMarker::create(1.0, 0, "stranger").get()), foundation::Exception);

    LoopRow* soloed = song->createRowWithName("Soloed", 0);
    LoopRow* plain = song->createRowWithName("Plain", 1);
    // Setting parameter 3 to 1 solos the row. determineAudibleRows then works out the effect on
    // the others, and the movie's audio row falls silent as well.
    soloed->setParameterValue(3, 1.0f);
    song->determineAudibleRows();
    EXPECT_TRUE(soloed->isAudible());
    EXPECT_FALSE(plain->isAudible());
    EXPECT_FALSE(song->movieAudioRow()->isAudible());

    // Removing a row the song does not have changes no pattern.
    Ref<LoopRow> stranger = LoopRow::create("Stranger");
    EXPECT_THROW(song->removeRow(stranger.get()), foundation::Exception);
    // The patterns were made before the rows, so the two instances also show that creating a row
    // adds one to patterns that already exist.
    EXPECT_EQ(song->mainSequence()->numberOfRowInstances(), 2u);

    const auto& sources = song->usedAudioSources();
    // Compares addresses: two calls in a row hand out the same container, so callers get a
    // reference to something the song keeps and not a new copy.
    EXPECT_EQ(&sources, &song->usedAudioSources());
    EXPECT_TRUE(sources.empty());
    // The song lock is recursive: the holding thread may take it again.
    song->lock();
    EXPECT_TRUE(song->tryLock());
    // lock and tryLock each took the lock once, so two unlocks are needed before another thread
    // could have it.
    song->unlock();
    song->unlock();
}
