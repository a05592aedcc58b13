#pragma once
// The small overview tile of one CTG bed in the main window's tile bars: bed
// number (or hospital bed number, or name), whether the bed records, its
// alarm state in colour and, by setting, the FHR and TOCO numbers; a box
// pins the bed to the second screen. The dispatcher posts new data (32868),
// the alarm processor the blink phase (32869) and the alarm state (32870).
// Main thread only.
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>

#include "uClientViews.h"
#include "uPlacedViews.h"
#include "uWindowMessage.h"

class QCheckBox;
class QLabel;
class QTimer;
class TBaseForm;
class TBedDocument;
class TClientConfig;
class TFrmClientSecond;
class TKVImagePanel;

class TBedPanel : public QFrame, public IBedTile, public IPlacedTile {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 115;
    static constexpr int kDesignHeight = 58;
    static constexpr int kSingleColumnHeight = 73;
    static constexpr int kNormalColor = 0xFDF4E9;
    static constexpr int kFrameColor = 0x74563A;
    static constexpr int kYellowColor = 0x0DD6F2;
    static constexpr int kLayoutDelayMs = 1000;

    // parent: the group's body, also the owner of every tile of the list.
    // textForm: the form whose language table gives the texts (the main window).
    TBedPanel(QWidget* parent, TFrmClientSecond* secondForm, TBaseForm* textForm);
    ~TBedPanel() override;

    // ---- IPlacedTile ----
    void BindBed(TBedDocument* doc, int bed, int kind) override;
    void SetTitleHandlers(std::function<void()> click, std::function<void()> dblClick) override;
    void BindChildEvents() override;
    void SetBedText(const QString& text) override;
    void RefreshPatient() override;
    void RefreshDocument() override;
    void Highlight() override;
    void Unhighlight() override;
    void ReleasePin() override;
    void LayOutList() override { Timer1Timer(); }

    // ---- IBedTile ----
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ReceiveServerData(const MemNode* message) override;
    void RedrawNewData() override;
    void RefreshState() override;
    void ResetWarnColor() override { ResetWarnColor(0); }
    void SetWarnText(int level, const QString& key, const QString& text) override;
    QString GetWarnText(int level) const override;
    bool AlarmOn() const override { return m_AlarmOn; }

    // keep 0: PanelWarn takes the normal colour; otherwise nothing.
    void ResetWarnColor(int keep);
    void ForwardClick();
    void ForwardDblClick();
    int BedNo() const { return m_BedNo; }
    int Kind() const { return m_Kind; }
    int BorderWidth() const { return m_BorderWidth; }
    QColor FrameColor() const { return m_FrameColor; }
    TBedDocument* BedDocument() const { return m_BedDocument; }
    TFrmClientSecond* SecondForm() const;

    // Published handlers.
    void Timer1Timer();
    void PanelMouseEnter();
    void cbFixedSecMFClick();

    // The colour a panel of the tile shows.
    static QColor PanelColor(const QWidget* panel);
    static void SetPanelColorOf(QWidget* panel, const QColor& color);

    QWidget* panelContainer;
    QWidget* panelTitle;
    QWidget* Panel1;
    QLabel* labelBedNo;
    QLabel* labelPName;
    QLabel* LabelHospitalBedNo;
    QLabel* imageBedIcon;
    QLabel* labelBed;
    QWidget* pnlInfoLine;
    QLabel* imgWarnBackgroundr;
    QLabel* imgWarnBackgroundy;
    QWidget* Panel2;
    QWidget* PanelLine;
    QWidget* PanelWarn;
    QWidget* pnlFhrShow;
    QLabel* lbWarnFhr1;
    QLabel* lbWarnFhr2;
    QCheckBox* cbFixedSecMF;
    TKVImagePanel* KVImagePanel1;
    QLabel* imageFhrIcon1;
    QLabel* labelFhr1;
    QLabel* labelFhr2;
    QLabel* labelFhr3;
    QLabel* labelTocoLabel;
    QLabel* labelToco;
    QTimer* Timer1;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildComponents();
    void Dispatch(TMessage& message);
    void RefreshValues();
    void ShowBlinkPhase(int phase);
    void WMAlarmState(bool on);
    void ApplyLayout();
    void ArrangeFace();
    void ShowInfoByChoice();
    void ShowBedNoOnly();
    void StopAllTimers();
    void PlaceFixedCheck();
    void Unpin();
    // Changes the box as VCL does: a change made in code runs the click handler too.
    void SetPinChecked(bool checked);
    void SetBorderWidth(int width);
    void LoadFhrIcon(const QString& file);
    QString Text(const char* key, const char* defaultText);
    bool LineIsLime() const;

    TBedDocument* m_BedDocument = nullptr;
    QPointer<TFrmClientSecond> m_SecondForm;
    TBaseForm* m_TextForm;
    TClientConfig* m_Config;
    QColor m_NormalColor;
    QColor m_FrameColor;
    int m_BorderWidth = 0;
    QString m_WarnText = QStringLiteral("0");
    QString m_HighWarnText = QStringLiteral("0");
    bool m_AlarmOn = false;
    QString m_ImagesDir;
    QString m_IconPath;
    int m_BedNo = 0;
    int m_Kind = 0;
    int m_InfoChoice = 0;
    int m_PosType = 0;
    int m_StartNum = 0;
    bool m_Fhr2Confirmed = false;
    int m_Fhr2Count = 0;
    QString m_Fhr2DocId;
    std::function<void()> m_TitleClick;
    std::function<void()> m_TitleDblClick;
};
