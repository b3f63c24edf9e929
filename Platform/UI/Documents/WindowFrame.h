#pragma once
// Where every window of the programs is kept and put back. A kept frame is the place of the
// window's frame, its decoration (the title bar) included, and the size of its contents: moving
// the frame back to where it was puts the window where it was, where placing the contents there
// would put it lower by the title bar at every start. Windows are put back wholly on a screen.
// Main thread only.
#include <optional>
#include <string>

#include <QRect>

class QWidget;

namespace ui {

class WindowFrame {
public:
    // The kept frame of a window as it is now.
    static QRect of(const QWidget& window);
    // Puts the window at a kept frame (the size only where the window may be resized), wholly
    // on the screen it falls on; once the desktop has framed the window, the whole frame is fitted.
    static void restore(QWidget& window, const QRect& frame);
    // Moves (and, where it does not fit, shrinks) a shown window so that its whole frame, title bar
    // included, lies in the available area of its screen. Answers whether it had to.
    static bool fitOnScreen(QWidget& window);

    // Keeps the window's frame in the user defaults under "NSWindow Frame <name>": a frame stored
    // there is applied at once (without one the window stays where it is or the desktop puts it),
    // and every later move or resize of the framed window, its hiding and the program's end store it.
    // Answers whether a frame was stored. An empty name stops keeping it.
    static bool autosave(QWidget& window, const std::string& name);
    // The name the window's frame is kept under; empty when none.
    static std::string autosaveName(const QWidget& window);
    // The stored frame of a name, if there is a sound one.
    static std::optional<QRect> stored(const std::string& name);

    // The stored text of a frame ("x y width height") and back; nothing for a malformed text or
    // an empty frame.
    static std::string stringFromFrame(const QRect& frame);
    static std::optional<QRect> frameFromString(const std::string& text);
};

} // namespace ui
