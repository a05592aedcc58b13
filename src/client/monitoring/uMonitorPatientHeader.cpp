/*
 * Builds the labels of two info lines, fills five of them from dataset fields and places them by
 * text width. The constructor makes the upper line and BuildDocumentLine the lower one; Clear,
 * Layout and a bound Refresh touch labels of both, so both must be built first. Bind picks the
 * datasets and turns reading on, Refresh copies field text into the labels, and Layout then
 * recomputes positions from the new widths. The dataset pointers are borrowed: they must stay
 * valid until replaced through Bind or SetSources, or dropped by Clear.
 */
#include "uMonitorPatientHeader.h"

#include <QLabel>
#include <algorithm>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uLog.h"
#include "uMonitorBuilders.h"

namespace {

constexpr int kHeaderBevelColour = 7755322;

}  // namespace

TMonitorPatientHeader::TMonitorPatientHeader(QWidget* background, QObject* parent) : QObject(parent) {
    // The upper info line; Layout places its labels.
    Panel1 = MonitorPanel(background, "Panel1", 0, 0, 796, 40);
    KVImagePanel1 = MonitorPanel(Panel1, "KVImagePanel1", 0, 0, 796, 40, QColor(0xEE, 0xF3, 0xFA));
    KVImagePanel1->SetBorderWidth(1);
    KVImagePanel1->SetBorderDraw(TKVImagePanel::DownSide, true);
    KVImagePanel1->SetBorderColor(TKVImagePanel::DownSide, ColorFromTColor(kHeaderBevelColour));
    LabelBed = MonitorLabel(KVImagePanel1, "LabelBed", QStringLiteral("床号:"), 5, 8, -20);
    DBTextHospitalBedNo = MonitorLabel(KVImagePanel1, "DBTextHospitalBedNo", QString(), 60, 8, -20);
    Label12 = MonitorLabel(KVImagePanel1, "Label12", QStringLiteral("姓名:"), 150, 4, -26);
    DBTextName = MonitorLabel(KVImagePanel1, "DBTextName", QString(), 220, 4, -26);
    Label20 = MonitorLabel(KVImagePanel1, "Label20", QStringLiteral("孕周:"), 380, 8, -20);
    DBTextGP = MonitorLabel(KVImagePanel1, "DBTextGP", QString(), 440, 8, -20);
    Label25 = MonitorLabel(KVImagePanel1, "Label25", QStringLiteral("编号:"), 520, 8, -20);
    // This number is not in DataTexts and Clear leaves it alone, so the "-" stays until code
    // outside this class sets it.
    DBTextBedNo = MonitorLabel(KVImagePanel1, "DBTextBedNo", QStringLiteral("-"), 580, 8, -20);
    Label13 = MonitorLabel(KVImagePanel1, "Label13", QStringLiteral("住院号:"), 480, 4, -26);
    DBTextInID = MonitorLabel(KVImagePanel1, "DBTextInID", QString(), 560, 4, -26);
    // The inpatient id pair starts hidden. Layout still positions it but does not show it.
    Label13->hide();
    DBTextInID->hide();
    imgClose = MonitorBox(KVImagePanel1, "imgClose", 757, 0, 39, 24, -1);
    imgClose->setToolTip(QStringLiteral("关闭"));
}

// Creates the labels whose pointers are null until now. Clear and Layout use them without a null
// check.
void TMonitorPatientHeader::BuildDocumentLine(QWidget* chartPanel) {
    KVImagePanel2 = MonitorPanel(chartPanel, "KVImagePanel2", 0, 422, 596, 24, QColor(0xEE, 0xF3, 0xFA));
    Label14 = MonitorLabel(KVImagePanel2, "Label14", QStringLiteral("档案号："), 0, 3, -16);
    DBTextDocID = MonitorLabel(KVImagePanel2, "DBTextDocID", QString(), 60, 3, -16);
    LabelPaperSpeed = MonitorLabel(KVImagePanel2, "LabelPaperSpeed", QStringLiteral("3cm/Min"), 180, 3, -16);
    LabelTime = MonitorLabel(KVImagePanel2, "LabelTime", QStringLiteral("监护开始时间："), 286, 3, -16);
    DBTextHappenTime = MonitorLabel(KVImagePanel2, "DBTextHappenTime", QString(), 390, 3, -16);
}

// The table is built anew on each call, so it picks up the lower line's labels once they exist.
// The flag selects the row: the name comes from the patient dataset, while hospital_bed_no comes
// from the document dataset.
std::array<TMonitorPatientHeader::TDataText, 5> TMonitorPatientHeader::DataTexts() const {
    return {{{DBTextDocID, false, "doc_id"},
             {DBTextName, true, "name"},
             {DBTextHospitalBedNo, false, "hospital_bed_no"},
             {DBTextInID, true, "inpatient_id"},
             {DBTextHappenTime, false, "happen_time"}}};
}

// A null doc still counts as bound: both sources become null and Refresh empties the five texts at
// once. Clear differs by switching later refreshes off.
void TMonitorPatientHeader::Bind(TBedDocument* doc) {
    m_Document = doc ? doc->CdsDocument() : nullptr;
    m_Patient = doc ? doc->CdsPatient() : nullptr;
    m_Bound = true;
    Refresh();
}

// Only swaps the pointers. The labels keep their text until the next Refresh, and before a Bind
// that Refresh still does nothing.
void TMonitorPatientHeader::SetSources(TClientDataSet* document, TClientDataSet* patient) {
    m_Document = document;
    m_Patient = patient;
}

void TMonitorPatientHeader::Clear() {
    m_Document = nullptr;
    m_Patient = nullptr;
    m_Bound = false;
    // DBTextGP is emptied here although Refresh does not fill it, so its text has to be set again
    // from outside for the next record.
    for (QLabel* text :
         {DBTextDocID, DBTextName, DBTextHospitalBedNo, DBTextInID, DBTextGP, DBTextHappenTime})
        text->clear();
}

void TMonitorPatientHeader::Refresh() {
    if (!m_Bound) return;
    for (const TDataText& text : DataTexts()) {
        TClientDataSet* ds = text.Patient ? m_Patient : m_Document;
        QString value;
        // A missing or closed dataset, one without rows, or an unknown field leaves value empty,
        // which wipes the text of the record shown before.
        if (ds && ds->Active() && !ds->IsEmpty()) {
            if (TField* field = ds->FindField(QString::fromLatin1(text.Field))) {
                try {
                    value = field->AsString();
                } catch (const std::exception& e) {
                    // A value the field cannot give as text shows empty.
                    KV_LOG_WARN("TMonitorPatientHeader", "%s not shown: %s", text.Field, e.what());
                }
            }
        }
        // Unchanged labels are left alone, so they keep the widths Layout gave them. A changed
        // label shrinks or grows to its text, but its neighbours move only when Layout runs.
        if (text.Label->text() != value) {
            text.Label->setText(value);
            text.Label->adjustSize();
        }
    }
}

// Each label is placed after the one before it, so the order of the calls matters: a label's final
// width must be set before its right neighbour is placed.
void TMonitorPatientHeader::Layout(int windowWidth, bool closeBox) {
    // Upper info line, left to right.
    LabelBed->move(5, LabelBed->y());
    MonitorPlaceAfter(DBTextHospitalBedNo, LabelBed, 0);
    // The width of three sample characters is the minimum, so short bed numbers do not pull the
    // following labels to the left.
    DBTextHospitalBedNo->resize(std::max(DBTextHospitalBedNo->sizeHint().width(),
                                         MonitorTextWidth(DBTextHospitalBedNo, QStringLiteral("一二三"))),
                                DBTextHospitalBedNo->height());
    MonitorPlaceAfter(Label12, DBTextHospitalBedNo, 15);
    MonitorPlaceAfter(DBTextName, Label12, 0);
    DBTextName->resize(
        std::max(DBTextName->sizeHint().width(), MonitorTextWidth(DBTextName, QStringLiteral("一二三四"))),
        DBTextName->height());
    MonitorPlaceAfter(Label20, DBTextName, 12);
    MonitorPlaceAfter(DBTextGP, Label20, 0);
    // The width comes from the sample alone, so a change of this text does not shift Label25.
    DBTextGP->resize(MonitorTextWidth(DBTextGP, QStringLiteral("34+4")), DBTextGP->height());
    MonitorPlaceAfter(Label25, DBTextGP, 10);
    MonitorPlaceAfter(DBTextBedNo, Label25, 0);
    Label13->move(3 * (windowWidth / 5), Label13->y());
    MonitorPlaceAfter(DBTextInID, Label13, 0);
    // The id is cut so that it ends 5 pixels before Label25, which therefore has to be placed
    // already. The outer max keeps the width from going negative when Label25 lies left of the id.
    DBTextInID->resize(
        std::max(0, std::min(DBTextInID->sizeHint().width(), Label25->x() - 5 - DBTextInID->x())),
        DBTextInID->height());
    // Taken from the panel's present width, not from windowWidth, so the panel must have its new
    // size before Layout is called.
    imgClose->setGeometry(KVImagePanel1->width() - 39, 0, 39, 24);
    imgClose->setVisible(closeBox);

    // Lower info line.
    Label14->move(0, Label14->y());
    MonitorPlaceAfter(DBTextDocID, Label14, 0);
    // The division comes first, so the position moves in steps of 100 pixels of window width: 850
    // gives 8 * 30 = 240, the same as 800.
    LabelPaperSpeed->move((windowWidth / 100) * 30, LabelPaperSpeed->y());
    LabelTime->move((windowWidth / 100) * 48, LabelTime->y());
    MonitorPlaceAfter(DBTextHappenTime, LabelTime, 0);
}
