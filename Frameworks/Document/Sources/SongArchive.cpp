/*
 * Writes a song to a keyed archive and reads it back. Both directions make a SongCodingContext on
 * the stack and hand it to the coder, so what the classes share ends with the call. Reading first
 * ties archived class names to decode functions, then decodes from the root, and finally turns
 * refusals by the model into archive errors, apart from the unsupported-version exception.
 */
#include "Document/SongArchive.h"

#include <utility>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Document/SongCodingContext.h"
#include "Document/VideoSection.h"
#include "Foundation/Color.h"
#include "Foundation/Image.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Plinthe/Peaks/PeaksCache.h"
#include "Plinthe/Support/TimelineMarker.h"

std::vector<std::uint8_t> SongArchive::archivedData(const LoopModel& song)
{
    SongCodingContext context;
    return foundation::KeyedArchiver::archivedData(
        song, foundation::PropertyListSerialization::Format::Binary, &context);
}

foundation::Ref<LoopModel> SongArchive::songWithData(
    const void* bytes, std::size_t size, const std::optional<std::string>& coalescePath)
{
    // Declared before the coder, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the context outlives the coder.
    SongCodingContext context(coalescePath);
    foundation::KeyedUnarchiver coder = foundation::KeyedUnarchiver::fromData(bytes, size);
    coder.setContext(&context);
    // The left side is the class name as it stands in the archive, which need not be the C++ name:
    // "NSColor" leads to foundation::Color and "LoopImage" to foundation::Image. SequencedObject
    // has no row because only its subclasses are stored.
    const std::pair<const char*, foundation::KeyedUnarchiver::Decoder> decoders[] = {
        { "LoopModel", &LoopModel::decodeWithCoder },
        { "LoopSequence", &LoopSequence::decodeWithCoder },
        { "RowInstance", &RowInstance::decodeWithCoder },
        { "Envelope", &Envelope::decodeWithCoder },
        { "PatternInstance", &PatternInstance::decodeWithCoder },
        { "AudioSection", &AudioSection::decodeWithCoder },
        { "VideoSection", &VideoSection::decodeWithCoder },
        { "EnvelopePoint", &EnvelopePoint::decodeWithCoder },
        { "LoopPattern", &LoopPattern::decodeWithCoder },
        { "LoopRow", &LoopRow::decodeWithCoder },
        { "LoopEffect", &LoopEffect::decodeWithCoder },
        { "LoopParameter", &LoopParameter::decodeWithCoder },
        { "LoopParameterList", &LoopParameterList::decodeWithCoder },
        { "TimelineMarker", &TimelineMarker::decodeWithCoder },
        { "NSColor", &foundation::Color::decodeWithCoder },
        { "LoopImage", &foundation::Image::decodeWithCoder },
        { "PeaksCache", &PeaksCache::decodeWithCoder },
    };
    for (const auto& [name, decoder] : decoders)
        coder.setDecoder(name, decoder);
    try {
        return loop::guarded([&] {
            // Any other class at the root is refused, also one whose record reads as nothing.
            foundation::Ref<LoopModel> song = coder.decodeRoot().cast<LoopModel>();
            if (!song)
                foundation::KeyedUnarchiver::fail("the archive's root object is not a song");
            return song;
        });
    } catch (const foundation::KeyedArchiveError&) {
        // Archive errors, the wrong-root failure above included, pass on unchanged.
        throw;
    } catch (const foundation::Exception& refused) {
        // A model rule that a value read from the file breaks (a precondition of a setter, an
        // inner class's check) means the file is damaged, and is told as such.
        if (refused.name() == kVersionExceptionName)
            throw;
        // The reason text of the broken rule is kept as the message of the archive error.
        foundation::KeyedUnarchiver::fail(refused.reason());
    }
}
