// The tile's layouts, its texts and values, the list layout and the pin box.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <array>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientSecondForm.h"
#include "uColor.h"
#include "uCritSec.h"
#include "uMonitorValues.h"

namespace {

// PanelLine's colour doubles as the tile's state. RefreshValues paints it lime while the bed
// records, RefreshState paints it silver otherwise, and LineIsLime reads it back. Changing one of
// these colours therefore touches logic as well as looks.
const QColor kTileLime(0x00, 0xFF, 0x00);
const QColor kTileSilver(0xC0, 0xC0, 0xC0);
const QColor kTilePurple(0x80, 0x00, 0x80);
// The p_id that marks a patient without a file. Such a name is drawn in purple, and display choice
// 2 shows the bed number instead of it.
const QString kUnfiledPatient = QStringLiteral("1000");

void TileLabelFont(QLabel* label, int points, bool bold) {
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
}

void TilePlace(QWidget* part, int left, int top, int width, int height) {
    part->setGeometry(left, top, width, height);
}

// An auto-sized label: as wide as its text, at most its maximum width.
void TileAutoText(QLabel* label, const QString& text) {
    label->setText(text);
    // Measured with the label's current font, so the font must be set before the text. A text 80
    // pixels wide on a label with a maximum of 60 gets 60 and is cut off; the height stays as it
    // was.
    const int wanted = QFontMetrics(label->font()).horizontalAdvance(text);
    label->resize(std::min(wanted, label->maximumWidth()), label->height());
}

// Gives an empty string for a null dataset as well as for a missing field, so callers can't tell
// these from a blank value. Callers hold the document's DataLock around it.
QString TileField(TClientDataSet* ds, const char* name) {
    TField* field = ds ? ds->FindField(QString::fromLatin1(name)) : nullptr;
    return field ? field->AsString() : QString();
}

bool TileHasRow(TClientDataSet* ds) {
    return ds && ds->Active() && !ds->IsEmpty();
}

}  // namespace

// True once RefreshValues has seen the bed recording. RefreshPatient and RefreshDocument use it so
// that late data changes the face of a recording tile, while an idle tile keeps showing its bed
// number.
bool TBedPanel::LineIsLime() const {
    return PanelColor(PanelLine) == kTileLime;
}

// Sets the starting geometry for the display choice. Choices 0 to 2 share one face and start with
// the bed number alone; they differ later, in ShowInfoByChoice. Choice 3 shows several labels at
// once, and choice 4 is the single-column row. Other values change no geometry here.
void TBedPanel::ApplyLayout() {
    const bool fixedFhr = m_Config->BedPnlFixedFHR;
    switch (m_InfoChoice) {
        case 0:
        case 1:
        case 2:
            imageBedIcon->move(1, 18);
            imageBedIcon->hide();
            TilePlace(labelBedNo, 25, 6, 71, 25);
            TileLabelFont(labelBedNo, 18, true);
            labelBedNo->show();
            TilePlace(LabelHospitalBedNo, 15, 13, 36, 21);
            TileLabelFont(LabelHospitalBedNo, 13, false);
            LabelHospitalBedNo->hide();
            TilePlace(labelPName, 5, 12, 51, 21);
            TileLabelFont(labelPName, 13, false);
            labelPName->hide();
            pnlFhrShow->setVisible(fixedFhr);
            // The same shift to x 3 that RefreshValues makes when an alarm brings up the FHR
            // panel; here the panel is visible all the time.
            if (fixedFhr) labelBedNo->move(3, labelBedNo->y());
            break;
        case 3:
            imageBedIcon->move(2, 29);
            TilePlace(labelBedNo, 2, 2, 29, 25);
            TileLabelFont(labelBedNo, 11, true);
            TilePlace(LabelHospitalBedNo, 22, 26, 24, 13);
            TileLabelFont(LabelHospitalBedNo, 9, false);
            TilePlace(labelPName, 35, 5, 36, 13);
            TileLabelFont(labelPName, 8, false);
            TilePlace(pnlInfoLine, 0, 24, 200, 1);
            pnlInfoLine->show();
            pnlFhrShow->setVisible(fixedFhr);
            break;
        case 4:
            // A single-column row fills its parent's width. Without a parent the tile keeps its
            // own width and takes just the new height.
            if (QWidget* parent = parentWidget())
                resize(parent->width(), kSingleColumnHeight);
            else
                resize(width(), kSingleColumnHeight);
            KVImagePanel1->show();
            TilePlace(imageBedIcon, 2, 7, 26, 17);
            TilePlace(LabelHospitalBedNo, 30, 6, 42, 19);
            TileLabelFont(LabelHospitalBedNo, 12, false);
            TilePlace(labelPName, 85, 8, 48, 16);
            TileLabelFont(labelPName, 10, true);
            labelBed->move(149, 8);
            labelBed->show();
            TilePlace(labelBedNo, 176, 5, labelBedNo->width(), 17);
            TileLabelFont(labelBedNo, 12, false);
            Panel2->hide();
            break;
        default:
            break;
    }
    ArrangeFace();
}

// Picks the label a recording tile shows. RefreshValues calls it when the line is about to turn
// lime, and the patient and document refreshes call it while the line is lime. Choices 3 and 4
// have fixed faces, so nothing happens for them.
void TBedPanel::ShowInfoByChoice() {
    switch (m_InfoChoice) {
        case 0:
            ShowBedNoOnly();
            break;
        case 1: {
            QString hospital;
            if (m_BedDocument) {
                // The lock covers just the read into a local string; the widgets are changed after
                // it is released. The other refresh methods follow the same pattern.
                KV_AUTOLOCK(m_BedDocument->DataLock());
                if (TileHasRow(m_BedDocument->CdsDocument()))
                    hospital = TileField(m_BedDocument->CdsDocument(), "hospital_bed_no");
            }
            // Without a hospital number the labels stay as they are, so the bed number remains
            // visible until RefreshDocument brings one.
            if (hospital.isEmpty()) break;
            labelBedNo->hide();
            labelPName->hide();
            LabelHospitalBedNo->show();
            imageBedIcon->show();
            break;
        }
        case 2: {
            QString pid;
            if (m_BedDocument) {
                KV_AUTOLOCK(m_BedDocument->DataLock());
                if (TileHasRow(m_BedDocument->CdsPatient()))
                    pid = TileField(m_BedDocument->CdsPatient(), "p_id");
            }
            // Just the id "1000" counts as unfiled. An empty pid, from a missing row or field,
            // takes the other branch and shows the name label with the text RefreshPatient last
            // gave it.
            const bool filed = pid != kUnfiledPatient;
            labelPName->setVisible(filed);
            labelBedNo->setVisible(!filed);
            LabelHospitalBedNo->hide();
            imageBedIcon->hide();
            break;
        }
        default:
            break;
    }
}

void TBedPanel::ShowBedNoOnly() {
    labelBedNo->show();
    LabelHospitalBedNo->hide();
    labelPName->hide();
    imageBedIcon->hide();
}

// Writes the "NoEntry" text first and replaces it when a patient row exists, so a tile whose
// patient has gone doesn't keep the old name. With no document bound nothing is touched.
void TBedPanel::RefreshPatient() {
    if (!m_BedDocument) return;
    if (m_TextForm) TileAutoText(labelPName, Text("NoEntry", "未建档"));
    bool filled = false;
    QString name, pid;
    {
        KV_AUTOLOCK(m_BedDocument->DataLock());
        TClientDataSet* patient = m_BedDocument->CdsPatient();
        if (TileHasRow(patient)) {
            filled = true;
            name = TileField(patient, "name");
            pid = TileField(patient, "p_id");
        }
    }
    if (filled) {
        TileAutoText(labelPName, name);
        QPalette palette = labelPName->palette();
        palette.setColor(QPalette::WindowText, pid == kUnfiledPatient ? kTilePurple : QColor(Qt::black));
        labelPName->setPalette(palette);
        if (LineIsLime()) ShowInfoByChoice();
    }
    // The label may be narrower than its text, so the tooltip carries the whole name.
    labelPName->setToolTip(labelPName->text());
}

// Starts from the "-----" placeholder and replaces it when the document has a hospital bed number.
// A missing row and a blank number therefore look the same.
void TBedPanel::RefreshDocument() {
    if (!m_BedDocument) return;
    TileAutoText(LabelHospitalBedNo, QStringLiteral("-----"));
    bool filled = false;
    QString hospital;
    {
        KV_AUTOLOCK(m_BedDocument->DataLock());
        TClientDataSet* document = m_BedDocument->CdsDocument();
        if (TileHasRow(document)) {
            filled = true;
            hospital = TileField(document, "hospital_bed_no");
        }
    }
    if (filled) {
        if (hospital.isEmpty()) {
            TileAutoText(LabelHospitalBedNo, QStringLiteral("-----"));
        } else {
            TileAutoText(LabelHospitalBedNo, hospital);
            // With choice 1 this is where a hospital number that arrives during recording takes
            // the place of the bed number.
            if (LineIsLime()) ShowInfoByChoice();
        }
    }
    // The tooltip is put together from the labels' current texts, not from the datasets. The name
    // in it is as fresh as the last RefreshPatient, so a new patient shows here after the next
    // RefreshDocument.
    if (m_TextForm)
        PanelWarn->setToolTip(Text("BedNo:", "床号:") + LabelHospitalBedNo->text() + QStringLiteral("\r\n") +
                              Text("Name:", "姓名:") + labelPName->text() + QStringLiteral("\r\n") +
                              Text("MachineNo:", "编号:") + labelBedNo->text());
}

// Returns the tile to its idle face. RefreshValues comes here whenever the bed has no document or
// isn't recording, so the method has to stand being run again and again on a tile that is already
// idle.
void TBedPanel::RefreshState() {
    if (m_InfoChoice == 4) {
        labelFhr1->setText(QStringLiteral("---"));
        labelFhr2->setText(QStringLiteral("---"));
        labelFhr3->setText(QStringLiteral("---"));
        labelToco->setText(QStringLiteral("-"));
        SetPanelColorOf(PanelWarn, m_NormalColor);
        m_AlarmOn = false;
        LoadFhrIcon(QStringLiteral("FhrIcon.png"));
    } else {
        // Must come before the line is painted silver. The old colour tells whether this is the
        // change to idle; on later calls the line is already silver and the labels are left alone.
        if (PanelColor(PanelLine) != kTileSilver) ShowBedNoOnly();
        SetPanelColorOf(PanelLine, kTileSilver);
        if (!m_Config->BedPnlFixedFHR) pnlFhrShow->hide();
        if (m_InfoChoice != 3) labelBedNo->move(25, labelBedNo->y());
    }
    // An idle bed may not stay pinned to the second screen; cbFixedSecMFClick refuses a pin under
    // the same condition.
    Unpin();
    ResetWarnColor(0);
    ArrangeFace();
}

// Brings the face up to date with the bed's current numbers and open alarms. Choice 4 is handled
// completely in its own block and returns; the other choices go on to the line colour and the
// small FHR panel.
void TBedPanel::RefreshValues() {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !doc->IsRecording()) {
        RefreshState();
        return;
    }
    const int fhrCount = doc->FhrCount();
    // The index runs against the names: index 0 fills level3, index 1 level2 and index 2 level1.
    const bool level3 = doc->OpenWarnCount(0) > 0;
    const bool level2 = doc->OpenWarnCount(1) > 0;
    const bool level1 = doc->OpenWarnCount(2) > 0;
    // No number for a lost signal: the tile's own blanks outside the chart scale.
    int bottom = 0, top = 0;
    MonitorFhrScale(*m_Config, bottom, top);
    const QString noFhr = QStringLiteral("---");
    auto fhrText = [&](int channel) { return MonitorFhrText(doc->CurFhr(channel), bottom, top, doc->OnLine(), noFhr); };
    const QString fhr1 = fhrText(0);
    const QString fhr2 = fhrText(1);
    if (m_InfoChoice == 4) {
        labelFhr2->setVisible(fhrCount > 1);
        labelFhr3->setVisible(fhrCount > 2);
        labelFhr1->setText(fhr1);
        labelFhr2->setText(fhr2);
        labelFhr3->setText(fhrText(2));
        labelToco->setText(MonitorTocoText(doc->CurToco(), doc->OnLine(), kMonitorNoValue));
        // The mask drops the low four bits, so a device type of 0x23 gives 0x20 and takes part in
        // the check below. Other kinds show the second FHR by channel count alone.
        const int kind = doc->DeviceType() & 0xF0;
        if (!m_Fhr2Confirmed && (kind == 0x20 || kind == 0x40)) {
            const QString docId = doc->GetDocId();
            if (docId != m_Fhr2DocId) {
                m_Fhr2Confirmed = false;
                m_Fhr2Count = 0;
                m_Fhr2DocId = docId;
            }
            // A second FHR shows only after it stayed non-zero for six refreshes.
            if (doc->CurFhr(1) != 0) {
                // Counts 1 to 5 leave the label hidden; the sixth non-zero refresh in a row gives
                // 6, which is above 5, and confirms. One zero value before that sends the count
                // back to 0.
                m_Fhr2Count = std::min(m_Fhr2Count + 1, 6);
                if (m_Fhr2Count > 5) m_Fhr2Confirmed = true;
            } else {
                m_Fhr2Count = 0;
            }
            // Has to follow the setVisible by channel count above, which would otherwise show the
            // label again on every refresh.
            if (!m_Fhr2Confirmed) labelFhr2->hide();
        }
        if (!level1 && !level2) {
            imgWarnBackgroundy->hide();
            imgWarnBackgroundr->setVisible(level3);
        } else {
            imgWarnBackgroundr->hide();
            imgWarnBackgroundy->show();
        }
        LoadFhrIcon(QStringLiteral("FhrIcon_22X22.png"));
        return;
    }
    // Tested before the line turns lime, so the face is chosen once when recording starts. Later
    // changes of face come from RefreshPatient and RefreshDocument.
    if (!LineIsLime()) ShowInfoByChoice();
    SetPanelColorOf(PanelLine, kTileLime);
    const bool fixedFhr = m_Config->BedPnlFixedFHR;
    if (!level1 && !level2 && !level3) {
        if (!fixedFhr) {
            pnlFhrShow->hide();
            if (m_InfoChoice != 3) labelBedNo->move(25, labelBedNo->y());
        } else {
            lbWarnFhr1->setText(fhr1);
            if (fhrCount > 1) lbWarnFhr2->setText(fhr2);
        }
        SetPanelColorOf(pnlFhrShow, m_NormalColor);
    } else {
        // The second number appears just for beds with more than one FHR channel, although its
        // text is set in either case.
        if (fhrCount > 1) lbWarnFhr2->show();
        lbWarnFhr1->setText(fhr1);
        lbWarnFhr2->setText(fhr2);
        if (!fixedFhr && m_InfoChoice != 3) labelBedNo->move(3, labelBedNo->y());
        // Yellow as soon as level1 or level2 is open, red when level3 is the one open level. The
        // warning pictures of choice 4 follow the same rule.
        SetPanelColorOf(pnlFhrShow, level1 || level2 ? ColorFromTColor(kYellowColor) : QColor(Qt::red));
        if (!fixedFhr) pnlFhrShow->show();
    }
    ArrangeFace();
}

// Lays out every tile of the parent, not just this one, so one call on one tile arranges the whole
// list. This tile's own display choice, position type and start number decide for all of them. It
// serves both the timer and LayOutList.
void TBedPanel::Timer1Timer() {
    QWidget* owner = parentWidget();
    if (owner) {
        // One pass over the owner's tiles, indexed by their bed number.
        std::array<TBedPanel*, 202> tiles{};
        const QLatin1String prefix("ABedPanel");
        // Tiles are found by object name: "ABedPanel12" goes to index 12. Names without a valid
        // number from 0 to 201 are left out, and of two tiles with the same number the later one
        // found wins. The array also puts the tiles in bed order, whatever order they were created
        // in.
        for (TBedPanel* tile : owner->findChildren<TBedPanel*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = tile->objectName();
            if (!name.startsWith(prefix)) continue;
            bool ok = false;
            const int i = QStringView(name).mid(prefix.size()).toInt(&ok);
            if (ok && i >= 0 && i < 202) tiles[i] = tile;
        }
        if (m_InfoChoice == 4) {
            // Rows are stacked by their real heights: three tiles of 73 pixels start at 0, 73 and
            // 146.
            int top = 0;
            for (TBedPanel* tile : tiles) {
                if (!tile) continue;
                tile->setGeometry(0, top, owner->width(), tile->height());
                top += tile->height();
                tile->PlaceFixedCheck();
            }
        } else {
            auto place = [owner](TBedPanel* tile, int n) {
                // The resize comes first because the move uses the new width. With an owner 230
                // wide and tiles 58 high, cell 3 lands at x 1 * 115 = 115 and y 1 * 58 + 20 = 78.
                tile->resize(owner->width() / 2, tile->height());
                tile->move((n % 2) * tile->width(), (n / 2) * tile->height() + 20);
                tile->PlaceFixedCheck();
            };
            if (m_PosType == 0) {
                // Position type 0 closes the gaps: n grows just for tiles that exist.
                int n = 0;
                for (TBedPanel* tile : tiles)
                    if (tile) place(tile, n++);
            } else if (m_PosType == 1) {
                // A bed that is not on line leaves its cell empty.
                int n = 0;
                // The cell follows from the bed number, and the list wraps round. With a start
                // number of 5, bed 5 takes cell 0, bed 7 cell 2 and bed 201 cell 196; the second
                // loop goes on with bed 1 in cell 197. The test for i >= 0 keeps a negative start
                // number from indexing before the array.
                for (int i = m_StartNum; i <= 201; ++i, ++n)
                    if (i >= 0 && tiles[i]) place(tiles[i], n);
                for (int i = 1; i < m_StartNum && i <= 201; ++i, ++n)
                    if (tiles[i]) place(tiles[i], n);
            }
        }
        // The group's item heights leave out the 20 pixels above the first
        // row: the owner grows to hold its lowest tile.
        int bottom = 0;
        // QRect's bottom() is the last row inside the rectangle, hence the + 1: a tile at y 78
        // with height 58 gives 135 and so 136. The minimum height is raised when needed and not
        // lowered here.
        for (TBedPanel* tile : tiles)
            if (tile) bottom = std::max(bottom, tile->geometry().bottom() + 1);
        if (owner->minimumHeight() < bottom) owner->setMinimumHeight(bottom);
    }
    // Makes the timer fire once per start, also when there is no parent to lay out.
    Timer1->stop();
}

// Does nothing unless the setting is on and the second form still exists. It runs after the tile
// got its new size, because outside choice 4 the box sits in the bottom right corner of
// panelTitle.
void TBedPanel::PlaceFixedCheck() {
    if (!m_Config->SecScreenFixedMF || !m_SecondForm) return;
    if (m_InfoChoice == 4)
        cbFixedSecMF->move(0, 0);
    else
        cbFixedSecMF->move(panelTitle->width() - cbFixedSecMF->width(),
                           panelTitle->height() - cbFixedSecMF->height());
    cbFixedSecMF->show();
    cbFixedSecMF->raise();
}

void TBedPanel::SetPinChecked(bool checked) {
    // This test also ends the recursion: the click handler calls back here to untick the box, and
    // the second call finds nothing to change.
    if (cbFixedSecMF->isChecked() == checked) return;
    cbFixedSecMF->setChecked(checked);
    cbFixedSecMFClick();
}

// Runs after the box has changed, so isChecked() is the state the user asks for. Ticking needs a
// recording bed and a free place in the second form's list; otherwise the box is unticked again.
void TBedPanel::cbFixedSecMFClick() {
    if (!m_BedDocument || !m_BedDocument->IsRecording()) {
        SetPinChecked(false);
        return;
    }
    if (!m_SecondForm) return;
    if (!cbFixedSecMF->isChecked()) {
        m_SecondForm->RemoveFixedBed(m_BedNo);
    } else if (m_SecondForm->IsFixedListFull()) {
        // Unticking runs this handler once more, which then calls RemoveFixedBed for a bed that
        // was not added.
        SetPinChecked(false);
    } else {
        m_SecondForm->AddFixedBed(m_BedNo);
    }
}

void TBedPanel::Unpin() {
    if (m_SecondForm && cbFixedSecMF->isChecked()) {
        // Removed here directly because the handler behind SetPinChecked returns before its own
        // removal when the bed is no longer recording, which is the case when RefreshValues leads
        // here.
        m_SecondForm->RemoveFixedBed(m_BedNo);
        SetPinChecked(false);
    }
}

// Takes the bed off the second form's list but leaves the box ticked, unlike Unpin.
void TBedPanel::ReleasePin() {
    if (m_SecondForm && cbFixedSecMF->isChecked()) m_SecondForm->RemoveFixedBed(m_BedNo);
}
