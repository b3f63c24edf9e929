// The level meter and the free-space bar on screen: bar images turned to run along the meter,
// the plain pictures used when none are given, the peak light's clicks, the bar's tooltip and
// text line; a picture of both is written to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Recording/AvailableSpaceBar.h"
#include "Verdanel/Recording/VUMeterView.h"

namespace {

QImage renderedWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(LevelMeterView, TurnsBarImagesThatRunAcrossTheMeter)
{
    VUMeterView meter(QSize(100, 10));
    ASSERT_FALSE(meter.model().isVerticalOrientation());
    QImage upright(20, 100, QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::black);
    upright.setPixelColor(0, 0, Qt::red); // top left
    meter.setMeterImage(upright, true);
    EXPECT_EQ(meter.meterImage(true).size(), QSize(100, 20));
    EXPECT_EQ(meter.meterImageSize(), QSizeF(100, 20));
    // A quarter turn clockwise takes the top left corner to the top right.
    EXPECT_EQ(meter.meterImage(true).pixelColor(99, 0), QColor(Qt::red));
    QImage square(30, 30, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::green);
    meter.setMeterImage(square, false);
    EXPECT_EQ(meter.meterImage(false).size(), QSize(30, 30));
}

TEST(LevelMeterView, PaintsALitBarAndThePeakLightAndClicksPutTheLightsOut)
{
    QWidget panel;
    auto* left = new VUMeterView(QSize(12, 120), &panel);
    auto* right = new VUMeterView(QSize(12, 120), &panel);
    right->move(20, 0);
    panel.resize(40, 120);
    for (VUMeterView* meter : { left, right }) {
        for (bool on : { false, true }) {
            meter->setMeterImage(QImage(), on);
            meter->setPeakImage(QImage(), on);
        }
    }
    left->model().update(6.0);
    right->model().update(-45.0);
    panel.show();
    uitest::processEvents();
    QImage picture = renderedWidget(panel);
    // Bar length 120 - 12 - 5 = 103: full on the left, half on the right; the lights above.
    EXPECT_EQ(picture.pixelColor(6, 110), QColor(200, 200, 200));
    EXPECT_EQ(picture.pixelColor(26, 110), QColor(200, 200, 200));
    EXPECT_EQ(picture.pixelColor(26, 30), QColor(70, 70, 70));
    EXPECT_EQ(picture.pixelColor(6, 10), QColor(230, 30, 30));
    EXPECT_NE(picture.pixelColor(26, 10), QColor(230, 30, 30));

    right->model().update(3.0);
    uitest::press(*left, QPointF(6, 60));
    uitest::release(*left, QPointF(6, 60));
    EXPECT_FALSE(left->model().peakLightState());
    EXPECT_TRUE(right->model().peakLightState());
    left->model().update(5.0);
    uitest::press(*right, QPointF(6, 60), Qt::AltModifier);
    uitest::release(*right, QPointF(6, 60), Qt::AltModifier);
    EXPECT_FALSE(left->model().peakLightState());
    EXPECT_FALSE(right->model().peakLightState());
}

TEST(FreeSpaceBar, ShowsTheNumbersAsTooltipAndTextLineAndPaintsTheShares)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* left = new VUMeterView(QSize(12, 120));
    auto* right = new VUMeterView(QSize(12, 120));
    auto* bar = new AvailableSpaceBar(nullptr, [](const std::string&) {
        return AvailableSpaceModel::VolumeNumbers { true, 4ull << 30, 1ull << 30 };
    });
    auto* line = new QLabel("%2$@ free of %4$@");
    bar->setDisplayLabel(line);
    EXPECT_EQ(line->text(), "---"); // the label's text became the format; no volume yet
    layout->addWidget(left);
    layout->addWidget(right);
    auto* column = new QVBoxLayout;
    column->addStretch();
    column->addWidget(bar);
    column->addWidget(line);
    layout->addLayout(column);
    bar->model().setVolumePath("/recordings");
    EXPECT_EQ(line->text(), "1.0GB free of 4.0GB");
    EXPECT_TRUE(bar->toolTip().endsWith(" 1.0GB (25.0%)")) << bar->toolTip().toStdString();
    left->model().update(-3.0);
    right->model().update(-12.0);
    window.resize(280, 140);
    window.show();
    uitest::processEvents();
    const QImage picture = renderedWidget(window);
    EXPECT_TRUE(picture.save(uitest::screenshotFolder() + "/recording-meters.png"));
    // The used three quarters are filled from the left; the free quarter shows the track.
    const QPoint barOrigin = bar->mapTo(&window, QPoint(0, 0));
    const QColor used = bar->palette().color(QPalette::Highlight);
    const QColor track = bar->palette().color(QPalette::Base);
    const int middle = barOrigin.y() + bar->height() / 2;
    EXPECT_EQ(picture.pixelColor(barOrigin.x() + bar->width() / 2, middle), used);
    EXPECT_EQ(picture.pixelColor(barOrigin.x() + bar->width() * 7 / 8, middle), track);
}

} // namespace
