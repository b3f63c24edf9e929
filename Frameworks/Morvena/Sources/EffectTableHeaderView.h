#pragma once
// The column header of the effect outline: a click on it first ends the edit of a number in the
// outline, storing it, so that nothing typed is lost when the columns change. Main thread only.
#include <QHeaderView>

class EffectOutline;

class EffectTableHeaderView : public QHeaderView {
public:
    EffectTableHeaderView(EffectOutline* outline, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    EffectOutline* m_outline;
};
