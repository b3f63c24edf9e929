// The tagging window's preview and transients as the presenter runs them: the timeline shows the
// preview song (the selected loop, whose markers are the file's transients) and follows its
// transport; the tempo, gain and key controls and the transient settings hand their values over.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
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

// The tag of the menu item that sent the action. Any other sender, null included, gives 0, which
// changeTransientSensitivity: hands on as a step of 0.
int senderTagOf(foundation::Object* sender)
{
    auto* item = dynamic_cast<ui::MenuItemSender*>(sender);
    return item ? item->tag() : 0;
}

} // namespace

// ---- Set-up ----

void ZTUIController::makePreviewCurrent() { m_presenter->makePreviewCurrent(); }

// Builds the timeline and its coordinator, joins them to each other and to this controller, and
// returns the widget for the caller to lay out. The later methods use m_timeline and
// m_coordinator, both of which are set here.
QWidget* ZTUIController::buildTimeline(QWidget* parent)
{
    m_timelineWidget = new BasicTimelineWidget(parent);
    m_timelineWidget->setObjectName("m_timeline");
    m_timeline = &m_timelineWidget->timeline();
    // The program's facade, found at each call: the delegate's, else the one registered.
    m_coordinator = foundation::make<BasicTimelineCoordinator>(&ConfigurationTimelineTransport::applicationTransport());
    // The link goes both ways: the coordinator drives the timeline, and the timeline holds a plain
    // pointer back, so m_coordinator has to keep the coordinator alive as long as the timeline may
    // use it.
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
    // Model first, then its main sequence; previewSectionDidChange() repeats both bindings for
    // each new section.
    m_timeline->bindToModel(model());
    m_timeline->bindToPattern(model()->mainSequence());
    m_coordinator->setFollowPlayhead(true);
    return m_timelineWidget;
}

// Takes the stored tempo, gain and key over into the preview, then connects the controls. The
// connections come last, so nothing the stored values do to the controls can reach these handlers.
void ZTUIController::setUpPreview()
{
    const float tempo = LoopPreferences::floatForKey(LoopDefaultTempoKey);
    const float gain = LoopPreferences::floatForKey(LoopDefaultMasterGainKey);
    // kNumber marks a value that comes from none of the controls; kSlider, kTextField and kPopUp
    // name the control that sent it.
    changeTempo(ValueSender::kNumber, tempo);
    changeGain(ValueSender::kNumber, gain);
    changePlaybackKey(ValueSender::kNumber, LoopPreferences::intForKey(LoopDefaultBaseKeyKey));
    // The key stored last is the user's until the pop-up says otherwise.
    m_presenter->setUserSetKey(model()->key());
    tempoSlider->setDefaultValue(tempo);
    // The gain slider moves along the taper: its default is the stored gain's position.
    gainSlider->setDefaultValue(untaperGain(gain));
    // Off until there is something to play: previewSectionDidChange() turns them on with the first
    // section that is not null.
    enablePlaybackControls(false);
    m_presenter->stop();

    // Here and below the control is the connection's context, so a connection ends with its
    // control and not with this controller. The captured this must therefore outlive the signals
    // of the controls.
    QObject::connect(tempoSlider, &NSDrvSlider::triggered, tempoSlider,
        [this] { act("changeTempo:", [this] { changeTempo(ValueSender::kSlider, tempoSlider->doubleValue()); }); });
    // The slider hands over its raw position on the taper, while gainField hands over the number
    // typed. The sender is what tells the two scales apart, so a wrong one would have the value
    // read on the other scale.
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
    // Qt emits activated only for a user's choice, so the setCurrentIndex() in showPlaybackKey()
    // does not come back here. The key is the item's data, not its index.
    QObject::connect(playbackKeyButton, &QComboBox::activated, playbackKeyButton, [this](int index) {
        act("changePlaybackKey:",
            [&] { changePlaybackKey(ValueSender::kPopUp, playbackKeyButton->itemData(index).toInt()); });
    });
    QObject::connect(playButton, &QPushButton::clicked, playButton, [this] { act("play:", [this] { play(); }); });
    QObject::connect(stopButton, &QPushButton::clicked, stopButton, [this] { act("stop:", [this] { stop(); }); });
    QObject::connect(playheadToBeginningButton, &QPushButton::clicked, playheadToBeginningButton,
        [this] { act("playheadToBeginning:", [this] { playheadToBeginning(); }); });
    QObject::connect(transientDivisionButton, &QComboBox::activated, transientDivisionButton, [this](int index) {
        // A choice that arrives while m_updatingControls is set is dropped, as is a move of the
        // detection slider below; the tempo, gain and key handlers have no such test.
        if (!m_updatingControls)
            act("changeTransientDivision:", [&] {
                changeTransientDivision(ValueSender::kPopUp, transientDivisionButton->itemData(index).toInt());
            });
    });
    QObject::connect(transientDetectionSlider, &NSDrvSlider::triggered, transientDetectionSlider, [this] {
        if (!m_updatingControls)
            act("changeTransientDetection:", [this] {
                // Detection is handed over in whole percent, rounded to the nearest with halves
                // going up: 62.4 becomes 62 and 62.5 becomes 63.
                changeTransientDetection(static_cast<int>(std::lround(transientDetectionSlider->doubleValue())));
            });
    });
}

// Listens for the two notifications that bracket a drag of the detection slider, and from that
// slider alone. The handlers capture this, so the registrations kept in m_previewObservers have to
// end before the controller does.
void ZTUIController::observePreview()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto add = [this, &center](const char* name, foundation::NotificationObject object, auto handler) {
        m_previewObservers.push_back(center.addObserver(name, object, handler));
    };
    add(ZTSensitivitySliderIsChangingNotification, transientDetectionSlider,
        [this](const auto&) { sensitivitySliderIsChanging(); });
    add(ZTSensitivitySliderDidChangeNotification, transientDetectionSlider,
        [this](const auto&) { sensitivitySliderDidChange(); });
}

// Runs the preview action of that name and returns false for a name it does not know. True means
// only that the name was known: selectNextTransientDivision: at the last division changes nothing
// and still returns true.
bool ZTUIController::performPreviewAction(std::string_view action, foundation::Object* sender)
{
    // play:, stop: and toggleStartStop: ignore the sender; only playheadToBeginning: and
    // changeTransientSensitivity: read its tag.
    if (action == "play:")
        play();
    else if (action == "stop:")
        stop();
    else if (action == "toggleStartStop:")
        toggleStartStop();
    else if (action == "playheadToBeginning:")
        m_presenter->returnToStart(senderTagOf(sender) == kAndPlay);
    else if (action == "switchPlaybackSettings:")
        switchPlaybackSettings();
    else if (action == "selectNextTransientDivision:")
        selectNextTransientDivision();
    else if (action == "selectPreviousTransientDivision:")
        selectPreviousTransientDivision();
    else if (action == "changeTransientSensitivity:")
        changeTransientSensitivity(senderTagOf(sender));
    else
        return false;
    return true;
}

// ---- The preview section ----

foundation::Ref<AudioSection> ZTUIController::previewSectionForTagger(ZTTaggerSettings* tagger)
{
    MAIN_THREAD;
    return m_presenter->previewSectionForTagger(tagger);
}

void ZTUIController::setCurrentSection(AudioSection* section) { m_presenter->setCurrentSection(section); }

// Puts the new section on show. With null the controls are disabled and the timeline is still
// bound again and redrawn, but its zoom and preview playhead stay as they were.
void ZTUIController::previewSectionDidChange(AudioSection* section)
{
    MAIN_THREAD;
    enablePlaybackControls(section != nullptr);
    // One test covers the coordinator too, since buildTimeline() makes both.
    if (m_timeline) {
        m_timeline->bindToModel(model());
        m_timeline->bindToPattern(model()->mainSequence());
        if (section) {
            m_coordinator->zoomToFitSection(section);
            m_coordinator->setUsePreviewPlayhead(true, section->duration());
        }
        m_timeline->setNeedsDisplay();
    }
}

// Fits the zoom and the preview playhead to a new length. The playhead takes the beats given here,
// not section->duration() as previewSectionDidChange() does; without a section only the redraw is
// left.
void ZTUIController::previewLengthDidChange(double beats)
{
    MAIN_THREAD;
    if (AudioSection* section = currentSection(); section && m_coordinator) {
        m_coordinator->zoomToFitSection(section);
        m_coordinator->setUsePreviewPlayhead(true, beats);
    }
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

// Covers the transport buttons and the tempo, gain and key controls. The division pop-up and the
// detection slider are not among them, so their state has to be set elsewhere.
void ZTUIController::enablePlaybackControls(bool flag)
{
    MAIN_THREAD;
    for (QWidget* control : std::initializer_list<QWidget*> { playButton, stopButton, playheadToBeginningButton,
             tempoSlider, tempoField, gainSlider, gainField, playbackKeyButton })
        control->setEnabled(flag);
}

// ---- Transport ----

void ZTUIController::showTransport(Transport transport)
{
    MAIN_THREAD;
    // Each state has its own call: a pause only ends the coordinator's update timer, whereas a
    // stop goes through its full stopTransport().
    if (m_coordinator) {
        if (transport == Transport::kPlaying)
            m_coordinator->startTransport(this);
        else if (transport == Transport::kPaused)
            m_coordinator->stopTransportUpdateTimer();
        else
            m_coordinator->stopTransport(this);
    }
    // One button serves for play and pause. It shows the pause icon only while playing, so paused
    // and stopped look the same on it.
    if (playButton)
        playButton->setIcon(playButton->style()->standardIcon(
            transport == Transport::kPlaying ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void ZTUIController::showPreviewProblem(const std::string& text)
{
    MAIN_THREAD;
    if (!previewProblemField)
        return;
    previewProblemField->setText(QString::fromStdString(text));
    // With an empty text the field is hidden, not just blank, so an earlier problem leaves no gap
    // beside the transport.
    previewProblemField->setVisible(!text.empty());
}

void ZTUIController::showPlayhead(double beats)
{
    MAIN_THREAD;
    if (m_coordinator)
        m_coordinator->setPlayhead(beats);
}

// ---- Tempo, gain and key ----

void ZTUIController::changeTempo(ValueSender sender, double value)
{
    MAIN_THREAD;
    m_presenter->changeTempo(sender, value);
    // Asked for after the presenter has taken the tempo, so that the redraw comes with the new
    // value in place. A change of gain or key asks for no redraw here.
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

// A control whose flag is false keeps what it shows, so a caller can leave alone the field being
// typed in or the slider being moved.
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
    // The field takes decibels, but the slider takes their position on the taper, as its default
    // in setUpPreview() does. Decibels set directly would put the knob in the wrong place.
    if (onSlider)
        gainSlider->setDoubleValue(untaperGain(decibels));
}

void ZTUIController::changePlaybackKey(ValueSender sender, int value) { m_presenter->changePlaybackKey(sender, value); }

// A key that has no item makes findData() return -1, and the pop-up then shows no choice.
void ZTUIController::showPlaybackKey(int key) { playbackKeyButton->setCurrentIndex(playbackKeyButton->findData(key)); }

void ZTUIController::showPlaybackKeyTransposes(bool transposes)
{
    MAIN_THREAD;
    // The key stays the user's choice for the next loop with a key; this one is heard as it is.
    playbackKeyButton->setProperty("transposes", transposes);
    playbackKeyButton->setToolTip(
        QString::fromStdString(LocalizedString::forKey(transposes ? "PLAYBACK_KEY_TIP" : "PLAYBACK_KEY_NO_KEY_TIP")));
    // Font and palette are copied, changed and set again, because the button hands them out by
    // value or as constants.
    QFont font = playbackKeyButton->font();
    font.setItalic(!transposes);
    playbackKeyButton->setFont(font);
    QPalette palette = playbackKeyButton->palette();
    // The button only looks disabled and can still be used. Both colours come from the
    // application's palette, not from the button's own, which this method has changed: that way a
    // later loop with a key gets the normal colour back.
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

void ZTUIController::showMarkers()
{
    MAIN_THREAD;
    if (m_timeline)
        m_timeline->setNeedsDisplay();
}

void ZTUIController::scrollToBeats(double beats)
{
    MAIN_THREAD;
    if (m_timeline)
        m_timeline->scrollBeatsIntoView(beats);
}

// This and the three methods after it only pass the timeline's marker edits on. The rules on when
// a marker may be made or removed are the presenter's, and its answer is returned unchanged.
bool ZTUIController::shouldCreateMarker() { return m_presenter->shouldCreateMarker(); }

void ZTUIController::didCreateMarker(TimelineMarker* marker) { m_presenter->didCreateMarker(marker); }

bool ZTUIController::shouldRemoveMarker() { return m_presenter->shouldRemoveMarker(); }

void ZTUIController::didRemoveMarker(TimelineMarker* marker) { m_presenter->didRemoveMarker(marker); }

// ---- Division and sensitivity ----

void ZTUIController::changeTransientDivision(ValueSender sender, int value)
{
    MAIN_THREAD;
    m_presenter->changeTransientDivision(sender, value);
}

// Index of the file's division in the pop-up, which the next and previous steps count from. If
// items 0, 1 and 2 were 4, 8 and 16, and a first key press had stored 8 while the pop-up still
// showed 4, this gives 1 and a second press reaches 16.
int ZTUIController::storedDivisionIndex() const
{
    // The pop-up shows a new division only once its change is announced, after the events waiting:
    // keys typed in a burst step from the division the last of them chose.
    if (!transientDivisionButton)
        return 0;
    const ZTTaggerSettings* tagger = m_presenter->oneFileSelectedForTransients() ? firstTagger() : nullptr;
    // Stays -1 when not exactly one file is selected or when its division has no item in the
    // pop-up; the index shown then stands in.
    const int stored = tagger ? transientDivisionButton->findData(tagger->transientDivision()) : -1;
    return stored >= 0 ? stored : transientDivisionButton->currentIndex();
}

void ZTUIController::selectNextTransientDivision()
{
    MAIN_THREAD;
    // Stops at the end without wrapping: with five items and the last one stored, next is 5, which
    // is not below the count, and nothing changes.
    const int next = storedDivisionIndex() + 1;
    if (m_presenter->oneFileSelectedForTransients() && next < transientDivisionButton->count())
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(next).toInt());
}

void ZTUIController::selectPreviousTransientDivision()
{
    MAIN_THREAD;
    // Stops at the first item in the same way: from index 0 previous is -1 and nothing changes.
    // The item's data is handed over, since the presenter takes a division and not an index.
    const int previous = storedDivisionIndex() - 1;
    if (m_presenter->oneFileSelectedForTransients() && previous >= 0)
        changeTransientDivision(ValueSender::kNumber, transientDivisionButton->itemData(previous).toInt());
}

void ZTUIController::changeTransientDetection(int percent) { m_presenter->changeTransientDetection(percent); }

// Takes a step, the tag of the menu item that sent it, where changeTransientDetection() takes the
// percent itself.
void ZTUIController::changeTransientSensitivity(int delta) { m_presenter->changeTransientSensitivity(delta); }

// Passes no value: the slider's triggered handler hands values over, and
// sensitivitySliderDidChange() reads the last one when the drag ends.
void ZTUIController::sensitivitySliderIsChanging() { m_presenter->beginTransientDetectionDrag(); }

void ZTUIController::sensitivitySliderDidChange()
{
    MAIN_THREAD;
    // Rounds exactly as the triggered handler in setUpPreview() does, so the end of a drag settles
    // on the same whole percent for the same slider position.
    m_presenter->endTransientDetectionDrag(static_cast<int>(std::lround(transientDetectionSlider->doubleValue())));
}
