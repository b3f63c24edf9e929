#pragma once
// Test programs with widgets link ApplicationEnvironment.cpp: it makes the application object
// (on Qt's offscreen platform unless another is asked for) before the first test and points
// the user defaults at a folder of the run, so tests never touch the user's own settings.
// Helpers for sending synthetic input follow.
#include <QPointF>
#include <QString>
#include <Qt>

class QWidget;

namespace uitest {

void press(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void drag(QWidget& widget, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void release(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClick(QWidget& widget, QPointF at);
// Answers whether the widget accepted the key.
bool key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
void wheel(QWidget& widget, QPointF at, int notches);
// Delivers what is posted (queued calls, deferred deletes) without waiting.
void processEvents();
// The folder of screenshots under the build folder, made when missing.
QString screenshotFolder();

} // namespace uitest
