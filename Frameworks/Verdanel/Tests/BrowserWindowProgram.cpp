// verdanel-browser-window FOLDER: the loop browser's window with its Computer tab at FOLDER, which
// is also its one favourite, and beside it a window that takes dropped files as a song's track
// would, for a test that drags rows out with real input (xdotool). Says "ready" once both are on
// screen, then:
//   "row computer|favorites NAME" -> "at X Y": the screen point of that row of the tab, shown;
//   "drop"                        -> "at X Y": the middle of the place that takes files;
//   "dropped"                     -> "dropped <paths of the last drop, each after a |>";
//   "offer TYPE DATA"             -> "at X Y": a place whose drag carries DATA (percent-encoded) as
//                                    TYPE, as another program's drag would, shown; its middle;
//   "drag"                        -> "drag none|refused|accepted": no drag of ours going on, or one whose
//                                    target has last refused or accepted it (as the pointer shows);
//   "quit"                        -> quits.
// Gives up once the test that drives it has gone.
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "Plinthe/Support/FileNode.h"
#include "UI/Application/Application.h"
#include "UI/Controls/TableView.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTableView.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileBrowserWindow.h"

namespace {

class BrowserDropTarget : public QLabel {
public:
    BrowserDropTarget()
        : QLabel(QStringLiteral("Drop loops here"))
    {
        setAcceptDrops(true);
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Drop Target"));
        resize(300, 200);
    }

    std::vector<std::string> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (auto drop = DirectoryController::readDrop(DirectoryTables::offeredData(*event->mimeData()));
            drop && drop->missing.empty())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        if (auto drop = DirectoryController::readDrop(DirectoryTables::offeredData(*event->mimeData()));
            drop && drop->missing.empty()) {
            dropped = drop->paths;
            event->acceptProposedAction();
        }
    }
};

// Drags what it was told to offer, as another program's drag offers it, when pressed.
class OfferingSource : public QLabel {
public:
    OfferingSource()
        : QLabel(QStringLiteral("Drag from here"))
    {
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Drag Source"));
        resize(240, 100);
    }

    QString type;
    QByteArray data;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* offered = new QMimeData;
        offered->setData(type, data);
        auto* drag = new QDrag(this);
        drag->setMimeData(offered);
        drag->exec(Qt::CopyAction);
    }
};

} // namespace

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    FileBrowser& browser = *FileBrowser::sharedFileBrowser();
    auto& window = dynamic_cast<FileBrowserWindow&>(*browser.view());
    browser.addFavoriteWithPath(folder);
    DirectoryController& directory = *browser.directoryController();
    directory.changePath(DirectoryControllerView::kComputer, folder);
    // The favourite opened in its tab, so that its loops are rows there.
    directory.changePath(DirectoryControllerView::kFavorites, folder);
    window.window()->resize(460, 700);
    window.window()->move(20, 20);
    window.showWindow();
    BrowserDropTarget target;
    target.move(700, 20);
    target.show();
    // Clear of the drop target, and of a song window a test places at 560, 300.
    OfferingSource source;
    source.move(1020, 30);

    uitest::WindowProgram program(application);
    program.pending = [&] {
        if (!window.window()->windowHandle() || !window.window()->windowHandle()->isExposed() || !target.windowHandle()
            || !target.windowHandle()->isExposed())
            return false;
        uitest::say(QStringLiteral("ready"));
        return true;
    };
    auto sayPoint = [](QWidget& widget, QPoint point) {
        const QPoint global = widget.mapToGlobal(point);
        uitest::say(QStringLiteral("at %1 %2").arg(global.x()).arg(global.y()));
    };
    program.onOrder([&](const QStringList& order) {
        const QString what = order.value(0);
        if (what == QLatin1String("row")) {
            const auto tab = order.value(1) == QLatin1String("favorites") ? DirectoryControllerView::kFavorites
                                                                          : DirectoryControllerView::kComputer;
            window.tabView().setCurrentIndex(tab == DirectoryControllerView::kFavorites ? 1 : 0);
            QCoreApplication::processEvents();
            const std::string name = order.mid(2).join(' ').toStdString();
            DirectoryTableView& table = *window.directoryTables().table(tab);
            for (int row = 0; row < directory.numberOfRows(tab); ++row)
                if (FileNode* node = directory.itemAtRowInTable(row, tab); node && node->displayName() == name) {
                    const ui::Rect cell = table.frameOfCellAtColumn(0, row);
                    return sayPoint(*table.viewport(), QPoint(int(cell.x + 30), int(cell.y + cell.height / 2)));
                }
            uitest::say(QStringLiteral("at none"));
        } else if (what == QLatin1String("drop")) {
            sayPoint(target, target.rect().center());
        } else if (what == QLatin1String("offer")) {
            source.type = order.value(1);
            source.data = QByteArray::fromPercentEncoding(order.value(2).toLatin1());
            source.show();
            source.raise();
            // Said once the place is on the screen, so that the test's press lands on it.
            program.pending = [&] {
                if (!source.windowHandle() || !source.windowHandle()->isExposed())
                    return false;
                sayPoint(source, source.rect().center());
                return true;
            };
        } else if (what == QLatin1String("dropped")) {
            QString paths;
            for (const std::string& path : target.dropped)
                paths += QLatin1Char('|') + QString::fromStdString(path);
            uitest::say(QStringLiteral("dropped %1").arg(paths));
        } else if (what == QLatin1String("drag")) {
            // A drag shows its target's last answer in the pointer it sets for its time. The answer
            // waits a turn of the event loop, so that the end of a drag has reached the X server
            // before the test hears of it.
            QTimer::singleShot(0, [] {
                const QCursor* pointer = QGuiApplication::overrideCursor();
                uitest::say(QStringLiteral("drag %1").arg(!pointer ? QStringLiteral("none")
                        : pointer->shape() == Qt::ForbiddenCursor  ? QStringLiteral("refused")
                                                                   : QStringLiteral("accepted")));
            });
        } else if (what == QLatin1String("quit")) {
            application.quit();
        }
    });
    return application.exec();
}
