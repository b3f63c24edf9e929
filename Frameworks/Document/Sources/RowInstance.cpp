/*
 * Pairs one row with one pattern and manages the sections played there. The row and pattern links
 * and the count of long one-shots live in the inner object, the playback state in this one. Once
 * the sequence has a song, the row and pattern setters compare it with the song of what they are
 * given, so creation and decoding set the links first and the song last. When a source changes its
 * kind, its sections are converted first and the long one-shot count is corrected afterwards.
 */
#include "Document/RowInstance.h"

#include "Document/AudioSection.h"
#include "Document/CAudioSection.h"
#include "Document/CLoopModel.h"
#include "Document/CPattern.h"
#include "Document/CRow.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LoopConstants.h"

using foundation::Ref;

RowInstance::RowInstance(const loop::CSequenceRef& ref)
    : LoopSequence(ref)
{
    // rowInstance() relies on this check, since it casts m_data statically.
    FOUNDATION_REQUIRE(dynamic_cast<loop::CRowInstance*>(ref.getPtr()));
}

RowInstance::~RowInstance() = default;

Ref<RowInstance> RowInstance::create() { return Ref<RowInstance>(new RowInstance(new loop::CRowInstance())); }

Ref<RowInstance> RowInstance::create(LoopRow* row, LoopPattern* pattern)
{
    FOUNDATION_REQUIRE(row);
    FOUNDATION_REQUIRE(pattern);
    FOUNDATION_REQUIRE_DESCRIBED(
        row->rowRef()->getModel() == pattern->patternRef()->getModel(), "[row model] == [pattern model]");
    Ref<RowInstance> rowInstance = create();
    rowInstance->setRow(row);
    rowInstance->setPattern(pattern);
    // Either object could supply the song, as both were just found to share it.
    loop::guarded([&] { rowInstance->m_data->setModel(loop::CLoopModelRef(row->rowRef()->getModel())); });
    return rowInstance;
}

Ref<RowInstance> RowInstance::wrap(const loop::CRowInstanceRef& rowInstance)
{
    // Reuses the interface object the inner row instance already has; a new one is made only when
    // there is none.
    if (RowInstance* existing = loop::interfaceOf<RowInstance>(rowInstance.getPtr()))
        return Ref<RowInstance>(existing);
    return Ref<RowInstance>(new RowInstance(loop::CSequenceRef(rowInstance.getPtr())));
}

loop::CRowInstance& RowInstance::rowInstance() const { return static_cast<loop::CRowInstance&>(*m_data); }

loop::CRowInstanceRef RowInstance::rowInstanceRef() const { return loop::CRowInstanceRef(&rowInstance()); }

// Gives the inherited copy an object of this class to fill, which the cast in copy() depends on.
Ref<LoopSequence> RowInstance::makeEmpty() const { return create(); }

Ref<LoopSequence> RowInstance::copy() const
{
    Ref<LoopSequence> copy = LoopSequence::copy();
    auto* rowInstanceCopy = dynamic_cast<RowInstance*>(copy.get());
    FOUNDATION_REQUIRE_DESCRIBED(rowInstanceCopy, "copy");
    // The inherited copy knows nothing of rows and patterns, so both links are added here,
    // directly on the inner object and without the song comparison of the public setters. Playback
    // state is not carried over: the copy starts with the defaults.
    rowInstanceCopy->rowInstance().setRow(loop::CRowRef(rowInstance().getRow()));
    loop::guarded([&] { rowInstanceCopy->rowInstance().setPattern(loop::CPatternRef(rowInstance().getPattern())); });
    return copy;
}

std::string RowInstance::descriptionHeader() const
{
    loop::CRow* row = rowInstance().getRow();
    loop::CPattern* pattern = rowInstance().getPattern();
    return zeltrix::formatString("row=%s pattern=%s #sections=%d, #selected=%d",
        row ? row->getName().getCharPtr() : "nil", pattern ? pattern->getName().getCharPtr() : "nil",
        static_cast<int>(numberOfObjects()), static_cast<int>(numberOfSelectedObjects()));
}

LoopRow* RowInstance::row() const { return loop::interfaceOf<LoopRow>(rowInstance().getRow()); }

void RowInstance::setRow(LoopRow* row)
{
    rowInstance().setRow(row ? row->rowRef() : loop::CRowRef());
    // With no row, or while this sequence has no song, there is nothing to compare. That lets a
    // fresh row instance take its row before its song.
    if (row && m_data->getModel()) {
        FOUNDATION_REQUIRE_DESCRIBED(
            m_data->getModel() == row->rowRef()->getModel(), "[self model] == nil || [self model] == [row model]");
    }
}

LoopPattern* RowInstance::pattern() const { return loop::interfaceOf<LoopPattern>(rowInstance().getPattern()); }

void RowInstance::setPattern(LoopPattern* pattern)
{
    loop::CPatternRef patternRef = pattern ? pattern->patternRef() : loop::CPatternRef();
    // A null pattern skips the comparison and is passed on as an empty reference.
    if (pattern) {
        loop::CLoopModel* patternModel = patternRef->getModel();
        FOUNDATION_REQUIRE_DESCRIBED(m_data->getModel() == nullptr || m_data->getModel() == patternModel,
            "[self model] == nil || [self model] == [pattern model]");
    }
    loop::guarded([&] { rowInstance().setPattern(patternRef); });
}

// Reads the stored count, without looking at the sections; didRenameAudioSource is what brings it
// up to date after a source has changed.
bool RowInstance::hasLongOneShots() const { return rowInstance().getNumberOfLongOneShots() != 0; }

// Counts afresh from the sections. The comparison is strict, so a source exactly as long as the
// threshold is not counted, and neither is a section without a source. The section's mode plays no
// part.
std::uint32_t RowInstance::countLongSections() const
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        const auto* section = dynamic_cast<const loop::CAudioSection*>(m_data->getObjectAtIndex(i).getPtr());
        if (section && section->getAudioSource()
            && section->getAudioSource()->getLengthInSeconds() > loop::kLongOneShotThreshold)
            ++count;
    }
    return count;
}

bool RowInstance::didRenameAudioSource(AudioSource* source)
{
    if (!source)
        return false;
    bool used = false;
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        auto* section = dynamic_cast<AudioSection*>(objectAtIndex(i));
        if (!section || section->audioSource() != source)
            continue;
        // Set ahead of the cases below, so the result is also true for a section that already has
        // the fitting mode or is left alone for want of a song.
        used = true;
        if (source->sourceType() == 1 && section->mode() == loop::CAudioSection::kModeLoop) {
            loop::CPattern* pattern = rowInstance().getPattern();
            loop::CLoopModel* model = pattern ? pattern->getModel() : nullptr;
            // Without a song the beats cannot become seconds: the section stays a loop.
            if (!model)
                continue;
            // Must be worked out while the section is still a loop, whose duration is in beats. At
            // a steady 120 beats per minute, a loop of 4 beats becomes a one-shot of 2 seconds.
            const double seconds = loop::guarded([&] { return model->beatsToSeconds(section->duration()); });
            section->makeOneshotWithDuration(seconds);
            section->setSpeedMultiplier(1.0f);
            section->setTranspose(0.0f);
            section->setOffsetSeconds(0.0);
        } else if (source->sourceType() == 0 && section->mode() != loop::CAudioSection::kModeLoop) {
            // Read before the mode changes and written back after it, so the section keeps its
            // length whatever setMode does to it.
            const double duration = section->duration();
            section->setMode(loop::CAudioSection::kModeLoop);
            section->setDuration(duration);
            section->setOffset(0.0);
        }
    }
    // The row instance counted each long section when it came in: bring the
    // count to what the sections are now instead of adding them again.
    const auto wanted = static_cast<std::int64_t>(countLongSections());
    // Signed 64-bit values let the difference go below zero: with 3 long sections now and a stored
    // count of 5, the adjustment is -2. Unsigned subtraction would wrap around.
    const auto current = static_cast<std::int64_t>(rowInstance().getNumberOfLongOneShots());
    loop::guarded([&] { rowInstance().adjustNumberOfLongOneShots(static_cast<int>(wanted - current)); });
    return used;
}

void RowInstance::setLastPlayedSection(AudioSection* section) { m_lastPlayedSection = section; }

std::vector<std::string> RowInstance::archiveClassNames() const
{
    return { "RowInstance", "LoopSequence", "NSObject" };
}

void RowInstance::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    LoopSequence::encodeWithCoder(coder);
    // The pattern is not written here, and decodeWithCoder sets none; whoever needs the link has
    // to set it after decoding.
    coder.encodeObject("row", row());
    coder.encodeObject("model", model());
}

foundation::Ref<foundation::Object> RowInstance::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    using foundation::KeyedUnarchiver;
    foundation::Ref<RowInstance> rowInstance = RowInstance::wrap(loop::CRowInstanceRef(new loop::CRowInstance()));
    coder.registerDecoded(rowInstance.get());
    if (foundation::Ref<foundation::Object> row = coder.decodeObject("row"))
        rowInstance->setRow(KeyedUnarchiver::requireClass<LoopRow>(row, "row").get());
    const std::int32_t count = coder.decodeInt32("number of objects");
    // The count comes from the file, so it is checked before the cast below, where -1 would turn
    // into the largest std::size_t.
    coder.requireUnkeyedCount(count, "sections");
    std::vector<foundation::Ref<SequencedObject>> sections;
    sections.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i)
        sections.push_back(KeyedUnarchiver::requireClass<AudioSection>(coder.decodeObject(), "audio section"));
    // The sections are gathered first and added together, so an element of the wrong class is met
    // before the row instance has taken in any of them.
    rowInstance->addObjects(sections);
    // The song is optional: a missing key and a null object both leave the row instance as it is.
    if (coder.containsValueForKey("model")) {
        if (foundation::Ref<foundation::Object> model = coder.decodeObject("model"))
            rowInstance->setModel(KeyedUnarchiver::requireClass<LoopModel>(model, "song").get());
    }
    return rowInstance;
}
