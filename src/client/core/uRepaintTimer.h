#pragma once
// One timer for the redraw of every live view: new data marks its bed dirty
// (with the range of points and the number of records), and at the next tick
// each dirty bed is redrawn once, however many records came since. The timer
// runs only while a bed is dirty.
//
// Thread contract: main thread only.
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>

class TRepaintTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int kBeds = 202;  // beds 1-201
    static constexpr int kPeriodMs = 100;

    // What a dirty bed collected since its last redraw.
    struct TDirty {
        bool Tile = false;     // its tile shows new values
        bool Windows = false;  // its windows show new points
        int First = 0;         // the first new point
        int Last = 0;          // one past the last new point
        int Records = 0;       // records for the windows since the last redraw
    };
    using TRedraw = std::function<void(int bed, const TDirty& dirty)>;

    explicit TRepaintTimer(TRedraw redraw, int periodMs = kPeriodMs, QObject* parent = nullptr);

    void MarkTile(int bed);
    void MarkWindows(int bed, int first, int last);
    // Redraws every dirty bed now, in bed order.
    void Flush();
    bool Dirty(int bed) const { return bed > 0 && bed < kBeds && (m_Dirty[bed].Tile || m_Dirty[bed].Windows); }
    int PeriodMs() const { return m_Timer.interval(); }

private:
    TDirty* Slot(int bed);

    TRedraw m_Redraw;
    QTimer m_Timer;
    std::array<TDirty, kBeds> m_Dirty{};
};
