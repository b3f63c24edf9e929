#include "SongArchive.h"

#include <utility>

#include "AudioSection.h"
#include "Envelope.h"
#include "EnvelopePoint.h"
#include "Foundation/Color.h"
#include "Foundation/Image.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "InterfaceBoundary.h"
#include "LoopEffect.h"
#include "LoopModel.h"
#include "LoopParameter.h"
#include "LoopParameterList.h"
#include "LoopPattern.h"
#include "LoopRow.h"
#include "LoopSequence.h"
#include "PatternInstance.h"
#include "Plinthe/PeaksCache.h"
#include "Plinthe/TimelineMarker.h"
#include "RowInstance.h"
#include "SongCodingContext.h"
#include "VideoSection.h"

std::vector<std::uint8_t> SongArchive::archivedData(const LoopModel& song)
{
    SongCodingContext context;
    return foundation::KeyedArchiver::archivedData(
        song, foundation::PropertyListSerialization::Format::Binary, &context);
}

foundation::Ref<LoopModel> SongArchive::songWithData(
    const void* bytes, std::size_t size, const std::optional<std::string>& coalescePath)
{
    SongCodingContext context(coalescePath);
    foundation::KeyedUnarchiver coder = foundation::KeyedUnarchiver::fromData(bytes, size);
    coder.setContext(&context);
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
    return loop::guarded([&] {
        // Any other class at the root is refused, also one whose record reads as nothing.
        foundation::Ref<LoopModel> song = coder.decodeRoot().cast<LoopModel>();
        if (!song)
            foundation::KeyedUnarchiver::fail("the archive's root object is not a song");
        return song;
    });
}
