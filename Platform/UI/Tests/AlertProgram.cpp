// alert-program: the desktop's dialog service in a real window, for tests that answer its alerts
// with real keys and clicks. It shows a document window, says "ready", then takes:
//   "alert DEFAULT ALTERNATE OTHER CANCEL TITLE" (each percent-encoded; CANCEL is the cancelling
//   answer or "-" for none) -> opens the alert as a sheet on the window and says
//   "shown <alert window id> <x> <y> <answer> ..." (the centre on the screen of each button and
//   the answer it gives), then "answer N" once the alert ended, and "alerts N" with the number of
//   alerts still up a moment later;
//   "quit" -> quits.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "UI/Application/Application.h"
#include "UI/Dialogs/QtDialogService.h"
#include "UI/Tests/WindowProgram.h"

using uitest::say;

namespace {

std::string decoded(const QString& field) { return QUrl::fromPercentEncoding(field.toUtf8()).toStdString(); }

QMessageBox* openAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

int openAlerts()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    application.setApplicationDisplayName(QStringLiteral("Alerts"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Alert Document"));
    window.resize(640, 480);
    window.move(40, 40);
    window.show();
    ui::QtDialogService service;

    uitest::WindowProgram program(application);
    program.pending = [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return false;
        say(QStringLiteral("ready %1").arg(window.winId()));
        return true;
    };
    program.onOrder([&](const QStringList& order) {
        if (order.value(0) != QLatin1String("alert") || order.size() < 6)
            return;
        ui::AlertRequest request;
        request.defaultButton = decoded(order[1]);
        request.alternateButton = decoded(order[2]);
        request.otherButton = decoded(order[3]);
        if (order[4] != QLatin1String("-"))
            request.cancelReturn = order[4].toInt();
        request.title = decoded(order[5]);
        service.beginAlertSheet(request, &window, [&](int answer) {
            say(QStringLiteral("answer %1").arg(answer));
            QTimer::singleShot(300, &window, [] { say(QStringLiteral("alerts %1").arg(openAlerts())); });
        });
        program.pending = [&, request] {
            QMessageBox* box = openAlert();
            if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
                return false;
            QString line = QStringLiteral("shown %1").arg(box->winId());
            for (QAbstractButton* button : box->buttons()) {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                const std::string title = button->text().toStdString();
                const int answer = title == request.defaultButton ? ui::kAlertDefaultReturn
                    : title == request.alternateButton            ? ui::kAlertAlternateReturn
                                                                  : ui::kAlertOtherReturn;
                line += QStringLiteral(" %1 %2 %3").arg(centre.x()).arg(centre.y()).arg(answer);
            }
            say(line);
            return true;
        };
    });
    return application.exec();
}
