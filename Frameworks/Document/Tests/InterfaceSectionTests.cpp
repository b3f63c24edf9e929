/*
 * Checks audio and video sections, pattern instances, row instances and patterns, both alone and
 * placed in a song. A section outside a song has no tempo, so values that need a conversion
 * between beats and seconds are unknown or raise; the Arrangement fixture provides the chain from
 * section to row instance to pattern to model that makes them available. All conversions use 120
 * BPM, so one second is two beats. Several tests keep a pointer to the inner source and change it
 * behind its interface object, then report the change with didRenameAudioSource. Exact retain
 * counts show which links hold an object and which only name it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Document/AudioSection.h"
#include "Document/CLoopModel.h"
#include "Document/CVideoSection.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Document/Tests/InterfaceFixture.h"
#include "Document/VideoSection.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Plinthe/Support/KeyUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;
using interfacetest::makeModel;
using interfacetest::makeSource;
using interfacetest::reasonOf;

namespace {

// A video source that does offer a movie. The shared int only gives the movie instance something
// to hold; the tests compare movie pointers and do not look inside.
class MovieVideoSource : public loop::CMemoryVideoSource {
public:
    MovieVideoSource()
        : loop::CMemoryVideoSource(25.0, false, 10.0, "file:///movies/Clip.mov")
    {
    }
    zeltrix::CMovieInstanceRef getMovieInstance() const override
    {
        return zeltrix::CMovieInstanceRef(new zeltrix::CMovieInstance(std::make_shared<int>(1)));
    }
};

Ref<VideoSource> makeVideoSource() { return VideoSource::wrap(loop::IVideoSourceRef(new MovieVideoSource())); }

// A song with a row and a main pattern, each row instance a primary owner.
struct Arrangement {
    Ref<LoopModel> model = makeModel();
    Ref<LoopRow> row = LoopRow::create("Drums");
    Ref<LoopPattern> pattern = LoopPattern::create("Main");
    Ref<RowInstance> rowInstance;

    // The order matters. The row gets its model and the pattern joins the song first, because a
    // row instance is refused when the models of its row and pattern differ.
    Arrangement()
    {
        row->setModel(model.get());
        model->modelRef()->appendPattern(pattern->patternRef());
        rowInstance = RowInstance::create(row.get(), pattern.get());
        rowInstance->setIsPrimaryOwner(true);
        pattern->appendRowInstance(rowInstance.get());
    }

    Ref<AudioSection> addSection(AudioSource* source, double position, double duration)
    {
        // The section is made alone and gets its song by being added to the row instance. From
        // then on both the row instance and the returned reference hold it.
        Ref<AudioSection> section = AudioSection::create(source, position, duration);
        rowInstance->addObject(section.get());
        return section;
    }
};

} // namespace

TEST(AudioSectionInterface, SpeedAndAnimationLimits)
{
    Ref<AudioSection> section = AudioSection::create();
    // Pairs of the value given and the value kept. A speed of 0 is replaced by 1, while other
    // values here pass unchanged.
    const std::pair<float, float> speeds[] = { { 0.0f, 1.0f }, { 0.5f, 0.5f }, { 2.0f, 2.0f } };
    for (const auto& [given, kept] : speeds) {
        section->setSpeedMultiplier(given);
        EXPECT_EQ(section->speedMultiplier(), kept) << given;
    }
    EXPECT_EQ(section->animationValue(), 1.0f);
    // The value is clamped to the range 0 to 1: 1.7 becomes 1, and -0.2 becomes 0.
    const std::pair<float, float> animations[] = { { 1.7f, 1.0f }, { -0.2f, 0.0f }, { 0.4f, 0.4f } };
    for (const auto& [given, kept] : animations) {
        section->setAnimationValue(given);
        EXPECT_EQ(section->animationValue(), kept) << given;
    }
    // Starts just below the top so that one step reaches the limit and must stop there instead of
    // passing 1.
    section->setAnimationValue(0.95f);
    section->incrementAnimationValue();
    EXPECT_EQ(section->animationValue(), 1.0f);
    section->setAnimationValue(0.2f);
    // A copy starts again at 1 and does not take over the 0.2 of the original.
    EXPECT_EQ(section->copy().cast<AudioSection>()->animationValue(), 1.0f);
}

TEST(AudioSectionInterface, PitchUsesWholeSemitonesAndTheKey)
{
    Ref<AudioSource> source = makeSource(4.0, 2.0, 0, 60);
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 4.0);
    // Transposition is cut toward zero, not rounded down: 2.7 counts as 2, -1.5 as -1 and -0.5 as
    // 0.
    const struct {
        float transpose;
        std::int32_t key;
        float semitones;
    } cases[] = {
        { 2.7f, 0, 2.0f },
        { -1.5f, 0, -1.0f },
        { -0.5f, 0, 0.0f },
        { 0.0f, 2, static_cast<float>(calculateKeyShift(60, 2)) },
    };
    for (const auto& c : cases) {
        section->setTranspose(c.transpose);
        const float keyShift = static_cast<float>(calculateKeyShift(60, c.key));
        // With a key set, its shift is taken out of the transposition and applied as a factor of
        // its own. In the last case transpose is 0 and the shift is subtracted from itself, so
        // only the key's factor remains.
        const float transpose = c.semitones - (c.key ? keyShift : 0.0f);
        EXPECT_FLOAT_EQ(section->pitchAt(12.0, c.key), semitonesToPitch(transpose) * semitonesToPitch(keyShift))
            << c.transpose << " " << c.key;
    }
}

TEST(AudioSectionInterface, HoldsItsSourceAndDescribesItsMode)
{
    // The first source has 8 beats and kind 0, the second has no beats, 3 seconds and kind 1. They
    // serve as the loop and the one-shot.
    Ref<AudioSource> loopSource = makeSource(8.0, 4.0, 0);
    Ref<AudioSource> oneShot = makeSource(0.0, 3.0, 1);
    Ref<AudioSection> section = AudioSection::create(loopSource.get(), 0.0, 8.0);
    // One hold is the test's and one is the section's.
    EXPECT_EQ(loopSource->retainCount(), 2);
    EXPECT_EQ(section->audioSource(), loopSource.get());
    EXPECT_EQ(section->mode(), 1);
    // Outside a song the duration and offset are described as unknown instead of raising. The name
    // is the last part of the source's address, with %20 turned back into a space.
    EXPECT_NE(
        section->description().find("dur=unknown, offset=unknown, selected=0, name=Beat One.aif"), std::string::npos);
    EXPECT_EQ(section->toolTip(), "Beat One.aif");
    {
        // A copy shares the source and adds its own hold, which goes when the copy is destroyed at
        // the end of the block.
        Ref<SequencedObject> copy = section->copy();
        EXPECT_EQ(loopSource->retainCount(), 3);
    }
    EXPECT_EQ(loopSource->retainCount(), 2);

    section->setAudioSource(oneShot.get());
    EXPECT_EQ(loopSource->retainCount(), 1);
    EXPECT_EQ(oneShot->retainCount(), 2);
    // Assigning a one-shot source does not switch the mode by itself. The section stays a loop
    // until makeOneshotWithDuration is called.
    EXPECT_EQ(section->mode(), 1);
    section->makeOneshotWithDuration(3.0);
    const std::string description = section->description();
    // The expected ending is 22 characters long, so only the tail is compared and the text before
    // it is left open.
    EXPECT_EQ(description.substr(description.size() - 22), " OneShot secs=3.000000");
    section->setAudioSource(nullptr);
    EXPECT_EQ(oneShot->retainCount(), 1);
    EXPECT_EQ(section->audioSource(), nullptr);
    EXPECT_EQ(reasonOf([] { AudioSection::create(nullptr, 0, 1); }), "Invalid parameter not satisfying: source");
}

TEST(AudioSectionInterface, InnerErrorsReachTheCallerUnchanged)
{
    Ref<AudioSource> oneShot = makeSource(0.0, 3.0, 1);
    Ref<AudioSection> section = AudioSection::create(oneShot.get(), 0.0, 4.0);
    section->makeOneshotWithDuration(3.0);
    try {
        // The one-shot's length is kept in seconds, and turning it into beats needs a song's
        // tempo. This section is in no song, so the inner error is raised.
        section->duration();
        FAIL() << "no exception";
    } catch (const foundation::Exception& exception) {
        EXPECT_EQ(exception.name(), "ZeltrixException");
        EXPECT_EQ(exception.reason(), "Error: model is null!");
    }
}

TEST(AudioSectionInterface, SectionInASongDescribesBeats)
{
    Arrangement song;
    Ref<AudioSource> source = makeSource(8.0, 4.0, 0);
    // In a song the same description gives real beats where a lone section says unknown.
    Ref<AudioSection> section = song.addSection(source.get(), 4.0, 8.0);
    EXPECT_NE(section->description().find("pos=4.00, dur=8.00, offset=0.00, selected=0"), std::string::npos);
    section->setDuration(4.0, song.model.get());
    EXPECT_EQ(section->duration(), 4.0);
}

TEST(PatternInstanceInterface, PlacesAPatternOrNothing)
{
    // A pattern is optional here, unlike the source of an audio section, which is refused when
    // null.
    Ref<PatternInstance> empty = PatternInstance::create(nullptr, 8.0, 16.0);
    EXPECT_EQ(empty->pattern(), nullptr);
    EXPECT_EQ(empty->position(), 8.0);
    EXPECT_EQ(empty->duration(), 16.0);
    EXPECT_NE(empty->description().find(" pattern=nil, position=8.00, duration=16.00, selected=0"), std::string::npos);

    Ref<LoopPattern> pattern = LoopPattern::create("Chorus");
    Ref<PatternInstance> instance = PatternInstance::create(pattern.get(), 0.0, 4.0);
    EXPECT_EQ(instance->pattern(), pattern.get());
    // The instance names the pattern without holding its interface object, so the count stays at
    // 1.
    EXPECT_EQ(pattern->retainCount(), 1);
    Ref<SequencedObject> copy = instance->copy();
    // The copy is a new instance that refers to the same pattern; the pattern itself is not
    // copied.
    EXPECT_EQ(copy.cast<PatternInstance>()->pattern(), pattern.get());
    EXPECT_NE(copy, instance);
}

TEST(VideoSectionInterface, AudioSequenceMovieAndCopies)
{
    Ref<VideoSource> source = makeVideoSource();
    Ref<VideoSection> section = VideoSection::create(source.get(), 0.0, 16.0);
    ASSERT_NE(section->audioSequence(), nullptr);
    EXPECT_EQ(section->audioSequence()->numberOfObjects(), 0u);
    EXPECT_EQ(section->frameRate(), 25.0);
    EXPECT_EQ(section->videoSource(), source.get());
    // A video section's beats follow its seconds, not the duration it was made with.
    EXPECT_NE(section->description().find(" beats, selected=0, name=Clip.mov"), std::string::npos);

    foundation::Movie* movie = section->movie();
    ASSERT_NE(movie, nullptr);
    // The temporary reference ends with this statement, so from here on the section keeps the new
    // source alive. The movie made from the first source stays, which the same pointer shows.
    section->setVideoSource(makeVideoSource().get());
    EXPECT_EQ(section->movie(), movie);

    LoopSequence* audio = section->audioSequence();
    {
        Ref<SequencedObject> copy = section->copy();
        auto* copied = dynamic_cast<VideoSection*>(copy.get());
        ASSERT_NE(copied, nullptr);
        // Both sections refer to one audio sequence, so a change made through the copy also
        // appears in the original. The count goes to 2 and falls back to 1 when the copy is gone.
        EXPECT_EQ(copied->audioSequence(), audio);
        EXPECT_EQ(audio->retainCount(), 2);
    }
    EXPECT_EQ(audio->retainCount(), 1);
    EXPECT_EQ(section->audioSequence()->numberOfObjects(), 0u);

    // A bare inner section has neither source nor audio sequence, so both getters give null and
    // the description says nil for the name.
    Ref<VideoSection> bare = VideoSection::wrap(loop::CVideoSectionRef(new loop::CVideoSection()));
    EXPECT_EQ(bare->audioSequence(), nullptr);
    EXPECT_EQ(bare->movie(), nullptr);
    EXPECT_NE(bare->description().find("name=nil"), std::string::npos);
    // Null is a state the section can be in, but not one that can be assigned.
    EXPECT_EQ(reasonOf([&] { bare->setAudioSequence(nullptr); }), "Invalid parameter not satisfying: sequence");
}

TEST(VideoSectionInterface, ReferenceMovieIsTheFirstVideoSections)
{
    Ref<LoopSequence> sequence = LoopSequence::create();
    EXPECT_EQ(sequence->referenceMovie(), nullptr);
    Ref<VideoSection> section = VideoSection::create(makeVideoSource().get(), 0.0, 4.0);
    sequence->appendObject(section.get());
    // The sequence and the section must give the same movie object. As the section makes its movie
    // once, it does not matter which side asks first.
    EXPECT_EQ(sequence->referenceMovie(), section->movie());
}

TEST(RowInstanceInterface, RowAndPatternMustShareASong)
{
    Arrangement first;
    Ref<LoopModel> other = makeModel();
    Ref<LoopPattern> foreign = LoopPattern::create("Foreign");
    // This pattern belongs to a second song, which sets it apart from the fixture's row.
    foreign->setModel(other.get());
    EXPECT_EQ(reasonOf([&] { RowInstance::create(first.row.get(), foreign.get()); }),
        "Invalid parameter not satisfying: [row model] == [pattern model]");
    // The refused creation must leave nothing behind. The count of 1 is the fixture's own
    // reference, so the existing row instance does not hold the row's interface object either.
    EXPECT_EQ(first.row->retainCount(), 1);
    EXPECT_EQ(reasonOf([&] { first.rowInstance->setPattern(foreign.get()); }),
        "Invalid parameter not satisfying: [self model] == nil || [self model] == [pattern model]");
    // The check comes before the assignment, so a refused pattern leaves the old one in place.
    EXPECT_EQ(first.rowInstance->pattern(), first.pattern.get());

    EXPECT_EQ(first.rowInstance->row(), first.row.get());
    EXPECT_EQ(first.rowInstance->model(), first.model.get());
    EXPECT_EQ(first.pattern->holdCount(first.rowInstance.get()), 1u);
}

TEST(RowInstanceInterface, PlaybackFieldsStartEmptyAndHoldTheSection)
{
    Ref<RowInstance> rowInstance = RowInstance::create();
    EXPECT_EQ(rowInstance->lastPlayedSection(), nullptr);
    EXPECT_EQ(rowInstance->lastPlayedOffset(), 0.0f);
    EXPECT_EQ(rowInstance->lastPlayedPitch(), 0.0f);
    EXPECT_EQ(rowInstance->lastPlayedOneShotDuration(), 0.0);
    EXPECT_FALSE(rowInstance->startingPlayback());
    EXPECT_FALSE(rowInstance->hasLongOneShots());

    // A plain pointer on purpose: it adds no hold, so the count below shows what the row instance
    // keeps.
    AudioSection* played;
    {
        Ref<AudioSection> section = AudioSection::create();
        rowInstance->addObject(section.get());
        rowInstance->setLastPlayedSection(section.get());
        played = section.get();
        // Ends the sequence's hold, and the local reference ends with the block. Only the
        // last-played field still keeps the section alive.
        rowInstance->removeObject(section.get());
    }
    // Removed from the row instance, but the transport still names it.
    ASSERT_EQ(rowInstance->lastPlayedSection(), played);
    EXPECT_EQ(played->retainCount(), 1);
    EXPECT_EQ(played->position(), 0.0);
    // Releases the last hold, so played must not be used after this line.
    rowInstance->setLastPlayedSection(nullptr);
}

TEST(RowInstanceInterface, RenamedSourceChangesTheKindOfItsSections)
{
    struct Case {
        std::uint8_t mode;
        std::int32_t newKind;
        std::uint8_t expectedMode;
    };
    // Mode 1 is a loop and mode 0 a one-shot. A source of kind 1 turns a loop into a one-shot,
    // kind 0 turns a one-shot into a loop, and kind 2 leaves the mode as it was.
    const Case cases[] = { { 1, 1, 0 }, { 0, 0, 1 }, { 1, 2, 1 }, { 0, 2, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " -> kind " << c.newKind);
        Arrangement song;
        // Kept as a plain pointer so the kind can be changed later; the reference inside the
        // interface object owns it.
        auto* inner = new loop::CMemoryAudioSource(8.0, 4.0, 0);
        Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(inner));
        Ref<AudioSection> section = song.addSection(source.get(), 0.0, 8.0);
        section->setTranspose(3.0f);
        section->setSpeedMultiplier(2.0f);
        if (c.mode == 0)
            section->makeOneshotWithDuration(4.0);
        // Read before the kind changes, because the conversion must keep this length and the
        // section no longer reports it in the old mode afterwards.
        const double beatsBefore = section->duration();
        inner->setKind(c.newKind);

        // The change on the inner source does not reach the sections by itself; this call converts
        // them. It returns true because a section here uses the source.
        EXPECT_TRUE(song.rowInstance->didRenameAudioSource(source.get()));
        EXPECT_EQ(section->mode(), c.expectedMode);
        if (c.mode == 1 && c.expectedMode == 0) {
            // The length stays the same in time: at 120 BPM, 8 beats become 4 seconds. Speed,
            // transposition and offset return to their neutral values, since they belonged to the
            // loop.
            EXPECT_DOUBLE_EQ(section->durationSeconds(), song.model->beatsToSeconds(beatsBefore));
            EXPECT_EQ(section->speedMultiplier(), 1.0f);
            EXPECT_EQ(section->transpose(), 0.0f);
            EXPECT_EQ(section->offsetSeconds(), 0.0);
        } else if (c.mode == 0 && c.expectedMode == 1) {
            // In the other direction the length in beats is kept and the offset starts at 0.
            EXPECT_DOUBLE_EQ(section->duration(), beatsBefore);
            EXPECT_EQ(section->offset(), 0.0);
        } else {
            // When the mode does not change, the section's own settings must survive.
            EXPECT_EQ(section->transpose(), 3.0f);
        }
    }
}

TEST(RowInstanceInterface, RenamingDoesNotCountLongOneShotsAgain)
{
    Arrangement song;
    Ref<AudioSource> unused = makeSource(0.0, 30.0, 1);
    // No section uses this source, so the call reports false and counts nothing, although the
    // source is long.
    EXPECT_FALSE(song.rowInstance->didRenameAudioSource(unused.get()));
    EXPECT_FALSE(song.rowInstance->hasLongOneShots());

    auto* inner = new loop::CMemoryAudioSource(0.0, 30.0, 1);
    Ref<AudioSource> longSource = AudioSource::wrap(loop::IAudioSourceRef(inner));
    Ref<AudioSection> section = song.addSection(longSource.get(), 0.0, 4.0);
    EXPECT_EQ(song.rowInstance->rowInstanceRef()->getNumberOfLongOneShots(), 1u);
    // Counting again on each report would bring the number to 4. It must remain 1, as there is
    // still one section.
    for (int rename = 0; rename < 3; ++rename)
        EXPECT_TRUE(song.pattern->didRenameAudioSource(longSource.get()));
    EXPECT_EQ(song.rowInstance->rowInstanceRef()->getNumberOfLongOneShots(), 1u);

    // At 5 seconds the source is no longer long, so the next report has to take the section out of
    // the count.
    inner->setLengthInSeconds(5.0);
    song.rowInstance->didRenameAudioSource(longSource.get());
    EXPECT_FALSE(song.rowInstance->hasLongOneShots());
    // The section was already taken out of the count, so removing it must leave 0 and not subtract
    // a second time.
    song.rowInstance->removeObject(section.get());
    EXPECT_EQ(song.rowInstance->rowInstanceRef()->getNumberOfLongOneShots(), 0u);
}

TEST(RowInstanceInterface, CopyKeepsRowPatternAndCopiesSections)
{
    Arrangement song;
    Ref<AudioSource> source = makeSource(4.0, 2.0, 0);
    // The returned reference ends with this statement; the row instance keeps the section alive.
    song.addSection(source.get(), 0.0, 4.0)->setSelected(true);
    Ref<LoopSequence> copied = song.rowInstance->copy();
    auto* copy = dynamic_cast<RowInstance*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->row(), song.row.get());
    EXPECT_EQ(copy->pattern(), song.pattern.get());
    EXPECT_EQ(copy->numberOfObjects(), 1u);
    // Row and pattern are shared, but each section is copied, so the copy can be edited by itself.
    EXPECT_NE(copy->objectAtIndex(0), song.rowInstance->objectAtIndex(0));
    // Searching backward from position 0 finds a match only at the very start, so this checks the
    // beginning and leaves the section's own text open.
    EXPECT_EQ(song.rowInstance->description().rfind("row=Drums pattern=Main #sections=1, #selected=1\n\t0: ", 0), 0u);
    EXPECT_EQ(RowInstance::create()->description(), "row=nil pattern=nil #sections=0, #selected=0");
}

TEST(LoopPatternInterface, NewPatternsKeepTheirNameAndDefaultScroll)
{
    const float scroll = LoopPreferences::floatForKey(LoopDefaultPatternDurationKey);
    // An empty name and one with characters outside ASCII must both come back unchanged through
    // the inner string type.
    for (const std::string name : { "", "Verse", "Café Ñandú 音楽" }) {
        Ref<LoopPattern> pattern = LoopPattern::create(name);
        EXPECT_EQ(pattern->name(), name);
        EXPECT_EQ(pattern->description(), name);
        EXPECT_EQ(pattern->scrollableDuration(), scroll);
    }
    // The default scroll length is set by create. A bare inner pattern that is only wrapped stays
    // at 0.
    EXPECT_EQ(LoopPattern::wrap(loop::CPatternRef(new loop::CPattern()))->scrollableDuration(), 0.0);
}

TEST(LoopPatternInterface, MainPatternLastsAsLongAsTheFirstVideoSection)
{
    Arrangement song;
    Ref<AudioSource> source = makeSource(16.0, 8.0, 0);
    song.addSection(source.get(), 0.0, 16.0);
    // A second pattern with the same 16 beats of audio serves as the comparison: it is in the song
    // but is not the main one.
    Ref<LoopPattern> other = LoopPattern::create("Other");
    song.model->modelRef()->appendPattern(other->patternRef());
    Ref<RowInstance> otherRowInstance = RowInstance::create(song.row.get(), other.get());
    other->appendRowInstance(otherRowInstance.get());
    Ref<AudioSection> otherSection = AudioSection::create(source.get(), 0.0, 16.0);
    otherRowInstance->addObject(otherSection.get());

    Ref<LoopSequence> videoSequence = LoopSequence::create(song.model.get());
    // Set before the video section is added, so that the section finds its song, and with it the
    // tempo, through this sequence.
    videoSequence->setIsPrimaryOwner(true);
    song.model->modelRef()->setVideoSequence(videoSequence->sequenceRef());
    Ref<VideoSection> video = VideoSection::create(makeVideoSource().get(), 0.0, 0.0);
    // The length is given in seconds, replacing the 0 from creation. At 120 BPM, 16 seconds are 32
    // beats, twice the audio in the patterns.
    video->setDurationSeconds(16.0);
    videoSequence->appendObject(video.get());

    EXPECT_EQ(song.model->mainSequence(), song.pattern.get());
    EXPECT_DOUBLE_EQ(song.pattern->audibleDuration(), 32.0);
    // The video length applies to the main pattern only; this one keeps the 16 beats of its audio.
    EXPECT_DOUBLE_EQ(other->audibleDuration(), 16.0);
    // While the video sets the length, an assigned duration has no effect on what is reported: 32,
    // not 5.
    song.pattern->setDuration(5.0);
    EXPECT_DOUBLE_EQ(song.pattern->duration(), 32.0);
}

TEST(LoopPatternInterface, RowInstancesAreHeldUntilRemoved)
{
    Ref<LoopPattern> pattern = LoopPattern::create("P");
    Ref<RowInstance> first = RowInstance::create();
    Ref<RowInstance> second = RowInstance::create();
    pattern->appendRowInstance(first.get());
    // Inserting at 0 gives the order second, first.
    pattern->insertRowInstance(second.get(), 0);
    EXPECT_EQ(pattern->rowInstanceAtIndex(0), second.get());
    EXPECT_EQ(pattern->rowInstanceAtIndex(2), nullptr);
    EXPECT_EQ(first->retainCount(), 2);

    // Index 2 is past the end and is ignored without an exception, unlike the removal of an object
    // that is not there.
    pattern->removeRowInstanceAtIndex(2);
    EXPECT_EQ(pattern->numberOfRowInstances(), 2u);
    pattern->removeRowInstanceAtIndex(0);
    EXPECT_EQ(second->retainCount(), 1);
    // The first row instance moved to index 0 when the other was removed, and that index is
    // returned.
    EXPECT_EQ(pattern->removeRowInstance(first.get()), 0u);
    EXPECT_EQ(first->retainCount(), 1);
    EXPECT_EQ(reasonOf([&] { pattern->removeRowInstance(first.get()); }), "rowInstance doesn't exist");
    // The failed removal must not release the test's own reference.
    EXPECT_EQ(first->retainCount(), 1);
}

TEST(LoopPatternInterface, CopyHasItsOwnRowInstancesAndSections)
{
    Arrangement song;
    song.pattern->setTranspose(2.0f);
    Ref<AudioSource> source = makeSource(4.0, 2.0, 0);
    Ref<AudioSection> section = song.addSection(source.get(), 0.0, 4.0);

    Ref<LoopPattern> copy = song.pattern->copy();
    EXPECT_EQ(copy->name(), "Main");
    // The copy belongs to the same song at once, so its sections can convert between beats and
    // seconds.
    EXPECT_EQ(copy->model(), song.model.get());
    EXPECT_EQ(copy->transpose(), 2.0f);
    ASSERT_EQ(copy->numberOfRowInstances(), 1u);
    RowInstance* copiedRowInstance = copy->rowInstanceAtIndex(0);
    // The copied row instance must point to the new pattern, while its row is shared with the
    // original.
    EXPECT_EQ(copiedRowInstance->pattern(), copy.get());
    EXPECT_EQ(copiedRowInstance->row(), song.row.get());
    auto* copiedSection = dynamic_cast<AudioSection*>(copiedRowInstance->objectAtIndex(0));
    ASSERT_NE(copiedSection, nullptr);
    // Moves only the copy's section. The original staying at 0 shows that sections are copied, not
    // shared.
    copiedSection->setPosition(8.0);
    EXPECT_EQ(section->position(), 0.0);
    // The only hold is the copied pattern's, so the row instance goes when the pattern does.
    EXPECT_EQ(copiedRowInstance->retainCount(), 1);
}
