// The tagging window's preview and transients: a song of one row and one pattern holds the
// selected loop, the playback facade plays it at the chosen tempo, gain and key, and its
// markers on the timeline are the file's transients, edited through the tag model.
#include <algorithm>
#include <cmath>

#include <QApplication>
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
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Events/MenuItemSender.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"

namespace {

constexpr std::int32_t kBeatsMarkerUnit = 2;

Configuration* playbackConfiguration() { return ZTTaggingPresenter::playbackConfiguration(); }

int senderTagOf(foundation::Object* sender)
{
    auto* item = dynamic_cast<ui::MenuItemSender*>(sender);
    return item ? item->tag() : 0;
}

} // namespace

// ---- Set-up ----

void ZTUIController::makePreviewCurrent() { m_presenter->makePreviewCurrent(); }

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
    m_timeline->bindToModel(model());
    m_timeline->bindToPattern(model()->mainSequence());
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
    m_presenter->setUserSetKey(model()->key());
    tempoSlider->setDefaultValue(tempo);
    // The gain slider moves along the taper: its default is the stored gain's position.
    gainSlider->setDefaultValue(untaperGain(gain));
    enablePlaybackControls(false);

    QObject::connect(tempoSlider, &NSDrvSlider::triggered, tempoSlider,
        [this] { act("changeTempo:", [this] { changeTempo(ValueSender::kSlider, tempoSlider->doubleValue()); }); });
    QObject::connect(gainSlider, &NSDrvSlider::triggered, gainSlider,
        [this] { act("changeGain:", [this] { changeGain(ValueSender::kSlider, gainSlider->doubleValue()); }); });
    QObject::connect(tempoField, &ui::TextField::triggered, tempoField, [this](ui::TextField* field) {
        if (field->objectValue().isValid())
            act("changeTempo:", [&] { changeTempo(ValueSender::kTextField, field->objectValue().toDouble()); });
    });
    QObject::connect(gainField, &ui::TextField::triggered, gainField, [this](ui::TextField* field) {
        if (field->objectValue().isValid())
            act("changeGain:", [&] { changeGain(ValueSender::kTextField, field->objectValue().toDouble()); });
    });
    QObject::connect(playbackKeyButton, &QComboBox::activated, playbackKeyButton, [this](int index) {
        act("changePlaybackKey:",
            [&] { changePlaybackKey(ValueSender::kPopUp, playbackKeyButton->itemData(index).toInt()); });
    });
    QObject::connect(playButton, &QPushButton::clicked, playButton, [this] { act("play:", [this] { play(); }); });
    QObject::connect(stopButton, &QPushButton::clicked, stopButton, [this] { act("stop:", [this] { stop(); }); });
    QObject::connect(playheadToBeginningButton, &QPushButton::clicked, playheadToBeginningButton,
        [this] { act("playheadToBeginning:", [this] { playheadToBeginning(); }); });
    QObject::connect(transientDivisionButton, &QComboBox::activated, transientDivisionButton, [this](int index) {
        if (!m_updatingControls)
            act("changeTransientDivision:", [&] {
                changeTransientDivision(ValueSender::kPopUp, transientDivisionButton->itemData(index).toInt());
            });
    });
    QObject::connect(transientDetectionSlider, &NSDrvSlider::triggered, transientDetectionSlider, [this] {
        if (!m_updatingControls)
            act("changeTransientDetection:", [this] {
                changeTransientDetection(static_cast<int>(std::lround(transientDetectionSlider->doubleValue())));
            });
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
    add(ZTReloadTransientsNotification, document, [this](const auto&) { reloadTransients(); });
    add(ZTTransientAddedNotification, document, [this](const auto& note) { updateAddTransient(note); });
    add(ZTTransientRemovedNotification, document, [this](const auto& note) { updateRemoveTransient(note); });
    add(ZTTransientChangedNotification, document, [this](const auto& note) { updateTransient(note); });
    add(BasicMarkerDidChangeNotification, model(), [this](const auto& note) { updateMarker(note); });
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
    MAIN_THREAD;
    return m_presenter->previewSectionForTagger(tagger);
}

void ZTUIController::setCurrentSection(AudioSection* section) { m_presenter->setCurrentSection(section); }

bool ZTUIController::previewSectionWillChange()
{
    MAIN_THREAD;
    const bool wasPlaying = m_engineIsPlaying;
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
    return wasPlaying;
}

void ZTUIController::previewSectionDidChange(AudioSection* section, bool wasPlaying)
{
    MAIN_THREAD;
    enablePlaybackControls(section != nullptr);
    if (m_timeline) {
        m_timeline->bindToModel(model());
        m_timeline->bindToPattern(model()->mainSequence());
        if (section) {
            m_coordinator->zoomToFitSection(section);
            m_coordinator->setUsePreviewPlayhead(true, section->duration());
        }
        m_timeline->setNeedsDisplay();
    }
    if (wasPlaying && section)
        play();
}

void ZTUIController::previewLengthDidChange(double beats)
{
    MAIN_THREAD;
    if (AudioSection* section = currentSection(); section && m_coordinator) {
        m_coordinator->zoomToFitSection(section);
        m_coordinator->setUsePreviewPlayhead(true, beats);
    }
    reloadTransients();
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::enablePlaybackControls(bool flag)
{
    MAIN_THREAD;
    for (QWidget* control : std::initializer_list<QWidget*> { playButton, stopButton, playheadToBeginningButton,
             tempoSlider, tempoField, gainSlider, gainField, playbackKeyButton })
        control->setEnabled(flag);
    if (!flag)
        stop();
}

// ---- Transport ----

void ZTUIController::play()
{
    MAIN_THREAD;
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
    MAIN_THREAD;
    if (m_coordinator)
        m_coordinator->stopTransport(this);
    if (playButton)
        playButton->setIcon(playButton->style()->standardIcon(QStyle::SP_MediaPlay));
    m_engineIsPlaying = false;
    playheadToBeginning();
}

void ZTUIController::toggleStartStop()
{
    MAIN_THREAD;
    if (m_engineIsPlaying)
        stop();
    else
        play();
}

void ZTUIController::setPlayhead(double beats)
{
    MAIN_THREAD;
    beats = std::max(beats, 0.0);
    if (Configuration* configuration = playbackConfiguration())
        configuration->setPlayheadLocation(beats);
    if (m_coordinator)
        m_coordinator->setPlayhead(beats);
    m_pausedPlayhead = beats;
}

void ZTUIController::playheadToBeginning()
{
    MAIN_THREAD;
    if (Configuration* configuration = playbackConfiguration())
        configuration->setPlayheadLocation(0.0);
    if (m_coordinator)
        m_coordinator->setPlayhead(0.0);
    m_pausedPlayhead = 0.0;
}

// ---- Tempo, gain and key ----

void ZTUIController::changeTempo(ValueSender sender, double value)
{
    MAIN_THREAD;
    m_presenter->changeTempo(sender, value);
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::showTempo(float tempo, bool inField, bool onSlider)
{
    MAIN_THREAD;
    if (inField)
        tempoField->setObjectValue(static_cast<double>(tempo));
    if (onSlider)
        tempoSlider->setDoubleValue(tempo);
}

void ZTUIController::changeGain(ValueSender sender, double value) { m_presenter->changeGain(sender, value); }

void ZTUIController::showGain(float decibels, bool inField, bool onSlider)
{
    MAIN_THREAD;
    if (inField)
        gainField->setObjectValue(static_cast<double>(decibels));
    if (onSlider)
        gainSlider->setDoubleValue(untaperGain(decibels));
}

void ZTUIController::changePlaybackKey(ValueSender sender, int value) { m_presenter->changePlaybackKey(sender, value); }

void ZTUIController::showPlaybackKey(int key) { playbackKeyButton->setCurrentIndex(playbackKeyButton->findData(key)); }

void ZTUIController::showPlaybackKeyTransposes(bool transposes)
{
    MAIN_THREAD;
    // The key stays the user's choice for the next loop with a key; this one is heard as it is.
    playbackKeyButton->setProperty("transposes", transposes);
    playbackKeyButton->setToolTip(
        QString::fromStdString(LocalizedString::forKey(transposes ? "PLAYBACK_KEY_TIP" : "PLAYBACK_KEY_NO_KEY_TIP")));
    QFont font = playbackKeyButton->font();
    font.setItalic(!transposes);
    playbackKeyButton->setFont(font);
    QPalette palette = playbackKeyButton->palette();
    palette.setColor(QPalette::ButtonText,
        transposes ? QApplication::palette().color(QPalette::ButtonText)
                   : QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));
    playbackKeyButton->setPalette(palette);
}

void ZTUIController::switchPlaybackSettings() { m_presenter->switchPlaybackSettings(); }

// ---- Tag changes of the previewed file ----

void ZTUIController::updatePreviewForBeatsAndSignature() { m_presenter->updatePreviewForBeatsAndSignature(); }

void ZTUIController::updatePreviewForFileType() { m_presenter->updatePreviewForFileType(); }

// ---- Markers ----

namespace {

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

// A transient set from the timeline at or before the first one (which is shown at the start) makes
// that one take the start's place, frame 0, so the new position is a slice of its own.
void keepTheStartBefore(ZTTaggerSettings* tagger, std::int64_t first, std::int64_t value)
{
    if (first > 0 && value <= first)
        tagger->changeTransientWithValue(first, 0);
}

} // namespace

void ZTUIController::setTransientType(int type, std::size_t, double beats)
{
    MAIN_THREAD;
    for (std::uint32_t index = 0; index < model()->numberOfMarkers(); ++index)
        if (model()->markerAtIndex(index)->position() == beats)
            return;
    foundation::Ref<TimelineMarker> marker = TimelineMarker::create(beats, kBeatsMarkerUnit, "");
    marker->setDisplayType(type);
    model()->addMarker(marker.get());
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::rebuildMarkers(ZTTaggerSettings* tagger)
{
    model()->clearAllMarkers();
    if (tagger && !tagger->isOneShot())
        for (const auto& [beats, type] : markerPositions(tagger, currentSection()))
            setTransientType(type, 0, beats);
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::rebuildMarkersUnlessShown(ZTTaggerSettings* tagger)
{
    if (m_holdMarkers || !tagger)
        return;
    // The markers the user holds stay the same objects (and selected) when nothing visible moved.
    const auto positions = markerPositions(tagger, currentSection());
    bool shown = positions.size() == model()->numberOfMarkers();
    for (std::uint32_t index = 0; shown && index < positions.size(); ++index)
        shown = model()->markerAtIndex(index)->position() == positions[index].first;
    if (!shown)
        rebuildMarkers(tagger);
}

void ZTUIController::reloadTransients()
{
    MAIN_THREAD;
    if (!oneFileSelectedForTransients())
        return;
    rebuildMarkers(firstTagger());
}

void ZTUIController::updateAddTransient(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    const auto* type = notification.userInfoValue<std::int32_t>("Type");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = 0; index < model()->numberOfMarkers(); ++index)
        if (transientOfBeats(tagger, currentSection(), model()->markerAtIndex(index)->position()) == *value)
            return;
    setTransientType(type ? *type : 1, 0, beatsOfTransient(tagger, currentSection(), *value));
    rebuildMarkersUnlessShown(tagger);
}

void ZTUIController::updateRemoveTransient(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* value = notification.userInfoValue<std::int64_t>("Value");
    ZTTaggerSettings* tagger = firstTagger();
    if (!value || !oneFileSelectedForTransients())
        return;
    for (std::uint32_t index = model()->numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = model()->markerAtIndex(index);
        if (transientOfBeats(tagger, currentSection(), marker->position()) == *value)
            model()->removeMarker(marker);
    }
    rebuildMarkersUnlessShown(tagger);
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::updateTransient(const foundation::Notification& notification)
{
    MAIN_THREAD;
    if (!oneFileSelectedForTransients())
        return;
    // A marker dragged past another changes the order: the list is the tagger's, sorted again.
    rebuildMarkersUnlessShown(firstTagger());
    if (const auto* beats = notification.userInfoValue<double>("Value"); beats && m_timeline)
        m_timeline->scrollBeatsIntoView(*beats);
}

void ZTUIController::updateMarker(const foundation::Notification& notification)
{
    MAIN_THREAD;
    const auto* marker = notification.userInfoValue<foundation::Ref<TimelineMarker>>(BasicMarkerDidChangeMarkerKey);
    ZTTaggerSettings* tagger = firstTagger();
    if (!marker || !*marker || !tagger || !oneFileSelectedForTransients())
        return;
    const std::uint32_t index = model()->indexOfMarker(marker->get());
    if (index >= tagger->numberOfTransients())
        return;
    // The start marker stays; the others lie after it, at frame 1 at least.
    if (index == 0)
        return;
    const std::int64_t value
        = std::max<std::int64_t>(transientOfBeats(tagger, currentSection(), (*marker)->position()), 1);
    m_presenter->perform("ZT_CHANGE_TRANSIENT", [&] {
        const std::int64_t moved = tagger->transientValueAtIndex(index);
        keepTheStartBefore(tagger, firstTransient(tagger), value);
        tagger->changeTransientWithValue(moved, value);
    });
}

bool ZTUIController::shouldCreateMarker()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    return oneFileSelectedForTransients() && !tagger->isOneShot();
}

void ZTUIController::didCreateMarker(TimelineMarker* marker)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    ZTTaggerSettings* tagger = firstTagger();
    const std::int64_t value
        = std::max<std::int64_t>(transientOfBeats(tagger, currentSection(), marker->position()), 1);
    // The marker just made, held by the press that may drag it, stands for the new transient: the
    // markers are checked once both steps are done.
    {
        struct Hold {
            bool& held;
            ~Hold() { held = false; }
        } hold { m_holdMarkers = true };
        m_presenter->perform("ZT_ADD_TRANSIENT", [&] {
            const std::int64_t first = firstTransient(tagger);
            tagger->insertTransientValue(value, 1);
            keepTheStartBefore(tagger, first, value);
        });
    }
    rebuildMarkersUnlessShown(tagger);
}

bool ZTUIController::shouldRemoveMarker() { return oneFileSelectedForTransients(); }

void ZTUIController::didRemoveMarker(TimelineMarker* marker)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(marker, "marker");
    if (!oneFileSelectedForTransients())
        return;
    ZTTaggerSettings* tagger = firstTagger();
    m_presenter->perform("ZT_REMOVE_TRANSIENT",
        [&] { tagger->removeTransientWithValue(transientOfBeats(tagger, currentSection(), marker->position())); });
}

// ---- Division and sensitivity ----

void ZTUIController::changeTransientDivision(ValueSender sender, int value)
{
    MAIN_THREAD;
    m_presenter->changeTransientDivision(sender == ValueSender::kPopUp || sender == ValueSender::kNumber ? value : 16);
}

int ZTUIController::storedDivisionIndex() const
{
    // The pop-up shows a new division only once its change is announced, after the events waiting:
    // keys typed in a burst step from the division the last of them chose.
    if (!transientDivisionButton)
        return 0;
    const ZTTaggerSettings* tagger = oneFileSelectedForTransients() ? firstTagger() : nullptr;
    const int stored = tagger ? transientDivisionButton->findData(tagger->transientDivision()) : -1;
    return stored >= 0 ? stored : transientDivisionButton->currentIndex();
}

void ZTUIController::selectNextTransientDivision()
{
    MAIN_THREAD;
    const int next = storedDivisionIndex() + 1;
    if (oneFileSelectedForTransients() && next < transientDivisionButton->count())
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(next).toInt());
}

void ZTUIController::selectPreviousTransientDivision()
{
    MAIN_THREAD;
    const int previous = storedDivisionIndex() - 1;
    if (oneFileSelectedForTransients() && previous >= 0)
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(previous).toInt());
}

void ZTUIController::changeTransientDetection(int percent) { m_presenter->changeTransientDetection(percent); }

void ZTUIController::changeTransientSensitivity(int delta)
{
    MAIN_THREAD;
    if (ZTTaggerSettings* tagger = firstTagger())
        changeTransientDetection(tagger->transientDetectionPercent() + delta);
}

void ZTUIController::sensitivitySliderIsChanging()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    tagger->setTransientDetectionPercentUndoEnabled(false);
    m_sliderUndoHackValue = tagger->transientDetectionPercent();
}

void ZTUIController::sensitivitySliderDidChange()
{
    MAIN_THREAD;
    ZTTaggerSettings* tagger = firstTagger();
    if (!tagger)
        return;
    const int final = static_cast<int>(std::lround(transientDetectionSlider->doubleValue()));
    // Back to where the drag began without undo, then one undoable step to where it ended.
    tagger->setTransientDetectionPercent(m_sliderUndoHackValue);
    tagger->setTransientDetectionPercentUndoEnabled(true);
    changeTransientDetection(final);
}
