/*
 * Builds the bar as a child of the given parent, with the caption label as a child of the bar, so
 * both are destroyed with the dialog.
 */
#include "uDialogTitleBar.h"

#include <QLabel>

#include "KVImagePanel.h"

TKVImagePanel* MakeDialogTitleBar(QWidget* parent, int width, const QString& caption) {
    auto* bar = new TKVImagePanel(parent);
    bar->setObjectName(QStringLiteral("img1"));
    bar->setGeometry(0, 0, width, 32);
    bar->SetFillPanelMode(TKVImagePanel::GradientMode);
    bar->SetGradientStartColor(QColor(0x5B, 0x9B, 0xD5));
    bar->SetGradientEndColor(QColor(0x1F, 0x4E, 0x79));
    bar->SetGradientType(1);
    auto* title = new QLabel(caption, bar);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The transparent background lets the gradient show behind the caption.
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title->setGeometry(10, 6, 200, 20);
    return bar;
}
