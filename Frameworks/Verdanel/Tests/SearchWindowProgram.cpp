// verdanel-search-window FOLDER: the search tab of a loop browser in a window of its own, over the
// loop index of the user's data folder holding FOLDER, for a test that drives it with real input
// (xdotool), and for people to look at. Pages hold 25 results. The browser around the tab shows
// what it would preview in a line under it. Says "ready <window id>" once on screen, then:
//   "where WHAT"  -> "at <x> <y>": a point on the screen: "button NAME" (a keyword button),
//                    "row N" (a result row), "header COLUMN", "next", "previous", "name field",
//                    "keywords" (the keyword column view's switch), "buttons", "drop" (a place
//                    that takes dropped files, as a song's track would);
//   "dropped"     -> "dropped <paths of the last drop, each after a |>";
//   "state"       -> "state <range, its line break as |>|<rows>|<first row's name>|<sort column>
//                    <ascending 0|1>|<previewed file or ->" once no search is under way;
//   "shoot PATH"  -> "shot": the window into PNG;
//   "quit"        -> quits.
// Gives up once the test that drives it has gone.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "Dravune/NSDrvMatrix.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/Application.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/KeywordButtonMatrixView.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/Files/SearchTableView.h"
#include "Verdanel/Files/SearchView.h"
#include "Verdanel/Tests/SearchTestHost.h"

using uitest::say;

namespace {

// Takes the files dragged onto it the way a song's track would, and keeps their paths.
class DropTarget : public QLabel {
public:
    explicit DropTarget(QWidget* parent)
        : QLabel(QStringLiteral("Drop loops here"), parent)
    {
        setAcceptDrops(true);
        setAlignment(Qt::AlignCenter);
        setMinimumHeight(48);
        setFrameShape(QFrame::StyledPanel);
    }
    std::vector<std::string> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (DirectoryController::readDrop(DirectoryTables::offeredData(*event->mimeData())))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (auto drop = DirectoryController::readDrop(DirectoryTables::offeredData(*event->mimeData()))) {
            dropped = drop->paths;
            event->acceptProposedAction();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    if (argc < 2)
        return 2;
    LoopPreferences::setInt(25, LoopSearchResultCountKey);

    searchtest::TestSearchBrowser browser;
    foundation::Ref<SearchController> controller = foundation::make<SearchController>(&browser);
    browser.controller = controller.get();
    if (const loop::CSearchEngineRef& engine = controller->searchEngine())
        engine->updateIndex(engine->addDirectory(argv[1]), false);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Loop Browser \u2014 Search"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new SearchView(*controller, &window);
    layout->addWidget(view, 1);
    auto* preview = new QLabel(QStringLiteral("Nothing previewed"), &window);
    preview->setContentsMargins(8, 4, 8, 6);
    layout->addWidget(preview);
    auto* target = new DropTarget(&window);
    layout->addWidget(target);
    controller->awakeFromNib();
    window.resize(460, 700); // the browser's own size at its first start
    window.move(30, 30);
    window.show();

    uitest::WindowProgram program(application);
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, [&] {
        preview->setText(browser.previewed
                ? QStringLiteral("Previewing %1")
                      .arg(QString::fromStdString(browser.previewed->substr(browser.previewed->rfind('/') + 1)))
                : QStringLiteral("Nothing previewed"));
    });
    follow.start(50);

    auto say = [](QWidget& widget, QPoint point) {
        const QPoint global = widget.mapToGlobal(point);
        uitest::say(QStringLiteral("at %1 %2").arg(global.x()).arg(global.y()));
    };
    program.pending = [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return false;
        uitest::say(QStringLiteral("ready %1").arg(window.winId()));
        return true;
    };
    program.onOrder([&](const QStringList& order) {
        const QString what = order.value(0);
        if (what == QLatin1String("where")) {
            const QString thing = order.value(1);
            const QString argument = order.mid(2).join(' ');
            if (thing == QLatin1String("button")) {
                KeywordButtonMatrixView& matrix = view->keywordMatrixView();
                for (int i = 0; i < matrix.matrix().numberOfCells(); ++i)
                    if (matrix.matrix().cellAtIndex(i)->unmodifiedTitle() == argument.toStdString())
                        return say(matrix, matrix.cellRect(i).center());
            } else if (thing == QLatin1String("row")) {
                SearchTableView& table = view->searchTable();
                const ui::Rect cell = table.frameOfCellAtColumn(0, argument.toInt());
                return say(*table.viewport(), QPoint(int(cell.x + 40), int(cell.y + cell.height / 2)));
            } else if (thing == QLatin1String("header")) {
                SearchTableView& table = view->searchTable();
                for (std::size_t i = 0; i < table.tableColumns().size(); ++i)
                    if (table.tableColumns()[i]->identifier() == argument.toStdString()) {
                        QHeaderView& header = *table.horizontalHeader();
                        const int x = header.sectionViewportPosition(int(i)) + header.sectionSize(int(i)) / 2;
                        return say(header, QPoint(x, header.height() / 2));
                    }
            } else if (thing == QLatin1String("next") || thing == QLatin1String("previous")) {
                QPushButton& button
                    = view->button(thing == QLatin1String("next") ? SearchControllerView::kNextResultsButton
                                                                  : SearchControllerView::kPreviousResultsButton);
                return say(button, button.rect().center());
            } else if (thing == QLatin1String("name")) {
                return say(view->nameFilter(), view->nameFilter().rect().center());
            } else if (thing == QLatin1String("drop")) {
                return say(*target, target->rect().center());
            } else if (thing == QLatin1String("keywords") || thing == QLatin1String("buttons")) {
                QWidget& cell = *view->columnsOrButtonsMatrix().cellAtIndex(thing == QLatin1String("keywords") ? 0 : 1);
                return say(cell, cell.rect().center());
            }
            uitest::say(QStringLiteral("at none"));
        } else if (what == QLatin1String("state")) {
            program.pending = [&] {
                if (!controller->searchIsIdle())
                    return false;
                const auto& rows = controller->flattenedResultsArray();
                uitest::say(
                    QStringLiteral("state %1|%2|%3|%4 %5|%6")
                        .arg(view->rangeText().text().replace('\n', '|'))
                        .arg(rows.size())
                        .arg(rows.empty() ? QStringLiteral("-") : rows.front()->fileNameLastPathComponent())
                        .arg(QString::fromStdString(controller->sortingColumnIdentifier()))
                        .arg(controller->ascending() ? 1 : 0)
                        .arg(browser.previewed ? QString::fromStdString(*browser.previewed) : QStringLiteral("-")));
                return true;
            };
        } else if (what == QLatin1String("dropped")) {
            QString paths;
            for (const std::string& path : target->dropped)
                paths += '|' + QString::fromStdString(path);
            uitest::say(QStringLiteral("dropped %1").arg(paths));
        } else if (what == QLatin1String("shoot")) {
            window.repaint();
            const QRect area = window.frameGeometry();
            const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            uitest::say(shot.save(order.mid(1).join(' '), "PNG") ? QStringLiteral("shot") : QStringLiteral("unsaved"));
        }
    });
    const int result = application.exec();
    delete view;
    return result;
}
