// window-frame-program KIND [SEED]: one window of a kind the programs have, kept through
// ui::WindowFrame, in a real window for a test that starts it again and again under a window
// manager. SEED ("x y width height") is stored as the window's frame before it comes up (a frame
// kept from another screen). Once the desktop has framed the window it says
// "frame <window id> <x> <y> <width> <height> <top decoration>" (the whole frame, title bar included,
// and the height of the decoration above the contents), then takes "quit".
// Kinds: "main" (a document window), "placed" (a window placed at the screen's edge until the user
// moves it, as the browser is), "dialog" (a modal dialog centred at first, as the recording windows
// are), "tool" (a window kept above the others whose frame its song keeps, as an effect's editor is).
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
        owned = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        window = owned.get();
        window->setFixedSize(300, 200);
        // The song keeps this frame, not the window: stored here at the end, read at the start.
        if (const auto kept = ui::WindowFrame::stored(kind))
            ui::WindowFrame::restore(*window, *kept);
        QObject::connect(&application, &QCoreApplication::aboutToQuit, [window, &defaults, kind] {
            defaults.setString(
                "NSWindow Frame " + kind, ui::WindowFrame::stringFromFrame(ui::WindowFrame::of(*window)));
        });
        window->show();
    } else {
        return 2;
    }
    window->setWindowTitle(QStringLiteral("Frame %1").arg(QString::fromStdString(kind)));

    uitest::WindowProgram program(application);
    QElapsedTimer shown;
    shown.start();
    program.pending = [&] {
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
    const int status = application.exec();
    defaults.synchronize();
    return status;
}
