/*
 * Renders a song faster or slower than real time into a mixed sound file, a file or left/right
 * pair per row, or a copy of a movie with new sound. An export stops the transport, sets the
 * shared parser's format, opens its files and starts a RenderSession, which puts engine and
 * sequencer under manual control and gives them back. The pull loop then ticks the sequencer and
 * pulls buffers, while recorders pass the sound to m_writer for the files. The result decides
 * whether these are closed or abandoned. Lengths, gains, names and disk space are worked out by
 * separate helpers.
 */
#include "Middleman/ExportManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <sys/statvfs.h>

#include "Audio/Realtime.h"
#include "Audio/StreamFormats.h"

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Document/SequencedObject.h"
#include "Engine/EngineExports.h"
#include "Engine/IEngine.h"
#include "Engine/IEngineTrack.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/ExportProgressHost.h"
#include "Middleman/ExportWriterThread.h"
#include "Middleman/MatchMaker.h"
#include "Middleman/MiddlemanTimer.h"
#include "Middleman/SequencerHost.h"
#include "Movie/MovieFile.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CQTWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

constexpr const char* kLoopExportStyleKey = "LoopExportStyle";
// Bytes to leave free beyond the estimates, which count samples and not what else a file holds.
constexpr double kDiskMargin = 1000000.0;
// The progress host is called once in this many buffers, so that reporting does not slow the
// render.
constexpr unsigned kBuffersPerReport = 20;
// The sequencer's timer in playback.
constexpr double kTickSeconds = std::chrono::duration<double>(MiddlemanTimer::kInterval).count();
// Longer names are cut (at a character boundary) to stay within the file system's 255 bytes.
constexpr std::size_t kMaximumNameBytes = 200;
// The engine takes a range's end down to a whole frame. An end that lies on a frame may come out of the
// tempo map a hair below it (12 beats at 100 BPM): the range reaches this far past it, so that frame is kept.
constexpr double kEndOnAFrame = 1e-9; // beats
// AIFF counts its sizes in 32 bits.
constexpr double kMaximumFileBytes = 4294967295.0 - 4096.0;

// Row parameters.
constexpr std::uint32_t kVolume = 0, kMute = 2, kSolo = 3;

// Every byte that could change where the file goes, or that a file name should not hold, becomes "_".
std::string safeFileName(const std::string& name)
{
    // Path parts of the name: "." and ".." parts are dropped, the rest joined by "_".
    std::string safe;
    std::string part;
    // Ends one path part: "a/../b:c" has the parts "a", "..", "b" and "c" and becomes "a_b_c".
    auto endPart = [&] {
        if (!part.empty() && part != "." && part != "..")
            safe += (safe.empty() ? "" : "_") + part;
        part.clear();
    };
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == ':')
            endPart();
        else
            part += (c < 0x20 || c == 0x7F) ? '_' : char(c);
    }
    // The last part has no separator after it to end it.
    endPart();
    // Removes one dot at a time and searches again from the start, so "a...b" becomes "a..b" and
    // then "a.b".
    for (std::size_t at; (at = safe.find("..")) != std::string::npos;)
        safe.erase(at, 1);
    // A leading dot would make the file hidden.
    const std::size_t firstKept = safe.find_first_not_of(". ");
    safe = firstKept == std::string::npos ? std::string() : safe.substr(firstKept);
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.'))
        safe.pop_back();
    if (safe.size() > kMaximumNameBytes) {
        // safe[cut] is the first byte to be dropped. If a three-byte character fills bytes 199 to
        // 201, byte 200 is a continuation byte, so the cut moves to 199 and the whole character
        // goes.
        std::size_t cut = kMaximumNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        safe.resize(cut);
    }
    // A name made of dots or separators alone, such as "...", has nothing left by now.
    return safe.empty() ? "Track" : safe;
}

// The beat at which the row's last object ends, or 0 for a row without objects. It looks at the
// last object only, so it relies on the objects being in order.
double endOfRow(LoopModel* model, std::uint32_t index)
{
    LoopPattern* pattern = model->mainSequence();
    RowInstance* instance = pattern ? pattern->rowInstanceAtIndex(index) : nullptr;
    if (!instance || instance->count() == 0)
        return 0.0;
    SequencedObject* last = instance->objectAtIndex(instance->count() - 1);
    return last ? last->endPosition() : 0.0;
}

bool rowHasSections(LoopModel* model, std::uint32_t index)
{
    LoopPattern* pattern = model->mainSequence();
    RowInstance* instance = pattern ? pattern->rowInstanceAtIndex(index) : nullptr;
    return instance && instance->count() > 0;
}

// The largest gain of a row's volume envelope (from 0 dB up).
float highestGain(LoopRow* row)
{
    FOUNDATION_REQUIRE(row != NULL);
    float highest = 0.0f;
    if (Envelope* volume = row->envelopeForParameterID(kVolume))
        for (std::uint32_t i = 0; i < volume->numberOfEnvelopePoints(); ++i)
            if (EnvelopePoint* point = volume->envelopePointAtIndex(i))
                highest = std::max(highest, point->value());
    // Since the search starts at 0 dB, points at -6 and -3 dB still give a gain of 1. The
    // attenuation worked out from this therefore does not make up for a row that is turned down.
    return dbToGain(highest);
}

AudioStreamBasicDescription toStreamDescription(const loop::FormatInfo& format)
{
    // Zeroed first because mReserved, which is not copied below, has to be 0.
    AudioStreamBasicDescription description {};
    description.mSampleRate = format.mSampleRate;
    description.mFormatID = format.mFormatID;
    description.mFormatFlags = format.mFormatFlags;
    description.mBytesPerPacket = format.mBytesPerPacket;
    description.mFramesPerPacket = format.mFramesPerPacket;
    description.mBytesPerFrame = format.mBytesPerFrame;
    description.mChannelsPerFrame = format.mChannelsPerFrame;
    description.mBitsPerChannel = format.mBitsPerChannel;
    return description;
}

} // namespace

// What the mix delivers of a track export's range: every track file is brought to that length, so that
// a track that falls silent before the end (and is then no longer rendered) lines up with the others.
struct ExportManager::MixLength {
    // Grows in the mix recorder's callback during the render; the pull loop reads it after its
    // last buffer.
    std::uint64_t bytes = 0;
    static void count(void* context, const void*, SInt32 byteCount)
    {
        REALTIME;
        // A negative count adds nothing; converted to unsigned as it is, it would add a huge
        // number.
        static_cast<MixLength*>(context)->bytes += std::uint64_t(std::max<SInt32>(byteCount, 0));
    }
};

// The engine in manual pull with the sequencer ticked by the export, from
// construction to destruction: whatever ends the export, the recorders are
// removed, manual pull is off and the sequencer thread runs in real time again.
class ExportManager::RenderSession {
public:
    // The order matters: the sequencer leaves real time first, the engine then gets its rate and
    // range, and the preroll comes last, with manual pull already on. Recorders are added after
    // construction and before the first pull.
    RenderSession(ExportManager& manager, LoopModel* model, loop::IEngineRef engine, double from, double to)
        : m_manager(manager)
        , m_engine(std::move(engine))
    {
        manager.setUpMiddlemanForExport(model);
        manager.m_host->sendTempoChangeList();
        // A rebuilt engine starts at its default rate: render at the rate the files are written at.
        m_engine->setExportSampleRate(manager.m_host->getExportSampleRate());
        m_engine->setManualPullTimeRange(from, to + kEndOnAFrame);
        m_engine->setManualPullMode(true);
        manager.prerollMiddlemanForExport(model);
    }
    ~RenderSession()
    {
        // An exception leaving a destructor would end the program, and the steps after this block
        // have to run in any case.
        try {
            m_engine->setManualPullMode(false);
            // A recorder goes back to where it was obtained: to its track, or to the engine if it
            // has none.
            for (auto& [recorder, track] : m_recorders) {
                recorder->stopRecordingNow();
                if (track)
                    track->removeTrackRecorder(recorder);
                else
                    m_engine->removeEngineRecorder(recorder);
            }
        } catch (const std::exception&) {
            // The engine's own state is reset by its next build; playback must come back regardless.
        }
        // The writer thread has ended (dropping what a failed export left) before any file is closed or abandoned.
        m_manager.m_writer.reset();
        // Comes last, so that real-time playback resumes with no recorder or writer of the export
        // still attached.
        m_manager.setUpMiddlemanForRealTime();
    }
    // A copy would run the teardown a second time.
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Call this as soon as a recorder exists: if a later step throws, the destructor still removes
    // it. An empty track means that the recorder came from the engine.
    void addRecorder(loop::IEngineRecorderRef recorder, loop::IEngineTrackRef track)
    {
        m_recorders.emplace_back(std::move(recorder), std::move(track));
    }

private:
    ExportManager& m_manager;
    loop::IEngineRef m_engine;
    std::vector<std::pair<loop::IEngineRecorderRef, loop::IEngineTrackRef>> m_recorders;
};

// An export's whole length, however it ends: the export counts as in progress,
// and its files' writer goes with it.
class ExportManager::ExportInProgress {
public:
    explicit ExportInProgress(ExportManager& manager)
        : m_manager(manager)
    {
        manager.m_exportInProgress.store(true);
    }
    ~ExportInProgress()
    {
        // A finished render has dropped the writer already. This is for exports that return after
        // making it but before a RenderSession exists, as when a track file cannot be created. The
        // flag is cleared afterwards, so that it covers the writer's whole life.
        m_manager.m_writer.reset();
        m_manager.m_exportInProgress.store(false);
    }
    ExportInProgress(const ExportInProgress&) = delete;
    ExportInProgress& operator=(const ExportInProgress&) = delete;

private:
    ExportManager& m_manager;
};

foundation::Ref<ExportManager> ExportManager::create() { return foundation::Ref<ExportManager>(new ExportManager()); }

// The parser lives as long as the manager. Each export sets its format again before any writer is
// made from it.
ExportManager::ExportManager()
    : m_parser(new loop::CAIFFileParser())
{
}

ExportManager::~ExportManager() = default;

// Two of the modes are refused here by assertion, whereas setUpExportGain passes over the same two
// when they come from the preferences.
void ExportManager::setGainReductionMode(int mode)
{
    FOUNDATION_REQUIRE_DESCRIBED(
        mode != kGainReductionMinimum, "inGainReductionMode != EGainReduction_minimumReduction");
    FOUNDATION_REQUIRE_DESCRIBED(mode != kGainReductionNormalize, "inGainReductionMode != EGainReduction_normalize");
    m_gainReductionMode = mode;
}

// The exports call this before they render, so a supported stored style replaces a mode set by
// setGainReductionMode.
void ExportManager::setUpExportGain()
{
    // Without a stored style the mode stays (no reduction unless set); a stored mode that is not
    // supported keeps the current one too, and the host tells the user.
    if (!LoopPreferences::objectForKey(kLoopExportStyleKey))
        return;
    const int style = LoopPreferences::intForKey(kLoopExportStyleKey);
    if (style != kGainReductionMinimum && style != kGainReductionNormalize)
        m_gainReductionMode = style;
}

// Has to run before the writers are created, since they and the recorders take their format from
// m_parser. Without a host the default stream rate is used.
void ExportManager::setUpParser(int bitWidth, std::uint32_t channels)
{
    const double rate = m_host ? m_host->getExportSampleRate() : kDefaultStreamFormat.mSampleRate;
    m_parser->setFormatInfo(loop::FormatInfo::linearPCM(rate, channels, std::uint32_t(bitWidth), false, true));
}

void ExportManager::setBasicChunkData(const ExportTagData& tags)
{
    tagging::BasicTaggingChunk chunk {};
    m_parser->getBasicTaggingChunk(chunk);
    chunk = {};
    chunk.mTaggingVersion = 1;
    // A one-shot has no beat count and no key, so both are written as 0 whatever the tags hold.
    chunk.mNumberOfBeats = tags.oneShot ? 0u : std::uint32_t(tags.beats);
    chunk.mKey = tags.oneShot ? std::int16_t(0) : std::int16_t(tags.key & 0xFFFF);
    chunk.mScaleType = 3;
    chunk.mTimeSignatureTop = tags.timeSignature.top;
    chunk.mTimeSignatureBottom = tags.timeSignature.bottom;
    chunk.mFileType = tags.oneShot ? tagging::kFileTypeOneShot : tagging::kFileTypeLoop;
    m_parser->setBasicTaggingChunk(chunk);
}

void ExportManager::setUpMiddlemanForExport(LoopModel*)
{
    // Has to come before the preroll, which requires this mode.
    m_host->operateNonRealTime(true);
    m_host->setRenderingOffline(true);
    if (loop::IEngineRef engine = m_host->getEngine())
        engine->setPlayheadLocation(0.0);
}

// The sequencer is driven by the export in this mode, so each request to it is followed by a tick
// that lets it act. Start is posted after the preroll request and the first tick.
void ExportManager::prerollMiddlemanForExport(LoopModel* model)
{
    FOUNDATION_REQUIRE_DESCRIBED(m_host->operatingNonRealTime(), "[[m_middleMan thread] operatingNonRealTime]");
    m_host->setCurrentModel(model);
    m_host->prerollSequencer(model, 0.0);
    m_host->tickSequencer();
    m_host->postSequencerStart();
    m_host->tickSequencer();
    // The preroll returns once it is done; the tick that ran above has left it.
    while (m_host->sequencerPrerolling() && m_host->tickSequencer()) { }
}

void ExportManager::setUpMiddlemanForRealTime()
{
    // The stop is ticked through while the export still drives the sequencer; the two modes are
    // then undone in the reverse order of setUpMiddlemanForExport.
    m_host->postSequencerStop();
    m_host->tickSequencer();
    m_host->setRenderingOffline(false);
    m_host->operateNonRealTime(false);
}

void ExportManager::report(LoopModel* model, const ExportProgress& progress)
{
    // A missing model, or a document that is no progress host, simply gets no report.
    if (auto* host = dynamic_cast<ExportProgressHost*>(model ? model->document() : nullptr))
        host->updateProgress(*this, progress);
}

// Renders the range buffer by buffer until the engine has no more, the user cancels or the writer
// fails. A RenderSession has to be alive, with its recorders added, and the model must not be
// null. framesPerFile is given for track exports, whose files all get the length of the mix.
long ExportManager::pullAudioManuallyFrom(
    double fromBeat, double toBeat, double sampleRate, LoopModel* model, const MixLength* framesPerFile)
{
    loop::IEngineRef engine = m_host->getEngine();
    if (!engine || !m_writer)
        return kExportFailed;
    const bool reporting = dynamic_cast<ExportProgressHost*>(model->document()) != nullptr;
    m_host->tickSequencer();
    // Progress by the song's own seconds, so that it reaches 1 at the end whatever the tempo.
    const double firstSample = model->beatsToSeconds(fromBeat) * sampleRate;
    // At least 1, so that an empty range does not divide by zero. For 8 beats at 120 BPM and 44100
    // Hz this is 4 seconds, or 176400 frames.
    const double expected
        = std::max(1.0, (model->beatsToSeconds(toBeat) - model->beatsToSeconds(fromBeat)) * sampleRate);
    // Clears a cancel left from an earlier export, which would otherwise end this one before its
    // first buffer.
    m_cancelManualPull.store(false);
    const auto started = std::chrono::steady_clock::now();
    ExportProgress progress;
    // nextReport is in seconds of elapsed time; the other values are in sample frames.
    double nextReport = 1.0, lastTick = firstSample, position = firstSample, bufferFrames = 0.0;
    unsigned buffers = 0;
    long result = kExportDone;
    bool more = true;
    while (more) {
        // Looked at before each buffer, so a cancel takes effect within one buffer's render.
        if (m_cancelManualPull.load()) {
            result = kExportCancelled;
            break;
        }
        if (sequencerTickDue(position, lastTick, bufferFrames, sampleRate)) {
            m_host->tickSequencer();
            lastTick = position;
        }
        ++buffers;
        // The render can outrun the disk. It waits here, before the pull, because the recorders
        // deliver their sound during the pull.
        m_writer->waitForRoom();
        const double before = position;
        // The pull moves position on to the end of the buffer. A false result ends the loop, but
        // the checks below still run for this last buffer.
        more = engine->manualPullABuffer(nullptr, &position);
        bufferFrames = position - before;
        // A failed write ends the render at once, as the rest of the song could not be saved
        // either.
        if (m_writer->failed()) {
            result = kExportWriterFailed;
            break;
        }
        if (reporting && buffers % kBuffersPerReport == 0) {
            // Clamped because the last buffer may reach past the end of the range.
            const double p = std::clamp((position - firstSample) / expected, 0.0, 1.0);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            progress.percent = p;
            // An estimate from the first tenth would jump about, and later ones are renewed about
            // once a second. With 6 seconds gone at p = 0.25, the estimated total is 24 seconds.
            if (p > 0.1 && elapsed > nextReport) {
                progress.elapsedTime = elapsed;
                progress.estimatedTotal = elapsed / p;
                nextReport = elapsed + 1.0;
            }
            report(model, progress);
        }
    }
    // The mix's bytes become frames: 705600 bytes at 4 bytes a frame are 176400. An export without
    // a mix count passes 0.
    const std::uint64_t frames = framesPerFile ? framesPerFile->bytes / m_mixFrameBytes : 0;
    // Called only after a complete render. After a cancel or a failure the session drops the
    // writer with whatever is still waiting.
    if (result == kExportDone && !m_writer->finish(frames))
        result = kExportWriterFailed;
    // A failure sends no last report; the caller learns of it from the result.
    if (reporting && result == kExportDone) {
        progress.percent = 1.0;
        report(model, progress);
    } else if (reporting && result == kExportCancelled) {
        progress.cancel = true;
        report(model, progress);
    }
    return result;
}

// Assumes the next buffer is as long as the last and ticks before the one that would pass the
// interval. With an interval of 441 frames, buffers of 128 and the last tick at 0, position 256 is
// not due (384) but position 384 is (512).
bool ExportManager::sequencerTickDue(double position, double lastTick, double bufferFrames, double sampleRate)
{
    return position + bufferFrames > lastTick + sampleRate * kTickSeconds;
}

// Used for the mix and for the movie's sound. The file is left open: the caller closes or abandons
// it according to the result.
long ExportManager::renderMixInto(const loop::IFileWriterRef& file, LoopModel* model, const loop::IEngineRef& engine,
    double fromBeat, double toBeat, bool startAtOnce)
{
    loop::FormatInfo format;
    m_parser->getFormatInfo(format);
    AudioStreamBasicDescription description = toStreamDescription(format);
    try {
        // Made before the session, whose destructor stops the recorders and then drops the writer.
        // The destination pointer handed to the recorder therefore stays valid as long as the
        // recorder runs.
        m_writer = std::make_unique<ExportWriterThread>(format, 1);
        ExportWriterThread::Destination* destination = m_writer->addDestination(file, {});
        RenderSession session(*this, model, engine, fromBeat, toBeat);
        loop::IEngineRecorderRef recorder
            = engine->getEngineRecorder(&ExportWriterThread::recordData, destination, &description);
        session.addRecorder(recorder, {});
        recorder->setRecordingGaindB(computeAttenuationFromModel(model));
        // The movie's sound begins with the first buffer pulled; a mix begins at its start beat.
        if (startAtOnce)
            recorder->startRecordingNow();
        else
            recorder->scheduleRecordingStart(fromBeat);
        // The session ends as this returns, so the caller finds the writer thread gone and the
        // file its own to close.
        return pullAudioManuallyFrom(fromBeat, toBeat, m_host->getExportSampleRate(), model);
    } catch (const std::exception&) {
        return kExportFailed;
    }
}

// Writes the stereo mix of the given range into one file. A cancel returns kExportDone, as it is
// no error to show; the file is abandoned all the same.
long ExportManager::doMixedExportTo(const std::filesystem::path& path, LoopModel* model, double startBeat,
    double lengthInBeats, int bitWidth, bool, const ExportTagData& tags)
{
    MAIN_THREAD;
    ExportInProgress inProgress(*this);
    if (path.empty() || !model || !m_host || !m_host->hasSequencerThread())
        return kExportFailed;
    // A width of 0 asks for the default of 16 bits.
    if (bitWidth == 0)
        bitWidth = 16;
    m_host->stopTransport();
    m_host->stopPreview();
    // Gain, format and tags are settled before the writer below is made from m_parser.
    setUpExportGain();
    setUpParser(bitWidth, 2);
    setBasicChunkData(tags);
    // Checked before any file is made: without an engine nothing can be rendered.
    m_host->setCurrentModel(model);
    loop::IEngineRef engine = m_host->getEngine();
    if (!engine)
        return kExportFailed;
    // Bytes are seconds times rate times bytes per sample times two channels. 16-bit sound at
    // 44100 Hz takes 176400 bytes a second, so the limit is reached after about 6 hours 45
    // minutes.
    if (model->beatsToSeconds(lengthInBeats) * m_host->getExportSampleRate() * bitWidth / 8 * 2 > kMaximumFileBytes)
        return kExportWriterFailed;

    loop::CAIFWriterRef writer;
    try {
        writer = loop::CAIFWriterRef(new loop::CAIFWriter(path, m_parser, !std::filesystem::exists(path)));
        writer->doWriteApplicationTag();
    } catch (const std::exception&) {
        return kExportWriterFailed;
    }

    const long result = renderMixInto(writer, model, engine, startBeat, startBeat + lengthInBeats, false);
    if (result != kExportDone) {
        writer->abandon();
        // The host has already been told of a cancel by the last progress report.
        return result == kExportCancelled ? kExportDone : result;
    }
    try {
        writer->close();
    } catch (const std::exception&) {
        return kExportWriterFailed;
    }
    return kExportDone;
}

// The rows that get a file: they have sections, are selected if any row is, and can be heard.
std::vector<std::uint32_t> ExportManager::rowsToExport(LoopModel* model) const
{
    std::vector<std::uint32_t> rows;
    const std::uint32_t count = model->numberOfRows();
    bool solo = false;
    // Solo is looked for in all rows, selected or not. If row 2 is selected and only row 5 is
    // soloed, row 2 counts as silent and nothing is exported.
    for (std::uint32_t r = 0; r < count; ++r)
        if (LoopRow* row = model->rowAtIndex(r); row && row->parameterValue(kSolo) != 0.0f)
            solo = true;
    const bool selection = model->firstSelectedRow() != nullptr;
    for (std::uint32_t r = 0; r < count; ++r) {
        LoopRow* row = model->rowAtIndex(r);
        if (!row || (selection && !row->selected()) || !rowHasSections(model, r))
            continue;
        // While any row is soloed, mute is not looked at: a row both soloed and muted is exported.
        const bool audible = solo ? row->parameterValue(kSolo) != 0.0f : row->parameterValue(kMute) == 0.0f;
        if (audible)
            rows.push_back(r);
    }
    return rows;
}

// Returns one name per row in the order given, so that a name and its row share an index. Rows
// "Drums", "Drums" and "Drums 2" become "Drums", "Drums 2" and "Drums 2 2".
std::vector<std::string> ExportManager::uniqueFileNames(LoopModel* model, const std::vector<std::uint32_t>& rows) const
{
    // Rows of the same (or the same safe) name get " 2", " 3" ... so that no file overwrites another.
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (std::uint32_t r : rows) {
        const std::string base = safeFileName(model->rowAtIndex(r)->name());
        std::string name = base;
        for (int n = 2; taken.count(name); ++n)
            name = base + " " + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

// Names a single row without looking at the others, so rows of the same name get the same result
// here.
std::string ExportManager::fileNameForLoopRow(const LoopRow* row, const std::string& channel) const
{
    FOUNDATION_REQUIRE(row != NULL);
    std::string name = safeFileName(row->name());
    if (!channel.empty())
        name += "." + channel;
    return name + "." + m_audioFileExtension;
}

// Lists a file for each selected row, or for each row without a selection. Muted and empty rows
// are included, though the export itself leaves them out.
std::vector<std::filesystem::path> ExportManager::pathsForExportTo(
    const std::filesystem::path& folder, LoopModel* model, bool dualMono) const
{
    std::vector<std::filesystem::path> paths;
    if (!model)
        return paths;
    std::vector<std::uint32_t> rows;
    const bool selection = model->firstSelectedRow() != nullptr;
    for (std::uint32_t r = 0; r < model->numberOfRows(); ++r)
        if (LoopRow* row = model->rowAtIndex(r); row && (!selection || row->selected()))
            rows.push_back(r);
    for (const std::string& name : uniqueFileNames(model, rows)) {
        if (dualMono) {
            paths.push_back(folder / (name + "." + leftChannelSuffix() + "." + m_audioFileExtension));
            paths.push_back(folder / (name + "." + rightChannelSuffix() + "." + m_audioFileExtension));
        } else {
            paths.push_back(folder / (name + "." + m_audioFileExtension));
        }
    }
    return paths;
}

long ExportManager::doTrackExportTo(const std::filesystem::path& folder, LoopModel* model, double startBeat,
    double lengthInBeats, int bitWidth, bool dualMono, const ExportTagData& tags)
{
    MAIN_THREAD;
    // Declared first and so destroyed last: the export counts as in progress until its files are
    // closed or abandoned.
    ExportInProgress inProgress(*this);
    std::vector<loop::CAIFWriterRef> writers;
    // Acts on each way out of the function. It is declared after the list it refers to, so it runs
    // while the list still exists; success empties the list beforehand.
    struct Abandon {
        std::vector<loop::CAIFWriterRef>& writers;
        ~Abandon()
        {
            for (auto& writer : writers)
                writer->abandon(); // nothing reaches a target unless every file was closed
        }
    } abandon { writers };
    if (folder.empty() || !model || !m_host || !m_host->hasSequencerThread())
        return kExportFailed;
    if (bitWidth == 0)
        bitWidth = 16;
    m_host->stopTransport();
    m_host->stopPreview();
    setUpExportGain();
    // Channels in each file: a dual mono pair consists of two files with one channel.
    const std::uint32_t channels = dualMono ? 1 : 2;
    setUpParser(bitWidth, channels);
    setBasicChunkData(tags);
    m_host->setCurrentModel(model);
    loop::IEngineRef engine = m_host->getEngine();
    if (!engine || model->numberOfRows() == 0)
        return kExportFailed;
    // The limit holds for a single file, so the number of rows does not enter into it.
    if (model->beatsToSeconds(lengthInBeats) * m_host->getExportSampleRate() * bitWidth / 8 * channels
        > kMaximumFileBytes)
        return kExportWriterFailed;

    // rows, names and destinations share one index from here on; an entry left out of one would
    // send sound to the wrong file.
    const std::vector<std::uint32_t> rows = rowsToExport(model);
    const std::vector<std::string> names = uniqueFileNames(model, rows);
    loop::FormatInfo format;
    m_parser->getFormatInfo(format);
    std::vector<ExportWriterThread::Destination*> destinations;
    // Every writer exists before the engine is touched: a folder that cannot take them fails at once.
    try {
        m_writer = std::make_unique<ExportWriterThread>(format, names.size());
        for (const std::string& name : names) {
            std::vector<std::string> files;
            if (dualMono) {
                files.push_back(name + "." + leftChannelSuffix() + "." + m_audioFileExtension);
                files.push_back(name + "." + rightChannelSuffix() + "." + m_audioFileExtension);
            } else {
                files.push_back(name + "." + m_audioFileExtension);
            }
            // Hides the channel count of the same name. The second entry stays empty unless the
            // row is written as a dual mono pair.
            loop::IFileWriterRef channels[2];
            for (std::size_t c = 0; c < files.size(); ++c) {
                const std::filesystem::path path = folder / files[c];
                loop::CAIFWriterRef writer(new loop::CAIFWriter(path, m_parser, !std::filesystem::exists(path)));
                writer->doWriteApplicationTag();
                writers.push_back(writer);
                channels[c] = writer;
            }
            destinations.push_back(m_writer->addDestination(channels[0], channels[1]));
        }
    } catch (const std::exception&) {
        return kExportWriterFailed;
    }

    // The mix is counted in stereo whatever the files hold. Bytes per sample times two gives 4 for
    // 16 bits, both from a mono format (2 / 1 * 2) and from a stereo one (4 / 2 * 2).
    loop::FormatInfo stereo = format;
    stereo.mChannelsPerFrame = 2;
    stereo.mBytesPerFrame = stereo.mBytesPerPacket = format.mBytesPerFrame / format.mChannelsPerFrame * 2;
    // Declared outside the block below because the recorder holds a pointer to it: it has to
    // outlive the session.
    MixLength mixLength;
    if (dualMono) { // the recorder delivers both channels interleaved; the callback splits them
        format.mChannelsPerFrame = 2;
        format.mBytesPerFrame *= 2;
        format.mBytesPerPacket *= 2;
    }
    AudioStreamBasicDescription description = toStreamDescription(format);
    long result = kExportFailed;
    try {
        RenderSession session(*this, model, engine, startBeat, startBeat + lengthInBeats);
        AudioStreamBasicDescription mix = toStreamDescription(stereo);
        // This recorder writes no file; its callback only adds up how much sound the range yields.
        loop::IEngineRecorderRef mixRecorder = engine->getEngineRecorder(&MixLength::count, &mixLength, &mix);
        session.addRecorder(mixRecorder, {});
        mixRecorder->scheduleRecordingStart(startBeat);
        // Kept above 0 because the pull loop divides by it.
        m_mixFrameBytes = std::max<std::uint32_t>(stereo.mBytesPerFrame, 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row without an engine track gets no recorder, but its destination stays, so the
            // indices still match.
            loop::IEngineTrackRef track = m_host->matchMaker()->getTrackForRow(int(rows[i]));
            if (!track)
                continue;
            loop::IEngineRecorderRef recorder
                = track->getTrackRecorder(&ExportWriterThread::recordData, destinations[i], &description);
            session.addRecorder(recorder, track);
            recorder->setRecordingGaindB(computeTrackAttenuation(model->rowAtIndex(rows[i])));
            // All recorders start at the same beat as the mix, which makes the files line up.
            recorder->scheduleRecordingStart(startBeat);
        }
        result = pullAudioManuallyFrom(
            startBeat, startBeat + lengthInBeats, m_host->getExportSampleRate(), model, &mixLength);
    } catch (const std::exception&) {
        result = kExportFailed;
    }
    // Returning here leaves the writers in their list, so all of them are abandoned, after a
    // cancel as after a failure.
    if (result != kExportDone)
        return result == kExportCancelled ? kExportDone : result;
    // Every file is complete before the first replaces its target.
    try {
        for (auto& writer : writers)
            writer->close();
    } catch (const std::exception&) {
        return kExportWriterFailed;
    }
    // Nothing may be abandoned any more once all the files are closed.
    writers.clear();
    return kExportDone;
}

// Renders the song from beat 0 and has CQTWriter join the sound with the movie's streams. The
// render comes first; the copying happens in close, with its own progress and cancel.
long ExportManager::doQTExportFrom(
    VideoSource* movie, const std::filesystem::path& destination, LoopModel* model, double lengthInBeats, bool, bool)
{
    MAIN_THREAD;
    ExportInProgress inProgress(*this);
    // Cleared first, so that a reason left from an earlier export is not shown for this one.
    m_movieFailureReason.clear();
    if (!model || !m_host || !m_host->hasSequencerThread())
        return kExportFailed;
    m_host->stopTransport();
    m_host->stopPreview();
    setUpExportGain();
    // Only a movie that comes from a file on disk can be exported, as the writer reads it again by
    // its path.
    const auto* source = movie ? dynamic_cast<const loop::CMovieVideoSource*>(movie->sourceRef().getPtr()) : nullptr;
    if (!source || !std::filesystem::is_regular_file(source->getPath()))
        return kExportFailed;
    if (getOriginalIsDVStream(source->getPath()))
        return kMovieIsDVStream;

    // Has to agree with the rate, channels and bit width given to CQTWriter, because renderMixInto
    // takes the recorder's format from the parser.
    setUpParser(16, 2);
    loop::CQTWriterRef writer;
    try {
        writer = loop::CQTWriterRef(
            new loop::CQTWriter(source->getPath(), destination, m_host->getExportSampleRate(), 2, 16));
    } catch (const loop::CQTWriter::Error& error) {
        m_movieFailureReason = error.what();
        switch (error.failure()) {
        case loop::CQTWriter::Failure::kDestination:
            return kMovieDestinationNotRemoved;
        case loop::CQTWriter::Failure::kUnsupported:
            return kMovieIsDVStream;
        default:
            return kExportFailed;
        }
    } catch (const std::exception& error) {
        m_movieFailureReason = error.what();
        return kExportFailed;
    }
    ExportProgress indeterminate;
    indeterminate.indeterminate = false;
    report(model, indeterminate);

    m_host->setCurrentModel(model);
    loop::IEngineRef engine = m_host->getEngine();
    if (!engine) {
        writer->abandon();
        return kExportFailed;
    }
    const long result = renderMixInto(writer, model, engine, 0.0, lengthInBeats, true);
    if (result != kExportDone) {
        writer->abandon();
        // A failed write during the render is reported as a failed movie copy, and a cancel as
        // done.
        return result == kExportCancelled ? kExportDone : result == kExportWriterFailed ? kMovieCopyFailed : result;
    }
    // The copy of the movie's streams follows the render, which reported its 1.0: the host is
    // told the rest takes a while it cannot measure, and may still cancel.
    writer->setProgress([this, model](double) {
        ExportProgress progress;
        progress.percent = 1.0;
        progress.indeterminate = true;
        report(model, progress);
        // Returning false makes the writer give up, which arrives below as kCancelled.
        return !m_cancelManualPull.load();
    });
    try {
        writer->close();
    } catch (const loop::CQTWriter::Error& error) {
        // A cancel is no failure, so it leaves no reason behind.
        if (error.failure() != loop::CQTWriter::Failure::kCancelled)
            m_movieFailureReason = error.what();
        // The same failure can mean something else here than at construction: kUnsupported was a
        // DV stream there and is a failed flatten here.
        switch (error.failure()) {
        case loop::CQTWriter::Failure::kCancelled:
            return kExportDone;
        case loop::CQTWriter::Failure::kUnsupported:
            return kMovieFlattenFailed;
        case loop::CQTWriter::Failure::kWrite:
            return kMovieCopyFailed;
        case loop::CQTWriter::Failure::kSave:
            return kMovieSaveFailed;
        default:
            return kExportFailed;
        }
    }
    return kExportDone;
}

// Decides by the extension alone, in upper or lower case. A name without an extension is accepted,
// an empty name is not.
bool ExportManager::getQTFormatCanHaveAudio(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    const std::filesystem::path path(fileName);
    // extension() includes the dot, which substr removes; "clip." leaves an empty string and
    // counts as having none.
    std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
    if (extension.empty())
        return true;
    // The character is taken as unsigned because std::tolower is undefined for negative values.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension != "m2v" && extension != "mp4";
}

bool ExportManager::getOriginalIsDVStream(const std::filesystem::path& path)
{
    return movie::MovieFile::isDVStream(path);
}

// Checks only what would be exported: with a selection, an offline source in another row does not
// matter. Without a model or a main sequence there is nothing to miss, so the answer is true.
bool ExportManager::haveAllAudioSourcesOnline(LoopModel* model) const
{
    if (!model)
        return true;
    LoopPattern* pattern = model->mainSequence();
    const bool selection = model->firstSelectedRow() != nullptr;
    for (std::uint32_t r = 0; pattern && r < model->numberOfRows(); ++r) {
        LoopRow* row = model->rowAtIndex(r);
        RowInstance* instance = pattern->rowInstanceAtIndex(r);
        if (!row || !instance || (selection && !row->selected()))
            continue;
        for (std::uint32_t i = 0; i < instance->count(); ++i)
            if (auto* section = dynamic_cast<AudioSection*>(instance->objectAtIndex(i)))
                if (section->audioSource() && section->audioSource()->offline())
                    return false;
    }
    return true;
}

// The beat at which the last row has died away, or 0 without a model. Rows without an engine track
// count without a tail.
double ExportManager::computeTracksExportLength(LoopModel* model, bool respectSelection) const
{
    if (!model)
        return 0.0;
    const bool selection = respectSelection && model->firstSelectedRow() != nullptr;
    double length = 0.0;
    for (std::uint32_t r = 0; r < model->numberOfRows(); ++r) {
        LoopRow* row = model->rowAtIndex(r);
        if (!row || (selection && !row->selected()))
            continue;
        double end = endOfRow(model, r);
        // The tail is in seconds, so it is added in seconds and turned back into beats. At 120 BPM
        // an end at beat 16 is 8 seconds; a tail of 1.5 seconds makes it 9.5, or beat 19.
        if (m_host && m_host->matchMaker())
            if (loop::IEngineTrackRef track = m_host->matchMaker()->getTrackForRow(int(r)))
                end = model->secondsToBeats(model->beatsToSeconds(end) + track->getTailTime());
        length = std::max(length, end);
    }
    return length;
}

// The longer of the tracks' length and the song's audible length with the engine's tail. The
// selection affects only the first of them. Without an engine the result is 0.
double ExportManager::computeMixExportLength(LoopModel* model, bool respectSelection) const
{
    loop::IEngineRef engine = m_host ? m_host->getEngine() : loop::IEngineRef();
    if (!model || !engine)
        return 0.0;
    const double audible = model->mainSequence() ? model->mainSequence()->audibleDuration() : 0.0;
    const double withTail = model->secondsToBeats(model->beatsToSeconds(audible) + engine->getTailTime());
    return std::max(computeTracksExportLength(model, respectSelection), withTail);
}

// Returns 0 when the volume cannot be asked; the mix and track checks take that as unknown and let
// the export go on.
double ExportManager::calcFreeDiskSpace(const std::filesystem::path& path, bool deleteLastComponent)
{
    // The target file may not exist yet, so its folder is asked; a bare file name stands for the
    // current folder.
    const std::filesystem::path volume
        = deleteLastComponent ? (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")) : path;
    struct statvfs status { };
    if (::statvfs(volume.c_str(), &status) != 0)
        return 0.0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The product is
    // taken in floating point so that it cannot overflow.
    return double(status.f_frsize) * double(status.f_bavail);
}

// Bytes for a stereo file per row; a dual mono pair takes the same. Four rows of 60 seconds in 16
// bits at 44100 Hz need 42336000 bytes. Muted rows are counted too, which can make the estimate
// too high but not too low on their account.
double ExportManager::calcSpaceNeededForAudio(LoopModel* model, int bitWidth, bool allTracks) const
{
    if (!model || model->numberOfRows() == 0)
        return 0.0;
    double rows = model->numberOfRows();
    if (!allTracks && model->firstSelectedRow()) {
        rows = 0;
        for (std::uint32_t r = 0; r < model->numberOfRows(); ++r)
            rows += model->rowAtIndex(r) && model->rowAtIndex(r)->selected();
    }
    const double seconds
        = model->beatsToSeconds(model->mainSequence() ? model->mainSequence()->audibleDuration() : 0.0);
    const double rate = m_host ? m_host->getExportSampleRate() : kDefaultStreamFormat.mSampleRate;
    return seconds * rows * bitWidth / 8.0 * 2.0 * rate;
}

bool ExportManager::haveDiskSpaceForMixExport(LoopModel* model, const std::filesystem::path& path, int bitWidth) const
{
    if (!model)
        return true;
    // A mix is one stereo file, so unlike the track estimate this one is not multiplied by the
    // rows.
    const double rate = m_host ? m_host->getExportSampleRate() : kDefaultStreamFormat.mSampleRate;
    const double seconds
        = model->beatsToSeconds(model->mainSequence() ? model->mainSequence()->audibleDuration() : 0.0);
    const double needed = seconds * bitWidth / 8.0 * 2.0 * rate;
    const double free = calcFreeDiskSpace(path, true);
    return free == 0.0 || needed + kDiskMargin <= free;
}

bool ExportManager::haveDiskSpaceForTrackExport(
    LoopModel* model, const std::filesystem::path& folder, int bitWidth) const
{
    // The path is the folder itself, so no last component is removed.
    const double free = calcFreeDiskSpace(folder, false);
    return free == 0.0 || calcSpaceNeededForAudio(model, bitWidth, false) + kDiskMargin <= free;
}

bool ExportManager::haveDiskSpaceForQTExport(
    LoopModel* model, VideoSource* movie, const std::filesystem::path& path) const
{
    const auto* source = movie ? dynamic_cast<const loop::CMovieVideoSource*>(movie->sourceRef().getPtr()) : nullptr;
    std::error_code error;
    // The error code keeps file_size from throwing; its result is not a size then and is left out
    // of the sum below.
    const double movieBytes = source ? double(std::filesystem::file_size(source->getPath(), error)) : 0.0;
    // The rendered samples wait beside the destination until the copy is made: count them twice.
    const double needed = 2.0 * calcSpaceNeededForAudio(model, 16, true) + (error ? 0.0 : movieBytes) + kDiskMargin;
    // Free space that cannot be determined comes as 0 and refuses the export here, since the
    // needed space is never below the margin.
    return needed < calcFreeDiskSpace(path, true);
}

// The gain in dB, 0 or below, that keeps the mix from growing louder than one row at full level.
// It takes the worst case, in which all audible rows reach their highest gain together: three rows
// and a master at gain 1 give 1/3, about -9.5 dB.
float ExportManager::computeAttenuationFromModel(LoopModel* model) const
{
    if (!model || model->numberOfRows() == 0 || m_gainReductionMode == kGainReductionNone)
        return 0.0f;
    float left = 0.0f, right = 0.0f;
    bool soloMet = false;
    for (std::uint32_t r = 0; r < model->numberOfRows(); ++r) {
        LoopRow* row = model->rowAtIndex(r);
        if (!row)
            continue;
        const bool soloed = row->parameterValue(kSolo) != 0.0f;
        // The first soloed row discards what the rows before it added; after that only soloed rows
        // count. One pass is enough this way.
        if (soloed && !soloMet) {
            soloMet = true;
            left = right = 0.0f;
        }
        if (row->parameterValue(kMute) != 0.0f || (soloMet && !soloed))
            continue;
        const float gain = highestGain(row);
        left += gain; // the pan factors are both 1
        right += gain;
    }
    const float worst = std::max(left, right);
    // Without a master row its gain counts as 1.
    const float master = model->masterRow() ? highestGain(model->masterRow()) : 1.0f;
    // With no audible row the sum is 0: there is nothing to reduce, and the division below must
    // not happen.
    if (worst <= 0.0f || master <= 0.0f)
        return 0.0f;
    // The limit of 1 means that the result can lower the level but not raise it.
    return GainTodB(std::min(1.0f, 1.0f / (worst * master)));
}

// The same for a row in a file of its own: other rows and the master do not count. An envelope
// that peaks at +6 dB gives -6 dB.
float ExportManager::computeTrackAttenuation(LoopRow* row) const
{
    if (m_gainReductionMode == kGainReductionNone)
        return 0.0f;
    const float gain = highestGain(row);
    return gain <= 0.0f ? 0.0f : GainTodB(std::min(1.0f, 1.0f / gain));
}
