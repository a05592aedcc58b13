#pragma once
// The measuring rulers one form lays over its enlarged chart: acceleration,
// deceleration and variability overlays in a semi-transparent grey, sized
// from the form's renderer when chosen, dragged by the mouse and hidden by a
// double-click. The archive window and the three assessment forms each
// carry one family; the six items go into the form's "辅助分析工具" menu.
#include <QObject>
#include <QImage>
#include <QPoint>
#include <array>
#include <functional>

#include "uMeasureTools.h"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QWidget;
class TBaseForm;
class TDrawDocument2;

class TMeasureRulers : public QObject {
    Q_OBJECT
public:
    static constexpr int kArchiveAlpha = 178;
    static constexpr int kAnalysisAlpha = 124;
    static constexpr int kGrey = 126;
    // The first ruler's left on the chart's parent; the others 50 and 100 further.
    static constexpr int kFirstLeft = 50;

    struct TSetup {
        TBaseForm* Form = nullptr;  // the texts and the box under its class
        QWidget* Chart = nullptr;   // ImageCTG: the rulers lie above it, on its parent
        std::function<TDrawDocument2*()> Drawer;
        std::function<bool()> Enlarged;  // rulers only on an enlarged chart
        QMenu* Tools = nullptr;          // the submenu that gets the six items
        int Alpha = kAnalysisAlpha;
        int FirstLeft = kFirstLeft;
        // The items' object names in menu order; null: pupAcceleration10 ... pupVariability25.
        const char* const* ItemNames = nullptr;
    };

    explicit TMeasureRulers(TSetup setup, QObject* parent = nullptr);
    // The family of an assessment form: enlarged while lowerPanel is hidden;
    // a double-click on the chart toggles it (ToggleEnlargedChart).
    static TMeasureRulers* ForAnalysisForm(TBaseForm* form, QWidget* chart, QWidget* lowerPanel, QScrollBar* scrollBar,
                                           QMenu* tools, std::function<TDrawDocument2*()> drawer,
                                           const char* const* itemNames = nullptr);

    // An item's handler: the ruler of its kind sized and put at its start, or
    // the notice that the chart must be enlarged first.
    void Choose(TMeasureTemplate tool);
    void HideAll();
    bool AnyShown() const;
    // The press point the rulers and the magnifier share.
    void SetPressPoint(QPoint at) { m_PressPoint = at; }
    QPoint PressPoint() const { return m_PressPoint; }
    QLabel* RulerOf(TMeasureShape shape) const;

    // The picture of a kind: grey 126 at the opacity given.
    static QImage RulerPicture(TMeasureShape shape, int alpha);

    QLabel* ImgAcceleration = nullptr;
    QLabel* ImgDeceleration = nullptr;
    QLabel* ImgVariability = nullptr;
    std::array<QAction*, 6> Items{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* MakeRuler(const char* name, TMeasureShape shape);
    TSetup m_Setup;
    QWidget* m_LowerPanel = nullptr;  // the assessment forms': their chart's double-click
    QScrollBar* m_ScrollBar = nullptr;
    QPoint m_PressPoint;
    std::array<bool, 3> m_Dragging{};
};

// The chart double-click of the assessment forms: the lower panel shown or
// hidden (hidden enlarges the chart), the chart's bitmap sized to the chart,
// the chart redrawn from the scroll bar, the rulers hidden.
void ToggleEnlargedChart(QWidget* lowerPanel, QWidget* chart, TDrawDocument2* drawer, QScrollBar* scrollBar,
                         TMeasureRulers* rulers);
