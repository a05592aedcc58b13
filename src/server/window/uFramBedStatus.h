#pragma once
// One bed's line on the bed list page: its number, whether its unit is on
// line and whether it records. The panels keep their design colour, with no
// text, until the first update.
#include <QFrame>
#include <QString>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;

class TFramBedStatus : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 651;
    static constexpr int kHeight = 31;
    static constexpr int kPanelWidth = 79;
    static constexpr int kPanelHeight = 26;
    // VCL colour values ($00BBGGRR) of the panels.
    static constexpr int kDesignColor = 4765585;
    static constexpr int kTrueColor = 0x00FF80;
    static constexpr int kFalseColor = 0x0000FF;  // clRed

    TFramBedStatus(std::uint8_t bed, QWidget* parent);

    std::uint8_t BedNo() const { return m_BedNo; }
    void SetOnline(bool online);
    void SetMonitor(bool recording);

    QLabel* PnlOnlineStatus() const { return m_Online; }
    QLabel* PnlMonitorStatus() const { return m_Monitor; }

private:
    static void PaintPanel(QLabel* panel, int tColor, const QString& text);

    std::uint8_t m_BedNo;
    QString m_OnLineText, m_OffLineText, m_WorkingText, m_StopText;
    QGroupBox* m_Box = nullptr;
    QLabel* m_Online = nullptr;
    QLabel* m_Monitor = nullptr;
};
