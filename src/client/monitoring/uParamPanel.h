#pragma once
// The small tile of one multi-parameter bed in the group "多参组": bed
// number, patient, the hospital's bed number and the heart rate under a
// title strip that blinks in the alarm colours.
#include <QColor>
#include <QFrame>
#include <functional>

#include "uParamIntake.h"

class QLabel;
class QTimer;
class TKVImagePanel;
class TParamDocument;
struct TMessage;

class TParamPanel : public QFrame, public IParamTile {
    Q_OBJECT
public:
    static constexpr int kRestackDelayMs = 1000;
    static constexpr int kTileHeight = 64;

    // parent: the group's body, which owns the tile.
    TParamPanel(QWidget* parent, TParamDocument* document);

    // Every part of the tile forwards its click to the title's.
    void BindChildEvents();
    std::function<void(QWidget* title)> OnTitleClick;

    // IParamTile
    bool AlarmOn() const override { return m_AlarmOn; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ReceiveServerData(const MemNode* message) override;
    void ClearValues() override;
    bool ReceiveServerData(const unsigned char* data, int length);

    void RefreshPatientName();
    void RefreshBedNo();
    TParamDocument* Document() const { return m_Document; }
    QColor TitleColor() const;

    QWidget* panelContainer;
    QWidget* panelTitle;
    QLabel* imageBedIcon;
    QLabel* labelBed;
    QLabel* labelNo;
    QLabel* labelPName;
    QLabel* LabelHospitalBedNo;
    QLabel* LabelHBN;
    TKVImagePanel* KVImagePanel1;
    QLabel* labelHR;
    QLabel* Label1;
    QTimer* Timer1;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Dispatch(TMessage& message);
    void SetTitleColor(const QColor& color);
    void StopAllTimers();
    void Timer1Timer();

    TParamDocument* m_Document;
    QColor m_TitleColor;
    bool m_AlarmOn = false;
};
