// tagging-window: the tagging program's window in a real window, taking orders on its standard
// input while a test drives it with real input (xdotool). Opens the files given on its command
// line and says "ready <window id> <author field x> <author field y>" (points on the screen)
// once they are listed and the window is on screen, then:
//   "open PATH..." -> "opened N M": adds the files as the open panel does; N files listed, M selected;
//   "select R..."  -> "selected N": selects the rows, N files selected;
//   "shoot PATH"   -> "shot": the window into a PNG file;
//   "author"       -> "author TEXT": the first selected file's author;
//   "authors"      -> "authors TEXT|TEXT...": every selected file's author;
//   "revert"       -> "reverted": File > Revert, through the menus' way of sending actions;
//   "alive"        -> "alive N": the program still runs, N alerts on the screen (shown by the X server);
//   "transients"   -> "transients": the Transients tab chosen, as its menu item does;
//   "zoom"         -> "zoom P F W": the timeline's pixels per beat, F 1 when the loop fills its view,
//                     W the widget with the keyboard focus (its class and its parent's name);
//   "quit"         -> quits.
// Gives up once the test that drives it has gone.
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWindow>

#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTMainController.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingPresenter.h"
#include "Application/ZTUIController.h"
#include "Document/AudioSection.h"
#include "UI/Application/Application.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"

using uitest::say;

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    ZTUIController::install();
    // A save or listing of these few small files shows no progress sheet, which would take the keys a test
    // types on at once, however long a loaded machine holds the work up.
    ZTTaggingPresenter::setLongWorkTimes(600.0, -1.0);
    auto delegate = std::make_unique<ZTMainController>();
    if (!delegate->awakeFromNib())
        return 2;
    ui::Application::setDelegate(delegate.get());
    auto document = foundation::make<ZTDocument>();
    document->makeWindowControllers();
    auto* controller = dynamic_cast<ZTUIController*>(document->controller());
    QMainWindow* window = controller->window();
    window->resize(1280, 760);
    window->move(20, 20);
    controller->showWindow();
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
        paths.emplace_back(argv[i]);
    ZTFileList* list = controller->fileList();
    list->addFiles(paths);

    uitest::WindowProgram program(application);
    program.pending = [&] {
        if (list->isLoadingFiles() || controller->presenter().isDoingLongWork() || !window->windowHandle()
            || !window->windowHandle()->isExposed())
            return false;
        QWidget* author = window->findChild<QWidget*>("authorField");
        const QPoint at = author->mapToGlobal(author->rect().center());
        say(QStringLiteral("ready %1 %2 %3").arg(window->winId()).arg(at.x()).arg(at.y()));
        return true;
    };
    program.onOrder([&](const QStringList& order) {
        const QString word = order.value(0);
        if (word == QLatin1String("select")) {
            std::vector<int> rows;
            for (int i = 1; i < order.size(); ++i)
                rows.push_back(order[i].toInt());
            list->updateRowSelection(rows);
            list->selectionDidChange();
            say(QStringLiteral("selected %1").arg(document->currentTaggers().size()));
        } else if (word == QLatin1String("shoot")) {
            const QString path = order.mid(1).join(' ');
            // Two turns of the event loop so that the last changes are painted.
            QTimer::singleShot(100, [window, path] {
                window->grab().save(path);
                say(QStringLiteral("shot"));
            });
        } else if (word == QLatin1String("open")) {
            std::vector<std::string> more;
            for (int i = 1; i < order.size(); ++i)
                more.push_back(order[i].toStdString());
            list->addFiles(more);
            // The files are listed before their taggers are made: the answer waits for both, also when
            // making them lets timers run between slices of the work.
            program.pending = [&] {
                if (list->isLoadingFiles() || controller->presenter().isDoingLongWork())
                    return false;
                say(QStringLiteral("opened %1 %2").arg(list->files().size()).arg(document->currentTaggers().size()));
                return true;
            };
        } else if (word == QLatin1String("authors")) {
            QStringList authors;
            for (ZTTaggerSettings* tagger : document->currentTaggers())
                authors << QString::fromStdString(tagger->author());
            say(QStringLiteral("authors %1").arg(authors.join('|')));
        } else if (word == QLatin1String("revert")) {
            application.sendAction("revertDocumentToSaved:", nullptr);
            say(QStringLiteral("reverted"));
        } else if (word == QLatin1String("alive")) {
            int alerts = 0;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(top) && top->isVisible() && top->windowHandle()
                    && top->windowHandle()->isExposed())
                    ++alerts;
            say(QStringLiteral("alive %1").arg(alerts));
        } else if (word == QLatin1String("transients")) {
            controller->changeFocus(1);
            say(QStringLiteral("transients"));
        } else if (word == QLatin1String("zoom")) {
            BasicTimeline* timeline = controller->timeline();
            AudioSection* section = controller->currentSection();
            const float end = section ? timeline->beatsToHorizontalOffset(section->duration()) : -1.0f;
            const float width = timeline->bounds().width;
            auto* focus = QApplication::focusWidget();
            say(QStringLiteral("zoom %1 %2 %3")
                    .arg(double(timeline->pixelsPerBeat()))
                    .arg(end <= width && end >= width - 42.0f ? 1 : 0)
                    .arg(focus ? focus->metaObject()->className() + QStringLiteral("/")
                                + (focus->parentWidget() ? focus->parentWidget()->objectName() : QString())
                               : QStringLiteral("none")));
        } else if (word == QLatin1String("author")) {
            ZTTaggerSettings* tagger = document->currentTaggerAtIndex(0);
            say(QStringLiteral("author %1").arg(tagger ? QString::fromStdString(tagger->author()) : QString()));
        }
    });
    const int result = application.exec();
    document->close();
    document = nullptr;
    ui::Application::setDelegate(nullptr);
    delegate.reset();
    return result;
}
