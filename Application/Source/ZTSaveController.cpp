#include "Application/ZTSaveController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Application/ZTDocument.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/TextField.h"

namespace {

namespace fs = std::filesystem;

// A save that takes longer than this shows its progress sheet.
constexpr qint64 kSheetDelayMilliseconds = 400;

ZTSaveController::WriterFactory& writerFactory()
{
    static ZTSaveController::WriterFactory factory;
    return factory;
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

std::string stem(const std::string& path) { return fs::path(path).stem().string(); }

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

ui::AlertRequest ZTSaveController::promptSaveSheet() { return ZTDocument::savePrompt("SAVE_PROMPT_TITLE"); }

void ZTSaveController::switchEdit(int tag)
{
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

bool ZTSaveController::saveSettingsInArray(const std::vector<ZTTaggerSettings*>& taggers)
{
    // Text still being typed belongs to the tags being saved.
    if (auto* field = dynamic_cast<ui::TextField*>(QApplication::focusWidget()); field && field->isModified())
        field->validateEditing();
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, m_uiController);

    m_applyType = static_cast<ApplyType>(LoopPreferences::intForKey(ZTSwitchAfterConvertKey));
    m_apply = m_applyType != kAsk;
    m_currentlySaving = 1;
    m_totalToSave = static_cast<int>(taggers.size());
    m_filesToSwap.clear();

    QWidget* window = mainWindow();
    if (!m_saveSheet) {
        m_saveSheet = new QDialog(window);
        m_saveSheet->setObjectName("m_saveSheet");
        m_saveSheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        m_saveSheet->setMinimumWidth(420);
        auto* layout = new QVBoxLayout(m_saveSheet);
        m_saveTitle = new QLabel(m_saveSheet);
        m_saveTitle->setObjectName("m_saveTitle");
        m_saveProgress = new QProgressBar(m_saveSheet);
        m_saveProgress->setObjectName("m_saveProgress");
        m_saveFilePath = new QLabel(m_saveSheet);
        m_saveFilePath->setObjectName("m_saveFilePath");
        m_saveFilePath->setTextFormat(Qt::PlainText);
        m_saveTitle->setTextFormat(Qt::PlainText);
        layout->addWidget(m_saveTitle);
        layout->addWidget(m_saveProgress);
        layout->addWidget(m_saveFilePath);
    }
    m_saveFilePath->clear();
    m_saveProgress->setRange(1, std::max(m_totalToSave, 1));
    m_saveProgress->setValue(1);
    // The sheet shows only for a save that takes a while, and then for long enough to be on the
    // screen: a window shown and hidden again before the event loop ran leaves the keyboard with
    // no window at all under some window managers.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    m_saveStarted.start();

    bool allSaved = true;
    for (ZTTaggerSettings* tagger : taggers) {
        const foundation::Ref<ZTTaggerSettings> keep(tagger);
        allSaved = saveSettings(tagger, tagger->fileLocation()) && allSaved;
        ++m_currentlySaving;
        m_saveProgress->setValue(std::min(m_currentlySaving, m_totalToSave));
        if (m_saveSheet->isVisible())
            m_saveProgress->repaint();
    }
    // The sheet ends with the save: while it shows, the window takes no keys or clicks.
    if (m_saveSheet->isVisible()) {
        m_saveSheet->hide();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The keyboard goes back where it was before the save.
    if (window && window->isVisible())
        window->activateWindow();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (ZTDocument* document = m_uiController ? m_uiController->document() : nullptr)
        foundation::NotificationCenter::defaultCenter().post(
            "Replace WAV with AIFF Notification", document, { { "Files", m_filesToSwap } });
    return allSaved;
}

void ZTSaveController::showProgress(const std::string& title, const std::string& path)
{
    if (!m_saveTitle)
        return;
    m_saveTitle->setText(QString::fromStdString(title));
    m_saveFilePath->setText(QString::fromStdString(path));
    if (!m_saveSheet->isVisible() && m_saveStarted.isValid() && m_saveStarted.elapsed() >= kSheetDelayMilliseconds) {
        m_saveSheet->show();
        // Mapped and drawn before the work goes on; what the user does meanwhile waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_saveSheet->isVisible()) {
        m_saveTitle->repaint();
        m_saveFilePath->repaint();
    }
}

bool ZTSaveController::saveSettings(ZTTaggerSettings* tagger, const std::string& path)
{
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(source, "source");
    showProgress(format("SAVE_TITLE",
                     { stem(path), std::to_string(m_currentlySaving), std::to_string(std::max(m_totalToSave, 1)) }),
        ZTUIController::macPathFromUnixPath(path));

    const std::optional<std::string> target = convertFilePathForWrite(path);
    if (!target || m_applyType == kCancel)
        return false;
    std::error_code error;
    const bool existed = fs::exists(*target, error);
    try {
        writeFile(tagger, *target, !existed);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "Saving %s failed: %s\n", target->c_str(), exception.what());
        // The writer puts a file in place only once it is complete; whatever stands at a new
        // target now is not one this save can vouch for.
        if (!existed && fs::exists(*target, error))
            fs::remove(*target, error);
        alertUnableToSave(*target);
        return false;
    }
    tagger->updateChangeCount(ZTTaggerSettings::kChangeCleared);
    if (*target != tagger->fileLocation()
        && (m_applyType == kSwitchToAIFF || AudioSource::isFileAIFF(tagger->fileLocation())))
        m_filesToSwap.emplace_back(tagger->fileLocation(), *target);
    return true;
}

void ZTSaveController::writeFile(ZTTaggerSettings* tagger, const std::string& target, bool isNew)
{
    AudioSource* source = tagger->audioSource();
    const loop::IFileRef file = source->sourceRef()->getFile();
    if (!file)
        throw std::runtime_error("the loop has no file to save");
    const loop::IFileParserRef parser = file->getFileParserRef();
    const loop::IFileDataRef data = file->getFileDataRef();
    if (!parser || !data)
        throw std::runtime_error("the loop file cannot be read");

    loop::IFileParser::FileInformation information;
    parser->getFileInformation(information);
    information.mFileName = tagger->fileName();
    information.mAuthor = tagger->author();
    information.mCopyright = tagger->copyright();
    information.mComment = tagger->comment();
    parser->setFileInformation(information);

    tagging::BasicTaggingChunk basic {};
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    parser->getBasicTaggingChunk(basic);
    basic.mTaggingVersion = 1;
    basic.mKey = tagger->keyType();
    basic.mFileType = tagger->taggableFileType();
    basic.mScaleType = tagger->scale();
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
    std::vector<std::string> words = tagger->descriptors();
    words.insert(words.end(), tagger->otherDescriptors().begin(), tagger->otherDescriptors().end());
    for (const std::string& word : words) {
        loop::IFileParser::DescriptorStruct record;
        copyText(record.mDescriptor, word);
        descriptors.push_back(record);
    }
    parser->setDescriptors(descriptors);

    tagger->updateChangedTransients();
    if (tagger->document() && tagger->document()->shouldBatchModifyTag(ZTDocument::kBatchNumberOfBeats))
        parser->setNumberOfBeats(static_cast<std::uint32_t>(std::max(tagger->numberOfBeats(), 0)));
    parser->setForceDivisionsAt(static_cast<std::int16_t>(tagger->transientDivision()));
    parser->setTransientDetectionPercentage(static_cast<float>(tagger->transientDetectionPercent()));

    const WriterFactory& factory = writerFactory();
    loop::CAIFWriterRef writer = factory ? factory(target, parser, isNew) : new loop::CAIFWriter(target, parser, isNew);

    loop::FormatInfo format;
    format.mSampleRate = -1.0;
    parser->getFormatInfo(format);
    const std::uint32_t channels = std::max<std::uint32_t>(format.mChannelsPerFrame, 1);
    const std::uint32_t bytesPerSample = std::max<std::uint32_t>(format.mBytesPerFrame / channels, 1);
    const std::uint64_t count = parser->getSampleLengthInBytes() / bytesPerSample;

    loop::FormatInfo oldSource, oldDestination;
    std::uint32_t oldLength = 0;
    std::uint64_t oldOffset = 0;
    const bool hadSetup = data->getReadSetup(oldSource, oldLength, oldOffset, oldDestination);
    auto restore = [&] {
        if (hadSetup)
            data->setReadSetup(oldSource, oldLength, oldOffset, oldDestination);
    };
    try {
        data->setReadSetup(format, static_cast<std::uint32_t>(count), parser->getSampleOffset(), format);
        for (std::uint64_t position = 0; position < count;) {
            std::uint64_t last = 0;
            const void* samples = data->getData(position, count - 1, last, true);
            // A read that brings nothing would never end the copy.
            if (!samples || last < position)
                throw std::runtime_error("the audio of the loop file cannot be read");
            writer->write(samples, position, last - position + 1);
            position = last + 1;
        }
        if (!writer->isClosed())
            writer->close();
    } catch (...) {
        writer->abandon();
        restore();
        throw;
    }
    restore();
    source->setModDate();
}

void ZTSaveController::alertUnableToSave(const std::string& target)
{
    ui::AlertRequest alert;
    alert.style = ui::AlertRequest::Style::Critical;
    alert.title = format("ERROR_SAVE", { stem(target) });
    alert.message = LocalizedString::forKey("ERROR_SAVE_UNABLE");
    alert.defaultButton = LocalizedString::forKey("ERROR_OK");
    ui::DialogService::current().runModalAlert(alert);
}

// ---- Where a file goes ----

std::optional<std::string> ZTSaveController::convertFilePathForWrite(const std::string& path)
{
    std::error_code error;
    fs::path target;
    fs::path folder;
    bool conversion = false;
    const bool sourceIsAIFF = AudioSource::isFileAIFF(path);
    if (fs::exists(path, error)) {
        const fs::path source(path);
        if (fs::is_directory(source, error)) {
            target = source / source.filename();
            folder = source;
        } else if (sourceIsAIFF) {
            target = source;
            folder = source.parent_path();
        } else {
            folder = source.parent_path() / LocalizedString::forKey("CONVERTED_TO_AIFF_FOLDER");
            target = folder / source.filename();
            conversion = true;
        }
        if (!m_saveLocation.empty()) {
            const fs::path location(m_saveLocation);
            target = location.extension() == ".aiff" ? location : location / (source.stem().string() + ".aiff");
            folder = target.parent_path();
        }
    } else {
        target = path;
        folder = target.parent_path();
    }
    if (!sourceIsAIFF || !fs::path(path).has_extension())
        target.replace_extension(".aiff");

    // The new file is made in the folder and put in the target's place, so the folder must
    // take new files even when the target itself may be written.
    for (;;) {
        const bool exists = fs::exists(target, error);
        const bool usable = exists
            ? isWritable(target) && isWritable(folder)
            : (fs::exists(folder, error) ? isWritable(folder) : conversion && isWritable(folder.parent_path()));
        if (usable)
            break;
        ui::AlertRequest alert;
        alert.style = ui::AlertRequest::Style::Critical;
        alert.title = format("ERROR_SAVE", { stem(path) });
        alert.message = LocalizedString::forKey("ERROR_SAVE_MESSAGE");
        alert.defaultButton = LocalizedString::forKey("ERROR_SAVE_CHOOSE_ANOTHER");
        alert.alternateButton = LocalizedString::forKey("ERROR_SAVE_TRY_AGAIN");
        alert.otherButton = LocalizedString::forKey("ERROR_SAVE_CANCEL");
        const int answer = ui::DialogService::current().runModalAlert(alert);
        if (answer == ui::kAlertAlternateReturn)
            continue;
        if (answer == ui::kAlertDefaultReturn) {
            ui::OpenPanelRequest panel;
            panel.title = target.filename().string();
            panel.fileTypes = { "aiff" };
            panel.directory = (conversion && !fs::exists(folder, error) ? folder.parent_path() : folder).string();
            const std::string chosen = ui::DialogService::current().runModalSavePanel(panel);
            if (!chosen.empty()) {
                target = chosen;
                if (target.extension() != ".aiff")
                    target += ".aiff";
                folder = target.parent_path();
                conversion = false;
                continue;
            }
        }
        m_applyType = kCancel;
        return std::nullopt;
    }
    if (!conversion)
        return target.string();
    const bool atClose = ZTDocument::isSavingAtClose();
    if (!atClose)
        promptEditChangeForAIFF(target.string());
    if (atClose || m_applyType != kCancel)
        fs::create_directories(folder, error);
    return target.string();
}

void ZTSaveController::promptEditChangeForAIFF(const std::string& target)
{
    if (m_apply)
        return;
    ui::AlertRequest panel;
    panel.style = ui::AlertRequest::Style::Informational;
    panel.title = format("CONVERT_FILE", { stem(target) });
    panel.message = ZTUIController::macPathFromUnixPath(target);
    panel.defaultButton = LocalizedString::forKey("CONVERT_SWITCH_BUTTON");
    panel.alternateButton = LocalizedString::forKey("CONVERT_KEEP_BUTTON");
    panel.otherButton = LocalizedString::forKey("CANCEL_BUTTON");
    panel.checkBoxTitle = LocalizedString::forKey("CONVERT_APPLY_ALL");
    panel.checkBoxState = m_apply;
    bool applyToAll = m_apply;
    const int answer = ui::DialogService::current().runModalAlert(panel, applyToAll);
    applyEdit(applyToAll);
    switchEdit(answer == ui::kAlertDefaultReturn ? 0 : answer == ui::kAlertAlternateReturn ? 1 : -1);
}
