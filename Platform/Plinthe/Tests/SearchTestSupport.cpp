/*
 * Makes the fixtures that the search-index tests start from and the means to disturb them.
 * writeLoop fills a parser with a format and tags, then hands it to a writer together with
 * generated clicks. The two functions that spoil an index open the database file directly, without
 * going through CSearchIndex. HeldReading is the threaded part: a hook on the index's worker and
 * the test thread meet through one mutex, one condition variable and two flags, so a test waits
 * until the worker is held, looks, and then releases it.
 */
#include "Plinthe/Tests/SearchTestSupport.h"

#include <algorithm>
#include <fstream>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/Search/CSQLiteConnection.h"
#include "Plinthe/Search/CSearchIndex.h"

namespace searchtest {

void writeLoop(const std::filesystem::path& path, const LoopTags& tags)
{
    std::filesystem::create_directories(path.parent_path());
    constexpr double kRate = 8000.0;
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 1, 16, false, loop::kFormatFlagsNativeEndian));
    // The product is cut to whole frames: 4.0 seconds at 8000 gives 32000.
    const std::size_t frames = std::size_t(tags.seconds * kRate);
    if (tags.tagged) {
        tagging::BasicTaggingChunk basic {};
        basic.mTaggingVersion = 1;
        basic.mNumberOfBeats = tags.beats;
        basic.mKey = tags.key;
        basic.mScaleType = tags.scale;
        basic.mTimeSignatureTop = tags.top;
        basic.mTimeSignatureBottom = tags.bottom;
        basic.mFileType = tags.fileType;
        parser->setBasicTaggingChunk(basic);
        // The time signature goes in twice, in the basic chunk above and as a record of its own,
        // from the same two tags.
        parser->setTimeSignature({ tags.top, tags.bottom });
        loop::IFileParser::InstrumentStruct instrument;
        loop::CTagChunkCodec::copyTagText(instrument.mCategory, tags.category);
        loop::CTagChunkCodec::copyTagText(instrument.mInstrument, tags.instrument);
        parser->setInstrument(instrument);
        loop::IFileParser::GenreStruct genre;
        loop::CTagChunkCodec::copyTagText(genre.mGenre, tags.genre);
        parser->setGenre(genre);
        std::vector<loop::IFileParser::DescriptorStruct> descriptors(tags.descriptors.size());
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            loop::CTagChunkCodec::copyTagText(descriptors[i].mDescriptor, tags.descriptors[i]);
        parser->setDescriptors(descriptors);
        if (tags.transients) {
            // One transient a beat, evenly spaced: with 32000 frames and 8 beats they fall at 0,
            // 4000, 8000 and so on up to 28000. Multiplying before dividing keeps the rounding
            // error from adding up over the beats.
            std::vector<loop::IFileParser::TransientStruct> transients(tags.beats);
            for (std::uint32_t i = 0; i < tags.beats; ++i)
                transients[i].mSamplePosition = std::uint32_t(frames * i / std::max<std::uint32_t>(tags.beats, 1));
            parser->setTransients(transients);
        }
    }
    // A click on every half second: an untagged file's beats can be estimated from them.
    std::vector<std::int16_t> samples(frames, 0);
    // The starts are 4000 frames apart. The inner loop checks against frames as well, so a click
    // that begins near the end is cut short instead of running past the buffer.
    for (std::size_t start = 0; start < frames; start += std::size_t(kRate / 2))
        for (std::size_t i = 0; i < 200 && start + i < frames; ++i)
            samples[start + i] = std::int16_t((i % 8 < 4 ? 20000 : -20000) * (200 - i) / 200);
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    writer->write(samples.data(), 0, samples.size());
    writer->close();
}

// Asks SQLite for the root page of the files table, then overwrites that one page in the raw file.
// The inner block closes the connection before the file is opened for writing.
void damageFileRecords(const std::filesystem::path& index)
{
    std::int64_t page = 0, pageSize = 0;
    {
        loop::CSQLiteConnection database(index, false);
        page = database.queryInt("SELECT rootpage FROM sqlite_schema WHERE name = 'files'");
        pageSize = database.queryInt("PRAGMA page_size");
    }
    // SQLite keeps its header and schema on page 1, so the root page of an ordinary table is 2 or
    // higher. A lower number would aim the write at the schema or before the file's start.
    if (page < 2 || pageSize <= 0)
        throw std::runtime_error("no file records to damage in " + index.string());
    // Opening for both input and output keeps the existing contents; output alone would empty the
    // file.
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are counted from 1, so page 5 of 4096 bytes starts at byte 16384.
    file.seekp((page - 1) * pageSize);
    const std::string scribble(std::size_t(pageSize), '\x5a');
    file.write(scribble.data(), std::streamsize(scribble.size()));
}

void changeIndex(const std::filesystem::path& index, const std::string& sql)
{
    loop::CSQLiteConnection database(index, false);
    database.exec(sql);
}

// The paths are compared as text without touching the disk, so the files need not exist. Sorting
// lets a test compare the result with a fixed list whatever order the search returned; duplicates
// stay.
std::vector<std::string> relativePaths(const std::vector<std::string>& paths, const std::filesystem::path& folder)
{
    std::vector<std::string> result;
    for (const std::string& path : paths)
        result.push_back(std::filesystem::path(path).lexically_relative(folder).string());
    std::sort(result.begin(), result.end());
    return result;
}

HeldReading::HeldReading()
{
    // The hook runs on the worker and captures this object. Waiting gives up the mutex, which lets
    // waitUntilHeld and release take it meanwhile. Once m_released is set, later calls pass
    // straight through.
    loop::CSearchIndex::setTestPauses({ {}, [this] {
                                           std::unique_lock lock(m_mutex);
                                           m_held = true;
                                           m_changed.notify_all();
                                           m_changed.wait(lock, [&] { return m_released; });
                                       } });
}

// The worker is let go before the hooks are cleared, since a worker blocked in the hook has
// nothing else to wake it.
HeldReading::~HeldReading()
{
    release();
    loop::CSearchIndex::setTestPauses({});
}

// The condition is tested before the first wait, so a worker that arrived before this call is
// noticed too.
bool HeldReading::waitUntilHeld()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_held; });
}

// m_released is never set back, so holding the worker again takes a new object.
void HeldReading::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

} // namespace searchtest
