// The tagging window's preview and transients: a song of one row and one pattern holds the
// selected loop, the playback facade plays it at the chosen tempo, gain and key, and its
// markers on the timeline are the file's transients, edited through the tag model.
#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QPushButton>
#include <QStyle>

#include "Application/ZTDocument.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTSlider.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/UndoManager.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/MenuItemSender.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"

namespace {

constexpr std::uint32_t kTempoParameter = 6;
constexpr std::uint32_t kVolumeParameter = 0;
constexpr std::int32_t kBeatsMarkerUnit = 2;
constexpr int kNoPlaybackKey = 12;

Configuration* playbackConfiguration()
{
    return ConfigurationTimelineTransport::applicationTransport().configuration();
}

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

std::int16_t bottomOf(const ZTTaggerSettings* tagger)
{
    // A bottom of 0 or less would give no length at all.
    return tagger->timeSignatureBottom() > 0 ? tagger->timeSignatureBottom() : 4;
}

int senderTagOf(foundation::Object* sender)
{
    auto* item = dynamic_cast<ui::MenuItemSender*>(sender);
    return item ? item->tag() : 0;
}

} // namespace

// ---- Set-up ----

void ZTUIController::makePreviewCurrent()
{
    // Another window of the program may have made its own song the one that plays.
    Configuration* configuration = playbackConfiguration();
    if (configuration && m_model && configuration->currentModel() != m_model.get())
        configuration->setCurrentModel(m_model.get());
}

void ZTUIController::createPreviewSong()
{
    m_model = LoopModel::create();
    m_model->createRowWithName("Main", 0);
    m_model->createPattern("Main", 0);
    m_model->setShowMarkerTitle(false);
    // The preview repeats the loop until it is stopped.
    m_model->setLoopTransport(true);
    m_model->setLoopRange({ 0.0, 0.0 });
    if (Configuration* configuration = playbackConfiguration())
        configuration->setCurrentModel(m_model.get());
    m_pausedPlayhead = 0.0;
    m_engineIsPlaying = false;
    m_userSetKey = 0;
    m_userSetTempo = 120.0f;
}

QWidget* ZTUIController::buildTimeline(QWidget* parent)
{
    m_timelineWidget = new BasicTimelineWidget(parent);
    m_timelineWidget->setObjectName("m_timeline");
    m_timeline = &m_timelineWidget->timeline();
    // The program's facade, found at each call: the delegate's, else the one registered.
    m_coordinator = foundation::make<BasicTimelineCoordinator>(&ConfigurationTimelineTransport::applicationTransport());
    m_coordinator->setTimeline(m_timeline);
    m_timeline->setCoordinator(m_coordinator.get());
    m_timeline->setNextResponder(m_coordinator.get());
    m_timeline->setDelegate(this);
    m_timeline->setHasMarkerRow(true);
    m_timeline->setHasBeatRuler(true);
    m_timeline->setHasSecondRuler(false);
    m_timeline->setHasEndOfPattern(false);
    m_timeline->setHasSectionSelection(false);
    m_timeline->setHasMarkerSelection(true);
    m_model->setSnapping(false);
    m_timeline->bindToModel(m_model.get());
    m_timeline->bindToPattern(m_model->mainSequence());
    m_coordinator->setFollowPlayhead(true);
    return m_timelineWidget;
}

void ZTUIController::setUpPreview()
{
    const float tempo = LoopPreferences::floatForKey(LoopDefaultTempoKey);
    const float gain = LoopPreferences::floatForKey(LoopDefaultMasterGainKey);
    changeTempo(ValueSender::kNumber, tempo);
    changeGain(ValueSender::kNumber, gain);
    changePlaybackKey(ValueSender::kNumber, LoopPreferences::intForKey(LoopDefaultBaseKeyKey));
    // The key stored last is the user's until the pop-up says otherwise.
    m_userSetKey = m_model->key();
    tempoSlider->setDefaultValue(tempo);
    // The gain slider moves along the taper: its default is the stored gain's position.
    gainSlider->setDefaultValue(untaperGain(gain));
    enablePlaybackControls(false);

    QObject::connect(tempoSlider, &NSDrvSlider::triggered, tempoSlider,
        [this] { changeTempo(ValueSender::kSlider, tempoSlider->doubleValue()); });
    QObject::connect(gainSlider, &NSDrvSlider::triggered, gainSlider,
        [this] { changeGain(ValueSender::kSlider, gainSlider->doubleValue()); });
    QObject::connect(tempoField, &ui::TextField::triggered, tempoField, [this](ui::TextField* field) {
        if (field->objectValue().isValid())
            changeTempo(ValueSender::kTextField, field->objectValue().toDouble());
    });
    QObject::connect(gainField, &ui::TextField::triggered, gainField, [this](ui::TextField* field) {
        if (field->objectValue().isValid())
            changeGain(ValueSender::kTextField, field->objectValue().toDouble());
    });
    QObject::connect(playbackKeyButton, &QComboBox::activated, playbackKeyButton,
        [this](int index) { changePlaybackKey(ValueSender::kPopUp, playbackKeyButton->itemData(index).toInt()); });
    QObject::connect(playButton, &QPushButton::clicked, playButton, [this] { play(); });
    QObject::connect(stopButton, &QPushButton::clicked, stopButton, [this] { stop(); });
    QObject::connect(
        playheadToBeginningButton, &QPushButton::clicked, playheadToBeginningButton, [this] { playheadToBeginning(); });
    QObject::connect(transientDivisionButton, &QComboBox::activated, transientDivisionButton, [this](int index) {
        if (!m_updatingControls)
            changeTransientDivision(ValueSender::kPopUp, transientDivisionButton->itemData(index).toInt());
    });
    QObject::connect(transientDetectionSlider, &NSDrvSlider::triggered, transientDetectionSlider, [this] {
        if (!m_updatingControls)
            changeTransientDetection(static_cast<int>(std::lround(transientDetectionSlider->doubleValue())));
    });
}

void ZTUIController::observePreview()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto add = [this, &center](const char* name, foundation::NotificationObject object, auto handler) {
        m_previewObservers.push_back(center.addObserver(name, object, handler));
    };
    ZTDocument* document = m_documentRef;
    add(ZTStopTransportNotification, {}, [this](const auto&) { stop(); });
    add(ZTTimeSignatureChangedNotification, document, [this](const auto&) {
        if (m_currentSection && selectedTaggers().size() == 1)
            updatePreviewForBeatsAndSignature();
    });
    add(ZTNumberOfBeatsChangedNotification, document, [this](const auto&) {
        if (m_currentSection && oneFileSelectedForTransients())
            updatePreviewForBeatsAndSignature();
    });
    add(ZTFileTypeChangedNotification, document, [this](const auto&) {
        if (m_currentSection && oneFileSelectedForTransients())
            updatePreviewForFileType();
    });
    add(ZTReloadTransientsNotification, document, [this](const auto&) { reloadTransients(); });
    add(ZTTransientAddedNotification, document, [this](const auto& note) { updateAddTransient(note); });
    add(ZTTransientRemovedNotification, document, [this](const auto& note) { updateRemoveTransient(note); });
    add(ZTTransientChangedNotification, document, [this](const auto& note) { updateTransient(note); });
    add(BasicMarkerDidChangeNotification, m_model.get(), [this](const auto& note) { updateMarker(note); });
    add(ZTSensitivitySliderIsChangingNotification, transientDetectionSlider,
        [this](const auto&) { sensitivitySliderIsChanging(); });
    add(ZTSensitivitySliderDidChangeNotification, transientDetectionSlider,
        [this](const auto&) { sensitivitySliderDidChange(); });
}

bool ZTUIController::performPreviewAction(std::string_view action, foundation::Object* sender)
{
    if (action == "play:")
        play();
    else if (action == "stop:")
        stop();
    else if (action == "toggleStartStop:")
        toggleStartStop();
    else if (action == "playheadToBeginning:")
        playheadToBeginning();
    else if (action == "switchPlaybackSettings:")
        switchPlaybackSettings();
    else if (action == "selectNextTransientDivision:")
        selectNextTransientDivision();
    else if (action == "selectPreviousTransientDivision:")
        selectPreviousTransientDivision();
    else if (action == "changeTransientSensitivity:")
        changeTransientSensitivity(senderTagOf(sender));
    else if (action == "saveChanges:" || action == "saveDocument:")
        saveChanges();
    else if (action == "saveAllChanges:")
        saveAllChanges();
    else if (action == "saveDocumentAs:")
        saveDocumentAs();
    else if (action == "changeSaveLocation:")
        changeSaveLocation();
    else
        return false;
    return true;
}

bool ZTUIController::oneFileSelectedForTransients() const
{
    return m_documentRef->taggingState() == ZTDocument::kOneFileSelected && firstTagger();
}

// ---- The preview section ----

foundation::Ref<AudioSection> ZTUIController::previewSectionForTagger(ZTTaggerSettings* tagger)
{
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    if (!source)
        return {};
    foundation::Ref<AudioSection> section = AudioSection::create(source, 0.0, 4.0);
    FOUNDATION_REQUIRE_DESCRIBED(section, "newSection");
    if (tagger->isOneShot()) {
        section->makeOneshotWithDuration(source->lengthInSeconds());
    } else {
        double beats = tagger->numberOfBeats();
        if (beats <= 0.0)
            beats = source->lengthInBeats();
        if (!(beats > 0.0))
            beats = 4.0;
        section->setMode(1);
        section->setDuration(beats * 4.0 / bottomOf(tagger));
    }
    m_model->setTimeSignature({ tagger->timeSignatureTop(), bottomOf(tagger) });
    return section;
}

void ZTUIController::setCurrentSection(AudioSection* section)
{
    const bool wasPlaying = m_engineIsPlaying;
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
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
    enablePlaybackControls(section != nullptr);
    if (section && configuration)
        configuration->newAudioSection(section, 0);
    if (m_timeline) {
        m_timeline->bindToModel(m_model.get());
        m_timeline->bindToPattern(m_model->mainSequence());
        if (section) {
            m_coordinator->zoomToFitSection(section);
            m_coordinator->setUsePreviewPlayhead(true, section->duration());
        }
    }
    m_model->clearAllMarkers();
    if (m_timeline)
        m_timeline->setNeedsDisplay();
    if (wasPlaying && section)
        play();
}

void ZTUIController::enablePlaybackControls(bool flag)
{
    for (QWidget* control : std::initializer_list<QWidget*> { playButton, stopButton, playheadToBeginningButton,
             tempoSlider, tempoField, gainSlider, gainField, playbackKeyButton })
        control->setEnabled(flag);
    if (!flag)
        stop();
}

void ZTUIController::setPreviewDuration(double beats)
{
    if (!m_currentSection)
        return;
    m_currentSection->setDuration(beats);
    m_coordinator->zoomToFitSection(m_currentSection.get());
    m_coordinator->setUsePreviewPlayhead(true, beats);
}

// ---- Transport ----

void ZTUIController::play()
{
    Configuration* configuration = playbackConfiguration();
    if (m_engineIsPlaying) {
        m_coordinator->stopTransportUpdateTimer();
        if (configuration) {
            m_pausedPlayhead = configuration->getDisplayPlayheadLocation();
            configuration->pauseTransport();
        }
        m_engineIsPlaying = false;
        playButton->setIcon(playButton->style()->standardIcon(QStyle::SP_MediaPlay));
        return;
    }
    makePreviewCurrent();
    if (configuration)
        configuration->setPlayheadLocation(m_pausedPlayhead);
    m_coordinator->startTransport(this);
    m_engineIsPlaying = true;
    playButton->setIcon(playButton->style()->standardIcon(QStyle::SP_MediaPause));
}

void ZTUIController::stop()
{
    if (m_coordinator)
        m_coordinator->stopTransport(this);
    if (playButton)
        playButton->setIcon(playButton->style()->standardIcon(QStyle::SP_MediaPlay));
    m_engineIsPlaying = false;
    playheadToBeginning();
}

void ZTUIController::toggleStartStop()
{
    if (m_engineIsPlaying)
        stop();
    else
        play();
}

void ZTUIController::setPlayhead(double beats)
{
    beats = std::max(beats, 0.0);
    if (Configuration* configuration = playbackConfiguration())
        configuration->setPlayheadLocation(beats);
    if (m_coordinator)
        m_coordinator->setPlayhead(beats);
    m_pausedPlayhead = beats;
}

void ZTUIController::playheadToBeginning()
{
    if (Configuration* configuration = playbackConfiguration())
        configuration->setPlayheadLocation(0.0);
    if (m_coordinator)
        m_coordinator->setPlayhead(0.0);
    m_pausedPlayhead = 0.0;
}

// ---- Tempo, gain and key ----

void ZTUIController::changeTempo(ValueSender sender, double value)
{
    // A tempo of no beats per minute would stop time, an endless one has no length.
    if (!std::isfinite(value) || value <= 0.0)
        return;
    float tempo = static_cast<float>(value);
    switch (sender) {
    case ValueSender::kSlider:
        tempo = std::round(tempo);
        tempoField->setObjectValue(static_cast<double>(tempo));
        m_userSetTempo = tempo;
        break;
    case ValueSender::kTextField:
        tempoSlider->setDoubleValue(tempo);
        m_userSetTempo = tempo;
        break;
    case ValueSender::kNumber:
        tempoField->setObjectValue(static_cast<double>(tempo));
        tempoSlider->setDoubleValue(tempo);
        break;
    default:
        return;
    }
    m_model->setTempo(tempo);
    LoopPreferences::setFloat(tempo, LoopDefaultTempoKey);
    setFirstPoint(m_model.get(), kTempoParameter, tempo);
    m_model->updateTempoMap();
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::changeGain(ValueSender sender, double value)
{
    if (!std::isfinite(value))
        return;
    float decibels = static_cast<float>(value);
    switch (sender) {
    case ValueSender::kSlider:
        decibels = taperGain(static_cast<float>(value));
        gainField->setObjectValue(static_cast<double>(decibels));
        break;
    case ValueSender::kTextField:
        gainSlider->setDoubleValue(untaperGain(decibels));
        break;
    case ValueSender::kNumber:
        gainField->setObjectValue(static_cast<double>(decibels));
        gainSlider->setDoubleValue(untaperGain(decibels));
        break;
    default:
        return;
    }
    setFirstPoint(m_model.get(), kVolumeParameter, decibels);
    LoopPreferences::setFloat(decibels, LoopDefaultMasterGainKey);
}

void ZTUIController::changePlaybackKey(ValueSender sender, int value)
{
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
    playbackKeyButton->setCurrentIndex(playbackKeyButton->findData(key));
    LoopPreferences::setInt(key, LoopDefaultBaseKeyKey);
}

void ZTUIController::switchPlaybackSettings()
{
    ZTTaggerSettings* tagger = firstTagger();
    if (m_documentRef->taggingState() != ZTDocument::kOneFileSelected || !tagger || !tagger->audioSource())
        return;
    const float fileTempo = std::floor(static_cast<float>(tagger->audioSource()->tempo()));
    int fileKey = tagger->keyType();
    // A file without a key plays as it is (no key), not in B.
    if (fileKey == -1)
        fileKey = kNoPlaybackKey;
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

// ---- Tag changes of the previewed file ----

void ZTUIController::updatePreviewForBeatsAndSignature()
{
    ZTTaggerSettings* tagger = firstTagger();
    AudioSource* source = tagger ? tagger->audioSource() : nullptr;
    if (!source || tagger->isOneShot())
        return;
    const double duration = tagger->numberOfBeats() * 4.0 / bottomOf(tagger);
    const double seconds = source->lengthInSeconds();
    const float tempo = static_cast<float>(duration) * 60.0f / static_cast<float>(seconds);
    if (seconds > 0.0 && std::isfinite(tempo) && tempo > 0.0f)
        changeTempo(ValueSender::kNumber, tempo);
    m_model->setTimeSignature({ tagger->timeSignatureTop(), bottomOf(tagger) });
    if (const loop::IFileRef file = source->sourceRef()->getFile()) {
        const loop::IFileParserRef parser = file->getFileParserRef();
        parser->setNumberOfBeats(static_cast<std::uint32_t>(std::max(tagger->numberOfBeats(), 0)));
        parser->setTimeSignature({ 4, 4 });
    }
    setPreviewDuration(duration);
    rebuildMarkers(tagger);
}

void ZTUIController::updatePreviewForFileType()
{
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || !m_currentSection)
        return;
    if (!tagger->isOneShot()) {
        m_currentSection->setMode(1);
        m_currentSection->setDuration(tagger->numberOfBeats() * 4.0 / bottomOf(tagger));
        tagger->setTransientSettingsHaveChanged(true);
        tagger->updateTransients();
    } else {
        m_currentSection->makeOneshotWithDuration(m_model->beatsToSeconds(m_currentSection->duration()));
        tagger->clearTransients();
    }
    const foundation::Ref<AudioSection> section = m_currentSection;
    setCurrentSection(section.get());
    reloadTransients();
}

// ---- Markers ----

namespace {

// Positions on the timeline and in the file, over the section's length: the file's source keeps
// the number of beats it was read with until it is saved.
double beatsOfTransient(const ZTTaggerSettings* tagger, const AudioSection* section, std::int64_t value)
{
    const std::uint64_t frames = tagger->lengthInFrames();
    if (!section || frames == 0)
        return tagger->transientValueToBeats(value);
    return static_cast<double>(value) * section->duration() / static_cast<double>(frames);
}

std::int64_t transientOfBeats(const ZTTaggerSettings* tagger, const AudioSection* section, double beats)
{
    const std::uint64_t frames = tagger->lengthInFrames();
    if (!section || frames == 0 || !(section->duration() > 0.0))
        return tagger->beatsToTransientValue(beats);
    const double value = std::round(beats * static_cast<double>(frames) / section->duration());
    return static_cast<std::int64_t>(std::clamp(value, 0.0, static_cast<double>(frames)));
}

} // namespace

void ZTUIController::setTransientType(int type, std::size_t, double beats)
{
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index)
        if (m_model->markerAtIndex(index)->position() == beats)
            return;
    foundation::Ref<TimelineMarker> marker = TimelineMarker::create(beats, kBeatsMarkerUnit, "");
    marker->setDisplayType(type);
    m_model->addMarker(marker.get());
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::rebuildMarkers(ZTTaggerSettings* tagger)
{
    m_model->clearAllMarkers();
    if (tagger && !tagger->isOneShot())
        for (std::size_t index = 0; index < tagger->numberOfTransients(); ++index)
            setTransientType(tagger->transientTypeAtIndex(index), index,
                beatsOfTransient(tagger, m_currentSection.get(), tagger->transientValueAtIndex(index)));
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::reloadTransients()
{
    if (!oneFileSelectedForTransients())
        return;
    rebuildMarkers(firstTagger());
}

void ZTUIController::updateAddTransient(const foundation::Notification& notification)
{
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    const auto* type = notification.userInfoValue<std::int32_t>("Type");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index)
        if (transientOfBeats(tagger, m_currentSection.get(), m_model->markerAtIndex(index)->position()) == *value)
            return;
    setTransientType(type ? *type : 1, 0, beatsOfTransient(tagger, m_currentSection.get(), *value));
}

void ZTUIController::updateRemoveTransient(const foundation::Notification& notification)
{
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = m_model->numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        if (transientOfBeats(tagger, m_currentSection.get(), marker->position()) == *value)
            m_model->removeMarker(marker);
    }
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::updateTransient(const foundation::Notification& notification)
{
    if (!oneFileSelectedForTransients())
        return;
    // A marker dragged past another changes the order: the list is the tagger's, sorted again.
    rebuildMarkers(firstTagger());
    if (const auto* beats = notification.userInfoValue<double>("Value"); beats && m_timeline)
        m_timeline->scrollBeatsIntoView(*beats);
}

void ZTUIController::updateMarker(const foundation::Notification& notification)
{
    const auto* marker = notification.userInfoValue<foundation::Ref<TimelineMarker>>(BasicMarkerDidChangeMarkerKey);
    ZTTaggerSettings* tagger = firstTagger();
    if (!marker || !*marker || !tagger || !oneFileSelectedForTransients())
        return;
    const std::uint32_t index = m_model->indexOfMarker(marker->get());
    if (index >= tagger->numberOfTransients())
        return;
    nameUndoAction("ZT_CHANGE_TRANSIENT");
    tagger->setTransientValue(transientOfBeats(tagger, m_currentSection.get(), (*marker)->position()), index);
}

bool ZTUIController::shouldCreateMarker()
{
    ZTTaggerSettings* tagger = firstTagger();
    return oneFileSelectedForTransients() && !tagger->isOneShot();
}

void ZTUIController::didCreateMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    nameUndoAction("ZT_ADD_TRANSIENT");
    ZTTaggerSettings* tagger = firstTagger();
    tagger->insertTransientValue(transientOfBeats(tagger, m_currentSection.get(), marker->position()), 1);
}

bool ZTUIController::shouldRemoveMarker() { return oneFileSelectedForTransients(); }

void ZTUIController::didRemoveMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    nameUndoAction("ZT_REMOVE_TRANSIENT");
    ZTTaggerSettings* tagger = firstTagger();
    tagger->removeTransientWithValue(transientOfBeats(tagger, m_currentSection.get(), marker->position()));
}

// ---- Division and sensitivity ----

void ZTUIController::changeTransientDivision(ValueSender sender, int value)
{
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || m_documentRef->taggingState() == ZTDocument::kNoFileSelected)
        return;
    const int division = sender == ValueSender::kPopUp || sender == ValueSender::kNumber ? value : 16;
    nameUndoAction("ZT_CHANGE_TRANSIENT_DIVISION");
    tagger->setTransientSettingsHaveChanged(true);
    tagger->setTransientDivision(division);
}

void ZTUIController::selectNextTransientDivision()
{
    const int next = transientDivisionButton->currentIndex() + 1;
    if (oneFileSelectedForTransients() && next < transientDivisionButton->count())
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(next).toInt());
}

void ZTUIController::selectPreviousTransientDivision()
{
    const int previous = transientDivisionButton->currentIndex() - 1;
    if (oneFileSelectedForTransients() && previous >= 0)
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(previous).toInt());
}

void ZTUIController::changeTransientDetection(int percent)
{
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger || m_documentRef->taggingState() == ZTDocument::kNoFileSelected)
        return;
    nameUndoAction("ZT_CHANGE_TRANSIENT_DETECTION");
    tagger->setTransientSettingsHaveChanged(true);
    tagger->setTransientDetectionPercent(std::clamp(percent, 0, 100));
}

void ZTUIController::changeTransientSensitivity(int delta)
{
    if (ZTTaggerSettings* tagger = firstTagger())
        changeTransientDetection(tagger->transientDetectionPercent() + delta);
}

void ZTUIController::sensitivitySliderIsChanging()
{
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    tagger->setTransientDetectionPercentUndoEnabled(false);
    m_sliderUndoHackValue = tagger->transientDetectionPercent();
}

void ZTUIController::sensitivitySliderDidChange()
{
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    const int final = static_cast<int>(std::lround(transientDetectionSlider->doubleValue()));
    // Back to where the drag began without undo, then one undoable step to where it ended.
    tagger->setTransientDetectionPercent(m_sliderUndoHackValue);
    tagger->setTransientDetectionPercentUndoEnabled(true);
    changeTransientDetection(final);
}
