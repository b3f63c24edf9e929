/*
 * Puts the multi-take presenter on screen: it builds the timeline, take list and buttons, and
 * carries out what the presenter asks of its view. User actions run from a widget's signal through
 * perform into the presenter, which calls back into the view methods at the end; refreshControls
 * then shows the presenter's state, so the widgets hold no rules of their own. The timeline is
 * bound late, once the presenter has a recording song. m_reloading marks changes the window makes
 * itself, so that they are not taken for the user's. The destructor relies on a fixed order of
 * teardown.
 */
#include "Verdanel/Recording/MultiTakeWindow.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/LoopModel.h"
#include "Foundation/Object.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Dialogs/DialogService.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpaceBar.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelinePlayheadDelegate.h"
#include "Verdanel/Recording/Timeline/BasicTimelineRecordingDelegate.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"
#include "Verdanel/Recording/VUMeterView.h"
#include "Verdanel/SpinningProgressView.h"

namespace {

// The ampersand in a key marks the letter Qt underlines as the shortcut. The text is read as
// UTF-8, which the ellipsis in the save buttons' titles needs.
QString multiTakeText(const char* key) { return QString::fromStdString(recordingtexts::text(key)); }

// The zoom slider's steps over the control's 0 to 1.
constexpr int kZoomSteps = 1000;

// The record button's picture: the red dot every recorder shows.
QIcon recordIcon()
{
    QPixmap picture(16, 16);
    // A new pixmap's pixels are undefined until filled; without this the corners around the dot
    // would show garbage.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(120, 20, 20));
    painter.setBrush(QColor(210, 40, 40));
    // From 2.5 to 13.5 both ways, so the dot is centred on 8, the middle of the 16-pixel picture,
    // and the one-pixel outline lands on whole pixels at its extremes.
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(picture);
}

} // namespace

// The timeline's delegate: the window runs the transport (it answers the recording song) and
// takes the playhead the user places.
class MultiTakeWindow::TimelineDelegate final : public foundation::Object,
                                                public BasicTimelinePlayheadDelegate,
                                                public BasicTimelineRecordingDelegate {
public:
    explicit TimelineDelegate(MultiTakeWindow& window)
        : m_window(window)
    {
    }
    // Looked up at each call, never kept: the song is null until the presenter has made one, and
    // the delegate itself is created before the presenter.
    LoopModel* recordingModel() override { return m_window.m_multiTake->recordingModel(); }
    void setPlayhead(double beats) override
    {
        m_window.perform("Place Playhead", [&] { m_window.m_multiTake->setPlayhead(beats); });
    }

private:
    MultiTakeWindow& m_window;
};

// The coordinator is built from the transport's bare pointer, so the transport must exist first.
// Members are initialised in the order their class declares them, not in the order of this list;
// keep m_transport declared ahead of m_coordinator.
MultiTakeWindow::MultiTakeWindow(LoopModel* song, const std::string& destinationFolder, QWidget* parent)
    : RecordingWindow(multiTakeText("Multi-Take Recording"), QStringLiteral("multiTakeWindow"), parent)
    , m_transport(std::make_unique<ConfigurationTimelineTransport>(LoopHostApplication::hostConfiguration()))
    , m_coordinator(new BasicTimelineCoordinator(m_transport.get()))
    , m_timelineWidget(new BasicTimelineWidget(this))
{
    m_delegate = foundation::Ref<TimelineDelegate>(new TimelineDelegate(*this));
    // The presenter receives this window as its view before the list, buttons and slider below
    // exist. View methods that use them must not be called until the rest of the constructor has
    // built them.
    m_multiTake = std::make_unique<MultiTakePresenter>(
        song, destinationFolder, *this, &leftMeter().model(), &rightMeter().model(), &availableSpaceBar().model());
    attach(*m_multiTake);

    m_timelineWidget->setObjectName(QStringLiteral("recordingTimeline"));
    m_timelineWidget->setMinimumSize(560, 150);
    BasicTimeline& timeline = m_timelineWidget->timeline();
    // Timeline and coordinator must know each other: the view methods drive the timeline through
    // the coordinator, and the timeline passes on what it does not handle itself to the
    // coordinator as its next responder.
    m_coordinator->setTimeline(&timeline);
    timeline.setCoordinator(m_coordinator.get());
    timeline.setNextResponder(m_coordinator.get());
    timeline.setDelegate(m_delegate.get());

    m_recordPlay = new QToolButton(this);
    m_recordPlay->setObjectName(QStringLiteral("recordPlayButton"));
    m_recordPlay->setCheckable(true);
    m_recordPlay->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setText(multiTakeText("&Stop"));
    m_stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    m_stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("timeText"));
    // Room for the widest usual time plus 8 pixels, so the controls beside it do not shift as the
    // digits run.
    m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 8);
    m_snapOn = new QCheckBox(multiTakeText("Sn&ap"), this);
    m_snapOn->setObjectName(QStringLiteral("snapOnButton"));
    m_snapTo = new QComboBox(this);
    m_snapTo->setObjectName(QStringLiteral("snapToPopup"));
    // Each item carries its tag as data, the grid being 1/tag of a beat: "1/16 Note" has tag 4, a
    // quarter of a beat, and "No Grid" has -1, which stands for quantization 0.
    for (const auto& [title, tag] : { std::pair { "No Grid", -1 }, std::pair { "1/4 Note", 1 },
             std::pair { "1/8 Note", 2 }, std::pair { "1/16 Note", 4 }, std::pair { "1/32 Note", 8 } })
        m_snapTo->addItem(multiTakeText(title), tag);
    m_zoom = new QSlider(Qt::Horizontal, this);
    m_zoom->setObjectName(QStringLiteral("horizontalZoomSlider"));
    m_zoom->setRange(0, kZoomSteps);
    // Value 0 is the closest view, so the slider is mirrored and dragging right zooms in. By
    // pixelsPerBeatForZoomValue, 1000 gives 1 pixel per beat, 250 (0.25) gives 256, and 0 gives
    // 11025.
    m_zoom->setInvertedAppearance(true);
    m_zoom->setFixedWidth(120);
    m_zoom->setToolTip(multiTakeText("Zoom"));
    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    transport->addWidget(m_recordPlay);
    transport->addWidget(m_stop);
    transport->addWidget(m_time);
    transport->addStretch(1);
    transport->addWidget(m_snapOn);
    transport->addWidget(m_snapTo);
    transport->addSpacing(12);
    transport->addWidget(new QLabel(multiTakeText("Zoom:"), this));
    transport->addWidget(m_zoom);

    m_takes = new QListWidget(this);
    m_takes->setObjectName(QStringLiteral("takeTable"));
    m_takes->setSelectionMode(QAbstractItemView::SingleSelection);
    m_takes->setFixedWidth(180);
    m_saveLoop = new QPushButton(multiTakeText("Save as &Loop\u2026"), this);
    m_saveLoop->setObjectName(QStringLiteral("saveLoopButton"));
    // Push buttons in a dialog are auto-default unless told otherwise; off here so that Return in
    // another field does not start a save.
    m_saveLoop->setAutoDefault(false);
    m_saveOneShot = new QPushButton(multiTakeText("Save as &One-Shot\u2026"), this);
    m_saveOneShot->setObjectName(QStringLiteral("saveOneShotButton"));
    m_saveOneShot->setAutoDefault(false);
    m_addToProject = new QCheckBox(multiTakeText("A&dd saved takes to the song"), this);
    m_addToProject->setObjectName(QStringLiteral("addToProjectButton"));
    m_addToProject->setChecked(true);
    m_progress = new SpinningProgressView(this);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    m_progress->setFixedSize(18, 18);
    m_progress->setDisplayedWhenStopped(false);
    auto* takeLabel = new QLabel(multiTakeText("Ta&kes:"), this);
    takeLabel->setBuddy(m_takes);
    auto* takeColumn = new QVBoxLayout;
    takeColumn->addWidget(takeLabel);
    takeColumn->addWidget(m_takes, 1);
    auto* timelineColumn = new QVBoxLayout;
    timelineColumn->addLayout(transport);
    timelineColumn->addWidget(m_timelineWidget, 1);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    middle->addLayout(timelineColumn, 1);
    middle->addLayout(takeColumn);
    if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
        column->insertLayout(1, middle, 1);
    buttonRow().addWidget(m_addToProject);
    buttonRow().addWidget(m_progress);
    buttonRow().addWidget(m_saveOneShot);
    buttonRow().addWidget(m_saveLoop);

    // The click has already flipped the checkable button; refreshControls sets it again from the
    // presenter's state. The destination path is an argument, so it is read before the toggle
    // runs.
    connect(m_recordPlay, &QToolButton::clicked, this, [this] {
        perform(
            "Record or Play", [this] { m_multiTake->toggleRecordPlay(); }, m_multiTake->currentDestinationPath());
    });
    connect(m_stop, &QToolButton::clicked, this, [this] { perform("Stop", [this] { m_multiTake->stopAll(); }); });
    // The clicked signal, like the pop-up's activated below, comes only from the user, so
    // refreshControls can set both controls without a guard.
    connect(m_snapOn, &QCheckBox::clicked, this, [this] { perform("Snap", [this] { m_multiTake->snapOnChanged(); }); });
    connect(m_snapTo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        perform("Snap To", [&] { m_multiTake->snapToChanged(m_snapTo->itemData(index).toInt()); });
    });
    // valueChanged also fires when refreshControls moves the slider, hence the guard.
    connect(m_zoom, &QSlider::valueChanged, this, [this](int value) {
        if (!m_reloading)
            perform("Zoom", [&] { m_multiTake->horizontalZoomChanged(double(value) / kZoomSteps); });
    });
    // Clearing and refilling the list changes the current row as well; only a change made outside
    // those steps is passed on as a choice.
    connect(m_takes, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_reloading)
            perform("Choose Take", [this] { m_multiTake->takeSelectionChanged(); });
    });
    connect(m_saveLoop, &QPushButton::clicked, this,
        [this] { perform("Save Take", [this] { m_multiTake->saveCurrentTake(MultiTakePresenter::kSaveLoop); }); });
    connect(m_saveOneShot, &QPushButton::clicked, this,
        [this] { perform("Save Take", [this] { m_multiTake->saveCurrentTake(MultiTakePresenter::kSaveOneShot); }); });
    // Any state other than active, hidden and suspended included, counts as resigning. Before
    // setup and after tearDown the presenter is left alone.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (!m_multiTake->isSetUp())
            return;
        if (state == Qt::ApplicationActive)
            perform("Activate", [this] { m_multiTake->applicationWillBecomeActive(); });
        else
            perform("Deactivate", [this] { m_multiTake->applicationWillResignActive(); });
    });
    // The timeline redraws while the recording grows and the playhead runs.
    m_timelineRefresh.setInterval(1000 / 15);
    // The interval is an integer division, 66 ms. The timer runs from construction on, and ticks
    // that come before the timeline is bound do nothing.
    connect(&m_timelineRefresh, &QTimer::timeout, this, [this] { refreshTimeline(); });
    m_timelineRefresh.start();
}

MultiTakeWindow::~MultiTakeWindow()
{
    m_timelineRefresh.stop();
    // Done while the widgets still live, since the presenter may call back into this view as it
    // tears down.
    if (m_multiTake->isSetUp())
        m_multiTake->tearDown();
    // The timeline goes before its coordinator and delegate.
    delete m_timelineWidget;
    // refreshTimeline tests this pointer, and the coordinator below must likewise let go of the
    // deleted timeline.
    m_timelineWidget = nullptr;
    m_coordinator->setTimeline(nullptr);
}

// Can be called at any time and as often as needed: it does nothing until the recording song
// exists, and binds only once.
void MultiTakeWindow::bindTimeline()
{
    LoopModel* model = m_multiTake->recordingModel();
    if (m_timelineBound || !model)
        return;
    // Set before the binding calls, so that a call coming back here from one of them returns at
    // once.
    m_timelineBound = true;
    BasicTimeline& timeline = m_timelineWidget->timeline();
    timeline.setHasEndOfPattern(false);
    timeline.setHasMarkerRow(true);
    timeline.setHasBeatRuler(true);
    timeline.setAllowsSectionSelection(false);
    timeline.bindToModel(model);
    timeline.bindToPattern(m_multiTake->recordingPattern());
}

void MultiTakeWindow::refreshTimeline()
{
    if (m_timelineWidget && m_timelineBound)
        m_timelineWidget->timelineView().update();
}

void MultiTakeWindow::refreshControls()
{
    MultiTakePresenter& presenter = *m_multiTake;
    bindTimeline();
    const bool showsPlay = presenter.recordPlayShowsPlay();
    m_recordPlay->setText(multiTakeText(showsPlay ? "&Play" : "&Record"));
    m_recordPlay->setIcon(showsPlay ? style()->standardIcon(QStyle::SP_MediaPlay) : recordIcon());
    m_recordPlay->setChecked(presenter.isRecording() || presenter.isPreviewing());
    m_recordPlay->setEnabled(presenter.recordPlayEnabled());
    m_stop->setEnabled(presenter.stopEnabled() && (presenter.isRecording() || presenter.isPreviewing()));
    m_time->setText(QString::fromStdString(presenter.timeText()));
    m_snapOn->setChecked(presenter.snapping());
    // The song's grid may be one the pop-up does not offer, such as tag 3 for a third of a beat;
    // findData then answers -1 and the shown item stays.
    const int snapIndex = m_snapTo->findData(presenter.snapTag());
    if (snapIndex >= 0)
        m_snapTo->setCurrentIndex(snapIndex);
    // The slider holds whole steps, so without the guard its rounded value would go back to the
    // presenter as a user's zoom: 0.2504 would show as 250 and return as 0.25.
    m_reloading = true;
    const int zoom = int(std::lround(presenter.zoomValue() * kZoomSteps));
    if (m_zoom->value() != zoom)
        m_zoom->setValue(zoom);
    m_reloading = false;
    const bool save = presenter.saveEnabled();
    m_saveLoop->setEnabled(save);
    m_saveOneShot->setEnabled(save);
    muteButton().setEnabled(presenter.muteProjectEnabled() && !presenter.isRecording());
    if (presenter.isWritingTake()) {
        m_progress->setVisible(true);
        m_progress->startAnimation();
    } else {
        m_progress->stopAnimation();
        m_progress->setVisible(false);
    }
}

// Reached only when the focused widget has not used the key itself. Space with a modifier goes to
// the base window.
void MultiTakeWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        perform("Record or Play", [this] { m_multiTake->processShortcutKey(U' '); });
        event->accept();
        return;
    }
    RecordingWindow::keyPressEvent(event);
}

// MultiTakeWindowView

double MultiTakeWindow::timelinePlayhead() { return m_timelineWidget->timeline().playhead(); }

void MultiTakeWindow::setTimelinePlayhead(double beats) { m_timelineWidget->timeline().setPlayhead(beats); }

void MultiTakeWindow::startTimelineTransport() { m_coordinator->startTransport(nullptr); }

void MultiTakeWindow::stopTimelineTransport() { m_coordinator->stopTransport(nullptr); }

void MultiTakeWindow::setPlayheadOffset(double beats) { m_coordinator->setPlayheadOffset(beats); }

void MultiTakeWindow::setDocumentLoopStart(double beats) { m_coordinator->setDocumentLoopStart(beats); }

void MultiTakeWindow::setUsePreviewPlayhead(bool flag, double loopDurationBeats)
{
    m_coordinator->setUsePreviewPlayhead(flag, loopDurationBeats);
}

// The presenter may ask for this before refreshControls has run, so the timeline is bound here
// first; createMarker does the same.
void MultiTakeWindow::selectRangeInSeconds(SecondRange range)
{
    bindTimeline();
    m_coordinator->selectRangeInSeconds(range);
}

void MultiTakeWindow::clearTimelineSelection() { m_coordinator->setSelection(nullptr, false); }

void MultiTakeWindow::createMarker(double seconds, const std::string& title)
{
    bindTimeline();
    m_coordinator->createNewMarkerAt(seconds, title);
}

void MultiTakeWindow::removeMarker(const std::string& title)
{
    LoopModel* model = m_multiTake->recordingModel();
    if (!model)
        return;
    // Walks from the last marker down, so a removal does not shift those still to be visited. The
    // test comes before the decrement, which lets the unsigned index stop after 0. Every marker
    // with the title goes, not just the first.
    for (std::uint32_t i = model->numberOfMarkers(); i-- > 0;)
        if (TimelineMarker* marker = model->markerAtIndex(i); marker && marker->name() == title)
            model->removeMarker(marker);
    refreshTimeline();
}

void MultiTakeWindow::adaptHorizontalScroller() { m_timelineWidget->timeline().adaptHorizontalScroller(); }

void MultiTakeWindow::redrawTimeline() { refreshTimeline(); }

void MultiTakeWindow::setHorizontalZoom(double pixelsPerBeat)
{
    m_timelineWidget->timeline().setHorizontalZoom(pixelsPerBeat);
}

// The selection is kept by row number, not by take: if row 3 was chosen and only three takes
// remain, nothing is selected. The presenter is not told of either outcome.
void MultiTakeWindow::reloadTakes()
{
    m_reloading = true;
    const int row = m_takes->currentRow();
    m_takes->clear();
    for (std::size_t i = 0; i < m_multiTake->numberOfTakes(); ++i)
        m_takes->addItem(QString::fromStdString(m_multiTake->takeNameAt(i)));
    if (row >= 0 && row < m_takes->count())
        m_takes->setCurrentRow(row);
    m_reloading = false;
}

std::optional<std::size_t> MultiTakeWindow::selectedTakeRow()
{
    const int row = m_takes->currentRow();
    return row >= 0 ? std::optional<std::size_t>(std::size_t(row)) : std::nullopt;
}

// Tells the presenter exactly once, and only after the row is in place, since it may ask
// selectedTakeRow in return. The list's own signal is silenced meanwhile. A row out of range or
// already current changes nothing and is not reported.
void MultiTakeWindow::selectTakeRow(std::size_t row)
{
    if (int(row) >= m_takes->count() || m_takes->currentRow() == int(row))
        return;
    m_reloading = true;
    m_takes->setCurrentRow(int(row));
    m_reloading = false;
    m_multiTake->takeSelectionChanged();
}

void MultiTakeWindow::runSavePanel(const std::string& suggestedFileName, const std::optional<std::string>& folder)
{
    ui::OpenPanelRequest request;
    request.title = recordingtexts::text("Save Take");
    request.fileName = suggestedFileName;
    request.fileTypes = { "aiff" };
    if (folder)
        request.directory = *folder;
    // The call blocks until the panel closes, so savePanelDidEnd has run before runSavePanel
    // returns to the presenter. An empty path means cancelled, and the check box is read only now.
    const std::string path = ui::DialogService::current().runModalSavePanel(request);
    m_multiTake->savePanelDidEnd(!path.empty(), path, m_addToProject->isChecked());
}
