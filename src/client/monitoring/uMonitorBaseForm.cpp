/*
 * Scales a form's named child widgets from a recorded snapshot of their geometry. RememberLayout
 * stores positions, sizes and font heights in a hash keyed by object name; Relayout reads them
 * back, multiplies them by the ratio of current to recorded form size, then docks the fixed
 * controls and calls the callback. Working from the snapshot and not from current geometry keeps
 * rounding from adding up over repeated resizes. Controls must have their final names, tags and
 * fonts before the snapshot is taken.
 */
#include "uMonitorBaseForm.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <map>

#include "KVImagePanel.h"

namespace {

constexpr int kMonitorLayoutBuckets = 100;
const char* const kMonitorFontHeightProperty = "FontHeight";

// Inner parts of these belong to them, not to the form's layout.
bool MonitorBaseIsSealed(const QWidget* widget) {
    // The walk still collects such a widget itself when it is named, but does not go down into its
    // children.
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QTabBar*>(widget);
}

bool MonitorBaseIsNamed(const QWidget* widget) {
    const QString name = widget->objectName();
    // Names starting with qt_ are those Qt gives its internal helper widgets.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void MonitorBaseCollect(const QObject* root, std::vector<QWidget*>& out) {
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs are skipped with all their children, as their geometry
        // does not depend on this form.
        if (!widget || widget->isWindow()) continue;
        if (MonitorBaseIsNamed(widget)) out.push_back(widget);
        // An unnamed container is not collected, yet its named children are. A parent is pushed
        // before its children, and DockFixedControls relies on that order.
        if (!MonitorBaseIsSealed(widget)) MonitorBaseCollect(widget, out);
    }
}

}  // namespace

TMonitorBaseForm::TMonitorBaseForm(QWidget* owner, Qt::WindowFlags flags) : TClientBaseForm(owner, flags) {}

TMonitorBaseForm::~TMonitorBaseForm() = default;

void TMonitorBaseForm::MonitorBaseFormCreate() {
    ClientBaseFormCreate();
    OnAfterRelayout = nullptr;
}

int TMonitorBaseForm::RoundHalf(double x) {
    // Truncation is not symmetric: 19.0 gives 19, but -19.0 becomes -18.5 and gives -18. A
    // negative font height therefore loses one pixel even at ratio 1.
    return static_cast<int>(std::trunc(x + 0.5));
}

int TMonitorBaseForm::Tag(const QWidget* control) {
    return control->property("Tag").toInt();
}

void TMonitorBaseForm::SetTag(QWidget* control, int tag) {
    control->setProperty("Tag", tag);
}

bool TMonitorBaseForm::IsLabel(const QWidget* control) {
    return qobject_cast<const QLabel*>(control) != nullptr;
}

bool TMonitorBaseForm::IsButton(const QWidget* control) {
    return qobject_cast<const QAbstractButton*>(control) != nullptr;
}

bool TMonitorBaseForm::IsPanel(const QWidget* control) {
    // Labels are ruled out first, so a label carrying the Panel property is not scaled as both.
    if (IsLabel(control)) return false;
    return qobject_cast<const TKVImagePanel*>(control) || control->property("Panel").toBool();
}

int TMonitorBaseForm::FontHeight(const QWidget* control) {
    const QVariant stored = control->property(kMonitorFontHeightProperty);
    // The height last set is preferred, since the font alone cannot tell a cell height from a
    // character height. Without it, a font sized in points reports pixel size -1 and its ascent
    // stands in.
    if (stored.isValid()) return stored.toInt();
    const QFont& font = control->font();
    if (font.pixelSize() > 0) return -font.pixelSize();
    return -QFontMetrics(font).ascent();
}

void TMonitorBaseForm::SetFontHeight(QWidget* control, int height) {
    // Zero is no usable size, so the old font and the stored height both stay.
    if (height == 0) return;
    QFont font = control->font();
    if (height < 0) {
        font.setPixelSize(-height);
    } else {
        // A cell height: the pixel size whose line spacing is that height.
        font.setPixelSize(height);
        const int cell = QFontMetrics(font).height();
        // The first guess is corrected by the measured cell. For height 20 and a cell of 24, 20 *
        // 20 / 24 = 16.67 gives 17 px; the lower bound of 1 keeps the size valid.
        if (cell > 0) font.setPixelSize(std::max(1, RoundHalf(height * static_cast<double>(height) / cell)));
    }
    control->setFont(font);
    control->setProperty(kMonitorFontHeightProperty, height);
}

QString TMonitorBaseForm::LayoutKey(const QString& component, const char* suffix) {
    return component + QString::fromLatin1(suffix);
}

int TMonitorBaseForm::LayoutValue(const QString& key) const {
    if (!m_Layout) return -1;
    return m_Layout->value(key, -1);
}

void TMonitorBaseForm::SetLayoutValue(const QString& key, int value) {
    if (m_Layout) m_Layout->insert(key, value);
}

void TMonitorBaseForm::AddLayoutValue(const QString& key, int delta) {
    // The key should already be recorded: a missing one reads as -1 and the delta would be added
    // to that.
    if (m_Layout) SetLayoutValue(key, LayoutValue(key) + delta);
}

std::vector<QWidget*> TMonitorBaseForm::LayoutControls() const {
    std::vector<QWidget*> controls;
    MonitorBaseCollect(this, controls);
    return controls;
}

void TMonitorBaseForm::RememberLayout() {
    // A new hash drops values from an earlier snapshot. Names must be unique in the form, because
    // a second control of the same name overwrites the first one's entries.
    m_Layout = std::make_unique<QHash<QString, int>>();
    m_Layout->reserve(kMonitorLayoutBuckets);
    SetLayoutValue(QStringLiteral("Form->ClientWidth"), width());
    SetLayoutValue(QStringLiteral("Form->ClientHeight"), height());
    for (QWidget* control : LayoutControls()) {
        const QString name = control->objectName();
        SetLayoutValue(LayoutKey(name, "->Left"), control->x());
        SetLayoutValue(LayoutKey(name, "->Top"), control->y());
        SetLayoutValue(LayoutKey(name, "->Width"), control->width());
        SetLayoutValue(LayoutKey(name, "->Height"), control->height());
        // Other kinds of control get no font entry, which later reads as -1.
        if (IsLabel(control) || IsButton(control) || IsPanel(control))
            SetLayoutValue(LayoutKey(name, "->Font->Height"), FontHeight(control));
    }
}

void TMonitorBaseForm::Relayout() {
    if (!m_Layout) return;
    // Proportional sizes come first because docking divides up the parents' new rectangles. The
    // callback runs last and sees the finished layout.
    for (QWidget* control : LayoutControls()) RelayoutControl(control);
    DockFixedControls();
    if (OnAfterRelayout) OnAfterRelayout();
}

void TMonitorBaseForm::RelayoutControl(QWidget* control) {
    if (!control || !m_Layout) return;
    const int tag = Tag(control);
    if (tag == -1) return;
    const QString name = control->objectName();
    // A control added after the snapshot reads -1 for all of these and would be given width 0, so
    // it needs Tag -1 or a new RememberLayout.
    const double l0 = LayoutValue(LayoutKey(name, "->Left"));
    const double t0 = LayoutValue(LayoutKey(name, "->Top"));
    const double w0 = LayoutValue(LayoutKey(name, "->Width"));
    const double h0 = LayoutValue(LayoutKey(name, "->Height"));
    const double f0 = LayoutValue(LayoutKey(name, "->Font->Height"));
    const double cw0 = LayoutValue(QStringLiteral("Form->ClientWidth"));
    const double ch0 = LayoutValue(QStringLiteral("Form->ClientHeight"));
    // Covers missing form entries (-1) and a form recorded at size 0, which would divide by zero.
    if (cw0 <= 0 || ch0 <= 0) return;
    const double cw = width();
    const double ch = height();
    const double rx = cw / cw0;
    const double ry = ch / ch0;
    int left = RoundHalf(l0 * rx);
    const int top = RoundHalf(t0 * ry);
    int w = RoundHalf(w0 * rx);
    int h = RoundHalf(h0 * ry);
    if (tag == 98 && h < 20) h = 20;
    const double s = std::min(rx, ry);
    // One ratio for both sides keeps the shape: a 26 x 25 box in a form twice as wide and equally
    // high stays 26 x 25, while its left doubles.
    if (tag == 100) {
        h = RoundHalf(h0 * s);
        w = RoundHalf(w0 * s);
    }
    if (tag == 99) {
        w = RoundHalf(w0 * s);
        if (l0 != 0) left = RoundHalf(l0 * s);
    }
    if (IsPanel(control) && f0 != -1) {
        const int font = RoundHalf(f0 * ry);
        SetFontHeight(control, font);
        // A negative font height gives width 0 here, so Tag 2 on a panel needs a positive design
        // height.
        if (tag == 2) w = std::max(0, font);
    }
    control->setGeometry(left, top, std::max(0, w), std::max(0, h));
    if (auto* label = qobject_cast<QLabel*>(control)) {
        int font = RoundHalf(f0 * ry);
        // The result is positive and thus a cell height: -19 at half height gives -9, then 14.
        if (tag == 1 && std::abs(font) < 20) font = std::abs(font) + 5;
        if (tag == 2) font = std::abs(font);
        SetFontHeight(label, font);
        // An auto-sized label measures its text again.
        if (label->property("AutoSize").toBool()) label->adjustSize();
    } else if (IsButton(control)) {
        SetFontHeight(control, RoundHalf(f0 * ry));
    }
}

void TMonitorBaseForm::DockFixedControls() {
    // Per parent, as the class library docks: top and bottom first, then
    // left and right, then the client area.
    std::map<QWidget*, std::vector<QWidget*>> byParent;
    // Keeps the parents in walk order, which the map, sorted by pointer, would lose. An outer
    // parent is docked before a docked child that is itself a parent, so the inner one divides its
    // new size.
    std::vector<QWidget*> parents;
    for (QWidget* control : LayoutControls()) {
        if (Tag(control) != -1 || control->property("Align").toString().isEmpty()) continue;
        QWidget* parent = control->parentWidget();
        if (!byParent.count(parent)) parents.push_back(parent);
        byParent[parent].push_back(control);
    }
    static const char* const kOrder[] = {"Top", "Bottom", "Left", "Right", "Client"};
    for (QWidget* parent : parents) {
        QRect room = parent->rect();
        for (const char* side : kOrder) {
            for (QWidget* control : byParent[parent]) {
                // Hidden controls take no room. Controls on the same side stack in creation order,
                // each starting where the one before ended.
                if (control->isHidden() || control->property("Align").toString() != QLatin1String(side))
                    continue;
                const QString align = QString::fromLatin1(side);
                if (align == QLatin1String("Top")) {
                    control->setGeometry(room.left(), room.top(), room.width(), control->height());
                    room.setTop(room.top() + control->height());
                } else if (align == QLatin1String("Bottom")) {
                    // QRect's bottom is top + height - 1, hence the + 1. In a parent 100 high, a
                    // control 20 high starts at 80 and the room then ends at 79; the right side
                    // works the same way.
                    control->setGeometry(room.left(), room.bottom() + 1 - control->height(), room.width(),
                                         control->height());
                    room.setBottom(room.bottom() - control->height());
                } else if (align == QLatin1String("Left")) {
                    control->setGeometry(room.left(), room.top(), control->width(), room.height());
                    room.setLeft(room.left() + control->width());
                } else if (align == QLatin1String("Right")) {
                    control->setGeometry(room.right() + 1 - control->width(), room.top(), control->width(),
                                         room.height());
                    room.setRight(room.right() - control->width());
                } else {
                    // The room is not reduced here, so several Client controls would lie on top of
                    // each other.
                    control->setGeometry(room);
                }
            }
        }
    }
}
