#include "Application/ZTTaggingPresenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "Application/ZTAdditions.h"
#include "Application/ZTBatchComparison.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileSelection.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingView.h"
#include "Application/ZTTransientDetection.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Middleman/Configuration.h"
#include "Middleman/MatchMaker.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/KeywordDictionary.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Application/ActionBoundary.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"

namespace {

// Deleted or moved away by another program since it was opened.
bool isGoneFromItsPlace(const std::string& path)
{
    std::error_code error;
    return !std::filesystem::exists(path, error) && !error;
}

constexpr std::uint32_t kTempoParameter = 6;
constexpr std::uint32_t kVolumeParameter = 0;

void setFirstPoint(LoopModel* model, std::uint32_t parameter, float value)
{
    Envelope* envelope = model->masterRow() ? model->masterRow()->envelopeForParameterID(parameter) : nullptr;
    if (!envelope)
        return;
    if (envelope->numberOfEnvelopePoints() == 0)
        envelope->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, value).get());
    else
        envelope->envelopePointAtIndex(0)->setValue(value);
}

} // namespace

ZTTaggingPresenter::ZTTaggingPresenter(ZTDocument& document, ZTTaggingView& view)
    : m_document(&document)
    , m_view(&view)
    , m_self(std::make_shared<ZTTaggingPresenter*>(this))
{
    m_sortedCategoryKeys = KeywordDictionary::categories(document.keywordDictionary());
    std::sort(m_sortedCategoryKeys.begin(), m_sortedCategoryKeys.end(),
        [](const std::string& a, const std::string& b) { return ZTAdditions::compareFileDict(a, b); });
    createPreviewSong();
    m_detection = std::make_unique<ZTTransientDetection>([this](const std::string& path) { detectionDidFinish(path); });
    // The undo steps of a file whose tagger went to rest read the file again, as showing it would.
    document.setTaggerReader([self = m_self](const std::string& path) -> ZTTaggerSettings* {
        ZTTaggingPresenter* presenter = *self;
        return presenter ? presenter->readTaggerForUndo(path) : nullptr;
    });
}

ZTTaggingPresenter::~ZTTaggingPresenter()
{
    *m_self = nullptr;
    m_detection = nullptr;
    stopObserving();
}

std::size_t ZTTaggingPresenter::pendingDetections() const { return m_detection ? m_detection->pending() : 0; }

void ZTTaggingPresenter::holdDetections(bool hold)
{
    if (m_detection)
        m_detection->setHeld(hold);
}

Configuration* ZTTaggingPresenter::playbackConfiguration()
{
    MAIN_THREAD;
    return ConfigurationTimelineTransport::applicationTransport().configuration();
}

std::int16_t ZTTaggingPresenter::signatureBottom(const ZTTaggerSettings* tagger)
{
    MAIN_THREAD;
    return tagger->timeSignatureBottom() > 0 ? tagger->timeSignatureBottom() : 4;
}

// ---- Actions ----

void ZTTaggingPresenter::perform(const char* undoKey, const std::function<void()>& body)
{
    MAIN_THREAD;
    ui::ActionBoundary::performAsOneStep(
        m_document->undoManager(), undoKey ? LocalizedString::forKey(undoKey) : std::string(), body);
}

namespace {

double s_longWorkProgressDelay = ZTTaggingPresenter::kProgressDelaySeconds;
double s_longWorkSlice = ZTTaggingPresenter::kSliceSeconds;

} // namespace

void ZTTaggingPresenter::setLongWorkTimes(double progressDelay, double slice)
{
    MAIN_THREAD;
    s_longWorkProgressDelay = progressDelay < 0.0 ? kProgressDelaySeconds : progressDelay;
    s_longWorkSlice = slice < 0.0 ? kSliceSeconds : slice;
}

std::size_t ZTTaggingPresenter::runLongWork(ZTTaggingView::Work work, const std::string& title, std::size_t count,
    const std::function<std::string(std::size_t)>& step)
{
    MAIN_THREAD;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
    // Work within work (a save asked from inside a listing) shares the outer work's Cancel.
    if (m_longWorkDepth++ == 0) {
        m_longWorkCancelled = false;
        if (m_detection)
            m_detection->setPaused(true);
    }
    const auto start = Clock::now();
    auto sliceStart = start;
    bool shown = false;
    std::size_t done = 0;
    const foundation::ScopeExit end([&] {
        if (shown)
            m_view->endProgress(work);
        if (--m_longWorkDepth == 0 && m_detection)
            m_detection->setPaused(false);
    });
    while (done < count && !m_longWorkCancelled) {
        const std::string detail = step(done);
        ++done;
        const auto now = Clock::now();
        if (seconds(now - sliceStart) < s_longWorkSlice)
            continue;
        if (shown || seconds(now - start) >= s_longWorkProgressDelay) {
            shown = true;
            m_view->showProgress(work, title, detail, done, count);
        }
        m_view->keepResponsive();
        sliceStart = Clock::now();
    }
    return done;
}

bool ZTTaggingPresenter::mayEdit(int batchTag) const
{
    return m_document->taggingState() != ZTDocument::kSeveralFilesSelected
        || m_document->shouldBatchModifyTag(batchTag);
}

void ZTTaggingPresenter::editEach(int batchTag, const char* undoKey, const std::function<void(ZTTaggerSettings&)>& edit)
{
    if (!mayEdit(batchTag))
        return;
    perform(undoKey, [&] {
        for (ZTTaggerSettings* tagger : selectedTaggers()) {
            ui::ActionSubject subject(tagger->fileLocation());
            edit(*tagger);
        }
    });
}

// ---- Observing ----

void ZTTaggingPresenter::observe(const void* fileList)
{
    MAIN_THREAD;
    stopObserving();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto add = [this, &center](const char* name, foundation::NotificationObject object, auto handler) {
        m_observers.push_back(center.addObserver(name, object, handler));
    };
    add("No Files Selected", fileList, [this](const auto&) { noFileSelected(); });
    add("One File Selected", fileList, [this](const foundation::Notification& note) {
        if (const auto* path = note.userInfoValue<std::string>("Path"))
            oneFileSelected(*path);
    });
    add("Multiple Files Selected", fileList, [this](const foundation::Notification& note) {
        if (const auto* paths = note.userInfoValue<std::vector<std::string>>("Selected Files"))
            multipleFilesSelected(*paths);
    });
    ZTDocument* document = m_document;
    add(ZTFileEditedNotification, document, [this](const auto&) { fileStatusChanged(); });
    add(ZTFileClearedNotification, document, [this](const auto&) { fileStatusChanged(); });
    observeTagChanges();
    observePreviewChanges();
    // The timeline's markers follow the file's transients, and a marker moved there moves its
    // transient.
    add(ZTReloadTransientsNotification, document, [this](const auto&) { reloadTransients(); });
    add(ZTTransientAddedNotification, document, [this](const auto& note) { transientAdded(note); });
    add(ZTTransientRemovedNotification, document, [this](const auto& note) { transientRemoved(note); });
    add(ZTTransientChangedNotification, document, [this](const auto& note) { transientChanged(note); });
    add(BasicMarkerDidChangeNotification, m_model.get(), [this](const auto& note) { markerChanged(note); });
}

void ZTTaggingPresenter::stopObserving() { m_observers.clear(); }

void ZTTaggingPresenter::observeTagChanges()
{
    MAIN_THREAD;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto add = [this, &center](const char* name, auto handler) {
        m_observers.push_back(center.addObserver(name, m_document, handler));
    };
    // With one file every control is live; with several only those whose batch flag is set.
    auto state = [this](int tag) {
        return m_document->taggingState() == ZTDocument::kOneFileSelected || m_document->shouldBatchModifyTag(tag);
    };
    auto string = [](const foundation::Notification& note, const char* key) {
        const auto* value = note.userInfoValue<std::string>(key);
        return value ? *value : std::string();
    };
    auto number = [](const foundation::Notification& note, const char* key) {
        const auto* value = note.userInfoValue<int>(key);
        return value ? *value : 0;
    };
    // Each tag's control shows the value it changed to; the tags of one file only are always live.
    for (const ZTTag& tag : ZTTag::all())
        add(tag.notification, [this, &tag, state](const foundation::Notification& note) {
            m_view->setTagState(tag, tag.batch == ZTTag::Batch::kOneFile || state(tag.tag), tag.fromNote(note));
        });
    add(ZTKeyChangedNotification, [this, number](const auto& note) {
        if (m_document->taggingState() == ZTDocument::kOneFileSelected)
            m_view->showPlaybackKeyTransposes(number(note, "Key") != -1);
    });
    ZTTaggingView& view = *m_view;
    add(ZTInstrumentChangedNotification, [&view, string, state](const auto& note) {
        view.setInstrumentState(state(8), string(note, "Category"), string(note, "Instrument"));
    });
    add(ZTStyleChangedNotification, [&view, state](const foundation::Notification& note) {
        const auto* style = note.userInfoValue<int>("Style");
        const auto* value = note.userInfoValue<int>("Value");
        if (!style || !value || *style < 0 || *style >= ZTTaggerSettings::kNumberOfStyles)
            return;
        view.setStyleState(state(10 + *style), 10 + *style, *value);
    });
    add(ZTTimeSignatureChangedNotification, [this](const auto&) {
        if (m_currentSection && selectedTaggers().size() == 1)
            updatePreviewForBeatsAndSignature();
    });
    add(ZTFileTypeChangedNotification, [this, number](const auto& note) {
        const int type = number(note, "FileType");
        if (m_document->taggingState() == ZTDocument::kOneFileSelected) {
            m_view->showOneShotState(type == tagging::kFileTypeOneShot);
            if (ZTTaggerSettings* tagger = firstTagger())
                m_view->showInformation(tagger);
            if (m_currentSection && firstTagger())
                updatePreviewForFileType();
        }
    });
    add(ZTNumberOfBeatsChangedNotification, [this](const auto&) {
        if (m_currentSection && m_document->taggingState() == ZTDocument::kOneFileSelected && firstTagger())
            updatePreviewForBeatsAndSignature();
    });
    add(ZTTransientDivisionChangedNotification,
        [&view, number](const auto& note) { view.setTransientDivisionState(true, number(note, "Division")); });
    add(ZTTransientDetectionChangedNotification,
        [&view, number](const auto& note) { view.setTransientDetectionState(true, number(note, "Percent")); });
    add(ZTBatchSettingChangedNotification, [this](const foundation::Notification& note) {
        const auto* tag = note.userInfoValue<int>("Tag");
        const auto* flag = note.userInfoValue<bool>("State");
        if (tag && flag)
            updateBatch(*tag, *flag);
    });
}

void ZTTaggingPresenter::observePreviewChanges()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto refeed = [this](const foundation::Notification&) { refeedSoon(); };
    // Every change of the transient list, by an edit, a detection, an undo or a redo, reaches
    // the playing loop: the list changes first and the loop follows once the change is done.
    for (const char* name : { ZTReloadTransientsNotification, ZTTransientAddedNotification,
             ZTTransientRemovedNotification, ZTTransientChangedNotification })
        m_observers.push_back(center.addObserver(name, m_document, refeed));
    m_observers.push_back(center.addObserver(ZTUpdateEngineTransientsNotification, {}, refeed));
    // Whoever asks (a closing window, a save, the end of the program) stops the preview.
    m_observers.push_back(center.addObserver(ZTStopTransportNotification, {}, [this](const auto&) { stop(); }));
    m_observers.push_back(center.addObserver(MiddleManSoundOutputStoppedNotification, m_model.get(),
        [this](const foundation::Notification& note) { soundOutputStopped(note); }));
    if (foundation::UndoManager* undo = m_document->undoManager()) {
        m_observers.push_back(center.addObserver(foundation::UndoManager::kDidUndoChangeNotification, undo, refeed));
        m_observers.push_back(center.addObserver(foundation::UndoManager::kDidRedoChangeNotification, undo, refeed));
    }
}

// ---- Selection ----

std::vector<ZTTaggerSettings*> ZTTaggingPresenter::selectedTaggers() const { return m_document->currentTaggers(); }

ZTTaggerSettings* ZTTaggingPresenter::firstTagger() const { return m_document->currentTaggerAtIndex(0); }

bool ZTTaggingPresenter::isEditing() const { return m_document->isDocumentEdited(); }

bool ZTTaggingPresenter::isCurrentlyEditing() const { return m_document->hasEditedCurrentTaggers(); }

void ZTTaggingPresenter::noFileSelected()
{
    MAIN_THREAD;
    m_document->setTaggingState(ZTDocument::kNoFileSelected);
    m_view->enableBatchCheckBoxes(false);
    m_view->showInformation(nullptr);
    setBatchAll(false);
    bindToFile(nullptr);
    // A file selected while it is missing is shown as none, and its edits can still be saved.
    m_view->showFileButtons(isCurrentlyEditing(), isEditing(), false);
}

void ZTTaggingPresenter::oneFileSelected(const std::string& path)
{
    MAIN_THREAD;
    m_document->setTaggingState(ZTDocument::kOneFileSelected);
    m_view->enableBatchCheckBoxes(false);
    m_view->showInformation(nullptr);
    bindToFile(&path);
    m_view->showFileButtons(isCurrentlyEditing(), isEditing(), true);
}

void ZTTaggingPresenter::multipleFilesSelected(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    m_document->setTaggingState(ZTDocument::kSeveralFilesSelected);
    m_view->enableBatchCheckBoxes(true);
    m_view->showInformation(nullptr);
    if (!bindToFiles(paths)) {
        // Cancelled: the files not read are not edited, so none is.
        if (ZTFileSelection* selection = m_document->fileSelection())
            selection->updateRowSelection({});
        noFileSelected();
        return;
    }
    m_view->showFileButtons(isCurrentlyEditing(), isEditing(), true);
}

void ZTTaggingPresenter::fileStatusChanged()
{
    MAIN_THREAD;
    // Files read while binding go from edited to clean at once; the callers show the end state.
    if (m_bindingFiles)
        return;
    const bool editing = isEditing();
    m_view->showFileButtons(isCurrentlyEditing(), editing, m_document->taggingState() != ZTDocument::kNoFileSelected);
    m_view->showDocumentEdited(editing);
}

ZTTaggerSettings* ZTTaggingPresenter::taggerForPath(
    const std::string& path, std::vector<std::pair<std::string, std::string>>* damaged, bool shown)
{
    // A file with a tagger is shown from the tagger's own source, which is not read again here.
    if (m_document->selectTaggerForFileAtPath(path)) {
        ZTTaggerSettings* known = m_document->currentTaggerForFileAtPath(path);
        if (known && known->isDetectionPending() && shown)
            m_detection->request(path, known->parser(), true);
        return known;
    }
    ui::ActionSubject subject(path);
    foundation::Ref<AudioSource> source
        = MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(path), true);
    if (!source)
        return nullptr;
    // The tags shown are those of the file as it is now: a save compares the file then with it.
    if (source->hasChangedOnDisk())
        source->reloadFile();
    // The tagger keeps the source; the media manager is not to hand it to anyone else.
    source->setDontCache(true);
    foundation::Ref<ZTTaggerSettings> tagger = ZTTaggerSettings::initWithDocument(m_document, source.get(), path);
    if (tagger && tagger->isDetectionPending())
        m_detection->request(path, tagger->parser(), shown);
    if (damaged && tagger) {
        std::string found;
        for (const std::string& warning : tagger->fileWarnings())
            found += (found.empty() ? "" : "; ") + warning;
        if (!found.empty())
            damaged->emplace_back(path, found);
    }
    return tagger.get();
}

ZTTaggerSettings* ZTTaggingPresenter::readTaggerForUndo(const std::string& path)
{
    try {
        return taggerForPath(path);
    } catch (...) {
        m_view->reportCurrentException("Undo");
        return nullptr;
    }
}

void ZTTaggingPresenter::detectionDidFinish(const std::string& path)
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = m_document->taggerForFileAtPath(path);
    if (!tagger || !tagger->isDetectionPending())
        return;
    ui::ActionSubject subject(path);
    try {
        tagger->finishDetection();
    } catch (...) {
        // A file deleted or moved since it was opened has its beats found once it is back (a save
        // writes it again); the save, not the finding, tells the user it is gone.
        if (isGoneFromItsPlace(path)) {
            std::fprintf(stderr, "The beats of %s are found once it is back\n", path.c_str());
            return;
        }
        m_view->reportCurrentException("Finding the beats");
        return;
    }
    beatsWereFound(tagger);
}

void ZTTaggingPresenter::beatsWereFound(ZTTaggerSettings* tagger)
{
    MAIN_THREAD;
    if (tagger != firstTagger() || m_document->taggingState() != ZTDocument::kOneFileSelected)
        return;
    // A one-shot keeps its beats field disabled.
    m_view->setTagState(ZTTag::of(ZTDocument::kBatchNumberOfBeats), !tagger->isOneShot(),
        ZTTagValue::ofNumber(tagger->numberOfBeats()));
    // The preview keeps its tempo: the loop is cut at its transients and follows it.
    if (!m_currentSection || m_currentSection->audioSource() != tagger->audioSource() || tagger->isOneShot())
        return;
    if (tagger->numberOfBeats() > 0) {
        const double duration = tagger->numberOfBeats() * 4.0 / signatureBottom(tagger);
        m_currentSection->setDuration(duration);
        previewLengthChanged(duration);
    }
    refeedSoon();
}

void ZTTaggingPresenter::bindToFile(const std::string* path)
{
    MAIN_THREAD;
    m_document->clearCurrentTaggers();
    setBatchAll(true);
    ZTTaggerSettings* tagger = nullptr;
    if (path) {
        const bool binding = std::exchange(m_bindingFiles, true);
        std::vector<std::pair<std::string, std::string>> damaged;
        // A file that cannot be read is shown as none, and the user is told which and why.
        try {
            tagger = taggerForPath(*path, &damaged, true);
        } catch (...) {
            m_bindingFiles = binding;
            m_view->reportCurrentException("Selecting a file");
        }
        m_bindingFiles = binding;
        if (!damaged.empty())
            m_view->reportDamagedFiles(damaged);
    }
    m_view->showInformation(tagger);
    showTaggerValues(tagger, tagger != nullptr);
    m_view->showPlaybackKeyTransposes(!tagger || tagger->keyType() != -1);
    if (!tagger) {
        m_view->setTagState(ZTTag::of(ZTDocument::kBatchFileName), false, {});
        setCurrentSection(nullptr);
        return;
    }
    m_view->showOneShotState(tagger->isOneShot());
    foundation::Ref<AudioSection> section = previewSectionForTagger(tagger);
    setCurrentSection(section.get());
    previewLengthChanged(section ? section->duration() : 0.0);
}

bool ZTTaggingPresenter::bindToFiles(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    m_document->clearCurrentTaggers();
    setCurrentSection(nullptr);
    m_view->showPlaybackKeyTransposes(true);
    std::vector<std::pair<std::string, std::string>> damaged;
    std::size_t done = 0;
    {
        const bool binding = std::exchange(m_bindingFiles, true);
        const foundation::ScopeExit unbind([&] { m_bindingFiles = binding; });
        done = runLongWork(ZTTaggingView::Work::kReadingFiles, LocalizedString::forKey("READING_FILES"), paths.size(),
            [&](std::size_t index) {
                const std::string& path = paths[index];
                try {
                    taggerForPath(path, &damaged);
                } catch (...) {
                    m_view->reportCurrentException("Comparing files");
                }
                return path;
            });
    }
    if (!damaged.empty())
        m_view->reportDamagedFiles(damaged);
    if (done < paths.size()) {
        m_document->clearCurrentTaggers();
        return false;
    }
    ZTBatchComparison::setBatchFromSettings(*m_document, selectedTaggers());

    m_view->setTagState(ZTTag::of(ZTDocument::kBatchFileName), false, {});
    ZTTaggerSettings* first = firstTagger();
    m_view->showInformation(nullptr);
    if (!first)
        return true;
    // What all the files share shows; a tag on which they differ shows none, disabled.
    auto flag = [this](int tag) { return m_document->shouldBatchModifyTag(tag); };
    ZTTaggingView& view = *m_view;
    for (const ZTTag& tag : ZTTag::all())
        if (tag.batch == ZTTag::Batch::kSameValue)
            view.setTagState(tag, flag(tag.tag), flag(tag.tag) ? tag.read(*first) : tag.none);
    if (flag(ZTDocument::kBatchInstrument))
        view.setInstrumentState(true, first->instrumentCategory(), first->instrument());
    else
        view.setInstrumentState(false, {}, {});
    for (int pair = 0; pair < ZTTaggerSettings::kNumberOfStyles; ++pair)
        view.setStyleState(flag(10 + pair), 10 + pair, flag(10 + pair) ? first->valueForStyle(pair) : 0);
    view.setTransientDivisionState(false, kDefaultDivision);
    view.setTransientDetectionState(false, 0);
    return true;
}

void ZTTaggingPresenter::showTaggerValues(ZTTaggerSettings* tagger, bool enabled)
{
    MAIN_THREAD;
    ZTTaggingView& view = *m_view;
    for (const ZTTag& tag : ZTTag::all())
        view.setTagState(tag, tagger && enabled, tagger ? tag.read(*tagger) : tag.none);
    if (!tagger) {
        view.setInstrumentState(false, {}, {});
        for (int pair = 0; pair < ZTTaggerSettings::kNumberOfStyles; ++pair)
            view.setStyleState(false, 10 + pair, 0);
        view.setTransientDivisionState(false, kDefaultDivision);
        view.setTransientDetectionState(false, 0);
        return;
    }
    view.setInstrumentState(enabled, tagger->instrumentCategory(), tagger->instrument());
    for (int pair = 0; pair < ZTTaggerSettings::kNumberOfStyles; ++pair)
        view.setStyleState(enabled, 10 + pair, tagger->valueForStyle(pair));
    view.setTransientDivisionState(enabled, tagger->transientDivision());
    view.setTransientDetectionState(enabled, tagger->transientDetectionPercent());
}

void ZTTaggingPresenter::revertDocumentToSaved()
{
    MAIN_THREAD;
    // Each file is read again on its own: one that another program damaged or removed keeps its
    // edits and is reported, and the others still revert.
    bool reverted = false;
    for (ZTTaggerSettings* tagger : selectedTaggers()) {
        try {
            ui::ActionSubject subject(tagger->fileLocation());
            tagger->reset();
            reverted = true;
        } catch (...) {
            m_view->reportCurrentException("revertDocumentToSaved:");
        }
    }
    if (!reverted)
        return;
    foundation::NotificationCenter::defaultCenter().post(ZTFileClearedNotification, m_document);
    if (ZTFileSelection* selection = m_document->fileSelection())
        selection->selectionDidChange();
}

void ZTTaggingPresenter::readChangedFilesAgain()
{
    MAIN_THREAD;
    MediaManager::sharedMediaManager()->updateMediaSources();
    // The selected files' sources are their taggers' alone, out of the media manager's cache.
    for (ZTTaggerSettings* tagger : selectedTaggers()) {
        AudioSource* source = tagger->audioSource();
        if (!source || !source->hasChangedOnDisk())
            continue;
        // Not the user's action: the window comes back whether or not the file can be read.
        try {
            source->reloadFile();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "%s cannot be read again: %s\n", tagger->fileLocation().c_str(), exception.what());
        }
    }
    if (m_document->taggingState() == ZTDocument::kOneFileSelected)
        m_view->showInformation(firstTagger());
}

// ---- Categories and instruments ----

std::vector<std::string> ZTTaggingPresenter::instrumentsOfCategory(const std::string& category) const
{
    MAIN_THREAD;
    if (category.empty())
        return {};
    return KeywordDictionary::instruments(m_document->keywordDictionary(), category);
}

void ZTTaggingPresenter::index(
    int* instrumentIndex, const std::string& instrument, int* categoryIndex, const std::string& category) const
{
    MAIN_THREAD;
    *instrumentIndex = -1;
    *categoryIndex = -1;
    if (category.empty() && instrument.empty())
        return;
    auto found = std::find(m_sortedCategoryKeys.begin(), m_sortedCategoryKeys.end(), category);
    if (found == m_sortedCategoryKeys.end())
        return;
    *categoryIndex = static_cast<int>(found - m_sortedCategoryKeys.begin());
    if (instrument.empty())
        return;
    const std::vector<std::string> instruments = instrumentsOfCategory(category);
    auto at = std::find(instruments.begin(), instruments.end(), instrument);
    if (at != instruments.end())
        *instrumentIndex = static_cast<int>(at - instruments.begin());
}

// ---- Edits ----

void ZTTaggingPresenter::changeTag(const ZTTag& tag, const ZTTagValue& value)
{
    MAIN_THREAD;
    if (tag.batch == ZTTag::Batch::kOneFile) {
        ZTTaggerSettings* tagger = firstTagger();
        if (!tagger || m_document->taggingState() != ZTDocument::kOneFileSelected)
            return;
        perform(tag.undoKey, [&] {
            ui::ActionSubject subject(tagger->fileLocation());
            tag.write(*tagger, value, *m_document);
        });
        return;
    }
    // A number of beats must give every file a tempo within the limits.
    if (tag.tag == ZTDocument::kBatchNumberOfBeats) {
        changeNumberBeats(value.number);
        return;
    }
    editEach(tag.tag, tag.undoKey, [&](ZTTaggerSettings& t) { tag.write(t, value, *m_document); });
}

void ZTTaggingPresenter::changeAuthor(const std::string& author)
{
    changeTag(ZTTag::of(ZTDocument::kBatchAuthor), ZTTagValue::ofText(author));
}

void ZTTaggingPresenter::changeComment(const std::string& comment)
{
    changeTag(ZTTag::of(ZTDocument::kBatchComment), ZTTagValue::ofText(comment));
}

void ZTTaggingPresenter::changeKey(int tag) { changeTag(ZTTag::of(ZTDocument::kBatchKey), ZTTagValue::ofNumber(tag)); }

void ZTTaggingPresenter::changeScale(int tag)
{
    changeTag(ZTTag::of(ZTDocument::kBatchScale), ZTTagValue::ofNumber(tag));
}

void ZTTaggingPresenter::changeTimeSignature(int tag)
{
    changeTag(ZTTag::of(ZTDocument::kBatchTimeSignature), ZTTagValue::ofNumber(tag));
}

void ZTTaggingPresenter::changeInstrument(int row)
{
    MAIN_THREAD;
    const std::vector<std::string> instruments = instrumentsOfCategory(m_currentInstrumentCategory);
    if (row < 0 || row >= static_cast<int>(instruments.size()))
        return;
    const std::string& instrument = instruments[static_cast<std::size_t>(row)];
    editEach(ZTDocument::kBatchInstrument, "ZT_CHANGE_INSTRUMENT",
        [&](ZTTaggerSettings& t) { t.setInstrument(instrument); });
}

void ZTTaggingPresenter::changeInstrumentCategory(int row)
{
    MAIN_THREAD;
    if (row < 0 || row >= static_cast<int>(m_sortedCategoryKeys.size()))
        return;
    const std::string category = m_sortedCategoryKeys[static_cast<std::size_t>(row)];
    setCurrentInstrumentCategory(category);
    editEach(ZTDocument::kBatchInstrument, "ZT_CHANGE_INSTRUMENT", [&](ZTTaggerSettings& t) {
        t.setInstrumentCategory(category);
        t.setInstrument({});
    });
}

void ZTTaggingPresenter::changeGenre(int tag)
{
    changeTag(ZTTag::of(ZTDocument::kBatchGenre), ZTTagValue::ofNumber(tag));
}

void ZTTaggingPresenter::changeStyle(int pair, int value)
{
    MAIN_THREAD;
    if (pair < 0 || pair >= ZTTaggerSettings::kNumberOfStyles)
        return;
    editEach(
        ZTDocument::kBatchFirstStyle + pair, "ZT_CHANGE_STYLE", [&](ZTTaggerSettings& t) { t.setValue(value, pair); });
}

void ZTTaggingPresenter::rotateStyle(int pair)
{
    MAIN_THREAD;
    if (pair < 0 || pair >= ZTTaggerSettings::kNumberOfStyles)
        return;
    editEach(ZTDocument::kBatchFirstStyle + pair, "ZT_CHANGE_STYLE", [&](ZTTaggerSettings& t) {
        const int value = t.valueForStyle(pair);
        t.setValue(value == 0 ? 1 : value == 1 ? -1 : 0, pair);
    });
}

bool ZTTaggingPresenter::isAcceptableNumberOfBeats(double beats, double seconds)
{
    MAIN_THREAD;
    if (!std::isfinite(beats) || !std::isfinite(seconds) || seconds <= 0.0)
        return false;
    const float tempo = static_cast<float>(beats) * 60.0f / static_cast<float>(seconds);
    return std::isfinite(tempo) && tempo >= kMinimumTempo && tempo <= kMaximumTempo;
}

void ZTTaggingPresenter::changeNumberBeats(double beats)
{
    MAIN_THREAD;
    if (!mayEdit(ZTDocument::kBatchNumberOfBeats))
        return;
    const std::vector<ZTTaggerSettings*> taggers = selectedTaggers();
    for (ZTTaggerSettings* tagger : taggers) {
        const double seconds = tagger->audioSource() ? tagger->audioSource()->lengthInSeconds() : 0.0;
        if (!isAcceptableNumberOfBeats(beats, seconds)) {
            m_view->refuseNumberOfBeats(tagger->numberOfBeats());
            return;
        }
    }
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
    const ZTTag& tag = ZTTag::of(ZTDocument::kBatchNumberOfBeats);
    editEach(tag.tag, tag.undoKey, [&](ZTTaggerSettings& t) {
        tag.write(t, ZTTagValue::ofNumber(static_cast<std::int32_t>(beats)), *m_document);
    });
}

void ZTTaggingPresenter::changeTransientDivision(ValueSender sender, int division)
{
    changeTransientDivision(
        sender == ValueSender::kPopUp || sender == ValueSender::kNumber ? division : kDefaultDivision);
}

void ZTTaggingPresenter::changeTransientDivision(int division)
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || m_document->taggingState() == ZTDocument::kNoFileSelected)
        return;
    perform("ZT_CHANGE_TRANSIENT_DIVISION", [&] {
        ui::ActionSubject subject(tagger->fileLocation());
        tagger->setTransientSettingsHaveChanged(true);
        tagger->setTransientDivision(division);
    });
}

void ZTTaggingPresenter::changeTransientDetection(int percent)
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || m_document->taggingState() == ZTDocument::kNoFileSelected)
        return;
    perform("ZT_CHANGE_TRANSIENT_DETECTION", [&] {
        ui::ActionSubject subject(tagger->fileLocation());
        tagger->setTransientSettingsHaveChanged(true);
        tagger->setTransientDetectionPercent(std::clamp(percent, 0, 100));
    });
}

void ZTTaggingPresenter::changeTransientSensitivity(int delta)
{
    MAIN_THREAD;
    if (ZTTaggerSettings* tagger = firstTagger())
        changeTransientDetection(tagger->transientDetectionPercent() + delta);
}

void ZTTaggingPresenter::beginTransientDetectionDrag()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    tagger->setTransientDetectionPercentUndoEnabled(false);
    m_detectionDragStart = tagger->transientDetectionPercent();
}

void ZTTaggingPresenter::endTransientDetectionDrag(int percent)
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    // Back to where the drag began without undo, then one undoable step to where it ended.
    tagger->setTransientDetectionPercent(m_detectionDragStart);
    tagger->setTransientDetectionPercentUndoEnabled(true);
    changeTransientDetection(percent);
}

// ---- Transients as markers ----

namespace {

constexpr std::int32_t kBeatsMarkerUnit = 2;

// Positions on the timeline and in the file, over the section's length: the file's source keeps
// the number of beats it was read with until it is saved.
double beatsOfTransient(const ZTTaggerSettings* tagger, const AudioSection* section, std::int64_t value)
{
    MAIN_THREAD;
    const std::uint64_t frames = tagger->lengthInFrames();
    if (!section || frames == 0)
        return tagger->transientValueToBeats(value);
    // A stored position at or past the loop's length is shown on its last frame.
    const auto frame = static_cast<double>(std::clamp<std::int64_t>(value, 0, std::int64_t(frames - 1)));
    return frame * section->duration() / static_cast<double>(frames);
}

std::int64_t transientOfBeats(const ZTTaggerSettings* tagger, const AudioSection* section, double beats)
{
    const std::uint64_t frames = tagger->lengthInFrames();
    if (!section || frames == 0 || !(section->duration() > 0.0))
        return tagger->beatsToTransientValue(beats);
    // On one of the loop's frames: its first is 0, its last one before its length.
    const double value = std::round(beats * static_cast<double>(frames) / section->duration());
    return static_cast<std::int64_t>(std::clamp(value, 0.0, static_cast<double>(frames - 1)));
}

// The loop's first slice plays from its first frame wherever its first transient lies, so that
// transient is the start marker, shown at beat 0 where it cannot be dragged; the others follow in
// order. One marker per position.
std::vector<std::pair<double, std::int32_t>> markerPositions(
    const ZTTaggerSettings* tagger, const AudioSection* section)
{
    std::vector<ZTTaggerSettings::Transient> transients = tagger->transients();
    std::stable_sort(transients.begin(), transients.end(),
        [](const ZTTaggerSettings::Transient& a, const ZTTaggerSettings::Transient& b) { return a.sample < b.sample; });
    std::vector<std::pair<double, std::int32_t>> positions;
    for (std::size_t index = 0; index < transients.size(); ++index) {
        const double beats = index == 0 ? 0.0 : beatsOfTransient(tagger, section, transients[index].sample);
        if (std::none_of(positions.begin(), positions.end(), [&](const auto& p) { return p.first == beats; }))
            positions.emplace_back(beats, transients[index].type);
    }
    return positions;
}

// The smallest position of the tagger's transients (they are sorted only after an edit is
// announced); -1 without any.
std::int64_t firstTransient(const ZTTaggerSettings* tagger)
{
    std::int64_t first = -1;
    for (const ZTTaggerSettings::Transient& transient : tagger->transients())
        first = first < 0 ? transient.sample : std::min(first, transient.sample);
    return first;
}

bool hasTransient(const ZTTaggerSettings* tagger, std::int64_t value)
{
    const std::vector<ZTTaggerSettings::Transient>& all = tagger->transients();
    return std::any_of(all.begin(), all.end(), [&](const ZTTaggerSettings::Transient& t) { return t.sample == value; });
}

// A transient set from the timeline at or before the first one (which is shown at the start) makes
// that one take the start's place, frame 0, so the new position is a slice of its own.
void keepTheStartBefore(ZTTaggerSettings* tagger, std::int64_t first, std::int64_t value)
{
    if (first > 0 && value <= first)
        tagger->changeTransientWithValue(first, 0);
}

} // namespace

bool ZTTaggingPresenter::oneFileSelectedForTransients() const
{
    return m_document->taggingState() == ZTDocument::kOneFileSelected && firstTagger();
}

void ZTTaggingPresenter::previewLengthChanged(double beats)
{
    m_view->previewLengthDidChange(beats);
    reloadTransients();
}

void ZTTaggingPresenter::addMarker(int type, double beats)
{
    MAIN_THREAD;
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index)
        if (m_model->markerAtIndex(index)->position() == beats)
            return;
    foundation::Ref<TimelineMarker> marker = TimelineMarker::create(beats, kBeatsMarkerUnit, "");
    marker->setDisplayType(type);
    m_model->addMarker(marker.get());
    m_view->showMarkers();
}

void ZTTaggingPresenter::rebuildMarkers(ZTTaggerSettings* tagger)
{
    // A marker still shown where it is stays the same object: a press dragging it, the selection
    // holding it and the key that deletes it go on with it. The others are made anew.
    std::vector<foundation::Ref<TimelineMarker>> shown;
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index)
        shown.emplace_back(m_model->markerAtIndex(index));
    m_model->clearAllMarkers();
    if (tagger && !tagger->isOneShot())
        for (const auto& [beats, type] : markerPositions(tagger, m_currentSection.get())) {
            const double at = beats;
            const auto kept = std::find_if(shown.begin(), shown.end(),
                [at](const foundation::Ref<TimelineMarker>& marker) { return marker->position() == at; });
            if (kept == shown.end()) {
                addMarker(type, beats);
                continue;
            }
            (*kept)->setDisplayType(type);
            m_model->addMarker(kept->get());
            shown.erase(kept);
        }
    m_view->showMarkers();
}

void ZTTaggingPresenter::rebuildMarkersUnlessShown(ZTTaggerSettings* tagger)
{
    if (m_holdMarkers || !tagger)
        return;
    // The markers the user holds stay the same objects (and selected) when nothing visible moved.
    const auto positions = markerPositions(tagger, m_currentSection.get());
    bool shown = positions.size() == m_model->numberOfMarkers();
    for (std::uint32_t index = 0; shown && index < positions.size(); ++index)
        shown = m_model->markerAtIndex(index)->position() == positions[index].first;
    if (!shown)
        rebuildMarkers(tagger);
}

void ZTTaggingPresenter::reloadTransients()
{
    MAIN_THREAD;
    if (!oneFileSelectedForTransients())
        return;
    rebuildMarkers(firstTagger());
}

void ZTTaggingPresenter::transientAdded(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    const auto* type = notification.userInfoValue<std::int32_t>("Type");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index)
        if (transientOfBeats(tagger, m_currentSection.get(), m_model->markerAtIndex(index)->position()) == *value)
            return;
    addMarker(type ? *type : 1, beatsOfTransient(tagger, m_currentSection.get(), *value));
    rebuildMarkersUnlessShown(tagger);
}

void ZTTaggingPresenter::transientRemoved(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = m_model->numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        if (transientOfBeats(tagger, m_currentSection.get(), marker->position()) == *value)
            m_model->removeMarker(marker);
    }
    rebuildMarkersUnlessShown(tagger);
    m_view->showMarkers();
}

void ZTTaggingPresenter::transientChanged(const foundation::Notification& notification)
{
    MAIN_THREAD;
    if (!oneFileSelectedForTransients())
        return;
    // A marker dragged past another changes the order: the list is the tagger's, sorted again.
    rebuildMarkersUnlessShown(firstTagger());
    if (const auto* beats = notification.userInfoValue<double>("Value"))
        m_view->scrollToBeats(*beats);
}

void ZTTaggingPresenter::markerChanged(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* held = notification.userInfoValue<foundation::Ref<TimelineMarker>>(BasicMarkerDidChangeMarkerKey);
    ZTTaggerSettings* tagger = firstTagger();
    if (!held || !*held || !tagger || !oneFileSelectedForTransients())
        return;
    TimelineMarker* marker = held->get();
    const std::uint32_t index = m_model->indexOfMarker(marker);
    if (index >= tagger->numberOfTransients())
        return;
    // The start marker stays.
    if (index == 0)
        return;
    const std::int64_t moved = tagger->transientValueAtIndex(index);
    const std::int64_t value = transientOfBeats(tagger, m_currentSection.get(), marker->position());
    // The marker stands where its transient is shown, so that it stays the marker of that
    // transient (and selected) when the markers are checked once both steps are done.
    marker->setPosition(beatsOfTransient(tagger, m_currentSection.get(), value));
    // A press that made the marker and dragged it on made it where it was let go: one step, which
    // an undo takes back whole, never leaving a marker where the press began.
    const auto* created = notification.userInfoValue<bool>(BasicMarkerDidChangeCreatedKey);
    foundation::UndoManager* undo = m_document->undoManager();
    const bool joinsMaking = created && *created && marker == m_madeByPress.get() && undo && undo->groupingLevel() == 0
        && undo->undoCount() == m_stepsAfterMaking;
    m_madeByPress = nullptr;
    if (value != moved) {
        m_holdMarkers = true;
        const foundation::ScopeExit release([this] { m_holdMarkers = false; });
        if (joinsMaking)
            undo->reopenLastGroup();
        const foundation::ScopeExit closeMaking([&] {
            if (joinsMaking)
                undo->endUndoGrouping();
        });
        perform(joinsMaking ? nullptr : "ZT_CHANGE_TRANSIENT", [&] {
            const std::int64_t first = firstTransient(tagger);
            // Dragged onto another marker, the start's place included, it becomes that one: one
            // transient per place, and the start's on the loop's first frame.
            if (value == 0 || hasTransient(tagger, value))
                tagger->removeTransientWithValue(moved);
            else
                tagger->changeTransientWithValue(moved, value);
            keepTheStartBefore(tagger, first, value);
        });
    }
    rebuildMarkersUnlessShown(tagger);
}

bool ZTTaggingPresenter::shouldCreateMarker() const
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    return oneFileSelectedForTransients() && !tagger->isOneShot();
}

void ZTTaggingPresenter::didCreateMarker(TimelineMarker* marker)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    ZTTaggerSettings* tagger = firstTagger();
    const std::int64_t value = transientOfBeats(tagger, m_currentSection.get(), marker->position());
    // The marker just made, held by the press that may drag it, stands for the new transient
    // where that transient is shown; the markers are checked once every step is done, and keep it.
    marker->setPosition(beatsOfTransient(tagger, m_currentSection.get(), value));
    marker->setDisplayType(1);
    foundation::UndoManager* undo = m_document->undoManager();
    const std::size_t steps = undo ? undo->undoCount() : 0;
    m_madeByPress = nullptr;
    {
        m_holdMarkers = true;
        const foundation::ScopeExit release([this] { m_holdMarkers = false; });
        perform("ZT_ADD_TRANSIENT", [&] {
            const std::int64_t first = firstTransient(tagger);
            // A loop without transients gets its start too, so that the new one is a slice of
            // its own; one made on the start's place, or on another's, adds nothing.
            if (first < 0 && value > 0)
                tagger->insertTransientValue(0, 1);
            if (!hasTransient(tagger, value) && (value > 0 || first < 0))
                tagger->insertTransientValue(value, 1);
            keepTheStartBefore(tagger, first, value);
        });
    }
    // Its making is a step of its own (not one that adds nothing, nor part of a larger one).
    if (undo && undo->groupingLevel() == 0 && undo->undoCount() == steps + 1) {
        m_madeByPress = foundation::Ref<TimelineMarker>(marker);
        m_stepsAfterMaking = undo->undoCount();
    }
    rebuildMarkersUnlessShown(tagger);
}

bool ZTTaggingPresenter::shouldRemoveMarker() const { return oneFileSelectedForTransients(); }

void ZTTaggingPresenter::didRemoveMarker(TimelineMarker* marker)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    ZTTaggerSettings* tagger = firstTagger();
    perform("ZT_REMOVE_TRANSIENT", [&] {
        tagger->removeTransientWithValue(transientOfBeats(tagger, m_currentSection.get(), marker->position()));
    });
}

// ---- Batch flags ----

void ZTTaggingPresenter::setBatchAll(bool flag)
{
    MAIN_THREAD;
    if (flag)
        m_document->setShouldBatchModify(true, ZTDocument::kBatchAll);
    ZTTaggingView& view = *m_view;
    for (const ZTTag& tag : ZTTag::all())
        view.setTagState(tag, flag, tag.none);
    view.setInstrumentState(flag, {}, {});
    for (int pair = 0; pair < ZTTaggerSettings::kNumberOfStyles; ++pair)
        view.setStyleState(flag, 10 + pair, 0);
    view.enableTransientSettings(m_document->taggingState() == ZTDocument::kOneFileSelected);
}

void ZTTaggingPresenter::batchTag(int tag, bool state, bool alone)
{
    MAIN_THREAD;
    if (tag < ZTDocument::kFirstBatchTag || tag > ZTDocument::kLastBatchTag)
        return;
    perform(state ? "ZT_SET_BATCH" : "ZT_CLEAR_BATCH", [&] {
        if (alone) {
            // The other boxes show unchecked, so their flags go too: an edit through the menus
            // must not reach tags whose boxes are clear.
            if (state)
                m_document->setShouldBatchModify(false, ZTDocument::kBatchAll);
            setBatchAll(!state);
        }
        m_document->setShouldBatchModify(state, tag);
        ZTTaggerSettings* first = firstTagger();
        if (!state || !first || tag == 20 || tag > 21)
            return;
        // Checking a box gives every selected file the first file's value.
        if (tag == ZTDocument::kBatchInstrument) {
            const std::string category = first->instrumentCategory();
            const std::string instrument = first->instrument();
            m_view->setInstrumentState(true, category, instrument);
            for (ZTTaggerSettings* tagger : selectedTaggers()) {
                ui::ActionSubject subject(tagger->fileLocation());
                tagger->setInstrumentCategory(category);
                tagger->setInstrument(instrument);
            }
        } else if (tag >= ZTDocument::kBatchFirstStyle && tag <= ZTDocument::kBatchLastStyle) {
            changeStyle(tag - ZTDocument::kBatchFirstStyle, first->valueForStyle(tag - ZTDocument::kBatchFirstStyle));
        } else if (const ZTTag* row = ZTTag::withBatchTag(tag)) {
            changeTag(*row, row->read(*first));
        }
    });
}

void ZTTaggingPresenter::changeBatchAll(int tag)
{
    MAIN_THREAD;
    const bool state = tag != 0;
    std::vector<int> order;
    for (const ZTTag& each : ZTTag::all())
        if (each.batch == ZTTag::Batch::kSameValue)
            order.push_back(each.tag);
    order.push_back(ZTDocument::kBatchInstrument);
    for (int style = ZTDocument::kBatchFirstStyle; style <= ZTDocument::kBatchLastStyle; ++style)
        order.push_back(style);
    perform(state ? "ZT_SET_BATCH" : "ZT_CLEAR_BATCH", [&] {
        for (int each : order)
            if (m_document->shouldBatchModifyTag(each) != state)
                batchTag(each, state);
    });
}

void ZTTaggingPresenter::updateBatch(int tag, bool state)
{
    MAIN_THREAD;
    ZTTaggerSettings* first = state ? firstTagger() : nullptr;
    ZTTaggingView& view = *m_view;
    if (tag == ZTDocument::kBatchInstrument)
        view.setInstrumentState(
            state, first ? first->instrumentCategory() : std::string(), first ? first->instrument() : std::string());
    else if (tag >= ZTDocument::kBatchFirstStyle && tag <= ZTDocument::kBatchLastStyle)
        view.setStyleState(state, tag, first ? first->valueForStyle(tag - ZTDocument::kBatchFirstStyle) : 0);
    else if (const ZTTag* row = ZTTag::withBatchTag(tag); row && row->batch == ZTTag::Batch::kSameValue)
        view.setTagState(*row, state, first ? row->read(*first) : row->none);
}

// ---- Preview settings ----

void ZTTaggingPresenter::createPreviewSong()
{
    m_model = LoopModel::create();
    m_model->createRowWithName("Main", 0);
    m_model->createPattern("Main", 0);
    m_model->setShowMarkerTitle(false);
    // The preview repeats the loop until it is stopped.
    m_model->setLoopTransport(true);
    m_model->setLoopRange({ 0.0, 0.0 });
    m_model->setSnapping(false);
    if (Configuration* configuration = playbackConfiguration())
        configuration->setCurrentModel(m_model.get());
    m_userSetKey = 0;
    m_userSetTempo = 120.0f;
}

void ZTTaggingPresenter::makePreviewCurrent()
{
    MAIN_THREAD;
    // Another window of the program may have made its own song the one that plays.
    Configuration* configuration = playbackConfiguration();
    if (configuration && m_model && configuration->currentModel() != m_model.get())
        configuration->setCurrentModel(m_model.get());
}

void ZTTaggingPresenter::changeTempo(ValueSender sender, double value)
{
    MAIN_THREAD;
    // A tempo of no beats per minute would stop time, an endless one has no length.
    if (!std::isfinite(value) || value <= 0.0)
        return;
    float tempo = static_cast<float>(value);
    switch (sender) {
    case ValueSender::kSlider:
        tempo = std::round(tempo);
        m_view->showTempo(tempo, true, false);
        m_userSetTempo = tempo;
        break;
    case ValueSender::kTextField:
        m_view->showTempo(tempo, false, true);
        m_userSetTempo = tempo;
        break;
    case ValueSender::kNumber:
        m_view->showTempo(tempo, true, true);
        break;
    default:
        return;
    }
    m_model->setTempo(tempo);
    LoopPreferences::setFloat(tempo, LoopDefaultTempoKey);
    setFirstPoint(m_model.get(), kTempoParameter, tempo);
    m_model->updateTempoMap();
}

void ZTTaggingPresenter::changeGain(ValueSender sender, double value)
{
    MAIN_THREAD;
    if (!std::isfinite(value))
        return;
    float decibels = static_cast<float>(value);
    switch (sender) {
    case ValueSender::kSlider:
        decibels = taperGain(static_cast<float>(value));
        m_view->showGain(decibels, true, false);
        break;
    case ValueSender::kTextField:
        m_view->showGain(decibels, false, true);
        break;
    case ValueSender::kNumber:
        m_view->showGain(decibels, true, true);
        break;
    default:
        return;
    }
    setFirstPoint(m_model.get(), kVolumeParameter, decibels);
    LoopPreferences::setFloat(decibels, LoopDefaultMasterGainKey);
}

void ZTTaggingPresenter::changePlaybackKey(ValueSender sender, int value)
{
    MAIN_THREAD;
    int key = value;
    if (sender == ValueSender::kPopUp) {
        m_userSetKey = key;
    } else if (sender == ValueSender::kNumber) {
        if (static_cast<unsigned>(key) > 12u)
            key = (key + 3) % 12;
    } else {
        return;
    }
    if (key < 0 || key > 12)
        return;
    m_model->setKey(key);
    m_view->showPlaybackKey(key);
    LoopPreferences::setInt(key, LoopDefaultBaseKeyKey);
}

void ZTTaggingPresenter::switchPlaybackSettings()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (m_document->taggingState() != ZTDocument::kOneFileSelected || !tagger || !tagger->audioSource())
        return;
    const float fileTempo = std::floor(static_cast<float>(tagger->audioSource()->tempo()));
    int fileKey = tagger->keyType();
    // A file without a key plays as it is (no key), not in B.
    if (fileKey == -1)
        fileKey = kFilesOwnKey;
    else if (static_cast<unsigned>(fileKey) > 11u)
        fileKey = (fileKey + 3) % 12;
    float tempo = fileTempo;
    if (m_model->key() == fileKey && m_model->tempo() == fileTempo) {
        changePlaybackKey(ValueSender::kNumber, m_userSetKey);
        tempo = m_userSetTempo;
    } else {
        changePlaybackKey(ValueSender::kNumber, fileKey);
    }
    changeTempo(ValueSender::kNumber, tempo);
}

// ---- Transport ----

void ZTTaggingPresenter::play()
{
    MAIN_THREAD;
    Configuration* configuration = playbackConfiguration();
    if (m_playing) {
        m_view->showTransport(ZTTaggingView::Transport::kPaused);
        if (configuration) {
            m_pausedPlayhead = configuration->getDisplayPlayheadLocation();
            configuration->pauseTransport();
        }
        m_playing = false;
        return;
    }
    makePreviewCurrent();
    if (configuration)
        configuration->setPlayheadLocation(m_pausedPlayhead);
    m_playing = startPreview();
}

bool ZTTaggingPresenter::startPreview()
{
    // A sound output busy for a moment (a server between two of its clients) refuses a start now
    // and then: a second try gets it. Two refusals are told in words, beside the transport, so
    // that the keys go on where they were (browsing the list).
    std::string reason;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            m_view->showTransport(ZTTaggingView::Transport::kPlaying);
            m_view->showPreviewProblem({});
            return true;
        } catch (const std::exception& exception) {
            reason = exception.what();
        }
    }
    std::fprintf(stderr, "The preview could not start: %s\n", reason.c_str());
    m_view->showTransport(ZTTaggingView::Transport::kStopped);
    m_view->showPreviewProblem(LocalizedString::forKey("PREVIEW_CANNOT_START"));
    return false;
}

void ZTTaggingPresenter::soundOutputStopped(const foundation::Notification& notification)
{
    MAIN_THREAD;
    // The engine has stopped already; the transport shows it, and Play goes on from what was heard last.
    m_playing = false;
    m_view->showTransport(ZTTaggingView::Transport::kStopped);
    if (const double* heard = notification.userInfoValue<double>("Playhead")) {
        m_pausedPlayhead = std::max(*heard, 0.0);
        m_view->showPlayhead(m_pausedPlayhead);
    }
    const std::string told = LocalizedString::forKey("PREVIEW_OUTPUT_STOPPED");
    std::fprintf(stderr, "%s\n", told.c_str());
    m_view->showPreviewProblem(told);
}

void ZTTaggingPresenter::stop()
{
    MAIN_THREAD;
    m_view->showTransport(ZTTaggingView::Transport::kStopped);
    m_playing = false;
    playheadToBeginning();
}

void ZTTaggingPresenter::toggleStartStop()
{
    MAIN_THREAD;
    if (m_playing)
        stop();
    else
        play();
}

void ZTTaggingPresenter::setPlayhead(double beats)
{
    MAIN_THREAD;
    beats = std::max(beats, 0.0);
    if (Configuration* configuration = playbackConfiguration())
        configuration->setPlayheadLocation(beats);
    m_view->showPlayhead(beats);
    m_pausedPlayhead = beats;
}

void ZTTaggingPresenter::playheadToBeginning() { setPlayhead(0.0); }

void ZTTaggingPresenter::returnToStart(bool andPlay)
{
    MAIN_THREAD;
    playheadToBeginning();
    if (andPlay && !m_playing)
        play();
}

// ---- The preview's section ----

foundation::Ref<AudioSection> ZTTaggingPresenter::previewSectionForTagger(ZTTaggerSettings* tagger)
{
    MAIN_THREAD;
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    if (!source)
        return {};
    foundation::Ref<AudioSection> section = AudioSection::create(source, 0.0, 4.0);
    FOUNDATION_REQUIRE_DESCRIBED(section, "newSection");
    if (tagger->isOneShot()) {
        section->makeOneshotWithDuration(source->lengthInSeconds());
    } else {
        double beats = tagger->numberOfBeats();
        // Until its beats are found, an untagged loop is taken as one at 120 beats per minute:
        // the source's own estimate would read the whole file here.
        if (beats <= 0.0 && tagger->isDetectionPending())
            beats = std::round(source->lengthInSeconds() * 2.0);
        if (beats <= 0.0)
            beats = source->lengthInBeats();
        if (!(beats > 0.0))
            beats = 4.0;
        section->setMode(1);
        section->setDuration(beats * 4.0 / signatureBottom(tagger));
    }
    m_model->setTimeSignature({ tagger->timeSignatureTop(), signatureBottom(tagger) });
    return section;
}

void ZTTaggingPresenter::setCurrentSection(AudioSection* section)
{
    MAIN_THREAD;
    const bool wasPlaying = m_playing;
    stop();
    Configuration* configuration = playbackConfiguration();
    RowInstance* row = m_model->mainSequence()->rowInstanceAtIndex(0);
    const foundation::Ref<AudioSection> old = m_currentSection;
    if (old && row) {
        row->removeObject(old.get());
        if (configuration)
            configuration->forgetAudioSection(old.get(), 0);
    }
    m_currentSection = foundation::Ref<AudioSection>(section);
    if (section && row)
        row->addObject(section);
    // A file the engine cannot play is still shown and tagged; the user is told why it is silent.
    if (section && configuration) {
        try {
            // The file as the user wrote its name, not as a URL ("loop 03.aif", not "loop%2003.aif").
            ui::ActionSubject subject(section->audioSource() ? section->audioSource()->fileString(1) : std::string());
            configuration->newAudioSection(section, 0);
        } catch (...) {
            m_view->reportCurrentException("Preview");
        }
    }
    m_model->clearAllMarkers();
    m_view->previewSectionDidChange(section);
    if (wasPlaying && section)
        play();
}

void ZTTaggingPresenter::updatePreviewForBeatsAndSignature()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    if (!source || tagger->isOneShot() || !m_currentSection)
        return;
    const double duration = tagger->numberOfBeats() * 4.0 / signatureBottom(tagger);
    const double seconds = source->lengthInSeconds();
    const float tempo = static_cast<float>(duration) * 60.0f / static_cast<float>(seconds);
    if (seconds > 0.0 && std::isfinite(tempo) && tempo > 0.0f)
        changeTempo(ValueSender::kNumber, tempo);
    m_model->setTimeSignature({ tagger->timeSignatureTop(), signatureBottom(tagger) });
    if (const loop::IFileRef file = source->sourceRef()->getFile()) {
        const loop::IFileParserRef parser = file->getFileParserRef();
        parser->setNumberOfBeats(static_cast<std::uint32_t>(std::max(tagger->numberOfBeats(), 0)));
        parser->setTimeSignature({ 4, 4 });
    }
    m_currentSection->setDuration(duration);
    previewLengthChanged(duration);
    refeedSoon();
}

void ZTTaggingPresenter::updatePreviewForFileType()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || !m_currentSection)
        return;
    if (!tagger->isOneShot()) {
        m_currentSection->setMode(1);
        m_currentSection->setDuration(tagger->numberOfBeats() * 4.0 / signatureBottom(tagger));
        tagger->setTransientSettingsHaveChanged(true);
        tagger->updateTransients();
    } else {
        m_currentSection->makeOneshotWithDuration(m_model->beatsToSeconds(m_currentSection->duration()));
        tagger->clearTransients();
    }
    const foundation::Ref<AudioSection> section = m_currentSection;
    setCurrentSection(section.get());
    previewLengthChanged(section->duration());
}

void ZTTaggingPresenter::refeedSoon()
{
    if (m_refeedPending)
        return;
    m_refeedPending = true;
    // After the current work: the tagger's list and the parser are then complete, and a burst
    // of changes (a detection, an undo of several steps) builds the loop once.
    foundation::MainThread::post([self = m_self] {
        if (ZTTaggingPresenter* presenter = *self) {
            presenter->m_refeedPending = false;
            presenter->refeedPreview();
        }
    });
}

void ZTTaggingPresenter::refeedPreview()
{
    MAIN_THREAD;
    m_refeedPending = false;
    ZTTaggerSettings* tagger = firstTagger();
    AudioSource* source = m_currentSection ? m_currentSection->audioSource() : nullptr;
    if (!tagger || !source || tagger->audioSource() != source
        || m_document->taggingState() != ZTDocument::kOneFileSelected)
        return;
    Configuration* configuration = playbackConfiguration();
    if (!configuration)
        return;
    try {
        ui::ActionSubject subject(tagger->fileLocation());
        tagger->updateChangedTransients();
        configuration->reloadSectionsForAudioSource(source);
    } catch (...) {
        // The loop follows its transients from the file: one gone since it was opened plays on
        // as it did, and the save tells the user it is gone.
        if (isGoneFromItsPlace(tagger->fileLocation())) {
            std::fprintf(
                stderr, "The preview of %s follows its transients once it is back\n", tagger->fileLocation().c_str());
            return;
        }
        m_view->reportCurrentException("Preview");
    }
}
