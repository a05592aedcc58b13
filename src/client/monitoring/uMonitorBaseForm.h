#pragma once
// The base of the live monitoring windows. A window is a tile whose size
// follows the page's grid: every named control keeps its design place, size
// and font height, and each re-layout scales them in proportion to the
// window's client size. A control's Tag property says how:
//   -1 never moved or resized here (its "Align" property, when set, still
//      docks it in its parent after a re-layout);
//   98 proportional, at least 20 px high;
//   99 width (and a left other than 0) by the smaller of the two ratios;
//   100 width and height by the smaller ratio, left and top proportional;
//   1 (labels) a font height below 20 in magnitude becomes magnitude + 5;
//   2 (labels) font made positive; (panels) width = the new font height.
// Font heights are signed as the design stores them: negative is the
// character height in pixels, positive the cell height.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "uClientBaseForm.h"

class TMonitorBaseForm : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TMonitorBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TMonitorBaseForm() override;

    // The creation handler of a monitoring window: the client's, then no
    // after-re-layout callback.
    void MonitorBaseFormCreate();
    // Records the design geometry of every control at the current client
    // size; the derived window sets its design client size first.
    void RememberLayout();
    // Every control, then OnAfterRelayout.
    void Relayout();
    void RelayoutControl(QWidget* control);
    // Drops the design geometry (the window closes); Relayout then does nothing.
    void FreeLayout() { m_Layout.reset(); }

    // The design value of "Name->Left" and the like; -1 when missing.
    int LayoutValue(const QString& key) const;
    void SetLayoutValue(const QString& key, int value);
    void AddLayoutValue(const QString& key, int delta);
    static QString LayoutKey(const QString& component, const char* suffix);

    std::function<void()> OnAfterRelayout;

    // r(x): x + 0.5 truncated toward zero (-19.5 gives -19).
    static int RoundHalf(double x);
    static int Tag(const QWidget* control);
    static void SetTag(QWidget* control, int tag);
    // The signed font height of a label, button or panel.
    static int FontHeight(const QWidget* control);
    static void SetFontHeight(QWidget* control, int height);
    // Labels, buttons and panels take part in font scaling.
    static bool IsLabel(const QWidget* control);
    static bool IsButton(const QWidget* control);
    static bool IsPanel(const QWidget* control);

protected:
    // The controls the layout walks, in creation order: named widgets of the
    // form that are not inner parts of another control.
    std::vector<QWidget*> LayoutControls() const;
    // Docks the Tag -1 controls that carry an "Align" property in their parents.
    void DockFixedControls();

private:
    std::unique_ptr<QHash<QString, int>> m_Layout;
};
