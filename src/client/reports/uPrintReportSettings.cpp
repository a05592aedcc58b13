// The CTG report window's settings: paper speed, FHR scale, easy mode, FHR
// channels, the fixed-length range and saving them as defaults.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>

#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uDrawDocument.h"
#include "uIniFile.h"
#include "uMessageBoxService.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uReportPages.h"
#include "uSelectionBand.h"

// The overview takes the new speed in any case; the report and its preview follow only if none of
// the tests below returns. SetChartSpeed also drops the range marking and goes back to page 1.
void TFrmPrintReportForm::PaperSpeedClick(int speed) {
    SetChartSpeed(speed);
    // m_SkipRadioClick and m_BindSpeed each hold for one click and are cleared when used. The
    // first ends the handler after the overview, the second only leaves CheckBox1 as it is.
    if (m_SkipRadioClick) {
        m_SkipRadioClick = false;
        return;
    }
    if (m_BindSpeed) {
        m_BindSpeed = false;
    } else {
        CheckBox1->setEnabled(true);
        CheckBox1->setChecked(false);
    }
    ReopenIni();
    if (!m_CurReport) return;
    const int index = m_CurReport->Index;
    // Reports with these indexes keep their own paper speed, so their preview needs no new
    // drawing.
    if (index == 3 || index == 6 || index == 7) return;
    m_CurReport->PaperSpeed = speed;
    DrawPreviewPage();
}

void TFrmPrintReportForm::ScaleClick(int standard) {
    if (m_DrawDocument) m_DrawDocument->SetCTGStandard(standard);
    ClearSelection();
    if (m_SkipRadioClick) {
        m_SkipRadioClick = false;
        return;
    }
    if (m_BindSpeed) {
        m_BindSpeed = false;
    } else {
        CheckBox1->setEnabled(true);
        CheckBox1->setChecked(false);
    }
    if (!m_CurReport || m_CurReport->Index == 8) return;
    ReopenIni();
    if (m_CurReport->Index == 5) return;
    // Easy mode overrides the chosen scale: 4 is stored whichever radio button is down, while the
    // overview above still gets the button's own value.
    m_CurReport->CTGChartStandard = rzCheckBoxEasyMode->isChecked() ? 4.0f : static_cast<float>(standard);
    // m_BindScale suppresses one redraw of the preview and is then cleared.
    if (!m_BindScale) DrawPreviewPage();
    m_BindScale = false;
}

// Runs the click of the selected scale again, so that ScaleClick stores either 4 or that scale's
// own value. With neither button checked nothing changes.
void TFrmPrintReportForm::rzCheckBoxEasyModeClick() {
    if (RzRadioButton7->isChecked())
        ScaleClick(0);
    else if (RzRadioButton5->isChecked())
        ScaleClick(1);
}

// Index 0 shows all channels, 1 to 3 a single one: index 2 shows channel 2 and hides 1 and 3. The
// overview and the printed trace are both set, so that they agree.
void TFrmPrintReportForm::cbbFhrChooseChange(int index) {
    if (!m_DrawDocument || index < 0 || index > 3) return;
    for (int channel = 1; channel <= 3; ++channel)
        m_DrawDocument->SetFhrVisible(channel, index == 0 || index == channel);
    if (index == 0)
        m_PrintFrxReport->Trace().SelectAllFhr();
    else
        m_PrintFrxReport->Trace().SelectFhr(index);
    // The overview from its first shown sample, as the scroll handler puts it.
    m_DrawDocument->SetStartPos(ScrollBar1->value() * 3 / std::max(1, m_DrawDocument->GetPaperSpeed()));
    // The band is laid again without shifting its ends, because the scroll position is unchanged.
    // Calling ScrollBar1Change instead would drop the range in automatic mode.
    if (m_SelState != 0) {
        const int low = std::min(m_SelStartX, m_SelEndX);
        const int high = std::max(m_SelStartX, m_SelEndX);
        if (high > low) InvertColumns(*ImageCTG, low + 1, high);
    }
    DrawPreviewPage();
}

// In automatic mode one press sets the whole range: it starts at the pointer and lasts the minutes
// in RzSpinEdit2. ClearSelection takes the old band away first and resets the state, so state 2 is
// set after it.
void TFrmPrintReportForm::ImageCTGMouseDown(Qt::MouseButton, int x) {
    if (!m_DrawDocument || !RzCheckBox1->isChecked()) return;
    const int speedIndex = RzRadioButton1->isChecked() ? 1 : RzRadioButton2->isChecked() ? 2 : 3;
    ClearSelection();
    m_SelStartX = m_SelEndX = m_MarkX = x;
    m_SelStartPos = m_DrawDocument->XToPos(x);
    const int minutes = RzSpinEdit2->value();
    const int speed = m_DrawDocument->GetPaperSpeed();
    // 75 samples a minute, each a third of the speed wide: 10 minutes at speed 2 reach 500 pixels
    // to the right of x.
    const int end = x + minutes * speed * 75 / 3;
    InvertColumns(*ImageCTG, x + 1, end);
    m_MarkX = end;
    m_SelEndX = x + minutes * 75 * speedIndex / 3;
    LabelPrnTime->setText(QString::number(minutes));
    PlaceLabel2();
    m_SelState = 2;
    m_SelEndPos = m_DrawDocument->XToPos(end);
    m_CurPage = 1;
    DrawPreviewPage();
}

void TFrmPrintReportForm::Button2Click() {
    if (ShowMessageBox(this, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       GetText(QStringLiteral("SaveSet"), QStringLiteral("是否保存默认设置")), QMessageBox::Question,
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
        return;
    m_ClientConfig->LineSize = RzSpinEdit1->value();
    m_ClientConfig->SaveConfig();
    const QString path = QDir(ReportFolder()).filePath(QStringLiteral("PrintReport.ini"));
    // The line size is already saved at this point; the report settings are written only into an
    // existing PrintReport.ini, and none is created here.
    if (!QFileInfo::exists(path)) return;
    ReopenIni();
    TIniFile& ini = *m_ReportIni;
    ini.BeginUpdate();
    for (size_t i = 0; i < m_ReportList.size(); ++i) {
        const TReportItem& item = *m_ReportList[i];
        // Sections count from 1 in list order, so the first report is Report1. Changing the order
        // of m_ReportList would give the values to other sections.
        const std::string section = "Report" + std::to_string(i + 1);
        ini.WriteString(section, "PaperSpeed", ReportIniNumberText(item.PaperSpeed).toStdString());
        ini.WriteString(section, "CTGChartStandard", ReportIniNumberText(item.CTGChartStandard).toStdString());
        ini.WriteBool(section, "Checked", item.Checked);
    }
    ini.WriteBool("Setting", "AutoPreview", RzCheckBox1->isChecked());
    ini.WriteInteger("Setting", "PreviewTime", RzSpinEdit2->value());
    ini.EndUpdate();
}
