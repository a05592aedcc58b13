#pragma once
// The side panels' tile bars: a scrolling column of groups, each with a
// gradient caption and a body that holds the bed tiles. A group keeps its
// item list and item height; the tiles themselves are children of its body.
#include <QScrollArea>
#include <QStringList>

class QVBoxLayout;
class TKVImagePanel;

class TBarGroup : public QWidget {
    Q_OBJECT
public:
    TBarGroup(const QString& caption, QWidget* parent);

    QString Caption() const;
    // The tiles' parent.
    QWidget* Body() const { return m_Body; }
    int Tag = 0;          // the tiles in the group
    QString SysId;        // the device group's sys_id
    QStringList Items;    // one item a tile
    int ItemHeight = 0;
    // Sizes the body to the items and shows the tiles one below the other
    // (or in two columns when columns is 2).
    void Relayout(int columns);

private:
    TKVImagePanel* m_CaptionPanel;
    QWidget* m_Body;
};

class TGroupBar : public QScrollArea {
    Q_OBJECT
public:
    explicit TGroupBar(const QString& name, QWidget* parent);

    int Tag = 0;  // the kind of the bar's tiles
    TBarGroup* AddGroup(const QString& caption);
    QList<TBarGroup*> Groups() const;
    int ScrollPosition() const;
    void SetScrollPosition(int position);

private:
    QWidget* m_Column;
    QVBoxLayout* m_Layout;
};
