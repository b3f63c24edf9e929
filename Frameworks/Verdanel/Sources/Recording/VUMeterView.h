#pragma once
// A level meter on screen: paints what its VUMeterModel plans with two bar images (unlit, lit)
// and two peak-light images (off, on). Bar images whose long side runs across the meter are
// turned once when set; missing images are replaced by plain grey bars and round lights at the
// first paint. A click turns off this meter's peak light, an Alt-click every meter's.
#include <memory>

#include <QImage>
#include <QWidget>

#include "Verdanel/Recording/VUMeter.h"

class VUMeterView : public QWidget {
public:
    // The size decides the orientation for good. The images come from the library's resources.
    explicit VUMeterView(QSize size, QWidget* parent = nullptr, VUMeterModel::Clock clock = {});
    ~VUMeterView() override;

    VUMeterModel& model() { return *m_model; }
    void setMeterImage(const QImage& image, bool active);
    void setPeakImage(const QImage& image, bool active);
    const QImage& meterImage(bool active) const { return m_meterImage[active ? 1 : 0]; }
    QSizeF meterImageSize() const { return m_meterImageSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void createProxyImages();

    std::unique_ptr<VUMeterModel> m_model;
    QImage m_meterImage[2];
    QImage m_peakImage[2];
    QSizeF m_meterImageSize;
    QSizeF m_peakImageSize;
    bool m_hasImages = false;
};
