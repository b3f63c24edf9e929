// window-frame-program KIND [SEED]: one window of a kind the programs have, kept through
// ui::WindowFrame, in a real window for a test that starts it again and again under a window
// manager. SEED ("x y width height") is stored as the window's frame before it comes up (a frame
// kept from another screen). Once the desktop has framed the window it says
// "frame <window id> <x> <y> <width> <height> <top decoration>" (the whole frame, title bar included,
// and the height of the decoration above the contents), then takes "frame" (says it again),
// "reopen" (closes the window if it is open and makes it anew, then says its frame) and "quit".
// Kinds: "main" (a document window), "placed" (a window placed at the screen's edge until the user
// moves it, as the browser is), "dialog" (a modal dialog centred at first, as the recording windows
// are), "tool" (a window of fixed size kept above the others, made anew at each opening and
// centred until the user moves it, as an effect's editor is).
#include <functional>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Foundation/UserDefaults.h"
#include "UI/Application/Application.h"
#include "UI/Documents/WindowController.h"
#include "UI/Documents/WindowFrame.h"
#include "UI/Tests/WindowProgram.h"

using uitest::say;

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    application.setApplicationDisplayName(QStringLiteral("Frames"));
    const std::string kind = argc > 1 ? argv[1] : "main";
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (argc > 2)
        defaults.setString("NSWindow Frame " + kind, argv[2]);

    foundation::Ref<ui::WindowController> controller;
    std::unique_ptr<QWidget> owned;
    QWidget* window = nullptr;
    std::function<void()> openTool;
    if (kind == "main") {
        controller = foundation::make<ui::WindowController>();
        window = controller->window();
        window->resize(700, 500);
        controller->setFrameAutosaveName(kind);
        controller->showWindow();
    } else if (kind == "placed") {
        owned = std::make_unique<QMainWindow>();
        window = owned.get();
        window->resize(500, 400);
        if (!ui::WindowFrame::autosave(*window, kind)) {
            const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
            ui::WindowFrame::restore(*window, QRect(visible.x() + 2, visible.y() + 1, 500, visible.height() - 2));
        }
        window->show();
    } else if (kind == "dialog") {
        auto* dialog = new QDialog;
        owned.reset(dialog);
        window = dialog;
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(QStringLiteral("A recording window"), dialog));
        dialog->adjustSize();
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        dialog->move(visible.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
        ui::WindowFrame::autosave(*dialog, kind);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->open();
    } else if (kind == "tool") {
        // As an effect's editor opens: a new window each time, at the frame its kind keeps.
        openTool = [&] {
            if (owned && owned->isVisible())
                owned->close();
            owned = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
            window = owned.get();
            window->setFixedSize(300, 200);
            window->setWindowTitle(QStringLiteral("Frame tool"));
            if (!ui::WindowFrame::autosave(*window, kind)) {
                QRect centred(QPoint(), window->size());
                centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
                window->move(centred.topLeft());
            }
            window->show();
        };
        openTool();
    } else {
        return 2;
    }
    window->setWindowTitle(QStringLiteral("Frame %1").arg(QString::fromStdString(kind)));

    uitest::WindowProgram program(application);
    QElapsedTimer shown;
    shown.start();
    auto sayFrame = [&] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            return false;
        // Framed, however long the window manager takes on a loaded machine, and any fitting done.
        if (window->frameGeometry() == window->geometry())
            return false;
        if (shown.elapsed() < 600)
            return false;
        const QRect frame = window->frameGeometry();
        say(QStringLiteral("frame %1 %2 %3 %4 %5 %6")
                .arg(window->winId())
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(window->geometry().y() - frame.y()));
        return true;
    };
    program.pending = sayFrame;
    program.onOrder([&](const QStringList& order) {
        if (order.value(0) == QLatin1String("reopen") && openTool) {
            openTool();
            shown.restart();
        } else if (order.value(0) != QLatin1String("frame")) {
            return;
        }
        program.pending = sayFrame;
    });
    const int status = application.exec();
    defaults.synchronize();
    return status;
}
