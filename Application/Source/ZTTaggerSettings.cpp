/*
 * Holds one loop file's tags as an editable, undoable model that sits on the file's parser.
 * Reading fills the fields through the same setters an edit uses, with m_isLoading silencing their
 * notices and undo registration off, and clears the change count at the end. An edit registers its
 * inverse, stores the value, moves the change count and tells observers. Beats, division and
 * detection percentage also reach the parser, which can derive new transients from them. Undo
 * steps hold the file's key instead of this object and look the tagger up when they run.
 */
#include "Application/ZTTaggerSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Application/ZTDocument.h"
#include "Application/ZTFileSelection.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTPathText.h"
#include "Application/ZTTermination.h"
#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/ExceptionBoundary.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/Application.h"

namespace {

using foundation::NotificationCenter;
using foundation::NotificationQueue;
using foundation::UserInfo;

// The row is the style number and the column the side of the pair: a stored 1 means the first
// word, -1 the second and 0 neither. Style 2 holding -1 is "Electric". Files are matched against
// these exact words, so changing a spelling would turn the old word into an unknown descriptor.
constexpr const char* kStyleWords[ZTTaggerSettings::kNumberOfStyles][2] = {
    { "Single", "Ensemble" },
    { "Part", "Fill" },
    { "Acoustic", "Electric" },
    { "Dry", "Processed" },
    { "Clean", "Distorted" },
    { "Cheerful", "Dark" },
    { "Relaxed", "Intense" },
    { "Grooving", "Arrhythmic" },
    { "Melodic", "Dissonant" },
};
// The order in which descriptor records are matched to their pairs.
constexpr int kStyleReadOrder[ZTTaggerSettings::kNumberOfStyles] = { 5, 8, 6, 7, 4, 2, 3, 0, 1 };

// Top and bottom numbers, indexed by the time signature tag: tag 3 is 6/8. timeSignatureTag falls
// back to tag 1, so 4/4 has to stay in the second row.
constexpr std::int16_t kSignatures[ZTTaggerSettings::kNumberOfTimeSignatures][2]
    = { { 3, 4 }, { 4, 4 }, { 5, 4 }, { 6, 8 }, { 7, 8 } };

// Text of a 50-byte tag record: at most 49 bytes, whatever the record holds.
std::string recordText(const char* text)
{
    // strnlen stops at the limit even when the record has no terminating zero, so the copy cannot
    // run past the record.
    return std::string(text, strnlen(text, loop::IFileParser::kTagTextSize - 1));
}

// The sample position of an amount (beats or seconds) of a file that is length long, and back.
std::int64_t positionOf(double amount, double length, std::uint64_t frames)
{
    // The zero test avoids a division by zero, and the cast drops the fraction. In a loop of 4
    // beats and 88200 frames, 1.5 beats gives 88200 * 1.5 / 4 = 33075.
    return length == 0.0 ? 0 : static_cast<std::int64_t>(static_cast<double>(frames) * amount / length);
}

// The inverse of positionOf, apart from the fraction that was cut there: frame 33075 of 88200 in a
// loop of 4 beats gives 1.5 again.
double amountAt(std::int64_t position, double length, std::uint64_t frames)
{
    return frames == 0 ? 0.0 : length * static_cast<double>(position) / static_cast<double>(frames);
}

} // namespace

// Gives the word on one side of a pair, or an empty text for a style out of range. Callers pass
// value > 0 as first, so they must rule out 0 beforehand, or an unset pair would get its second
// word.
const char* ZTTaggerSettings::styleWord(int style, bool first)
{
    MAIN_THREAD;
    if (style < 0 || style >= kNumberOfStyles)
        return "";
    return kStyleWords[style][first ? 0 : 1];
}

// Builds the tagger, enters it in the document and reads the file's tags with undo registration
// off. If reading throws, the scope guards turn registration on again and take the tagger out of
// the document, and the exception goes on to the caller. The observers are added after that, so a
// tagger that failed to read has none.
foundation::Ref<ZTTaggerSettings> ZTTaggerSettings::initWithDocument(
    ZTDocument* document, AudioSource* audioSource, const std::string& path)
{
    MAIN_THREAD;
    foundation::Ref<ZTTaggerSettings> tagger(new ZTTaggerSettings(document, path));
    // Comes before the reading, because the setters used there already report to the document
    // through noteTaggerEdited.
    if (document)
        document->addTagger(tagger.get(), path);
    foundation::UndoManager* undo = tagger->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    {
        // A tagger that cannot be read leaves the document; registration comes back either way.
        const foundation::ScopeFailure leaveDocument([&] {
            if (document)
                document->removeUnreadTagger(path);
        });
        // Guards run in reverse order of declaration, so on a failure registration is back on
        // before the tagger leaves the document.
        const foundation::ScopeExit registerAgain([&] {
            if (undo)
                undo->enableUndoRegistration();
        });
        tagger->setFileLocation(path);
        // The key is the target of the file's undo steps. It is shared and outlives this object,
        // so a step can still find the file after the tagger is gone. Without a document the
        // tagger makes a key of its own.
        tagger->m_fileKey = document ? document->keyForFile(path) : std::make_shared<ZTFileKey>(path);
        // Taken before setAudioSource reads the tags, so that a file rewritten during the reading
        // differs from the stamp.
        tagger->m_readStamp = ZTFileStamp::of(path);
        tagger->setAudioSource(audioSource);
    }
    // resetAttributesToSource has already done this when there is a source. With a null source
    // nothing was read, and the flag set by the constructor would otherwise keep silencing edits.
    tagger->m_isLoading = false;

    // The observers capture a plain pointer, which keeps nothing alive: the destructor has to
    // remove them before the object goes.
    ZTTaggerSettings* self = tagger.get();
    auto& center = NotificationCenter::defaultCenter();
    tagger->m_engineUpdateObserver = center.addObserver(ZTUpdateEngineTransientsNotification, self,
        [self](const foundation::Notification&) { self->updateChangedTransients(); });
    // enqueueEngineUpdate does nothing while a step is being undone or redone. These two observers
    // hand the transients to the parser once the undo or redo is finished.
    if (undo) {
        auto push = [self](const foundation::Notification&) { self->updateChangedTransients(); };
        tagger->m_didUndoObserver = center.addObserver(foundation::UndoManager::kDidUndoChangeNotification, undo, push);
        tagger->m_didRedoObserver = center.addObserver(foundation::UndoManager::kDidRedoChangeNotification, undo, push);
    }
    return tagger;
}

// Loading starts here and not at the first read, so that nothing is announced before the tags are
// in place.
ZTTaggerSettings::ZTTaggerSettings(ZTDocument* document, const std::string& path)
    : m_document(document)
{
    m_isLoading = true;
    m_transients.reserve(30);
    m_typePath = path;
}

// Finds the kind once and keeps it, so later calls cost nothing and do not follow a later change
// of the file. While the file exists its path decides through AudioSource; once it is gone, the
// container its parser met does.
ZTTaggerSettings::ContainerKind ZTTaggerSettings::containerKind() const
{
    MAIN_THREAD;
    if (!m_typeKnown) {
        m_typeKnown = true;
        std::error_code error;
        // The cast gives null for an absent parser as well as for one of another class, and then
        // the path decides.
        const auto* reader = dynamic_cast<const loop::CAIFFileParser*>(parser().getPtr());
        if (!std::filesystem::exists(m_typePath, error) && reader) {
            // A file gone since it was read is what it was read as, whatever its name says.
            const auto container = reader->getContainer();
            // Any container other than WAVE and unknown counts as AIFF here.
            m_type = container == loop::CChunkWalker::kWAVE ? kWAV
                : container == loop::CChunkWalker::kUnknown ? kOtherContainer
                                                            : kAIFF;
        } else if (AudioSource::isFileAIFF(m_typePath)) {
            m_type = kAIFF;
        } else if (AudioSource::isFileWAVE(m_typePath)) {
            m_type = kWAV;
        }
    }
    return m_type;
}

// Stops the observers first, since their callbacks point to this object, then clears the change
// count so that the document no longer counts the file as edited. The source leaves the media
// manager last, and not at all while the application is terminating.
ZTTaggerSettings::~ZTTaggerSettings()
{
    // The undo steps of the file's edits stay: they reach the file again when undone.
    m_engineUpdateObserver.remove();
    m_didUndoObserver.remove();
    m_didRedoObserver.remove();
    m_isLoading = false;
    updateChangeCount(kChangeCleared);
    if (m_source && !ZTTermination::isTerminating())
        MediaManager::sharedMediaManager()->remove(m_source.get(), true);
}

// Null for a tagger without a document, so callers test the result before they use it.
foundation::UndoManager* ZTTaggerSettings::undoManager() const
{
    MAIN_THREAD;
    return m_document ? m_document->undoManager() : nullptr;
}

// Keeps a reference to the source and reads its tags into the model. A null source drops the old
// one and leaves the tags as they were. Reading throws when the source has no parser.
void ZTTaggerSettings::setAudioSource(AudioSource* source)
{
    MAIN_THREAD;
    m_source = foundation::Ref<AudioSource>(source);
    if (m_source)
        resetAttributesToSource(m_source.get());
}

std::vector<std::string> ZTTaggerSettings::fileWarnings() const
{
    MAIN_THREAD;
    const loop::IFileParserRef fileParser = parser();
    return fileParser ? fileParser->getWarnings() : std::vector<std::string>();
}

// The parser is asked for anew at each call and not kept, so the result follows the source's
// current file. The reference is empty when there is no source, file or parser, and callers have
// to test for it.
loop::IFileParserRef ZTTaggerSettings::parser() const
{
    if (!m_source)
        return {};
    const loop::IFileRef file = m_source->sourceRef()->getFile();
    return file ? file->getFileParserRef() : loop::IFileParserRef();
}

// Goes back to the tags on disk: reloads the source, reads it again and then drops the file's undo
// steps, which would otherwise bring back values from before the reload. If reading throws, the
// steps stay and registration is turned on again.
void ZTTaggerSettings::reset()
{
    MAIN_THREAD;
    foundation::UndoManager* undo = undoManager();
    if (undo)
        undo->disableUndoRegistration();
    {
        // Covers a throw only. On success registration comes back at the end of the method, after
        // the old steps are removed, so the guard and that call do not both enable it.
        const foundation::ScopeFailure registerAgain([&] {
            if (undo)
                undo->enableUndoRegistration();
        });
        if (m_source) {
            // Read before the reload but stored after it has succeeded: a failed reload keeps the
            // old stamp, and a write that falls in between shows as a difference.
            const ZTFileStamp stamp = ZTFileStamp::of(m_filePath);
            m_source->reloadFile();
            resetAttributesToSource(m_source.get());
            m_readStamp = stamp;
        }
    }
    if (undo) {
        if (m_fileKey)
            undo->removeAllActionsWithTarget(m_fileKey.get());
        undo->enableUndoRegistration();
    }
}

// Takes everything from the parser into locals first and sets the fields afterwards, so a parser
// that throws leaves the old tags whole. initWithDocument and reset turn undo registration off
// around it; this method does not do so itself.
void ZTTaggerSettings::resetAttributesToSource(AudioSource* source)
{
    MAIN_THREAD;
    m_isLoading = true;
    const loop::IFileRef file = source ? source->sourceRef()->getFile() : loop::IFileRef();
    const loop::IFileParserRef reader = file ? file->getFileParserRef() : loop::IFileParserRef();
    // Loading has to end before the raise, which leaves the method here, or later edits would go
    // unannounced.
    if (!reader) {
        m_isLoading = false;
        foundation::Exception::raise("NSInvalidArgumentException", "The loop file has no tags to read: " + m_filePath);
    }

    tagging::BasicTaggingChunk basic {};
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    loop::IFileParser::FileInformation information;
    loop::IFileParser::TimeSignature signature;
    loop::IFileParser::InstrumentStruct instrument;
    loop::IFileParser::GenreStruct genre;
    std::vector<loop::IFileParser::DescriptorStruct> descriptors;
    std::vector<loop::IFileParser::TransientStruct> transients;
    std::int16_t division = 0;
    std::uint32_t beats = 0;
    float percentage = 0.0f;
    {
        // Guards just the calls into the parser; after them the flag is put back at the end of the
        // method.
        const foundation::ScopeFailure notLoading([this] { m_isLoading = false; });
        loop::guarded([&] {
            reader->parse(loop::IFileParser::kParseAll);
            // A file never tagged has no key, is a loop and is of neither scale: a zeroed record
            // would read as key 0 and scale 0, which no menu offers and saving would write.
            if (!reader->getBasicTaggingChunk(basic)) {
                basic.mKey = -1;
                basic.mScaleType = 3;
                basic.mFileType = tagging::kFileTypeLoop;
            }
            reader->getFileInformation(information);
            reader->getTimeSignature(signature);
            reader->getInstrument(instrument);
            reader->getGenre(genre);
            reader->getDescriptors(descriptors);
            reader->getTransients(transients);
            division = reader->getForceDivisionsAt();
            // An untagged loop's beats are found from its audio in the background, not here.
            beats = reader->knowsNaturalNumberOfBeats() ? reader->getNaturalNumberOfBeats() : 0;
            percentage = reader->getTransientDetectionPercentage();
        });
    }

    // From here on the setters run as for an edit. With m_isLoading set they post no notices, but
    // they still move the change count, which is why it is cleared after the last of them.
    setFileName(information.mFileName);
    setAuthor(information.mAuthor);
    setCopyright(information.mCopyright);
    setComment(information.mComment);
    // Only C to B are keys; anything else a file holds reads as none.
    setKeyType(basic.mKey >= 48 && basic.mKey <= 59 ? basic.mKey : std::int16_t(-1));
    setScale(basic.mScaleType);
    setTaggableFileType(basic.mFileType);
    setTimeSignatureTop(signature.mTop);
    setTimeSignatureBottom(signature.mBottom);
    setGenre(recordText(genre.mGenre));
    setInstrumentCategory(recordText(instrument.mCategory));
    setInstrument(recordText(instrument.mInstrument));
    setStylesFromVector(descriptors);
    // Has to precede the beats, division and percentage. Their setters call updateTransients,
    // which returns at once while this is false; otherwise derived transients would replace those
    // read from the file.
    setTransientSettingsHaveChanged(false);
    // The parser's count is unsigned and the field is signed, so a count above INT32_MAX is held
    // at that limit instead of turning negative.
    setNumberOfBeats(static_cast<std::int32_t>(std::min<std::uint32_t>(beats, INT32_MAX)));
    setTransientsFromVector(transients);
    setTransientDivision(division);
    setTransientDetectionPercentage(percentage);
    // A loop without beats or transients plays at the preview's tempo once they are found.
    m_detectionPending = beats == 0 || (m_transients.empty() && basic.mFileType != tagging::kFileTypeOneShot);
    // Comes while m_isLoading is still set: a clear is the one change announced during loading, so
    // observers get a single notice for the whole read.
    updateChangeCount(kChangeCleared);
    m_isLoading = false;
}

// Fills in the beats and transients that reading the tags left open. It works through the normal
// setters and then puts the change count and flags back, so the file is no more edited than
// before. A second call returns at once unless the first one threw.
void ZTTaggerSettings::finishDetection()
{
    MAIN_THREAD;
    if (!m_detectionPending)
        return;
    m_detectionPending = false;
    // Beats that could not be found (the file gone, or unreadable now) are still to be found.
    const foundation::ScopeFailure stillPending([this] { m_detectionPending = true; });
    const loop::IFileParserRef reader = parser();
    if (!reader)
        return;
    // What was found counts as read from the file: no undo, no edit, and edits made meanwhile
    // (a number of beats or transients the user set) stay.
    foundation::UndoManager* undo = undoManager();
    if (undo)
        undo->disableUndoRegistration();
    // setNumberOfBeats moves the count as an edit would; the old count is put back so that a found
    // value does not mark the file as edited.
    const std::int32_t changes = m_changeCount;
    const bool loading = std::exchange(m_isLoading, true);
    // Off while the beats are set, or setNumberOfBeats would derive transients even for a file
    // that already has some. It goes on again below if transients are wanted.
    const bool changed = std::exchange(m_transientSettingsHaveChanged, false);
    {
        const foundation::ScopeFailure registerAgain([&] {
            if (undo)
                undo->enableUndoRegistration();
        });
        // Runs on success and on a throw, and before registerAgain because it is declared after
        // it.
        const foundation::ScopeExit restore([&] {
            m_isLoading = loading;
            m_transientSettingsHaveChanged = changed;
            m_changeCount = changes;
        });
        // Zero stands for beats not known yet. A number the user has set since the file was read
        // is not zero and is left alone.
        if (m_numberOfBeats == 0) {
            std::uint32_t beats = 0;
            loop::guarded([&] { beats = reader->getNaturalNumberOfBeats(); });
            setNumberOfBeats(static_cast<std::int32_t>(std::min<std::uint32_t>(beats, INT32_MAX)));
        }
        // A one-shot gets no transients. For other files the flag is turned on just for this call,
        // since updateTransients does nothing without it.
        if (m_transients.empty() && !isOneShot()) {
            m_transientSettingsHaveChanged = true;
            updateTransients();
        }
    }
    // The setters above reported to the document with a moved count. Now that the count is
    // restored, this corrects what the document was told.
    if (m_document)
        m_document->noteTaggerEdited(this, isEdited());
    if (undo)
        undo->enableUndoRegistration();
}

// Moves the count and announces a change of state, not each step: going from 0 to 1 posts the
// edited notice, going from 1 to 2 posts nothing. A clear is posted even if the file was not
// edited.
void ZTTaggerSettings::updateChangeCount(ChangeType change)
{
    MAIN_THREAD;
    // The count is the distance from what is on disk: undoing past a save makes it negative,
    // and that is as edited as a positive one.
    const bool wasEdited = isEdited();
    switch (change) {
    case kChangeDone:
        ++m_changeCount;
        break;
    case kChangeUndone:
        // Right after a save the count is 0. Undoing one step makes it -1, so the file is edited
        // again, and redoing that step brings it back to 0.
        --m_changeCount;
        break;
    case kChangeCleared:
        m_changeCount = 0;
        // What is on disk is now the present state, so count 0 can mean unedited again.
        m_savedStateUnreachable = false;
        break;
    }
    const char* posted = nullptr;
    if (change == kChangeCleared || (wasEdited && !isEdited()))
        posted = ZTFileClearedNotification;
    else if (!wasEdited && isEdited())
        posted = ZTFileEditedNotification;
    // Done at each call, also while loading and when nothing is posted, so the document's own
    // record follows the count.
    if (m_document)
        m_document->noteTaggerEdited(this, isEdited());
    // Reading the tags counts each as it is set and clears the count at the end: only that end
    // is announced, so that reading many files does not mark and clear each in turn.
    if (m_isLoading && change != kChangeCleared)
        posted = nullptr;
    if (posted)
        NotificationQueue::defaultQueue().enqueue(foundation::Notification(posted, m_document),
            NotificationQueue::PostingStyle::Now, NotificationQueue::CoalesceOnName);
}

std::string ZTTaggerSettings::description() const
{
    MAIN_THREAD;
    // The fixed text takes 34 characters and three ints at most 11 each, 67 in all, so nothing is
    // cut. The tag texts have no such limit and are joined outside the buffer.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\nKey - %d\nScale Type - %d\nFile Type - %d", m_key, m_scale, m_fileType);
    return "\nFile Name - " + m_fileName + "\nAuthor - " + m_author + "\nCopyright - " + m_copyright + "\nComment - "
        + m_comment + numbers;
}

// ---- File information ----

std::string ZTTaggerSettings::fileType() const
{
    MAIN_THREAD;
    switch (containerKind()) {
    case kAIFF:
        return LocalizedString::forKey("AIFF_FILE");
    case kWAV:
        return LocalizedString::forKey("WAV_FILE");
    default:
        return {};
    }
}

std::string ZTTaggerSettings::fileLength() const { return m_source ? lengthText(m_source->lengthInSeconds()) : ""; }

// Builds the text from the largest unit down, each field followed by a colon, with milliseconds
// last. 65.25 seconds gives "1:", then "05:", then "250", so "1:05:250"; 0.25 seconds has no field
// before the milliseconds and gives "0:250".
std::string ZTTaggerSettings::lengthText(double seconds)
{
    MAIN_THREAD;
    // Converting an infinite, NaN or too large value to long is undefined, so values that are not
    // finite count as 0, and so do negative ones.
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    long whole = static_cast<long>(seconds);
    const long milliseconds = std::lround((seconds - static_cast<double>(whole)) * 1000.0);
    std::string text;
    char part[32];
    if (whole > 3599) {
        std::snprintf(part, sizeof part, "%ld:", whole / 3600);
        text += part;
        whole %= 3600;
    }
    if (whole > 59) {
        std::snprintf(part, sizeof part, text.empty() ? "%ld:" : "%02ld:", whole / 60);
        text += part;
        whole %= 60;
    }
    // Seconds of 0 are still written when a larger field stands before them: 60 seconds reads
    // "1:00:000".
    if (whole > 0 || !text.empty()) {
        // The first field has no leading zero, and later ones have two digits so that the columns
        // line up.
        std::snprintf(part, sizeof part, text.empty() ? "%ld:" : "%02ld:", whole);
        text += part;
    }
    std::snprintf(part, sizeof part, text.empty() ? "0:%03ld" : "%03ld", milliseconds);
    return text + part;
}

std::string ZTTaggerSettings::fileBitDepth() const
{
    MAIN_THREAD;
    return m_source ? std::to_string(m_source->formatInfo().mBitsPerChannel) : "";
}

std::string ZTTaggerSettings::fileSampleRate() const
{
    MAIN_THREAD;
    return m_source ? sampleRateText(m_source->formatInfo().mSampleRate) : "";
}

// Picks the shortest form that loses nothing of the whole rate: 48000 is shown as 48 kHz, 44100 as
// 44.1 kHz and 11025, which is no multiple of 100, in full as Hz. A fraction of a hertz is dropped
// first.
std::string ZTTaggerSettings::sampleRateText(double rate)
{
    MAIN_THREAD;
    const long whole = std::isfinite(rate) ? static_cast<long>(rate) : 0;
    char text[64];
    // The localized text is itself the format, so a translation has to keep exactly one
    // floating-point conversion; all three branches pass a double.
    if (whole % 1000 == 0)
        std::snprintf(text, sizeof text, LocalizedString::forKey("%.0f kHz").c_str(), whole / 1000.0);
    else if (whole % 100 == 0)
        std::snprintf(text, sizeof text, LocalizedString::forKey("%.1f kHz").c_str(), whole / 1000.0);
    else
        std::snprintf(text, sizeof text, LocalizedString::forKey("%.0f Hz").c_str(), static_cast<double>(whole));
    return text;
}

std::string ZTTaggerSettings::fileChannels() const
{
    MAIN_THREAD;
    const std::uint32_t channels = m_source ? m_source->numberOfChannels() : 0;
    // No source and a source without channels both give an empty text. Counts above two are shown
    // as the bare number.
    switch (channels) {
    case 0:
        return {};
    case 1:
        return LocalizedString::forKey("CHANNELS_MONO");
    case 2:
        return LocalizedString::forKey("CHANNELS_STEREO");
    default:
        return std::to_string(channels);
    }
}

std::string ZTTaggerSettings::fileLocationForDisplay() const
{
    MAIN_THREAD;
    return ZTPathText::macPathFromUnixPath(m_filePath);
}

// Divides the sample data's length in bytes by the size of one frame: 352800 bytes at 4 bytes a
// frame are 88200 frames. Without a parser the length is 0, which the conversions below accept.
std::uint64_t ZTTaggerSettings::lengthInFrames() const
{
    MAIN_THREAD;
    const loop::IFileParserRef reader = parser();
    if (!reader)
        return 0;
    loop::FormatInfo format;
    format.mSampleRate = -1.0;
    reader->getFormatInfo(format);
    // A format without a frame size has no frames rather than a division by zero.
    return format.mBytesPerFrame ? reader->getSampleLengthInBytes() / format.mBytesPerFrame : 0;
}

std::int64_t ZTTaggerSettings::beatsToTransientValue(double beats) const
{
    MAIN_THREAD;
    // A transient lies on one of the loop's frames: from its first (0) to its last, never at its length.
    const std::uint64_t frames = lengthInFrames();
    const std::int64_t position = positionOf(beats, m_source ? m_source->lengthInBeats() : 0.0, frames);
    // With 88200 frames in 4 beats, beat 4 falls on 88200 and is moved to 88199, and a negative
    // beat goes to 0. An empty file has to be caught first: its upper limit would be -1, and
    // std::clamp is undefined when the limits are crossed.
    return frames == 0 ? 0 : std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(frames) - 1);
}

// Gives 0 without a source or without frames. As positions are cut to whole frames, beats
// converted there and back can come out slightly smaller.
double ZTTaggerSettings::transientValueToBeats(std::int64_t value) const
{
    MAIN_THREAD;
    return amountAt(value, m_source ? m_source->lengthInBeats() : 0.0, lengthInFrames());
}

std::int64_t ZTTaggerSettings::secondsToTransientValue(double seconds) const
{
    MAIN_THREAD;
    return positionOf(seconds, m_source ? m_source->lengthInSeconds() : 0.0, lengthInFrames());
}

double ZTTaggerSettings::transientValueToSeconds(std::int64_t value) const
{
    MAIN_THREAD;
    return amountAt(value, m_source ? m_source->lengthInSeconds() : 0.0, lengthInFrames());
}

// ---- Edits ----

bool ZTTaggerSettings::isUndoing() const
{
    const foundation::UndoManager* undo = undoManager();
    return undo && undo->isUndoing();
}

// For work that both directions skip. The change count needs isUndoing instead, because a redo
// counts forward like an edit and only an undo counts back.
bool ZTTaggerSettings::isUndoingOrRedoing() const
{
    const foundation::UndoManager* undo = undoManager();
    return undo && (undo->isUndoing() || undo->isRedoing());
}

// Undo calls the ordinary setter with the old value. That setter registers an inverse in its turn,
// which becomes the redo step, so a setter needs no code of its own for redo. Call it before the
// field changes.
void ZTTaggerSettings::registerInverse(Inverse inverse)
{
    // Reading a file's tags registers nothing: asking the list for its selection then would
    // only cost time for every tag of every file opened.
    foundation::UndoManager* undo = undoManager();
    if (!undo || !undo->isUndoRegistrationEnabled())
        return;
    // The step holds the key and not this tagger, which may be gone by the time it runs. If the
    // document finds no tagger for the key, the step does nothing. The document is not null here,
    // since the undo manager came from it.
    undo->registerUndo(m_fileKey.get(), [document = m_document, key = m_fileKey, inverse = std::move(inverse)] {
        if (ZTTaggerSettings* tagger = document->taggerForUndo(*key))
            inverse(*tagger);
    });
    // The selection is a step of its own with the same target, so removing the actions of the
    // file's key takes both away.
    saveFileSelectionState();
}

void ZTTaggerSettings::changeCountForEdit()
{
    // A new edit after undoing past a save leaves the state saved behind for good: no undo or redo
    // leads back to it, so no count may say the tags are as on disk again.
    if (m_changeCount < 0 && !isUndoingOrRedoing())
        m_savedStateUnreachable = true;
    // Example for the flag above: after a save the count is 0, one undo makes it -1, and a new
    // edit brings it to 0 although the tags differ from the disk. Undo subtracts, while edits and
    // redo both add.
    updateChangeCount(isUndoing() ? kChangeUndone : kChangeDone);
}

void ZTTaggerSettings::announceNow(const char* name, UserInfo info)
{
    if (!m_isLoading)
        NotificationCenter::defaultCenter().post(name, m_document, std::move(info));
}

// Queued and coalesced by name, so several changes of one kind made in a row can reach observers
// as one notice. Observers that need each single change have to be served by announceNow.
void ZTTaggerSettings::announceSoon(const char* name, UserInfo info)
{
    if (!m_isLoading)
        NotificationQueue::defaultQueue().enqueue(foundation::Notification(name, m_document, std::move(info)),
            NotificationQueue::PostingStyle::AsSoonAsPossible, NotificationQueue::CoalesceOnName);
}

// The shared first half of the plain setters: registers the inverse and stores the value, or
// returns false if the value is the same. After false the setter must not call finishEdit, or an
// edit that changed nothing would be counted and announced.
template <class T, class Argument>
bool ZTTaggerSettings::store(T& field, const T& value, void (ZTTaggerSettings::*setter)(Argument))
{
    if (field == value)
        return false;
    // A copy, because the step outlives this call and the field is overwritten just below.
    const T old = field;
    registerInverse([setter, old](ZTTaggerSettings& tagger) { (tagger.*setter)(old); });
    field = value;
    return true;
}

// The second half of a setter, called once the value is in its field. The count moves first, so an
// observer called at once already finds the file's new edited state.
void ZTTaggerSettings::finishEdit(const char* notification, UserInfo info, bool postNow)
{
    changeCountForEdit();
    if (postNow)
        announceNow(notification, std::move(info));
    else
        announceSoon(notification, std::move(info));
}

void ZTTaggerSettings::setFileName(const std::string& name)
{
    MAIN_THREAD;
    if (store(m_fileName, name, &ZTTaggerSettings::setFileName))
        finishEdit(ZTFileNameChangedNotification, { { "FileName", name } }, false);
}

void ZTTaggerSettings::setAuthor(const std::string& author)
{
    MAIN_THREAD;
    if (store(m_author, author, &ZTTaggerSettings::setAuthor))
        finishEdit(ZTAuthorChangedNotification, { { "Author", author } }, true);
}

void ZTTaggerSettings::setCopyright(const std::string& copyright)
{
    MAIN_THREAD;
    if (store(m_copyright, copyright, &ZTTaggerSettings::setCopyright))
        finishEdit(ZTCopyrightChangedNotification, { { "Copyright", copyright } }, true);
}

void ZTTaggerSettings::setComment(const std::string& comment)
{
    MAIN_THREAD;
    if (store(m_comment, comment, &ZTTaggerSettings::setComment))
        finishEdit(ZTCommentChangedNotification, { { "Comment", comment } }, true);
}

void ZTTaggerSettings::setKeyType(std::int16_t key)
{
    MAIN_THREAD;
    if (!store(m_key, key, &ZTTaggerSettings::setKeyType))
        return;
    // The parser holds the key the preview plays the loop in: an edit is heard before it is saved.
    if (const loop::IFileParserRef reader = m_isLoading ? loop::IFileParserRef() : parser()) {
        tagging::BasicTaggingChunk basic {};
        const bool tagged = reader->getBasicTaggingChunk(basic);
        // An untagged file whose key is set to none is left without a tagging chunk in the parser,
        // since there is nothing to say in it.
        if (tagged || key != -1) {
            if (!tagged) {
                // The new chunk takes its other fields from the model. Left zeroed, they would
                // give the parser a scale, signature and file type the user never chose.
                basic.mScaleType = m_scale;
                basic.mTimeSignatureTop = m_timeSigTop;
                basic.mTimeSignatureBottom = m_timeSigBottom;
                basic.mFileType = m_fileType;
                basic.mNumberOfBeats = static_cast<std::uint32_t>(std::max(m_numberOfBeats, 0));
            }
            // In a chunk that was already there the key alone changes; other unsaved edits do not
            // reach the parser through here.
            basic.mKey = key;
            reader->setBasicTaggingChunk(basic);
        }
    }
    finishEdit(ZTKeyChangedNotification, { { "Key", static_cast<int>(key) } }, false);
}

void ZTTaggerSettings::setScale(std::int16_t scale)
{
    MAIN_THREAD;
    if (store(m_scale, scale, &ZTTaggerSettings::setScale))
        finishEdit(ZTScaleChangedNotification, { { "Scale", static_cast<int>(scale) } }, false);
}

// Looks the stored pair up in kSignatures. A pair the table lacks, such as 2/4, is shown as tag 1,
// and the stored numbers themselves are not touched.
int ZTTaggerSettings::timeSignatureTag() const
{
    MAIN_THREAD;
    for (int tag = 0; tag < kNumberOfTimeSignatures; ++tag)
        if (kSignatures[tag][0] == m_timeSigTop && kSignatures[tag][1] == m_timeSigBottom)
            return tag;
    return 1;
}

void ZTTaggerSettings::setTimeSignatureTag(int tag)
{
    MAIN_THREAD;
    const int old = timeSignatureTag();
    if (tag == old)
        return;
    registerInverse([old](ZTTaggerSettings& tagger) { tagger.setTimeSignatureTag(old); });
    if (tag >= 0 && tag < kNumberOfTimeSignatures) {
        m_timeSigTop = kSignatures[tag][0];
        m_timeSigBottom = kSignatures[tag][1];
    }
    finishEdit(ZTTimeSignatureChangedNotification, { { "Time Signature", tag } }, false);
}

void ZTTaggerSettings::setTaggableFileType(std::int16_t type)
{
    MAIN_THREAD;
    if (store(m_fileType, type, &ZTTaggerSettings::setTaggableFileType))
        finishEdit(ZTFileTypeChangedNotification, { { "FileType", static_cast<int>(type) } }, false);
}

// The notice carries the genre's index in the document and not its text. While loading, the index
// is not looked up and a plain 0 goes in, since no notice is posted then.
void ZTTaggerSettings::setGenre(const std::string& genre)
{
    MAIN_THREAD;
    if (store(m_genre, genre, &ZTTaggerSettings::setGenre))
        finishEdit(ZTGenreChangedNotification, { { "Genre", m_isLoading ? 0 : genreIndex() } }, false);
}

int ZTTaggerSettings::genreIndex() const { return m_document ? m_document->indexOfGenre(m_genre) : 0; }

void ZTTaggerSettings::setInstrument(const std::string& instrument)
{
    MAIN_THREAD;
    if (store(m_instrument, instrument, &ZTTaggerSettings::setInstrument))
        finishEdit(
            ZTInstrumentChangedNotification, { { "Instrument", instrument }, { "Category", m_category } }, false);
}

// Posts under the same name as setInstrument. The queue coalesces by name, so setting the category
// and the instrument in a row can arrive as one notice.
void ZTTaggerSettings::setInstrumentCategory(const std::string& category)
{
    MAIN_THREAD;
    if (store(m_category, category, &ZTTaggerSettings::setInstrumentCategory))
        finishEdit(
            ZTInstrumentChangedNotification, { { "Instrument", std::string() }, { "Category", category } }, false);
}

// Returns 1, -1 or 0 as read from the file, 0 meaning that neither word applies. A style out of
// range also gives 0.
int ZTTaggerSettings::valueForStyle(int style) const
{
    MAIN_THREAD;
    return style >= 0 && style < kNumberOfStyles ? m_styles[static_cast<std::size_t>(style)] : 0;
}

// Takes a positive value for the pair's first word, a negative one for the second and 0 for
// neither. A style out of range is ignored before it can index the array.
void ZTTaggerSettings::setValue(int value, int style)
{
    MAIN_THREAD;
    if (style < 0 || style >= kNumberOfStyles)
        return;
    int& slot = m_styles[static_cast<std::size_t>(style)];
    if (value == slot)
        return;
    const int old = slot;
    registerInverse([old, style](ZTTaggerSettings& tagger) { tagger.setValue(old, style); });
    slot = value;
    finishEdit(ZTStyleChangedNotification, { { "Value", value }, { "Style", style } }, false);
}

// Gives the words of the pairs that are set, in table order. Words outside the table are not among
// them; descriptorsToSave is the list that keeps those.
std::vector<std::string> ZTTaggerSettings::descriptors() const
{
    MAIN_THREAD;
    std::vector<std::string> words;
    for (int style = 0; style < kNumberOfStyles; ++style)
        if (const int value = m_styles[static_cast<std::size_t>(style)]; value != 0)
            words.emplace_back(styleWord(style, value > 0));
    return words;
}

// Keeps the file's own list as far as it was not edited. If the file held "Dark", "Foo",
// "Electric" and the user turns style 5 to 1, clears style 2 and sets style 3 to -1, the result is
// "Cheerful", "Foo", "Processed": the changed word keeps its place, the unknown one stays, the
// cleared one goes and the new one comes last.
std::vector<std::string> ZTTaggerSettings::descriptorsToSave() const
{
    MAIN_THREAD;
    auto pairOf = [](const std::string& word) {
        for (int style = 0; style < kNumberOfStyles; ++style)
            if (word == kStyleWords[style][0] || word == kStyleWords[style][1])
                return style;
        return -1;
    };
    std::vector<std::string> words;
    std::array<bool, kNumberOfStyles> placed {};
    for (const std::string& word : m_readDescriptors) {
        const int style = pairOf(word);
        if (style < 0) {
            words.push_back(word);
            continue;
        }
        const auto index = static_cast<std::size_t>(style);
        const int value = m_styles[index];
        // An unedited pair keeps whatever the file had, even both words: "Dry" with "Processed"
        // reads as 1, and both are written back.
        if (value == m_readStyles[index])
            words.push_back(word);
        else if (!placed[index] && value != 0)
            words.emplace_back(styleWord(style, value > 0));
        // Marked even when no word was written. A second word of a changed pair is then dropped,
        // and the loop below does not add the pair again.
        placed[index] = true;
    }
    // Adds the pairs that had no word in the file and have been set since.
    for (int style = 0; style < kNumberOfStyles; ++style) {
        const auto index = static_cast<std::size_t>(style);
        if (!placed[index] && m_styles[index] != 0)
            words.emplace_back(styleWord(style, m_styles[index] > 0));
    }
    return words;
}

// Sets the nine pairs from the file's words and remembers both the words and the values they gave,
// which descriptorsToSave later compares with the edited values.
void ZTTaggerSettings::setStylesFromVector(const std::vector<loop::IFileParser::DescriptorStruct>& records)
{
    MAIN_THREAD;
    std::vector<std::string> words;
    words.reserve(records.size());
    for (const auto& record : records)
        words.push_back(recordText(record.mDescriptor));
    // Pairs the file does not mention must not keep the value from an earlier read.
    for (int style = 0; style < kNumberOfStyles; ++style)
        setValue(0, style);
    auto has = [&words](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    for (const int style : kStyleReadOrder) {
        // If a file holds both words of a pair, the first one wins and the pair reads as 1.
        if (has(styleWord(style, true)))
            setValue(1, style);
        else if (has(styleWord(style, false)))
            setValue(-1, style);
    }
    m_readDescriptors = words;
    // Has to follow the loop above: this is the state as read, against which a later edit of a
    // pair is recognized.
    m_readStyles = m_styles;
    m_otherDescriptors.clear();
    // Collects the words found in no pair, without empty ones and with repeats listed once.
    // descriptorsToSave works from m_readDescriptors instead, so repeats are not lost there.
    for (const std::string& word : words) {
        const bool known = std::any_of(std::begin(kStyleWords), std::end(kStyleWords),
            [&word](const auto& pair) { return word == pair[0] || word == pair[1]; });
        if (!known && !word.empty()
            && std::find(m_otherDescriptors.begin(), m_otherDescriptors.end(), word) == m_otherDescriptors.end())
            m_otherDescriptors.push_back(word);
    }
}

void ZTTaggerSettings::setTransientDivision(std::int32_t division)
{
    MAIN_THREAD;
    if (!store(m_transientDivision, division, &ZTTaggerSettings::setTransientDivision))
        return;
    // Needs the new division in its field already, since it passes the field to the parser.
    // Observers of the notice below then find the new transients in place.
    updateTransients();
    finishEdit(ZTTransientDivisionChangedNotification, { { "Division", division } }, false);
}

void ZTTaggerSettings::setTransientDetectionPercent(std::int32_t percent)
{
    MAIN_THREAD;
    setTransientDetectionPercentage(static_cast<float>(percent));
}

void ZTTaggerSettings::setTransientDetectionPercentage(float percentage)
{
    // While the flag is set, the change is neither undoable nor counted. Unlike the setters built
    // on store, this one does not compare first: setting the same percentage again is counted too.
    if (!m_transientUndoHackEnabled) {
        const float old = m_transientDetectionPercentage;
        registerInverse([old](ZTTaggerSettings& tagger) { tagger.setTransientDetectionPercentage(old); });
        changeCountForEdit();
    }
    m_transientDetectionPercentage = percentage;
    // The exact value goes to the parser and the rounded one to observers: 49.6 is announced as
    // 50.
    m_transientDetection = static_cast<std::int32_t>(std::lround(percentage));
    updateTransients();
    announceNow(ZTTransientDetectionChangedNotification, { { "Percent", m_transientDetection } });
}

void ZTTaggerSettings::setNumberOfBeats(std::int32_t beats)
{
    MAIN_THREAD;
    if (!store(m_numberOfBeats, beats, &ZTTaggerSettings::setNumberOfBeats))
        return;
    // The parser has to know the beats before updateTransients derives from them. Its count is
    // unsigned, so a negative number is passed as 0.
    if (const loop::IFileParserRef reader = parser())
        reader->setNumberOfBeats(static_cast<std::uint32_t>(std::max(beats, 0)));
    updateTransients();
    finishEdit(ZTNumberOfBeatsChangedNotification, { { "Number of Beats", beats } }, false);
}

// ---- Transients ----

std::int64_t ZTTaggerSettings::transientValueAtIndex(std::size_t index) const
{
    MAIN_THREAD;
    // An index past the end gives 0, which is also a possible position, so callers check the index
    // if the difference matters.
    return index < m_transients.size() ? m_transients[index].sample : 0;
}

std::int32_t ZTTaggerSettings::transientTypeAtIndex(std::size_t index) const
{
    MAIN_THREAD;
    return index < m_transients.size() ? m_transients[index].type : 1;
}

// Asks for the transients to be handed to the parser soon, once for a run of edits. The notice is
// sent with this tagger as its object, which is what its own observer listens for. During undo and
// redo the observers set up in initWithDocument do this instead.
void ZTTaggerSettings::enqueueEngineUpdate()
{
    if (isUndoingOrRedoing())
        return;
    NotificationQueue::defaultQueue().enqueue(foundation::Notification(ZTUpdateEngineTransientsNotification, this),
        NotificationQueue::PostingStyle::AsSoonAsPossible, NotificationQueue::CoalesceOnName);
}

void ZTTaggerSettings::insertTransientValue(std::int64_t value, std::int32_t type)
{
    MAIN_THREAD;
    // Transients derived by updateTransients replace the list as a whole and must not leave one
    // undo step each.
    if (!m_transientUndoHackEnabled)
        registerInverse([value](ZTTaggerSettings& tagger) { tagger.removeTransientWithValue(value); });
    m_transients.push_back({ value, type });
    // A bulk load stops here: the caller sorts once at the end, and neither notices nor the change
    // count should see single transients.
    if (m_isLoading)
        return;
    announceNow(ZTTransientAddedNotification, { { "Value", value }, { "Type", type } });
    changeCountForEdit();
    enqueueEngineUpdate();
    sortTransients();
}

void ZTTaggerSettings::removeTransientWithValue(std::int64_t value)
{
    MAIN_THREAD;
    auto found = std::find_if(
        m_transients.begin(), m_transients.end(), [value](const Transient& t) { return t.sample == value; });
    // A position that is not in the list ends the call before any undo step is registered, so undo
    // has no empty step.
    if (found == m_transients.end())
        return;
    // Copied before erase makes the iterator invalid; the type goes along so that undo restores it
    // too.
    const Transient removed = *found;
    registerInverse([removed](ZTTaggerSettings& tagger) { tagger.insertTransientValue(removed.sample, removed.type); });
    m_transients.erase(found);
    if (m_isLoading)
        return;
    announceNow(ZTTransientRemovedNotification, { { "Value", value } });
    changeCountForEdit();
    enqueueEngineUpdate();
}

void ZTTaggerSettings::changeTransientWithValue(std::int64_t value, std::int64_t newValue)
{
    MAIN_THREAD;
    auto found = std::find_if(
        m_transients.begin(), m_transients.end(), [value](const Transient& t) { return t.sample == value; });
    if (found == m_transients.end())
        return;
    // The inverse is the same move with the two positions exchanged, and it finds the transient by
    // its new position.
    registerInverse([value, newValue](ZTTaggerSettings& tagger) { tagger.changeTransientWithValue(newValue, value); });
    found->sample = newValue;
    found->type = 1;
    // The place before the sort below, so it tells observers which entry of their present list has
    // moved.
    const int index = static_cast<int>(found - m_transients.begin());
    changeCountForEdit();
    if (m_isLoading)
        return;
    // The value here is in beats, while the notices for adding and removing carry a frame
    // position.
    announceNow(
        ZTTransientChangedNotification, { { "Value", transientValueToBeats(newValue) }, { "Transient", index } });
    enqueueEngineUpdate();
    sortTransients();
}

void ZTTaggerSettings::setTransientValue(std::int64_t value, std::size_t index)
{
    MAIN_THREAD;
    if (index < m_transients.size())
        changeTransientWithValue(m_transients[index].sample, value);
}

// Empties the list without an undo step or a change of the count, so by itself it does not mark
// the file as edited.
void ZTTaggerSettings::clearTransients()
{
    MAIN_THREAD;
    m_transients.clear();
    NotificationCenter::defaultCenter().post(ZTReloadTransientsNotification, m_document);
}

void ZTTaggerSettings::sortTransients()
{
    MAIN_THREAD;
    // Transients on the same frame keep the order they were added in, which removing or moving by
    // position relies on to take the earliest one.
    std::stable_sort(m_transients.begin(), m_transients.end(),
        [](const Transient& a, const Transient& b) { return a.sample < b.sample; });
}

// Replaces the whole list. Call it with m_isLoading set, as both callers do, or each record would
// be counted and announced as an edit of its own.
void ZTTaggerSettings::setTransientsFromVector(const std::vector<loop::IFileParser::TransientStruct>& records)
{
    MAIN_THREAD;
    m_transients.clear();
    for (const auto& record : records)
        insertTransientValue(record.mSamplePosition, record.mType);
    sortTransients();
}

// Has the parser derive the transients again from the present beats, division and percentage, and
// takes them over without undo steps or a change of the count. If the parser throws, the old list
// is still in place, because it is replaced only afterwards.
void ZTTaggerSettings::updateTransients()
{
    MAIN_THREAD;
    // Transients stored in a file stay as they are until this flag says that a setting has
    // changed.
    if (!m_transientSettingsHaveChanged)
        return;
    const loop::IFileRef file = m_source ? m_source->sourceRef()->getFile() : loop::IFileRef();
    const loop::IFileParserRef reader = file ? file->getFileParserRef() : loop::IFileParserRef();
    if (!reader)
        return;
    std::vector<loop::IFileParser::TransientStruct> derived;
    loop::guarded([&] {
        const loop::IFileDataRef data = file->getFileDataRef();
        loop::FormatInfo source, destination;
        std::uint32_t length = 0;
        std::uint64_t offset = 0;
        // The setup of the file's data is noted before deriving and put back after it, so that
        // other readers of the same data find it as they left it.
        const bool hadSetup = data && data->getReadSetup(source, length, offset, destination);
        reader->setTransients({});
        // The two settings have to reach the parser before deriveTransients, which works from
        // them.
        reader->setForceDivisionsAt(static_cast<std::int16_t>(m_transientDivision));
        reader->setTransientDetectionPercentage(m_transientDetectionPercentage);
        reader->deriveTransients();
        reader->getTransients(derived);
        if (hadSetup)
            data->setReadSetup(source, length, offset, destination);
    });
    // The old values are restored rather than set to false, because the call can come from
    // finishDetection, which is itself loading.
    const bool suppressed = m_transientUndoHackEnabled;
    const bool loading = m_isLoading;
    m_transientUndoHackEnabled = true;
    m_isLoading = true;
    setTransientsFromVector(derived);
    m_transientUndoHackEnabled = suppressed;
    m_isLoading = loading;
    sortTransients();
    // Posted directly and not through announceNow, so it also goes out during loading, when
    // finishDetection has found transients.
    NotificationCenter::defaultCenter().post(ZTReloadTransientsNotification, m_document);
}

std::vector<loop::IFileParser::TransientStruct> ZTTaggerSettings::transientRecords() const
{
    MAIN_THREAD;
    std::vector<loop::IFileParser::TransientStruct> records;
    records.reserve(m_transients.size());
    for (const Transient& transient : m_transients) {
        loop::IFileParser::TransientStruct record;
        record.mReserved0 = 0;
        record.mVersion = 1;
        record.mType = static_cast<std::int16_t>(transient.type);
        // The record holds 32 unsigned bits, so a negative position becomes 0 and one too large
        // becomes UINT32_MAX, instead of wrapping to some other frame.
        record.mSamplePosition = static_cast<std::uint32_t>(std::clamp<std::int64_t>(transient.sample, 0, UINT32_MAX));
        records.push_back(record);
    }
    return records;
}

// Hands the complete list to the parser, not a difference. It is therefore harmless to run it
// after an undo that touched no transient.
void ZTTaggerSettings::updateChangedTransients()
{
    MAIN_THREAD;
    if (const loop::IFileParserRef reader = parser())
        reader->setTransients(transientRecords());
}

// For a file that has just been saved: the source is reloaded but the tags are not read again, so
// the model, its undo steps and its count stay. The stamp comes from the caller, so a later change
// by another program can still be told apart.
void ZTTaggerSettings::fileWasRewritten(const ZTFileStamp& written)
{
    MAIN_THREAD;
    m_readStamp = written;
    if (!m_source)
        return;
    m_source->reloadFile();
}

// ---- Selection ----

void ZTTaggerSettings::saveFileSelectionState()
{
    MAIN_THREAD;
    foundation::UndoManager* undo = undoManager();
    if (!undo)
        return;
    const ZTFileSelection* selection = m_document ? m_document->fileSelection() : nullptr;
    ZTFileSelection::Rows rows = selection ? selection->selectedRowsSnapshot() : nullptr;
    // The step holds a snapshot of the rows, and looks the list up when it runs, because the list
    // may have changed or gone by then.
    undo->registerUndo(m_fileKey.get(), [document = m_document, rows] {
        // A null snapshot means that there was no list or no stored selection at the time, and an
        // empty selection is restored for it.
        if (ZTFileSelection* list = document ? document->fileSelection() : nullptr)
            list->restoreSelection(rows ? rows : std::make_shared<const ZTFileSelection::Selection>());
    });
}

void ZTTaggerSettings::updateRowSelection(const std::vector<int>& rows)
{
    MAIN_THREAD;
    if (ZTFileSelection* selection = m_document ? m_document->fileSelection() : nullptr)
        selection->updateRowSelection(rows);
}
