/*
 * Builds a three-row song from loop files written to a temporary folder and shows it in a timeline
 * under snap, grid and zoom controls. The constructor fills the song first, then sets up the
 * timeline and its coordinator, and binds the timeline to the song last. Clicks on the controls go
 * to the coordinator, which acts on the timeline. The destructor reverses this by hand, because
 * the order in which Qt and C++ would destroy the parts does not suit them.
 */
#include "Verdanel/Tests/TimelineDemoWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Tests/TimelineLoopFiles.h"

// An end of 0 keeps the fixture from adding its own in-memory section to row 0. The coordinator
// takes a pointer to the transport, so the transport must stay declared before it in the class.
TimelineDemoWindow::TimelineDemoWindow()
    : m_song(3, 0.0)
    , m_timelineWidget(new BasicTimelineWidget(this))
    , m_coordinator(new BasicTimelineCoordinator(&m_transport))
    , m_snap(new QCheckBox(QStringLiteral("Snap"), this))
    , m_grid(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Timeline"));
    LoopModel& song = *m_song.model;
    song.rowAtIndex(0)->setName("Drums");
    song.rowAtIndex(1)->setName("Bass");
    song.rowAtIndex(2)->setName("Keys");
    // Two-second loops of four beats: drums over the whole song, then bass and keys.
    const struct {
        const char* name;
        unsigned row;
        double position, duration, offset;
    } sections[]
        = { { "Drums.aif", 0, 0.0, 32.0, 0.0 }, { "Bass.aif", 1, 8.0, 16.0, 0.0 }, { "Keys.aif", 2, 16.0, 12.0, 2.0 } };
    for (const auto& s : sections) {
        // The file must exist before the source is made from it. Four beats in two seconds are 120
        // beats a minute, the song's own tempo.
        timelinetest::writeLoopFile(m_folder / s.name, 2.0, 4);
        foundation::Ref<AudioSource> source = timelinetest::loopSourceWithPeaks(m_folder / s.name);
        foundation::Ref<AudioSection> section = AudioSection::create(source.get(), s.position, s.duration);
        section->setOffset(s.offset);
        m_song.pattern->rowInstanceAtIndex(s.row)->addObject(section.get());
    }
    song.setShowMarkerTitle(true);
    song.setSnapping(true);
    // One beat is a quarter note in 4/4. The check box and the grid menu are preset to match these
    // two settings further down, so change them together.
    song.setQuantization(1.0);
    for (const auto& [position, title, blue] : { std::tuple { 8.0, "Verse", true }, std::tuple { 16.0, "Chorus", true },
             std::tuple { 24.0, "Bridge", false } })
        m_song.addMarker(position, kBasicBeatsMarkerUnit, title)->setDisplayType(blue ? 1 : 0);

    auto* zoomOut = new QToolButton(this);
    zoomOut->setText(QStringLiteral("\u2212"));
    zoomOut->setToolTip(QStringLiteral("Zoom Out"));
    auto* zoomIn = new QToolButton(this);
    zoomIn->setText(QStringLiteral("+"));
    zoomIn->setToolTip(QStringLiteral("Zoom In"));
    // The number travels as the item's data, since it is not the item's position: 1/16 Note is
    // item 3 with tag 4. For the notes it equals the steps in a quarter note; a bar has 0.
    for (const auto& [title, tag] : { std::pair { "Bar", 0 }, std::pair { "1/4 Note", 1 }, std::pair { "1/8 Note", 2 },
             std::pair { "1/16 Note", 4 } })
        m_grid->addItem(QString::fromUtf8(title), tag);
    m_grid->setCurrentIndex(1);
    m_snap->setChecked(true);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(10, 8, 10, 8);
    controls->setSpacing(8);
    controls->addWidget(m_snap);
    controls->addWidget(new QLabel(QStringLiteral("Grid:"), this));
    controls->addWidget(m_grid);
    controls->addStretch(1);
    controls->addWidget(new QLabel(QStringLiteral("120 BPM  4/4"), this));
    controls->addSpacing(12);
    controls->addWidget(zoomOut);
    controls->addWidget(zoomIn);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(controls);
    column->addWidget(m_timelineWidget, 1);

    BasicTimeline& t = timeline();
    m_coordinator->setTimeline(&t);
    m_coordinator->setSnapOnButton(m_snap);
    m_coordinator->setSnapToPopup(m_grid);
    t.setCoordinator(m_coordinator.get());
    t.setNextResponder(m_coordinator.get());
    t.setHasMarkerRow(true);
    t.setHasSecondRuler(true);
    t.setHasBeatRuler(true);
    t.setHasMarkerSelection(true);
    // At 24 pixels a beat the 32 beats take 768 pixels, so the whole song fits the 820 pixels
    // asked for below.
    song.setPixelsPerBeat(24.0f);
    t.bindToModel(&song);
    t.bindToPattern(m_song.pattern);
    // Chosen without scrolling: the window has no size yet, and the song shows from its start.
    m_coordinator->setSelection(
        foundation::Ref<BasicMarkerSelection>(new BasicMarkerSelection(&song, song.markerAtIndex(1))).get());
    t.setPlayhead(10.0);

    // These two signals, clicked and activated, come from the user and not from setChecked or
    // setCurrentIndex, so code that updates the controls does not set off another change.
    QObject::connect(m_snap, &QCheckBox::clicked, this, [this] { m_coordinator->toggleSnapping(); });
    QObject::connect(m_grid, &QComboBox::activated, this, [this] { m_coordinator->changeSnappingTo(); });
    QObject::connect(zoomIn, &QToolButton::clicked, this, [this] { m_coordinator->horizontalZoomIn(); });
    QObject::connect(zoomOut, &QToolButton::clicked, this, [this] { m_coordinator->horizontalZoomOut(); });
    resize(820, 300);
}

// Left to the QWidget base class, the timeline widget would be deleted as a child after the
// members, and so after the song, had gone.
TimelineDemoWindow::~TimelineDemoWindow()
{
    // The timeline goes before the song it shows.
    delete m_timelineWidget;
    // The coordinator is a member and lives on past this body, so it must let go of the deleted
    // timeline.
    m_coordinator->setTimeline(nullptr);
}
