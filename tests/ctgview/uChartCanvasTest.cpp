// The chart renderer on surfaces that are plain images, with no widget in
// the program: it draws the record, shows what it changed, places the event
// buttons through its surface, reads the settings at each redraw and draws
// nothing once the surface is gone.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QObject>
#include <memory>
#include <vector>

#include "uChartCanvas.h"
#include "uChartRecord.h"
#include "uDrawDocument.h"

namespace {

struct TPlacedButton {
    int Sample;
    QPoint At;
    QString Hint;
    bool Multiple;
};

// An in-memory surface that also logs what the renderer asks of it. Buttons holds what was placed
// since the last HideEventButtons call, while Repaints grows until a test clears it.
class TImageCanvas : public QObject, public IChartImage {
public:
    explicit TImageCanvas(QSize size) : m_Image(size, QImage::Format_RGB32) { m_Image.fill(Qt::white); }
    QObject* CanvasObject() override { return this; }
    QSize CanvasSize() const override { return m_Image.size(); }
    QImage& Canvas() override { return m_Image; }
    void Repaint(const QRect& dirty) override { Repaints.push_back(dirty); }
    void HideEventButtons() override { Buttons.clear(); }
    void PlaceEventButton(int sample, const QPoint& at, const QString& hint, bool multiple) override {
        Buttons.push_back({sample, at, hint, multiple});
    }
    std::vector<QRect> Repaints;
    std::vector<TPlacedButton> Buttons;

private:
    QImage m_Image;
};

constexpr int kWhite = 0xFFFFFF;
constexpr int kRed = 0x0000FF;  // settings colours are 0x00BBGGRR
constexpr int kBlue = 0xFF0000;

TChartSettings WhiteChart(int curveColor) {
    TChartSettings s;
    s.FontSize = 9;
    s.PaperSpeed = 3;
    s.BackColor = s.RegularColor = s.CTGChartLowWarnColor = s.CTGChartHighWarnColor = kWhite;
    s.TOCOChartBackColor = kWhite;
    s.CTGChartSolidColor = s.CTGChartDotColor = 0xC0C0C0;
    s.FhrHigherNum = 180;
    s.FhrLowerNum = 100;
    s.ColorFhrLine1 = curveColor;
    s.ColorUCLine = 0x008000;
    s.CTGLineWidthNum = 1;
    return s;
}

// Holds the renderer together with all it reads. The settings callback captures this, so an object
// must stay where it was built. draw is declared last and is therefore destroyed first, while the
// image and record it points to still exist.
struct TCanvasChart {
    TCanvasChart() : image(std::make_unique<TImageCanvas>(QSize(1000, 600))) {
        for (int i = 0; i < 600; ++i) record.SetSample(i, 150, 255, 255, 30);
        record.SetSampleCount(600);
        record.Events = {{100, QStringLiteral("08:31"), QStringLiteral("胎动")},
                         {120, QStringLiteral("08:32"), QStringLiteral("宫缩")}};
        draw = std::make_unique<TDrawDocument2>([this] { return settings; }, nullptr,
                                                QStringLiteral("TFrmAnalyse"), nullptr, image.get(), &record);
    }
    // Larger values lie higher: the distance below the top of the scale is turned into pixels and
    // moved down by the top margin. A value equal to GetFhrTop() lands on the margin itself.
    int FhrY(int value) const {
        return static_cast<int>((draw->GetFhrTop() - value) * draw->GetScaleY() + draw->GetTopMargin());
    }
    // Whether column x holds rgb within 3 pixels of y.
    bool Near(int x, int y, QRgb rgb) const {
        // The mask drops the alpha byte, which pixel() returns as 0xFF for this image format.
        // Callers mask their colour the same way, or nothing would match.
        for (int dy = -3; dy <= 3; ++dy)
            if ((image->Canvas().pixel(x, y + dy) & 0xFFFFFF) == rgb) return true;
        return false;
    }
    TChartSettings settings = WhiteChart(kRed);
    TChartRecord record;
    std::unique_ptr<TImageCanvas> image;
    std::unique_ptr<TDrawDocument2> draw;
};

}  // namespace

TEST(ChartCanvas, DrawsTheRecordAndPlacesItsButtonsThroughTheSurface) {
    TCanvasChart chart;
    chart.draw->SetStartPos(0);
    const int x = chart.draw->GetLeftMargin() + 300;
    EXPECT_TRUE(chart.Near(x, chart.FhrY(150), qRgb(255, 0, 0) & 0xFFFFFF));
    ASSERT_FALSE(chart.image->Repaints.empty());
    EXPECT_TRUE(chart.image->Repaints.back().isNull()) << "a full redraw shows the whole image";

    // The events at 100 and 120 are 20 samples apart, so they merge: the button keeps the first
    // sample, is marked Multiple and joins both hints with a line break.
    ASSERT_EQ(chart.image->Buttons.size(), 1u) << "events closer than 75 samples share one button";
    const TPlacedButton& button = chart.image->Buttons[0];
    EXPECT_EQ(button.Sample, 100);
    EXPECT_TRUE(button.Multiple);
    EXPECT_EQ(button.Hint, QStringLiteral("08:31 胎动\n08:32 宫缩"));
    EXPECT_EQ(button.At.x(), chart.draw->GetLeftMargin() + 99 - 18);

    // The settings are read again at the next redraw.
    chart.settings.ColorFhrLine1 = kBlue;
    chart.draw->SetStartPos(0);
    EXPECT_TRUE(chart.Near(x, chart.FhrY(150), qRgb(0, 0, 255) & 0xFFFFFF));

    // A live sample is drawn straight on the image and only its strip is shown again.
    chart.record.SetSample(600, 150, 255, 255, 30);
    chart.record.SetSampleCount(601);
    // Dropping the repaints of the full redraws leaves just the one from DrawSample to be counted.
    chart.image->Repaints.clear();
    chart.draw->DrawSample(nullptr, 600);
    ASSERT_EQ(chart.image->Repaints.size(), 1u);
    EXPECT_FALSE(chart.image->Repaints[0].isNull());
    EXPECT_LT(chart.image->Repaints[0].width(), 20);
}

TEST(ChartCanvas, NothingIsDrawnOnceTheSurfaceIsGone) {
    TCanvasChart chart;
    chart.draw->SetStartPos(0);
    // Destroys the surface while the renderer lives on with the raw pointer it was given. The
    // calls below must notice that it is gone instead of using it, and the chart width then reads
    // 0.
    chart.image.reset();
    chart.draw->SetStartPos(100);
    chart.draw->DrawSample(nullptr, 10);
    EXPECT_EQ(chart.draw->GetChartWidth(), 0);
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before that. A value given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
