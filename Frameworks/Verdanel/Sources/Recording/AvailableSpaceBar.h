#pragma once
// The free-space bar on screen: the available share of the destination volume from the left
// (with a picture for each part when given, else a track and a fill of the used share), the
// numbers as its tooltip and, optionally, as a line of text in a label.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "Verdanel/Recording/AvailableSpace.h"

class QLabel;

class AvailableSpaceBar : public QWidget {
public:
    explicit AvailableSpaceBar(QWidget* parent = nullptr, AvailableSpaceModel::VolumeReader reader = {});
    ~AvailableSpaceBar() override;

    AvailableSpaceModel& model() { return m_model; }
    void setBackgroundImage(const QImage& image);
    void setForegroundImage(const QImage& image);
    // The label's own text, when not empty, becomes the format; it is emptied until the first update.
    void setDisplayLabel(QLabel* label);
    QSize sizeHint() const override { return { 160, 14 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTexts();

    AvailableSpaceModel m_model;
    QImage m_background;
    QImage m_foreground;
    QPointer<QLabel> m_label;
};
