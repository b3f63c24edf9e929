/*
 * Builds the song window's table and ties it to a presenter. Choosing a row, dropping files and
 * the window becoming key lead to presenter calls, and the presenter's change handler leads back
 * to refresh(), which copies the rows into the table. An item's position in the table is the
 * presenter's row number, with no other mapping between them. loadWindow() must come before
 * windowDidLoad(), which connects to the tree made there. The presenter exists from
 * windowDidLoad() until windowWillClose(), so code that may run outside that span tests for it.
 */
#include "Host/HostWindowController.h"

#include <functional>
#include <optional>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Host/HostDocument.h"
#include "Host/HostSongPresenter.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTables.h"

namespace {

// Takes loops dragged onto the row list: the browser's own types, file URLs and text paths, one
// or several. What names files is taken wherever it enters and moves, files that are gone too, so
// that its drop is always told: placed on the track under the pointer, or refused with an alert
// naming the files and the reason.
class TrackDropFilter : public QObject {
public:
    // The tree is the filter's parent and deletes it, so the reference to the tree holds for the
    // filter's life. The drop callback answers whether the files were placed.
    TrackDropFilter(QTreeWidget& rows, std::function<bool(int, const std::vector<std::string>&)> drop)
        : QObject(&rows)
        , m_rows(rows)
        , m_drop(std::move(drop))
    {
    }

protected:
    // Answering true ends the event here, so the tree's own drag handling cannot change the answer
    // afterwards.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // An enter event is a kind of move event in Qt, so one cast serves both. The row under
            // the pointer is not tested here: an ignored drag brings no drop, and then no refusal
            // could be told.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (copies(*drag) && payload(*drag))
                acceptCopy(*drag);
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const auto files = copies(*drop) ? payload(*drop) : std::nullopt;
            // The callback is reached only with a copyable payload. When it answers false the
            // event is ignored, so the source does not take the drop as done.
            if (files && m_drop(trackAt(drop->position().toPoint()), files->paths))
                acceptCopy(*drop);
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The song refers to the files where they are: taken only as copies, never as a move after
    // which the program they come from would remove them.
    static bool copies(const QDropEvent& event) { return (event.possibleActions() & Qt::CopyAction) != 0; }
    static void acceptCopy(QDropEvent& event)
    {
        // Accepting alone would answer with the proposed action, which may be a move when the
        // source allows both.
        event.setDropAction(Qt::CopyAction);
        event.accept();
    }
    // The filter sits on the viewport, whose coordinates itemAt() expects. Below the last row
    // there is no item and the index is -1, which the presenter treats as outside the tracks.
    int trackAt(QPoint point) const { return m_rows.indexOfTopLevelItem(m_rows.itemAt(point)); }
    static std::optional<DirectoryController::DropPayload> payload(const QDropEvent& event)
    {
        return event.mimeData() ? DirectoryController::readDrop(DirectoryTables::offeredData(*event.mimeData()))
                                : std::nullopt;
    }

    QTreeWidget& m_rows;
    std::function<bool(int, const std::vector<std::string>&)> m_drop;
};

} // namespace

foundation::Ref<HostWindowController> HostWindowController::create()
{
    return foundation::Ref<HostWindowController>(new HostWindowController());
}

// Defined here because the header only declares HostSongPresenter, and unique_ptr needs the
// complete type to delete it.
HostWindowController::~HostWindowController() = default;

HostDocument* HostWindowController::hostDocument() const { return dynamic_cast<HostDocument*>(document()); }

QMainWindow* HostWindowController::loadWindow()
{
    auto* window = new QMainWindow;
    window->setObjectName("songWindow");
    auto* content = new QWidget(window);
    auto* layout = new QVBoxLayout(content);
    auto* hint = new QLabel(QString::fromStdString(LocalizedString::forKey("HOST_ROWS_HINT")), content);
    hint->setWordWrap(true);
    m_rows = new QTreeWidget(content);
    m_rows->setObjectName("rowList");
    // The order of the columns must match the text indexes 0, 1 and 2 in refresh().
    m_rows->setHeaderLabels({ QString::fromStdString(LocalizedString::forKey("HOST_ROW_COLUMN")),
        QString::fromStdString(LocalizedString::forKey("HOST_EFFECTS_COLUMN")),
        QString::fromStdString(LocalizedString::forKey("HOST_LOOPS_COLUMN")) });
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->setAlternatingRowColors(true);
    m_rows->header()->setStretchLastSection(true);
    m_rows->header()->resizeSection(0, 160);
    m_rows->header()->resizeSection(1, 200);
    layout->addWidget(hint);
    layout->addWidget(m_rows);
    window->setCentralWidget(content);
    window->resize(640, 420);
    return window;
}

void HostWindowController::windowDidLoad()
{
    setFrameAutosaveName("SongWindow");
    m_presenter = std::make_unique<HostSongPresenter>(hostDocument());
    m_presenter->setChangeHandler([this] { refresh(); });
    // The tree is also the context object, so the connection ends with it. The item is null when
    // the tree has no current item left.
    QObject::connect(m_rows, &QTreeWidget::currentItemChanged, m_rows, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        ui::ActionBoundary::perform("Choose Row", window(),
            [this, index = m_rows->indexOfTopLevelItem(item)] { m_presenter->chooseRow(index); });
    });
    QObject::connect(m_rows, &QTreeWidget::itemActivated, m_rows, [this] {
        ui::ActionBoundary::perform("Show Effects", window(), [this] {
            if (HostDocument* song = hostDocument())
                song->showEffects();
        });
    });
    // In a scroll area the viewport receives the drag events, so both the permission and the
    // filter go there.
    m_rows->viewport()->setAcceptDrops(true);
    m_rows->viewport()->installEventFilter(
        new TrackDropFilter(*m_rows, [this](int track, const std::vector<std::string>& paths) {
            // Kept outside the action because its body returns nothing. A refusal that comes back
            // as a value does not raise, so it is reported separately below.
            std::optional<ui::ActionBoundary::Failure> refused;
            const bool ran = ui::ActionBoundary::perform(paths.size() == 1 ? "Add Loop" : "Add Loops", window(),
                [&] { refused = m_presenter ? m_presenter->dropFiles(track, paths) : std::nullopt; });
            if (refused)
                ui::ActionBoundary::report(*refused, window());
            // Without a presenter the action does nothing and refuses nothing; the last test keeps
            // that from counting as a placed drop.
            return ran && !refused && m_presenter;
        }));
    refresh();
}

void HostWindowController::refresh()
{
    if (!m_rows || !m_presenter)
        return;
    // Setting the current item would otherwise signal a choice, which calls chooseRow(), which
    // calls back into refresh().
    const QSignalBlocker block(m_rows);
    const auto rows = m_presenter->rows();
    // Items are reused, and only the surplus goes, from the end: with 5 items and 3 rows, items 4
    // and 3 are taken. Taking an item hands over its ownership, hence the delete.
    while (m_rows->topLevelItemCount() > int(rows.size()))
        delete m_rows->takeTopLevelItem(m_rows->topLevelItemCount() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(int(i));
        // The new item is appended, and since all earlier positions are filled by now, it lands at
        // position i.
        if (!item)
            item = new QTreeWidgetItem(m_rows);
        item->setText(0, QString::fromStdString(rows[i].name));
        item->setText(1, QString::fromStdString(rows[i].effects));
        item->setText(2, QString::fromStdString(rows[i].loops));
    }
    m_rows->setCurrentItem(m_rows->topLevelItem(m_presenter->chosenRow()));
}

void HostWindowController::windowDidBecomeKey()
{
    if (!m_presenter)
        return;
    // The presenter has remembered the failure before it is reported, so an alert that makes the
    // window key again does not bring up the same one.
    if (const auto failure = m_presenter->songBecameKey())
        ui::ActionBoundary::report(*failure, window());
}

// Destroying the presenter removes its observers, so later notifications no longer reach refresh()
// on a closed window.
void HostWindowController::windowWillClose() { m_presenter.reset(); }
