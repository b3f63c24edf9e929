#include "Application/ZTSaveController.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTPathText.h"
#include "Application/ZTProgressSheet.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Foundation/FolderLock.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ReplacementFile.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFile.h"
#include "Plinthe/IO/CFileByteSource.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/ActionBoundary.h"

namespace {

namespace fs = std::filesystem;

ZTSaveController::WriterFactory& writerFactory()
{
    static ZTSaveController::WriterFactory factory;
    return factory;
}

std::function<void(const std::string&)>& beforeCopyHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

// A localized format with its "%@" and "%d" filled in order.
std::string format(const char* key, const std::vector<std::string>& values)
{
    std::string text = LocalizedString::forKey(key);
    std::size_t at = 0;
    for (const std::string& value : values) {
        const std::size_t object = text.find("%@", at);
        const std::size_t number = text.find("%d", at);
        const std::size_t found = std::min(object, number);
        if (found == std::string::npos)
            break;
        text.replace(found, 2, value);
        at = found + value.size();
    }
    return text;
}

// At most 49 bytes and a terminator, never cutting a character of several bytes in two.
template <std::size_t N> void copyText(char (&field)[N], const std::string& text)
{
    std::size_t length = std::min(text.size(), N - 1);
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

bool isWritable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

// A file its owner made read-only is not written over, even by a user whom the permissions
// would not stop (root), as the writer refuses it.
bool isReadOnlyFile(const fs::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && ((status.st_mode & 0222) == 0 || !isWritable(path));
}

std::string fill(const char* key, const std::string& value) { return format(key, { value }); }

// The longest name of a file on the usual file systems, in bytes.
constexpr std::size_t kLongestName = 255;

// At most that many bytes of the name, never cutting a character of several bytes in two.
std::string fitName(std::string name, std::size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    name.resize(cut);
    return name;
}

std::string stem(const std::string& path) { return fs::path(path).stem().string(); }

// The first of "name.aiff", "name 2.aiff", "name 3.aiff" ... in the folder that isFree accepts; a
// name as long as names may be is cut to fit (".aiff" is a byte longer than ".wav").
fs::path firstFreeName(
    const fs::path& folder, const std::string& name, const std::function<bool(const fs::path&)>& isFree)
{
    for (int number = 1;; ++number) {
        const std::string suffix = (number == 1 ? std::string() : " " + std::to_string(number)) + ".aiff";
        const fs::path candidate = folder / (fitName(name, kLongestName - suffix.size()) + suffix);
        if (isFree(candidate))
            return candidate;
    }
}

bool isOnDisk(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// What a save must keep of the file (its audio, the chunks of other programs) cannot be read: no
// other place to write to would help.
class UnreadableSource : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Read> auto reading(Read read)
{
    try {
        return read();
    } catch (const UnreadableSource&) {
        throw;
    } catch (const std::exception& exception) {
        throw UnreadableSource(exception.what());
    }
}

} // namespace

ZTSaveController::ZTSaveController(ZTUIController* controller)
    : m_uiController(controller)
{
}

ZTSaveController::~ZTSaveController()
{
    if (m_saveSheet)
        delete m_saveSheet.data();
}

QDialog* ZTSaveController::saveSheet() const { return m_saveSheet.data(); }

void ZTSaveController::setWriterFactory(WriterFactory factory) { writerFactory() = std::move(factory); }

void ZTSaveController::setBeforeCopyHook(std::function<void(const std::string&)> hook)
{
    beforeCopyHook() = std::move(hook);
}

ui::AlertRequest ZTSaveController::promptSaveSheet() { return ZTDocument::savePrompt("SAVE_PROMPT_TITLE"); }

void ZTSaveController::switchEdit(int tag)
{
    MAIN_THREAD;
    switch (tag) {
    case 0:
        m_applyType = kSwitchToAIFF;
        break;
    case 1:
        m_applyType = kKeepWAV;
        break;
    case -1:
        m_applyType = kCancel;
        break;
    default:
        m_applyType = kAsk;
        break;
    }
}

QWidget* ZTSaveController::mainWindow() const
{
    return m_uiController && m_uiController->isWindowLoaded() ? m_uiController->window() : nullptr;
}

// ---- Saving ----

ZTSaveController::UnderWay::UnderWay(ZTSaveController& saving)
    : m_saving(&saving)
{
    ++saving.m_savesUnderWay;
}

ZTSaveController::UnderWay::~UnderWay()
{
    if (--m_saving->m_savesUnderWay == 0)
        m_saving->runWaitingSoon();
}

void ZTSaveController::runWhenSaved(std::function<void()> action)
{
    MAIN_THREAD;
    if (!isSaving() && m_afterSaving.empty()) {
        action();
        return;
    }
    m_afterSaving.push_back(std::move(action));
    if (!isSaving())
        runWaitingSoon();
}

void ZTSaveController::runWaitingSoon()
{
    if (m_afterSaving.empty() || m_runWaitingPending)
        return;
    m_runWaitingPending = true;
    // From the event loop, once whoever ended the save has unwound.
    foundation::Ref<ZTSaveController> keep(this);
    QTimer::singleShot(0, qApp, [keep] {
        keep->m_runWaitingPending = false;
        // One at a time, in the order asked: one that saves keeps the others waiting until its
        // save is over, and a save begun meanwhile by another way in does the same.
        if (keep->isSaving() || keep->m_afterSaving.empty())
            return;
        std::function<void()> action = std::move(keep->m_afterSaving.front());
        keep->m_afterSaving.pop_front();
        action();
        if (!keep->isSaving())
            keep->runWaitingSoon();
    });
}

bool ZTSaveController::saveSettingsInArray(const std::vector<ZTTaggerSettings*>& taggers)
{
    MAIN_THREAD;
    const UnderWay underWay(*this);
    // What killed saves left in a folder is looked for once, however many of its files are saved.
    const foundation::ReplacementFile::SweepOnce sweep;
    // Text still being typed belongs to the tags being saved.
    if (m_uiController && m_uiController->isWindowLoaded())
        m_uiController->commitEditing();
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, m_uiController);

    m_applyType = static_cast<ApplyType>(LoopPreferences::intForKey(ZTSwitchAfterConvertKey));
    m_apply = m_applyType != kAsk;
    m_currentlySaving = 1;
    m_totalToSave = static_cast<int>(taggers.size());
    m_filesToSwap.clear();
    // The keyboard goes back where it was once the save and its sheet are done.
    QWidget* window = mainWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();

    const std::vector<foundation::Ref<ZTTaggerSettings>> kept(taggers.begin(), taggers.end());
    bool allSaved = true;
    bool rewritten = false;
    auto step = [&](std::size_t index) {
        ZTTaggerSettings* tagger = kept[index].get();
        m_currentlySaving = static_cast<int>(index) + 1;
        const std::string path = tagger->fileLocation();
        // A loop whose beats are still being found gets them first, so that the file holds the
        // beats the window shows once they are. A file deleted since it was opened cannot be read
        // for them: it is saved from what is held, and its beats are found once it is back.
        if (tagger->isDetectionPending()) {
            bool found = false;
            try {
                tagger->finishDetection();
                found = true;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "The beats of %s are found after its save: %s\n", path.c_str(), error.what());
            }
            if (found && m_uiController && m_uiController->isWindowLoaded())
                m_uiController->presenter().beatsWereFound(tagger);
        }
        const bool saved = saveSettings(tagger, path);
        allSaved = saved && allSaved;
        rewritten = rewritten || (saved && m_lastTarget == path);
        return tagger->fileLocation();
    };
    // Many files are long work: the window stays drawn, shows the count and can cancel between
    // two files.
    std::size_t done = 0;
    if (m_uiController && m_uiController->isWindowLoaded()) {
        done = m_uiController->presenter().runLongWork(
            ZTTaggingView::Work::kSavingFiles, LocalizedString::forKey("SAVING_FILES"), kept.size(), step);
    } else {
        for (; done < kept.size(); ++done)
            step(done);
    }
    if (done < kept.size())
        allSaved = false;
    // The preview plays a file written over as it is now, and holds it open as it did before.
    if (rewritten && m_uiController && m_uiController->isWindowLoaded())
        m_uiController->presenter().refeedPreview();
    if (window && window->isVisible())
        window->activateWindow();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (ZTDocument* document = m_uiController ? m_uiController->document() : nullptr)
        foundation::NotificationCenter::defaultCenter().post(
            "Replace WAV with AIFF Notification", document, { { "Files", m_filesToSwap } });
    // The files the save moved are listed again in the background, and no file is shown until
    // they are: keys typed meanwhile wait for them, so that they reach the files they were typed
    // for, however long the listing takes. A long listing puts up the list's sheet, which counts,
    // can cancel, and takes the keys from then on.
    if (ZTFileList* list = m_uiController ? m_uiController->fileList() : nullptr; list && !m_filesToSwap.empty()) {
        QElapsedTimer waited;
        waited.start();
        bool busy = false;
        const foundation::ScopeExit idle([&busy] {
            if (busy)
                QApplication::restoreOverrideCursor();
        });
        while (list->isListingMovedFiles() && list->isAddingFiles()
            && !(list->openPanel() && list->openPanel()->isVisible())) {
            if (!busy && waited.elapsed() >= 500) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                busy = true;
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(2);
        }
    }
    return allSaved;
}

void ZTSaveController::showSaveProgress(const std::string& path, std::size_t done, std::size_t total)
{
    MAIN_THREAD;
    if (!m_saveSheet) {
        m_saveSheet = new ZTProgressSheet(mainWindow(), QStringLiteral("m_saveSheet"));
        m_saveSheet->setCancelHandler([this] {
            if (m_uiController)
                m_uiController->presenter().cancelLongWork();
        });
    }
    if (!m_saveSheet->isVisible())
        m_saveSheet->begin({});
    m_saveSheet->setTitle(QString::fromStdString(m_currentTitle));
    m_saveSheet->setDetail(QString::fromStdString(path));
    m_saveSheet->setProgress(done, total);
}

void ZTSaveController::endSaveProgress()
{
    MAIN_THREAD;
    // The sheet ends with the save: while it shows, the window takes no keys or clicks.
    if (m_saveSheet && m_saveSheet->isVisible()) {
        m_saveSheet->end();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

bool ZTSaveController::saveSettings(ZTTaggerSettings* tagger, const std::string& path)
{
    MAIN_THREAD;
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(source, "source");
    m_currentTitle = format(
        "SAVE_TITLE", { stem(path), std::to_string(m_currentlySaving), std::to_string(std::max(m_totalToSave, 1)) });

    m_lastTarget.clear();
    std::error_code error;
    const bool onDisk = fs::exists(path, error);
    // A file that is no longer a loop file is told as such, before anything is asked about it.
    if (onDisk) {
        try {
            readFileNow(path);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Saving %s failed: %s\n", path.c_str(), exception.what());
            alertUnableToSave(path, "ERROR_SAVE_UNREADABLE", exception.what(), "ERROR_SAVE_NOTHING_WRITTEN");
            return false;
        }
    }
    // An AIFF file gone since it was read is still one: it is written back where it was, not converted.
    const bool sourceIsAIFF
        = onDisk ? AudioSource::isFileAIFF(path) : tagger->containerKind() == ZTTaggerSettings::kAIFF;
    // A place chosen because the file was gone from its own holds for this file alone.
    const std::string location = m_saveLocation;
    struct Restore {
        ZTSaveController* saving;
        const std::string& location;
        ~Restore() { saving->m_saveLocation = location; }
    } restore { this, location };
    // The file the user means to save over: the one the window read, or the one at the place when
    // the user said to save anyway. Another save may come between the question and the write
    // (another copy of the program): the write then finds another file, and asks again.
    ZTFileStamp judged = tagger->readStamp();
    bool goneAccepted = false;
    ZTFileStamp place = ZTFileStamp::of(path);
    std::optional<std::string> target;
    for (;;) {
        ZTFileStamp::Change change = judged.changeTo(place);
        if (change == ZTFileStamp::Change::kGone && goneAccepted)
            change = ZTFileStamp::Change::kNone;
        if (change != ZTFileStamp::Change::kNone) {
            std::string chosen;
            if (!mayWrite(tagger, change, sourceIsAIFF, chosen))
                return false;
            if (change == ZTFileStamp::Change::kGone)
                goneAccepted = true;
            else
                judged = place;
            if (!chosen.empty()) {
                m_saveLocation = chosen;
                target.reset();
            }
        }
        if (!target) {
            target = convertFilePathForWrite(path, sourceIsAIFF);
            if (!target || m_applyType == kCancel)
                return false;
        }
        const bool existed = fs::exists(*target, error);
        try {
            const Written written = writeFile(tagger, *target, !existed, judged, goneAccepted);
            place = written.place;
            if (written.done)
                break;
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Saving %s failed: %s\n", target->c_str(), exception.what());
            // The writer puts a file in place only once it is complete; whatever stands at a new
            // target now is not one this save can vouch for.
            if (!existed && fs::exists(*target, error))
                fs::remove(*target, error);
            const bool unreadable = dynamic_cast<const UnreadableSource*>(&exception) != nullptr;
            const bool gone = !fs::exists(tagger->fileLocation(), error);
            // The way out named is one that works: a file that cannot be read is saved once it is
            // back; one that was read but not written can go to another place.
            const char* outcome = gone ? (unreadable ? "ERROR_SAVE_SOURCE_GONE" : "ERROR_SAVE_GONE")
                : existed              ? "ERROR_SAVE_KEPT"
                                       : "ERROR_SAVE_NOTHING_WRITTEN";
            alertUnableToSave(
                *target, unreadable ? "ERROR_SAVE_UNREADABLE" : "ERROR_SAVE_UNABLE", exception.what(), outcome);
            return false;
        }
    }
    if (*target == tagger->fileLocation()) {
        // Written: whatever reading the file again finds, the save itself stands.
        try {
            tagger->fileWasRewritten(place);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Reading %s again after saving failed: %s\n", target->c_str(), exception.what());
        }
    }
    tagger->updateChangeCount(ZTTaggerSettings::kChangeCleared);
    m_lastTarget = *target;
    if (!sourceIsAIFF && *target != tagger->fileLocation())
        m_convertedFrom[*target] = tagger->fileLocation();
    if (*target != tagger->fileLocation() && (m_applyType == kSwitchToAIFF || sourceIsAIFF))
        m_filesToSwap.emplace_back(tagger->fileLocation(), *target);
    return true;
}

ZTSaveController::Written ZTSaveController::writeFile(
    ZTTaggerSettings* tagger, const std::string& target, bool isNew, const ZTFileStamp& judged, bool mayBeGone)
{
    AudioSource* source = tagger->audioSource();
    const loop::IFileRef held = source->sourceRef()->getFile();
    if (!held || !held->getFileParserRef())
        throw std::runtime_error("the loop has no file to save");
    // The parser the program read the file with holds the edits that go to it directly (the beats).
    const loop::IFileParserRef edits = held->getFileParserRef();
    const std::string& path = tagger->fileLocation();
    Written written;
    // Another save of the folder, by another copy of the program, waits until this file is judged,
    // read and replaced, and then finds the file this one wrote. A loop opened through a symbolic link
    // is saved into the file the link names: the turn is that file's folder's.
    const foundation::FolderLock turn(
        foundation::ReplacementFile::folderOf(foundation::ReplacementFile::fileBehindLinks(path)));
    // What a save keeps of the file (its audio, the chunks of other programs) is read from the file
    // on disk now, never from what was read of it before: an earlier save, or another program, may
    // have replaced it since. All of it comes from the one file judged, however the name changes
    // hands meanwhile. A file deleted while it was open is saved from what the program still holds.
    loop::IFileRef file = held;
    std::shared_ptr<loop::CFileByteSource> bytes;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
        bytes = reading([fd] { return std::make_shared<loop::CFileByteSource>(fd); });
        written.place = ZTFileStamp::of(*bytes);
        if (judged.changeTo(written.place) != ZTFileStamp::Change::kNone)
            return written;
        file = reading([&] {
            loop::IFileRef current = new loop::CFile(path, bytes);
            current->getFileParserRef()->parse(loop::IFileParser::kParseAll);
            return current;
        });
    } else if (errno == ENOENT || errno == ENOTDIR) {
        if (!mayBeGone)
            return written;
    } else {
        throw UnreadableSource(std::strerror(errno));
    }
    const loop::IFileParserRef parser = file->getFileParserRef();
    const loop::IFileDataRef data = file->getFileDataRef();
    if (!parser || !data)
        throw UnreadableSource("the loop file cannot be read");
    // Chunks of other programs are copied from the file itself, which is gone.
    if (const auto* chunks = dynamic_cast<const loop::CAIFFileParser*>(parser.getPtr());
        file == held && chunks && !chunks->getPassThroughChunks().empty())
        throw UnreadableSource(LocalizedString::forKey("ERROR_SAVE_CHUNKS_GONE"));

    loop::IFileParser::FileInformation information;
    parser->getFileInformation(information);
    for (const ZTTag& tag : ZTTag::all())
        if (tag.information)
            information.*tag.information = (tagger->*tag.text)();
    parser->setFileInformation(information);

    tagging::BasicTaggingChunk basic {};
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    if (!edits->getBasicTaggingChunk(basic))
        parser->getBasicTaggingChunk(basic);
    basic.mTaggingVersion = 1;
    for (const ZTTag& tag : ZTTag::all())
        if (tag.chunk)
            basic.*tag.chunk = static_cast<std::int16_t>(tag.stored(*tagger));
    parser->setBasicTaggingChunk(basic);

    loop::IFileParser::TimeSignature signature;
    signature.mTop = static_cast<std::int8_t>(tagger->timeSignatureTop());
    signature.mBottom = static_cast<std::int8_t>(tagger->timeSignatureBottom());
    parser->setTimeSignature(signature);

    loop::IFileParser::GenreStruct genre;
    copyText(genre.mGenre, tagger->genre());
    parser->setGenre(genre);
    loop::IFileParser::InstrumentStruct instrument;
    copyText(instrument.mCategory, tagger->instrumentCategory());
    copyText(instrument.mInstrument, tagger->instrument());
    parser->setInstrument(instrument);

    std::vector<loop::IFileParser::DescriptorStruct> descriptors;
    for (const std::string& word : tagger->descriptorsToSave()) {
        loop::IFileParser::DescriptorStruct record;
        copyText(record.mDescriptor, word);
        descriptors.push_back(record);
    }
    parser->setDescriptors(descriptors);

    // The preview plays the transients as the list holds them; the file gets the same.
    tagger->updateChangedTransients();
    parser->setTransients(tagger->transientRecords());
    if (tagger->document() && tagger->document()->shouldBatchModifyTag(ZTDocument::kBatchNumberOfBeats))
        parser->setNumberOfBeats(static_cast<std::uint32_t>(std::max(tagger->numberOfBeats(), 0)));
    parser->setForceDivisionsAt(static_cast<std::int16_t>(tagger->transientDivision()));
    parser->setTransientDetectionPercentage(tagger->transientDetectionPercentage());

    loop::FormatInfo format;
    format.mSampleRate = -1.0;
    parser->getFormatInfo(format);
    const std::uint32_t channels = std::max<std::uint32_t>(format.mChannelsPerFrame, 1);
    const std::uint32_t bytesPerSample = std::max<std::uint32_t>(format.mBytesPerFrame / channels, 1);
    const std::uint64_t count = parser->getSampleLengthInBytes() / bytesPerSample;

    const WriterFactory& factory = writerFactory();
    loop::CAIFWriterRef writer = factory ? factory(target, parser, isNew) : new loop::CAIFWriter(target, parser, isNew);
    // A program that does not wait for its turn may still replace or rewrite the file meanwhile, or
    // put one where none was: its file is then left as it is, and the user asked about it.
    const bool replacing = target == path;
    auto stillJudged = [&](const ZTFileStamp& now) {
        return bytes ? written.place.changeTo(now) == ZTFileStamp::Change::kNone : !now.exists();
    };
    if (replacing)
        writer->setReplaceCheck([&] {
            return stillJudged(ZTFileStamp::of(path)) ? std::string() : "another program changed it meanwhile";
        });
    if (const auto& hook = beforeCopyHook())
        hook(path);

    // Only the data the program holds (the preview's) has a setup to hand back.
    loop::FormatInfo oldSource, oldDestination;
    std::uint32_t oldLength = 0;
    std::uint64_t oldOffset = 0;
    const bool hadSetup = file == held && data->getReadSetup(oldSource, oldLength, oldOffset, oldDestination);
    auto restore = [&] {
        if (hadSetup)
            data->setReadSetup(oldSource, oldLength, oldOffset, oldDestination);
    };
    try {
        reading(
            [&] { data->setReadSetup(format, static_cast<std::uint32_t>(count), parser->getSampleOffset(), format); });
        for (std::uint64_t position = 0; position < count;) {
            std::uint64_t last = 0;
            const void* samples = reading([&] { return data->getData(position, count - 1, last, true); });
            // A read that brings nothing would never end the copy.
            if (!samples || last < position)
                throw UnreadableSource("the audio of the loop file cannot be read");
            writer->write(samples, position, last - position + 1);
            position = last + 1;
        }
        if (!writer->isClosed())
            writer->close();
    } catch (...) {
        writer->abandon();
        restore();
        // The file was changed under the save (what was read of it, or found before the rename):
        // the user is asked about the other program's file, which stays as it was left.
        if (replacing) {
            const ZTFileStamp now = ZTFileStamp::of(path);
            if (!stillJudged(now)) {
                written.place = now;
                return written;
            }
        }
        throw;
    }
    restore();
    written.done = true;
    // Taken before another copy of the program may act on the file: it is the one written.
    if (replacing)
        written.place = ZTFileStamp::of(path);
    return written;
}

loop::IFileRef ZTSaveController::readFileNow(const std::string& path)
{
    return reading([&] {
        loop::IFileRef current = new loop::CFile(path);
        current->getFileParserRef()->parse(loop::IFileParser::kParseAll);
        return current;
    });
}

bool ZTSaveController::mayWrite(
    ZTTaggerSettings* tagger, ZTFileStamp::Change change, bool sourceIsAIFF, std::string& chosen)
{
    const std::string& path = tagger->fileLocation();
    // A place chosen for this save (Save As, Change Save Location) is the user's word already.
    const bool placeChosen = !m_saveLocation.empty();
    switch (change) {
    case ZTFileStamp::Change::kNone:
        return true;
    case ZTFileStamp::Change::kChanged: {
        // Another program's tags give way only when the user says so; a copy elsewhere (a chosen
        // place, a WAV file's conversion) takes nothing's place.
        if (placeChosen || !sourceIsAIFF)
            return true;
        if (ui::DialogService::current().runModalAlert(changedPrompt(path)) == ui::kAlertDefaultReturn)
            return true;
        break;
    }
    case ZTFileStamp::Change::kGone: {
        // Written where it was (or converted beside where it was) only when the user says so: it
        // may live on elsewhere now.
        if (placeChosen)
            return true;
        const int answer = ui::DialogService::current().runModalAlert(gonePrompt(path));
        if (answer == ui::kAlertAlternateReturn)
            return true;
        if (answer == ui::kAlertDefaultReturn) {
            ui::OpenPanelRequest panel;
            panel.title = stem(path);
            panel.fileTypes = { "aiff" };
            panel.directory = fs::path(path).parent_path().string();
            if (const std::string answered = ui::DialogService::current().runModalSavePanel(panel); !answered.empty()) {
                chosen = aiffNameForChosenPath(answered);
                return true;
            }
        }
        break;
    }
    case ZTFileStamp::Change::kReplaced:
    case ZTFileStamp::Change::kUnreadable: {
        // The audio a save would copy is another loop's: the tags go nowhere, here or elsewhere.
        std::fprintf(stderr, "Saving %s refused: another file stands at its place\n", path.c_str());
        ui::ActionBoundary::Failure failure;
        failure.action = "Save";
        failure.path = path;
        failure.title = format("ERROR_SAVE", { stem(path) });
        failure.reason = LocalizedString::forKey("ERROR_SAVE_REPLACED");
        failure.outcome = LocalizedString::forKey("ERROR_SAVE_NOTHING_WRITTEN");
        ui::ActionBoundary::reportModally(failure);
        return false;
    }
    }
    // Cancel: the save stops here, as the other questions of a save stop it.
    m_applyType = kCancel;
    return false;
}

ui::AlertRequest ZTSaveController::changedPrompt(const std::string& path)
{
    ui::AlertRequest alert;
    alert.style = ui::AlertRequest::Style::Warning;
    alert.title = format("CHANGED_ON_DISK", { stem(path) });
    alert.message = LocalizedString::forKey("CHANGED_ON_DISK_MESSAGE");
    alert.defaultButton = LocalizedString::forKey("SAVE_ANYWAY_BUTTON");
    alert.otherButton = LocalizedString::forKey("CANCEL_BUTTON");
    alert.cancelReturn = ui::kAlertOtherReturn;
    return alert;
}

ui::AlertRequest ZTSaveController::gonePrompt(const std::string& path)
{
    ui::AlertRequest alert;
    alert.style = ui::AlertRequest::Style::Warning;
    alert.title = format("GONE_FROM_DISK", { stem(path) });
    alert.message
        = fill("GONE_FROM_DISK_MESSAGE", ZTPathText::macPathFromUnixPath(fs::path(path).parent_path().string()));
    alert.defaultButton = LocalizedString::forKey("SAVE_AS_BUTTON");
    alert.alternateButton = LocalizedString::forKey("SAVE_HERE_BUTTON");
    alert.otherButton = LocalizedString::forKey("CANCEL_BUTTON");
    alert.cancelReturn = ui::kAlertOtherReturn;
    return alert;
}

void ZTSaveController::alertUnableToSave(
    const std::string& target, const char* failureKey, const std::string& reason, const std::string& outcomeKey)
{
    ui::ActionBoundary::Failure failure;
    failure.action = "Save";
    failure.path = target;
    failure.title = format("ERROR_SAVE", { stem(target) });
    failure.reason = fill(failureKey, ui::ActionBoundary::readableReason(reason));
    failure.outcome = LocalizedString::forKey(outcomeKey);
    ui::ActionBoundary::reportModally(failure);
}

// ---- Where a file goes ----

fs::path ZTSaveController::conversionTarget(const fs::path& folder, const std::string& source) const
{
    ZTFileList* list = m_uiController ? m_uiController->fileList() : nullptr;
    return firstFreeName(folder, fs::path(source).stem().string(), [&](const fs::path& candidate) {
        const auto converted = m_convertedFrom.find(candidate.string());
        const bool takenByConversion = converted != m_convertedFrom.end() && converted->second != source;
        const bool listed = list && list->indexOfFileAtPath(candidate.string()) != ZTFileList::kNotFound;
        const bool ownConversion = converted != m_convertedFrom.end() && converted->second == source;
        // A file already there is the user's (notes, another loop), unless it is this one.
        return ownConversion || candidate == fs::path(source)
            || (!takenByConversion && !listed && !isOnDisk(candidate));
    });
}

std::string ZTSaveController::aiffNameForChosenPath(const std::string& chosen)
{
    MAIN_THREAD;
    if (AudioSource::hasAIFFExtension(chosen))
        return chosen;
    // The panel confirmed the name it showed, not the one with ".aiff" added: that one takes no
    // file's place.
    const fs::path path(chosen);
    return firstFreeName(path.parent_path(), path.filename().string(), [](const fs::path& candidate) {
        return !isOnDisk(candidate);
    }).string();
}

bool ZTSaveController::isUsableTarget(
    const fs::path& target, const fs::path& folder, bool conversion, std::string& reason) const
{
    std::error_code error;
    if (fs::exists(target, error)) {
        if (isReadOnlyFile(target)) {
            reason = fill("ERROR_SAVE_READ_ONLY", target.filename().string());
            return false;
        }
        // The new file is made in the folder and put in the target's place, so the folder must
        // take new files even when the target itself may be written.
        if (!isWritable(folder)) {
            reason = fill("ERROR_SAVE_MESSAGE", folder.filename().string());
            return false;
        }
        return true;
    }
    if (fs::exists(folder, error)) {
        if (isWritable(folder))
            return true;
        reason = fill("ERROR_SAVE_MESSAGE", folder.filename().string());
        return false;
    }
    // A conversion makes its folder, in a folder that must take it.
    if (conversion && isWritable(folder.parent_path()))
        return true;
    reason = conversion ? fill("ERROR_SAVE_MESSAGE", folder.parent_path().filename().string())
                        : fill("ERROR_SAVE_NO_FOLDER", folder.filename().string());
    return false;
}

std::optional<std::string> ZTSaveController::convertFilePathForWrite(const std::string& path, bool sourceIsAIFF)
{
    MAIN_THREAD;
    std::error_code error;
    fs::path target;
    fs::path folder;
    bool conversion = false;
    const fs::path source(path);
    if (fs::is_directory(source, error)) {
        folder = source;
        target = conversionTarget(folder, path);
    } else if (sourceIsAIFF) {
        // Written over itself under its own name, whatever that is (none, ".aif", ".AIFF",
        // ".aifc"); a file deleted while it was open, where it was.
        target = source;
        folder = source.parent_path();
    } else {
        folder = source.parent_path() / LocalizedString::forKey("CONVERTED_TO_AIFF_FOLDER");
        target = conversionTarget(folder, path);
        conversion = true;
    }
    // A chosen place wins, also for a file that is gone from where it was.
    if (!m_saveLocation.empty()) {
        const fs::path location(m_saveLocation);
        // A file named in the save panel is the user's choice; in a chosen folder the file gets a
        // name no other file there has.
        const bool namedFile = !fs::is_directory(location, error) && AudioSource::hasAIFFExtension(m_saveLocation);
        target = namedFile ? location : conversionTarget(location, path);
        folder = target.parent_path();
        conversion = false;
    }

    for (std::string reason; !isUsableTarget(target, folder, conversion, reason);) {
        const int answer = ui::DialogService::current().runModalAlert(unusableTargetPrompt(path, reason));
        if (answer == ui::kAlertAlternateReturn)
            continue;
        if (answer == ui::kAlertDefaultReturn) {
            ui::OpenPanelRequest panel;
            panel.title = target.filename().string();
            panel.fileTypes = { "aiff" };
            panel.directory = (conversion && !fs::exists(folder, error) ? folder.parent_path() : folder).string();
            const std::string chosen = ui::DialogService::current().runModalSavePanel(panel);
            if (!chosen.empty()) {
                target = aiffNameForChosenPath(chosen);
                folder = target.parent_path();
                conversion = false;
                continue;
            }
        }
        m_applyType = kCancel;
        return std::nullopt;
    }
    // The conversion folder is made by the writer with the file's completion, so that a save
    // that fails or is cancelled leaves no empty folder behind.
    if (conversion && !ZTDocument::isSavingAtClose())
        promptEditChangeForAIFF(target.string(), path);
    return target.string();
}

std::string ZTSaveController::fileKindName(const std::string& path)
{
    MAIN_THREAD;
    if (AudioSource::isFileWAVE(path))
        return "WAV";
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".AIF" || extension == ".AIFF" || extension == ".AIFC" || AudioSource::isFileAIFF(path))
        return "AIFF";
    return extension.size() > 1 ? extension.substr(1) : std::string("Original");
}

ui::AlertRequest ZTSaveController::unusableTargetPrompt(const std::string& path, const std::string& reason)
{
    ui::AlertRequest alert;
    alert.style = ui::AlertRequest::Style::Critical;
    alert.title = format("ERROR_SAVE", { stem(path) });
    alert.message = reason;
    alert.defaultButton = LocalizedString::forKey("ERROR_SAVE_CHOOSE_ANOTHER");
    alert.alternateButton = LocalizedString::forKey("ERROR_SAVE_TRY_AGAIN");
    alert.otherButton = LocalizedString::forKey("ERROR_SAVE_CANCEL");
    alert.cancelReturn = ui::kAlertOtherReturn;
    return alert;
}

ui::AlertRequest ZTSaveController::convertPrompt(const std::string& target, const std::string& source, bool applyToAll)
{
    ui::AlertRequest panel;
    panel.style = ui::AlertRequest::Style::Informational;
    panel.title = format("CONVERT_FILE", { stem(target) });
    panel.message = ZTPathText::macPathFromUnixPath(target);
    panel.defaultButton = LocalizedString::forKey("CONVERT_SWITCH_BUTTON");
    // The file kept is the user's own, of its own type (a damaged AIFF is rewritten as well).
    panel.alternateButton = format("CONVERT_KEEP_BUTTON", { fileKindName(source) });
    panel.otherButton = LocalizedString::forKey("CANCEL_BUTTON");
    panel.cancelReturn = ui::kAlertOtherReturn;
    panel.checkBoxTitle = LocalizedString::forKey("CONVERT_APPLY_ALL");
    panel.checkBoxState = applyToAll;
    return panel;
}

void ZTSaveController::promptEditChangeForAIFF(const std::string& target, const std::string& source)
{
    MAIN_THREAD;
    if (m_apply)
        return;
    const ui::AlertRequest panel = convertPrompt(target, source, m_apply);
    bool applyToAll = m_apply;
    const int answer = ui::DialogService::current().runModalAlert(panel, applyToAll);
    applyEdit(applyToAll);
    switchEdit(answer == ui::kAlertDefaultReturn ? 0 : answer == ui::kAlertAlternateReturn ? 1 : -1);
}
