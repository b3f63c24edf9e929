/*
 * Checks how audio and video sections turn stored beats and seconds into positions, lengths and
 * offsets. A one-shot audio section keeps seconds and needs a tempo map to answer in beats; it
 * finds the map through its owner, so most of those tests first place the section in a pattern of
 * a song. Looping sections wrap their offset in beats and need no song. The video tests cover the
 * length taken from the song, the hand-over of the song to an attached audio sequence, and the
 * source that frame rate queries require.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Document/CAudioSection.h"
#include "Document/CVideoSection.h"
#include "Document/Tests/SongFixture.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Zeltrix/CException.h"

using loop::CAudioSection;
using loop::CAudioSectionRef;
using loop::CMemoryAudioSource;
using loop::IAudioSourceRef;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The length is given twice because looping sections wrap offsets by beats and one-shots by
// seconds. The kind decides which mode a section starts in.
IAudioSourceRef source(double beats, double seconds, std::int32_t kind)
{
    return IAudioSourceRef(new CMemoryAudioSource(beats, seconds, kind));
}

// A section placed in a row instance of a pattern of the song.
CAudioSectionRef placedSection(const loop::CLoopModelRef& song, const IAudioSourceRef& audio, double position)
{
    const auto [pattern, rowInstance] = testsong::addPattern(song);
    CAudioSectionRef section(new CAudioSection(audio, position, 4.0));
    // Adding sets the section's owner, and the owner is its way to the song's tempo map. Without
    // this step the beat queries of a one-shot throw.
    rowInstance->addObject(section);
    return section;
}

} // namespace

TEST(AudioSection, ModeFollowsTheSourceKind)
{
    struct Case {
        std::int32_t kind;
        std::uint8_t mode;
    };
    // Kind and mode are numbered differently: kind 0 gives mode 1 and kind 1 gives mode 0. Kinds
    // outside 0 to 2, such as 7 and -1, fall back to mode 1, as does a section without a source.
    for (const Case& c : { Case { 0, 1 }, Case { 1, 0 }, Case { 2, 2 }, Case { 7, 1 }, Case { -1, 1 } })
        EXPECT_EQ(CAudioSection(source(8, 4, c.kind), 0, 4).getMode(), c.mode) << c.kind;
    EXPECT_EQ(CAudioSection(IAudioSourceRef(), 0, 4).getMode(), 1);
    EXPECT_EQ(CAudioSection().getMode(), 1);
}

TEST(AudioSection, LoopOffsetWrapsByTheLoopLength)
{
    // 8 beats at double speed loop every 4 beats.
    struct Case {
        double asked;
        double stored;
    };
    // Only an offset above the loop length wraps: 4 stays 4, 5 becomes 1, and 9.5 loses two loops
    // and becomes 1.5. Negative and non-finite offsets become 0.
    for (const Case& c : { Case { 5, 1 }, Case { 4, 4 }, Case { -2, 0 }, Case { 9.5, 1.5 }, Case { kNaN, 0 },
             Case { kInfinity, 0 }, Case { -kInfinity, 0 } }) {
        CAudioSection section(source(8, 4, 0), 0, 8);
        // The speed is set before the offset, so the wrap length is already 8 / 2 = 4 when the
        // offset arrives.
        section.setSpeedMultiplier(2.0f);
        section.setOffset(c.asked);
        EXPECT_EQ(section.getOffset(), c.stored) << c.asked;
    }
}

TEST(AudioSection, BadSpeedsAndEmptySourcesNeverReachADivision)
{
    // An unusable speed is stored as 1, so the loop keeps its full 8 beats and an offset of 10
    // becomes 2.
    for (const float speed : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() }) {
        CAudioSection section(source(8, 4, 0), 0, 8);
        section.setSpeedMultiplier(speed);
        EXPECT_EQ(section.getSpeedMultiplier(), 1.0f);
        section.setOffset(10);
        EXPECT_EQ(section.getOffset(), 2.0);
    }
    // A source length that is zero, negative or not finite cannot be wrapped by, so the offsets
    // are kept as given, in beats and in seconds alike.
    for (const double length : { 0.0, -4.0, kNaN, kInfinity }) {
        CAudioSection section(source(length, length, 0), 0, 8);
        section.setOffset(5);
        EXPECT_EQ(section.getOffset(), 5.0) << length;
        section.setOffsetSeconds(3);
        EXPECT_EQ(section.getOffsetSeconds(), 3.0) << length;
    }
    CAudioSection section(source(8, 4, 0), 0, 8);
    section.setOffsetSeconds(kNaN);
    EXPECT_EQ(section.getOffsetSeconds(), 0.0);
    // The source lasts 4 seconds, so 5 wraps to 1.
    section.setOffsetSeconds(5);
    EXPECT_EQ(section.getOffsetSeconds(), 1.0);
}

TEST(AudioSection, OffsetWithoutASourceIsStoredInEveryMode)
{
    CAudioSection section;
    section.makeOneshotWithDuration(1.0);
    // With no source the beat offset is stored as it is, even in one-shot mode, and no song is
    // asked for. The offset in seconds stays 0, and the 3.5 shows up once the mode is loop.
    section.setOffset(3.5);
    EXPECT_EQ(section.getOffsetSeconds(), 0.0);
    section.setMode(CAudioSection::kModeLoop);
    EXPECT_EQ(section.getOffset(), 3.5);
}

TEST(AudioSection, OneShotLengthFollowsTheTempoMapAtItsPosition)
{
    const loop::CLoopModelRef song = testsong::makeSong();
    const CAudioSectionRef section = placedSection(song, source(2, 1, 1), 4.0);
    // The default song runs at 2 beats per second, so 1 second is 2 beats and the section ends at
    // 4 + 2 = 6.
    section->setDurationSeconds(1.0);
    EXPECT_DOUBLE_EQ(section->getDuration(), 2.0);
    EXPECT_DOUBLE_EQ(section->getEnd(), 6.0);
    section->setDuration(4.0);
    EXPECT_DOUBLE_EQ(section->getDurationSeconds(), 2.0);

    // The offset is stored in seconds and wrapped by the source's length in seconds.
    section->setOffset(3.0);
    // 3 beats are 1.5 seconds; the source lasts 1 second, which leaves 0.5 seconds, or 1 beat.
    EXPECT_DOUBLE_EQ(section->getOffsetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(section->getOffset(), 1.0);
}

TEST(AudioSection, OneShotAcrossATempoChange)
{
    // 120 up to beat 8 (4 s), 140 after it.
    const loop::CLoopModelRef song = testsong::makeSong({ { 0, 120 }, { 8, 120 }, { 8, 140 } });
    const CAudioSectionRef section = placedSection(song, source(2, 10, 1), 6.0);
    section->setDurationSeconds(2.0);
    // Beat 6 is at 3 s; 5 s is beat 8 + 1 s at 140 bpm.
    const double expectedEnd = 8.0 + 140.0 / 60.0;
    // The end is about 10.333, and 140 / 60 has no exact binary form, hence the tolerance.
    EXPECT_NEAR(section->getEnd(), expectedEnd, 1e-9);
    EXPECT_NEAR(section->getDuration(), expectedEnd - 6.0, 1e-9);
}

TEST(AudioSection, DurationChangesReachThePatternsAudibleDuration)
{
    const loop::CLoopModelRef song = testsong::makeSong();
    const auto [pattern, rowInstance] = testsong::addPattern(song);
    const CAudioSectionRef section(new CAudioSection(source(2, 1, 1), 4.0, 0.0));
    rowInstance->addObject(section);
    // 1 second is 2 beats, so the section now ends at 4 + 2 = 6 and the pattern must follow.
    section->setDurationSeconds(1.0);
    EXPECT_DOUBLE_EQ(pattern->getAudibleDuration(), 6.0);

    section->makeOneshotWithDuration(2.0);
    EXPECT_DOUBLE_EQ(pattern->getAudibleDuration(), 6.0) << "makeOneshotWithDuration does not notify";
    // This setter does notify: 2 seconds are 4 beats, which moves the pattern's audible end to 8.
    section->setDurationSeconds(2.0);
    EXPECT_DOUBLE_EQ(pattern->getAudibleDuration(), 8.0);
}

TEST(AudioSection, OneShotWithoutASongThrows)
{
    CAudioSection section(source(2, 1, 1), 4.0, 2.0);
    // Storing seconds needs no tempo map. Only the conversions to or from beats below fail.
    section.setDurationSeconds(1.0);
    // A try block is used here so that the message can be compared as well as the type.
    try {
        section.getDuration();
        FAIL() << "expected an exception";
    } catch (const zeltrix::CNullPointerException& error) {
        EXPECT_STREQ(error.what(), "Error: model is null!");
    }
    EXPECT_THROW(section.getEnd(), zeltrix::CNullPointerException);
    EXPECT_THROW(section.setDuration(1), zeltrix::CNullPointerException);
    EXPECT_THROW(section.getOffset(), zeltrix::CNullPointerException);
    EXPECT_THROW(section.setOffset(1), zeltrix::CNullPointerException);
    EXPECT_THROW(section.setDurationWithModel(1, loop::CLoopModelRef()), zeltrix::CNullPointerException);
    EXPECT_THROW(section.setOffsetWithModel(1, loop::CLoopModelRef()), zeltrix::CNullPointerException);

    // Through a song given by the caller it works without an owner.
    const loop::CLoopModelRef song = testsong::makeSong();
    section.setDurationWithModel(4.0, song);
    EXPECT_DOUBLE_EQ(section.getDurationSeconds(), 2.0);
    // 1 beat is 0.5 seconds, under the source's 1 second, so nothing wraps.
    section.setOffsetWithModel(1.0, song);
    EXPECT_DOUBLE_EQ(section.getOffsetSeconds(), 0.5);
}

TEST(AudioSection, CopySharesTheSourceAndHasNoOwner)
{
    const loop::CLoopModelRef song = testsong::makeSong();
    const IAudioSourceRef audio = source(8, 4, 0);
    const CAudioSectionRef section = placedSection(song, audio, 2.0);
    section->setTranspose(3.0f);
    section->setSpeedMultiplier(0.5f);
    section->setOffset(1.5);
    section->setSelected(true);
    // The count is read just before copying, so the difference of 1 is the copy's own reference to
    // the shared source.
    const std::int32_t before = audio->GetRefCount();

    const CAudioSectionRef copy(new CAudioSection(*section));
    EXPECT_EQ(copy->getOwner(), nullptr);
    EXPECT_EQ(copy->getAudioSource(), audio);
    EXPECT_EQ(audio->GetRefCount(), before + 1);
    EXPECT_EQ(copy->getPosition(), 2.0);
    EXPECT_EQ(copy->getDuration(), 4.0);
    EXPECT_TRUE(copy->getSelected());
    EXPECT_EQ(copy->getTranspose(), 3.0f);
    EXPECT_EQ(copy->getSpeedMultiplier(), 0.5f);
    EXPECT_EQ(copy->getOffset(), 1.5);
    EXPECT_EQ(copy->getObjectiveCWrapper(), nullptr);
}

TEST(VideoSection, LengthInBeatsFollowsTheSongFromItsStart)
{
    loop::IVideoSourceRef movie(new loop::CMemoryVideoSource(25.0, false, 2.0));
    loop::CVideoSectionRef section(new loop::CVideoSection(movie, 2.0, 8.0));
    section->setDurationSeconds(2.0);
    // Outside a song the section reports the 8 beats from its constructor, whatever the two
    // setters were given.
    EXPECT_EQ(section->getDuration(), 8.0);
    section->setDuration(1.0);
    EXPECT_EQ(section->getDuration(), 8.0);
    EXPECT_EQ(section->getEnd(), 10.0);

    const loop::CLoopModelRef song = testsong::makeSong({ { 0, 120 }, { 1, 240 } });
    loop::CSequenceRef videoSequence(new loop::CSequence());
    song->setVideoSequence(videoSequence);
    videoSequence->addObject(section);
    // Measured from the song's start (0.5 s at 120, then 240 bpm), not from beat 2.
    EXPECT_DOUBLE_EQ(section->getDuration(), 1.0 + 1.5 * 4.0);
}

TEST(VideoSection, JoiningASequenceHandsTheSongToTheAudioSequence)
{
    const loop::CLoopModelRef song = testsong::makeSong();
    loop::CVideoSectionRef section(new loop::CVideoSection());
    loop::CSequenceRef sound(new loop::CSequence());
    // The audio sequence is attached before the section has an owner, so it can get the song only
    // when the section joins a sequence below.
    section->setAudioSequence(sound);
    loop::CSequenceRef videoSequence(new loop::CSequence(song));
    videoSequence->addObject(section);
    EXPECT_EQ(sound->getModel(), song.getPtr());
    // Leaving keeps the audio sequence's song.
    videoSequence->removeObject(section);
    EXPECT_EQ(section->getOwner(), nullptr);
    EXPECT_EQ(sound->getModel(), song.getPtr());

    // A section without an audio sequence simply joins.
    loop::CVideoSectionRef silent(new loop::CVideoSection());
    videoSequence->addObject(silent);
    EXPECT_EQ(silent->getOwner(), videoSequence.getPtr());
}

TEST(VideoSection, FrameRateNeedsASource)
{
    loop::CVideoSection empty;
    EXPECT_THROW(empty.getFrameRate(), zeltrix::CNullPointerException);
    EXPECT_THROW(empty.isDropFrame(), zeltrix::CNullPointerException);

    loop::CVideoSection section(loop::IVideoSourceRef(new loop::CMemoryVideoSource(29.97, true, 10.0)), 0, 4);
    EXPECT_EQ(section.getFrameRate(), 29.97);
    EXPECT_TRUE(section.isDropFrame());
    // A section given just a video source has track ID 0 and no audio sequence.
    EXPECT_EQ(section.getQTTrackID(), 0);
    EXPECT_TRUE(section.getAudioSequence().isNull());
}
