/*
 * Small factories that create a widget or timer, name it and attach the Tag, font height and
 * AutoSize properties that TMonitorBaseForm reads on a re-layout. The parent passed in owns the
 * result, so callers keep plain pointers. The remaining helpers adjust text colour, fonts and
 * placement.
 */
#include "uMonitorBuilders.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include "KVImagePanel.h"
#include "uMonitorBaseForm.h"

TKVImagePanel* MonitorPanel(QWidget* parent, const char* name, int x, int y, int w, int h,
                            const QColor& colour, int tag) {
    auto* panel = new TKVImagePanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(x, y, w, h);
    panel->SetColor(colour);
    TMonitorBaseForm::SetTag(panel, tag);
    TMonitorBaseForm::SetFontHeight(panel, -12);
    return panel;
}

QLabel* MonitorLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int fontHeight,
                     int tag, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setBold(bold);
    // Bold has to be set before SetFontHeight, which starts from the label's current font and, for
    // a positive height, measures it.
    label->setFont(font);
    TMonitorBaseForm::SetFontHeight(label, fontHeight);
    TMonitorBaseForm::SetTag(label, tag);
    label->setProperty("AutoSize", true);
    label->move(x, y);
    // Measured last, once text and font are final; AutoSize makes RelayoutControl repeat this
    // after scaling the font.
    label->adjustSize();
    return label;
}

QLabel* MonitorBox(QWidget* parent, const char* name, int x, int y, int w, int h, int tag) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, h);
    TMonitorBaseForm::SetTag(label, tag);
    TMonitorBaseForm::SetFontHeight(label, -12);
    // Stretches a pixmap to the box, so a picture follows the box when it is resized.
    label->setScaledContents(true);
    return label;
}

void MonitorSetTextColour(QWidget* widget, const QColor& colour) {
    // Changing a copy of the palette keeps its other colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont MonitorArialBold(QFont font) {
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    // Large numbers are drawn on every data message: no hinting program runs for them.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QTimer* MonitorTimer(QObject* owner, const char* name, int interval, bool enabled) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    // The timer repeats until stopped; connecting its timeout is left to the caller.
    timer->setInterval(interval);
    if (enabled) timer->start();
    return timer;
}

int MonitorTextWidth(const QWidget* widget, const QString& text) {
    return QFontMetrics(widget->font()).horizontalAdvance(text);
}

void MonitorPlaceAfter(QLabel* label, const QWidget* before, int gap) {
    // Uses the width of the widget before as it is now, so call this again after that widget's
    // text or font changes. The label's own top is kept.
    label->move(before->x() + before->width() + gap, label->y());
}
