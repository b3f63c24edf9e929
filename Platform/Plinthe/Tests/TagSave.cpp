/*
 * Moves a TagSet into and out of a parser, and saves a file's sound under the parser's current
 * tags. The usual order is to parse the file, call writeTags and then saveFile, which gives the
 * same parser to the writer and copies the samples part by part. readTags is the mirror of
 * writeTags, so a field added to one belongs in the other.
 */
#include "Plinthe/Tests/TagSave.h"

namespace looptest {

void writeTags(loop::IFileParser& parser, const TagSet& tags)
{
    parser.setFileInformation(tags.information);
    parser.setBasicTaggingChunk(tags.basic);
    parser.setTimeSignature(tags.signature);
    parser.setInstrument(tags.instrument);
    parser.setGenre(tags.genre);
    parser.setDescriptors(tags.descriptors);
    parser.setTransients(tags.transients);
    parser.setForceDivisionsAt(tags.division);
    parser.setTransientDetectionPercentage(tags.percentage);
}

// The getters' results are ignored, so a record the parser lacks is not reported to the caller.
TagSet readTags(loop::IFileParser& parser)
{
    TagSet tags;
    parser.getFileInformation(tags.information);
    parser.getBasicTaggingChunk(tags.basic);
    parser.getTimeSignature(tags.signature);
    parser.getInstrument(tags.instrument);
    parser.getGenre(tags.genre);
    parser.getDescriptors(tags.descriptors);
    parser.getTransients(tags.transients);
    tags.division = parser.getForceDivisionsAt();
    tags.percentage = parser.getTransientDetectionPercentage();
    return tags;
}

void saveFile(const loop::IFileRef& file, const std::filesystem::path& target, bool isNew,
    const WriterFactory& makeWriter, const std::function<void()>& afterPart)
{
    auto parser = file->getFileParserRef();
    auto data = file->getFileDataRef();
    loop::CAIFWriterRef writer
        = makeWriter ? makeWriter(target, parser, isNew) : new loop::CAIFWriter(target, parser, isNew);
    loop::FormatInfo format;
    format.mSampleRate = -1.0;
    parser->getFormatInfo(format);
    // Counts single samples, not frames. For 24-bit stereo a frame has 6 bytes and a sample 6 / 2
    // = 3, so 132300 bytes hold 44100 samples.
    const std::uint64_t count = parser->getSampleLengthInBytes() / (format.mBytesPerFrame / format.mChannelsPerFrame);

    loop::FormatInfo oldSource, oldDestination;
    std::uint32_t oldLength = 0;
    std::uint64_t oldOffset = 0;
    // The file's data object may already be set up for another reader, so its setup is kept here
    // and put back after the copy.
    const bool hadSetup = data->getReadSetup(oldSource, oldLength, oldOffset, oldDestination);
    // Source and destination are the same format, so the samples are asked for as they are stored.
    data->setReadSetup(format, std::uint32_t(count), parser->getSampleOffset(), format);
    for (std::uint64_t position = 0; position < count;) {
        std::uint64_t last = 0;
        // The range is inclusive at both ends. The call may deliver less than was asked for and
        // reports the final sample in last, from which the next round goes on.
        const void* p = data->getData(position, count - 1, last, true);
        if (!p)
            throw std::runtime_error("range read failed");
        // Write in two halves so that a test can interrupt between them.
        const std::uint64_t half = (last - position + 1) / 2 / format.mChannelsPerFrame * format.mChannelsPerFrame;
        // Half is rounded down to whole frames: 14 stereo samples split into 6 and 8, not 7 and 7.
        // A part of a single frame gives a half of 0 and is written in one go, without calling
        // afterPart. With several parts, afterPart runs once for each part that is split.
        if (half > 0 && afterPart) {
            writer->write(p, position, half);
            afterPart();
            // The offset into the buffer is in bytes, while the position and length given to the
            // writer are in samples.
            writer->write(static_cast<const char*>(p) + half * (format.mBytesPerFrame / format.mChannelsPerFrame),
                position + half, last - position + 1 - half);
        } else
            writer->write(p, position, last - position + 1);
        position = last + 1;
    }
    if (hadSetup)
        data->setReadSetup(oldSource, oldLength, oldOffset, oldDestination);
}

} // namespace looptest
