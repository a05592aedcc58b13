/*
 * Builds a scrolling column of captioned groups whose bodies hold tiles. AddGroup stacks the
 * groups from the top down. Tiles are direct children of a group's body, which gets no layout
 * here, so Relayout places them by hand from the body's current width and has to run again when
 * the tiles or the width change.
 */
#include "uGroupBar.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "KVImagePanel.h"
#include "uColor.h"

namespace {

constexpr int kGroupCaptionHeight = 24;
constexpr int kGroupStartColor = 3022094;
constexpr int kGroupStopColor = 14601404;
constexpr int kGroupBorderColor = 7755322;

}  // namespace

TBarGroup::TBarGroup(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_CaptionPanel = new TKVImagePanel(this);
    m_CaptionPanel->SetCaption(caption);
    m_CaptionPanel->SetGradientStartColor(ColorFromTColor(kGroupStartColor));
    m_CaptionPanel->SetGradientEndColor(ColorFromTColor(kGroupStopColor));
    m_CaptionPanel->SetFillPanelMode(TKVImagePanel::GradientMode);
    m_CaptionPanel->SetBorderWidth(1);
    m_CaptionPanel->SetAllBorders(true);
    for (auto side : {TKVImagePanel::UpSide, TKVImagePanel::DownSide, TKVImagePanel::LeftSide,
                      TKVImagePanel::RightSide})
        m_CaptionPanel->SetBorderColor(side, ColorFromTColor(kGroupBorderColor));
    QPalette palette = m_CaptionPanel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_CaptionPanel->setPalette(palette);
    m_CaptionPanel->setFixedHeight(kGroupCaptionHeight);
    m_Body = new QWidget(this);
    layout->addWidget(m_CaptionPanel);
    layout->addWidget(m_Body);
}

QString TBarGroup::Caption() const {
    return m_CaptionPanel->Caption();
}

void TBarGroup::Relayout(int columns) {
    // Direct children only; otherwise the widgets inside a tile would be moved as if they were
    // tiles.
    const QList<QWidget*> tiles = m_Body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // A body without a width yet would squeeze the tiles to nothing, so 200 is used.
    const int width = m_Body->width() > 0 ? m_Body->width() : 200;
    int height = 0;
    for (int i = 0; i < tiles.size(); ++i) {
        QWidget* tile = tiles[i];
        // Each tile's own height is also its row step, so the rows line up only when the tiles
        // share one height.
        const int tileHeight = tile->height();
        if (columns == 2) {
            // With a width of 200 and tiles 30 high, the tile at index 3 lands at x 100, y 30, and
            // the height becomes 60.
            tile->setGeometry((i % 2) * (width / 2), (i / 2) * tileHeight, width / 2, tileHeight);
            height = std::max(height, (i / 2 + 1) * tileHeight);
        } else {
            tile->setGeometry(0, i * tileHeight, width, tileHeight);
            height = (i + 1) * tileHeight;
        }
    }
    // The minimum height makes the column outgrow the view and scroll. It is never less than
    // ItemHeight for each entry in Items, even with no tiles.
    m_Body->setMinimumHeight(std::max(height, ItemHeight * static_cast<int>(Items.size())));
}

TGroupBar::TGroupBar(const QString& name, QWidget* parent) : QScrollArea(parent) {
    setObjectName(name);
    // The column follows the view's width, while the groups' minimum heights decide when it
    // scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_Column = new QWidget(this);
    m_Layout = new QVBoxLayout(m_Column);
    m_Layout->setContentsMargins(0, 0, 0, 0);
    m_Layout->setSpacing(2);
    // This stretch stays last and takes the spare height, which keeps the groups at the top.
    m_Layout->addStretch(1);
    setWidget(m_Column);
}

TBarGroup* TGroupBar::AddGroup(const QString& caption) {
    auto* group = new TBarGroup(caption, m_Column);
    // Inserts just before the stretch: with two groups the count is 3, so the new one goes in at
    // index 2.
    m_Layout->insertWidget(m_Layout->count() - 1, group);
    return group;
}

QList<TBarGroup*> TGroupBar::Groups() const {
    return m_Column->findChildren<TBarGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

int TGroupBar::ScrollPosition() const {
    return verticalScrollBar()->value();
}

void TGroupBar::SetScrollPosition(int position) {
    // The scroll bar limits the value to its current range, so a saved position can be restored
    // only once the groups have their heights.
    verticalScrollBar()->setValue(position);
}
