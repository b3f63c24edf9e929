#pragma once
// The fonts of the desktop: one family for the whole program (pinned, so text measures the
// same on every machine), in sizes given in logical pixels.
#include <QFont>

namespace ui {

class Fonts {
public:
    static QString family();
    // Messages, labels and small text.
    static QFont messageFont(float size);
    static QFont systemFont(float size);
    static QFont boldSystemFont(float size);
};

} // namespace ui
