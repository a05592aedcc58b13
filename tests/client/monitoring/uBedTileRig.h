#pragma once
// Bed tiles on a body of their own, over hand-filled bed documents: the
// alarm dictionary gives one alarm of each level ("W3", "W2", "W1").
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>

#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uClientDataSet.h"
#include "uMemPool.h"

class TFrmClientSecond;

class TBedTileRig {
public:
    TBedTileRig();
    ~TBedTileRig();

    // Writes [BedPnl] and [System] keys into ClientConfig.ini and reads it again.
    static void Configure(const QByteArray& bedPnl, const QByteArray& system = {});
    // The bed's document (made on first use), recording when asked.
    TBedDocument* Doc(int bed, int fhrCount = 1, std::uint8_t deviceType = 0x10, bool recording = true);
    // Opens an alarm of the level (1-3) on the bed.
    void Alarm(int bed, int level);
    void Patient(int bed, const QString& pid, const QString& name);
    void Document(int bed, const QString& hospitalBedNo);
    // A tile made as the placement makes it: bound, named "ABedPanel" + bed.
    TBedPanel* Tile(int bed, TFrmClientSecond* second = nullptr);
    // Posts and handles one window message.
    static void Post(TBedPanel* tile, std::uint32_t msg, std::uintptr_t wParam = 0);

    QWidget Body;
    TMemPool Pool;

private:
    TClientDataSet m_Dictionary;
    std::map<int, std::unique_ptr<TBedDocument>> m_Docs;
};

QString SaveMonitoringShot(QWidget& widget, const QString& name);
QColor TileColor(int tcolor);
