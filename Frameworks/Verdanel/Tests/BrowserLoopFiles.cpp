/*
 * Writes a small 16-bit AIFF file with tags and sound computed from a ClickLoop. The format and
 * tags are first set on a parser, the samples are then built in memory, and a writer made from
 * that parser puts both into the file. Empty texts and lists leave their tags out, which lets
 * tests ask for files with just some of them.
 */
#include "Verdanel/Tests/BrowserLoopFiles.h"

#include <algorithm>
#include <cmath>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"

namespace browsertest {

void writeClickLoop(const std::filesystem::path& path, const ClickLoop& loop)
{
    // Names such as "Kit/loop.aif" point into folders that may not exist yet.
    std::filesystem::create_directories(path.parent_path());
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(
        loop::FormatInfo::linearPCM(loop.rate, loop.channels, 16, false, loop::kFormatFlagsNativeEndian));
    const std::size_t frames = std::size_t(loop.seconds * loop.rate);
    if (loop.tagged) {
        tagging::BasicTaggingChunk basic {};
        basic.mTaggingVersion = 1;
        basic.mNumberOfBeats = loop.beats;
        basic.mKey = loop.key;
        basic.mScaleType = loop.keyType;
        basic.mTimeSignatureTop = loop.top;
        basic.mTimeSignatureBottom = loop.bottom;
        basic.mFileType = loop.fileType;
        parser->setBasicTaggingChunk(basic);
        parser->setTimeSignature({ loop.top, loop.bottom });
        if (!loop.category.empty() || !loop.instrument.empty()) {
            loop::IFileParser::InstrumentStruct instrument;
            loop::CTagChunkCodec::copyTagText(instrument.mCategory, loop.category);
            loop::CTagChunkCodec::copyTagText(instrument.mInstrument, loop.instrument);
            parser->setInstrument(instrument);
        }
        if (!loop.genre.empty()) {
            loop::IFileParser::GenreStruct genre;
            loop::CTagChunkCodec::copyTagText(genre.mGenre, loop.genre);
            parser->setGenre(genre);
        }
        if (!loop.transients.empty()) {
            std::vector<loop::IFileParser::TransientStruct> transients(loop.transients.size());
            for (std::size_t i = 0; i < transients.size(); ++i)
                transients[i].mSamplePosition = loop.transients[i];
            parser->setTransients(transients);
        }
        if (!loop.author.empty() || !loop.copyright.empty()) {
            loop::IFileParser::FileInformation information;
            information.mAuthor = loop.author;
            information.mCopyright = loop.copyright;
            parser->setFileInformation(information);
        }
    }
    // A short burst of a falling 1 kHz tone on every beat (or where asked), silence between.
    std::vector<std::int16_t> samples(frames * loop.channels, 0);
    // Given clicks replace the beat positions. Otherwise the beats divide the file evenly: 88200
    // frames and 4 beats start at 0, 22050, 44100 and 66150.
    std::vector<std::size_t> starts(loop.clicks.begin(), loop.clicks.end());
    // At least one beat keeps the division below valid and puts one burst into a file with zero
    // beats.
    const std::size_t beats = std::max<std::uint32_t>(loop.beats, 1);
    if (starts.empty())
        for (std::size_t beat = 0; beat < beats; ++beat)
            starts.push_back(frames * beat / beats);
    // Twenty milliseconds, which is 882 frames at 44100 Hz.
    const std::size_t burst = std::size_t(loop.rate * 0.02);
    for (const std::size_t start : starts) {
        // The second condition cuts a burst off at the end of the file, so a late click cannot
        // write past the samples.
        for (std::size_t i = 0; i < burst && start + i < frames; ++i) {
            // The factor falls in a straight line from 1 towards 0, so the burst is loudest near
            // its start and its onset stands out. The peak stays below 24000, within the 16-bit
            // range.
            const double value
                = std::sin(2.0 * M_PI * 1000.0 * double(i) / loop.rate) * double(burst - i) / double(burst);
            for (std::uint16_t c = 0; c < loop.channels; ++c)
                samples[(start + i) * loop.channels + c] = std::int16_t(std::lround(value * 24000.0));
        }
    }
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    // The size counts the samples of all channels, so a stereo file passes twice its frame count.
    writer->write(samples.data(), 0, samples.size());
    writer->close();
}

} // namespace browsertest
