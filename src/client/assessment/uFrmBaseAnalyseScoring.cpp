// The scoring form's analysis: the window, the engines' runs, the scores
// and the trace type, manual values and manual marks.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QButtonGroup>
#include <QFrame>

#include "uAnalyseAlgorithm.h"
#include "uAssessmentHelpers.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uDrawDocument.h"
#include "uFrmBaseAnalyse.h"
#include "uDataSetTableModel.h"

using namespace BaseAnalyse;

namespace {

// Fetal movements the monitor or the analysis marked.
constexpr std::uint8_t kMovementBits = 0x10 | 0x40 | 0x80;

}  // namespace

// Analyses the window at the scroll position and shows its scores. The engine's result becomes
// m_Inputs for the scoring table, m_Contractions for the contraction fields and marks for the
// chart; ShowScores then works from these members, as it does after manual changes. A record that
// is too short leaves the earlier results untouched.
void TFrmBaseAnalyse::AnalyseWindow() {
    if (!m_BedDocument) return;
    if (SampleCount() < kMinAnalysisSamples) {
        ShowWarningBox(QStringLiteral("LackOfTimeCantAnalyse"), QStringLiteral("档案时间不足10分钟，不能分析."));
        return;
    }
    LabelPostion->clear();
    m_StartPos = WindowStart(ScrollBar1->value(), m_MethodTag, SampleCount());
    m_DataLen = WindowLength(m_MethodTag);
    // Reset first, so a missing or failing engine does not leave the previous window's values to
    // be scored.
    m_Inputs = TScoreInputs{};
    m_Inputs.CstAccGrade = 0;
    m_Contractions = TContractionValues{};
    // The engine and the movement count below both read this copy, so it is brought up to date
    // before either.
    m_AnalyseDocument.Refresh(*m_BedDocument);
    if (m_Algorithm && m_FhrNo >= 1 && m_FhrNo <= 3 &&
        m_Algorithm->Analyse(m_AnalyseDocument.Document(), m_FhrNo, m_StartPos, m_DataLen) == 1) {
        const ansisRESULTNew& r = *m_Algorithm->GetResult();
        m_Inputs = ScoreInputsFrom(r, 0);
        m_Contractions = ContractionValuesFrom(r);
        m_Marks.Clear();
        // Peaks are counted from the window's start, marks from the record's: a peak at 150 in a
        // window starting at 2400 is marked at 2550. Type 2 is an acceleration.
        for (const STU_UnitInfo& u : r.acceleration.units) m_Marks.Add(m_FhrNo, m_StartPos + u.peak, 2);
        // A kind that maps to type 0 gets no mark on the chart.
        for (const STU_UnitInfo& u : r.deceleration.units)
            if (const int type = DecelerationMarkType(u.kind)) m_Marks.Add(m_FhrNo, m_StartPos + u.peak, type);
    }
    // Counted from the sample marks, independent of the engine's success. A sample with two of the
    // movement bits set, such as 0x50, counts once.
    int movements = 0;
    for (int i = m_StartPos; i < m_StartPos + m_DataLen; ++i)
        if (m_AnalyseDocument.Mark(i) & kMovementBits) ++movements;
    m_Inputs.MovementCount = movements;
    ShowScores();
}

// Scores the table again from m_Inputs and overwrites the displayed values. It runs no analysis,
// so manual changes to the counts survive it.
void TFrmBaseAnalyse::ShowScores() {
    // Stays 0 when no scoring table is open.
    m_Total = 0;
    if (QueryMethod->Active()) m_Total = ScoreTable(*QueryMethod, m_MethodTag, m_Inputs);
    // Loaded after scoring, so the grid shows the table in its new state.
    m_GridModel->Load(QueryMethod->Active() ? QueryMethod.get() : nullptr);
    etED->setText(QString::number(m_Inputs.EarlyCount));
    etLD->setText(QString::number(m_Inputs.LateCount));
    etVD->setText(QString::number(m_Inputs.VariableCount));
    GStimes->setText(QString::number(m_Contractions.Count));
    GSstrong->setText(QString::number(m_Contractions.Strength));
    GSnext->setText(QString::number(m_Contractions.Interval));
    GStime->setText(QString::number(m_Contractions.Duration));
    Shorttv->setText(QString::number(m_Contractions.Stv, 'f', 2));
    LDCTG->setText(QString::number(m_Total));
    LabelPostion->setText(GetText(QStringLiteral("LabelPostion"), QString()) +
                          SampleTimeText(m_StartPos, GetText(QStringLiteral("Minute"), QStringLiteral("分")),
                                         GetText(QStringLiteral("Second"), QStringLiteral("秒"))));
}

void TFrmBaseAnalyse::LoadScoringTable(const QString& path) {
    try {
        QueryMethod->LoadFromFile(path);
        QueryMethod->SetLogChanges(false);
    } catch (const std::exception& e) {
        // A table that failed to load is closed, so the Active() checks elsewhere treat it as
        // absent.
        QueryMethod->Close();
        ShowError(QString::fromUtf8(e.what()));
    }
}

// The analysis comes first because it replaces the marks that the redraw shows.
void TFrmBaseAnalyse::ScrollBar1Change() {
    AnalyseWindow();
    RedrawAtScroll();
}

// ---------------------------------------------------------------- trace type

int TFrmBaseAnalyse::TypeWindowLength() const {
    // A record longer than the limit is cut to kMaxTypeWindow. A length of 0 makes
    // RunTypeAssessment stop.
    return std::min(m_TypeLen, kMaxTypeWindow);
}

// Proposes a verdict with a second engine. It keeps its window in local variables and leaves
// m_StartPos, m_DataLen and the scores alone. The deceleration count comes from m_Inputs, so it
// reflects the last analysis and any manual marks.
void TFrmBaseAnalyse::RunTypeAssessment() {
    if (!m_BedDocument || !m_TypeAlgorithm) return;
    if (SampleCount() < kMinAnalysisSamples) {
        ShowWarningBox(QStringLiteral("LackOfTimeCantAnalyse"), QStringLiteral("档案时间不足10分钟，不能分析."));
        return;
    }
    const int start = WindowStart(ScrollBar1->value(), m_MethodTag, SampleCount());
    const int length = TypeWindowLength();
    if (length == 0 || m_FhrNo < 1 || m_FhrNo > 3) return;
    m_AnalyseDocument.Refresh(*m_BedDocument);
    if (m_TypeAlgorithm->Analyse(m_AnalyseDocument.Document(), m_FhrNo, start, length) != 1) return;
    const int verdict = TraceVerdict(ComboBoxType->currentIndex(), *m_TypeAlgorithm->GetResult(),
                                     m_TypeAlgorithm->GetSignalLossRatio(m_FhrNo), m_Inputs.DecelCount, length);
    // Without a clear verdict no button is checked from here.
    if (verdict != vNone) CheckVerdictButton(verdict);
}

void TFrmBaseAnalyse::CheckVerdictButton(int verdict) {
    if (verdict < 1 || verdict > static_cast<int>(m_VerdictButtons.size())) return;
    m_VerdictButtons[static_cast<size_t>(verdict - 1)]->setChecked(true);
    // setChecked emits no clicked signal, so the handler is called directly to store the number.
    RadioButton3Click(verdict);
}

void TFrmBaseAnalyse::ComboBoxTypeChange() {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are cleared.
    m_VerdictGroup->setExclusive(false);
    // These are verdict numbers, one above the list index: 9 is the button at index 8.
    for (int n : {1, 2, 3, 4, 9}) m_VerdictButtons[static_cast<size_t>(n - 1)]->setChecked(false);
    m_VerdictGroup->setExclusive(true);
    // Buttons 1 and 2 are shared by the trace types and get new captions; button 3 is offered for
    // tkNst alone. VerdictText follows the same split.
    if (ComboBoxType->currentIndex() != tkNst) {
        m_VerdictButtons[0]->setText(GetText(QStringLiteral("Feminine"), QStringLiteral("阴性")));
        m_VerdictButtons[1]->setText(GetText(QStringLiteral("Masculine"), QStringLiteral("阳性")));
        m_VerdictButtons[2]->hide();
    } else {
        m_VerdictButtons[0]->setText(GetText(QStringLiteral("Reaction"), QStringLiteral("有反应")));
        m_VerdictButtons[1]->setText(GetText(QStringLiteral("UnReaction"), QStringLiteral("无反应")));
        m_VerdictButtons[2]->show();
    }
    // Runs last, so a proposed verdict is not wiped by the clearing above.
    RunTypeAssessment();
}

// m_VerdictTag is what SaveResultRow writes as result_type; the label's property holds the same
// number. The wave and signal handlers below work alike.
void TFrmBaseAnalyse::RadioButton3Click(int tag) {
    m_VerdictTag = tag;
    Label27->setProperty("Tag", tag);
}

void TFrmBaseAnalyse::RadioButton18Click(int tag) {
    m_WaveTag = tag;
    Label1->setProperty("Tag", tag);
}

void TFrmBaseAnalyse::RadioButton16Click(int tag) {
    m_SignalTag = tag;
    Label8->setProperty("Tag", tag);
}

// ---------------------------------------------------------------- manual changes

bool TFrmBaseAnalyse::CheckSaveMode(const char* key1, const char* text1, const char* key2, const char* text2) {
    // Shared by saving, listing and editing; on false the callers return before changing anything.
    return Assessment::AllowedBySaveMode(*this, m_SaveMode, key1, text1, key2, text2);
}

// A loaded row restores texts but not m_Inputs, so adding one mark would otherwise count up from
// another analysis. The window is analysed first, and clearing the flag keeps later changes from
// repeating that and losing the marks set by hand.
void TFrmBaseAnalyse::ReanalyseIfFromSaved() {
    if (!m_FromSaved) return;
    Button2Click();
    m_FromSaved = false;
}

void TFrmBaseAnalyse::Button1Click() {
    if (!CheckSaveMode("CantModifayAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果修改",
                       "CantModifayAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果修改"))
        return;
    ReanalyseIfFromSaved();
    m_EditMode = true;
    // Set on entering edit mode, before any value changes, so ImageSaveClick accepts a save from
    // here on.
    m_Modified = true;
    Button1->setEnabled(false);
    DBGrid2->setCurrentIndex(m_GridModel->index(DBGrid2->currentIndex().row(), 0));
}

void TFrmBaseAnalyse::Button2Click() {
    AnalyseWindow();
    // Done after the analysis, so the marks it has just added go too, while its counts stay in
    // m_Inputs.
    m_Marks.Clear();
    RedrawAtScroll();
}

void TFrmBaseAnalyse::DBGrid2CellClick(int row, int column) {
    // Columns count from 0, so only the fifth one opens the value editor.
    if (!m_EditMode || column != 4 || !QueryMethod->Active()) return;
    // Grid rows start at 0 and record numbers at 1: row 2 is record 3.
    QueryMethod->SetRecNo(row + 1);
    SpinEdit1->setValue(QueryMethod->FieldByName(QStringLiteral("Conclusion"))->AsInteger());
    Label16->setText(QueryMethod->FieldByName(QStringLiteral("Item"))->AsString());
    // With the grid disabled no other row can be clicked while the editor is open, so Button3Click
    // still finds the chosen record.
    DBGrid2->setEnabled(false);
    Panel11->show();
}

void TFrmBaseAnalyse::Button3Click() {
    if (QueryMethod->Active() && !QueryMethod->IsEmpty()) {
        const int index = QueryMethod->FieldByName(QStringLiteral("Index"))->AsInteger();
        // The value goes into m_Inputs and not into the table, because ShowScores scores the table
        // again from there.
        SetManualValue(m_MethodTag, index, SpinEdit1->value(), m_Inputs);
    }
    ShowScores();
    Button4Click();
}

// Closes the value editor. Called by itself it drops the entered value; Button3Click calls it
// after storing one.
void TFrmBaseAnalyse::Button4Click() {
    DBGrid2->setEnabled(true);
    DBGrid2->setCurrentIndex(m_GridModel->index(DBGrid2->currentIndex().row(), 0));
    Panel11->hide();
}

// ---------------------------------------------------------------- marks by hand

void TFrmBaseAnalyse::ChartLeftClick(int x, int y) {
    if (!m_EditMode || !m_DrawDocument) return;
    // Must come before the count is raised, as it replaces m_Inputs.
    ReanalyseIfFromSaved();
    const int first = ScrollBar1->value();
    const int hit = m_DrawDocument->HitTestFhr(m_FhrNo, first, x, y);
    if (hit == 3) {
        // popup returns at once, so the click position is kept for AddDecelerationMark, which runs
        // after a menu choice.
        m_MenuPoint = QPoint(x, y);
        PopupMenu1->popup(ImageCTG->mapToGlobal(QPoint(x, y)));
    } else if (hit == 2) {
        m_Marks.AddAt(m_FhrNo, first, x, 2);
        ++m_Inputs.AccCount;
        ShowScores();
        RedrawAtScroll();
    }
}

// Raises the total and the count of the matching kind: type 5 adds one to DecelCount and one to
// LateCount.
void TFrmBaseAnalyse::AddDecelerationMark(int type) {
    if (!m_EditMode || !m_DrawDocument) return;
    m_Marks.AddAt(m_FhrNo, ScrollBar1->value(), m_MenuPoint.x(), type);
    ++m_Inputs.DecelCount;
    if (type == 4) ++m_Inputs.EarlyCount;
    if (type == 5) ++m_Inputs.LateCount;
    if (type == 6) ++m_Inputs.VariableCount;
    ShowScores();
    RedrawAtScroll();
}

void TFrmBaseAnalyse::ChartRightClick(int x, int y) {
    if (!m_EditMode || !m_DrawDocument) return;
    ReanalyseIfFromSaved();
    const int removed = m_Marks.RemoveAt(m_FhrNo, ScrollBar1->value(), x, y);
    // The last decimal digit selects the counter, so 15 is handled like 5, a late deceleration.
    // The counts taken back here mirror those added with the marks.
    switch (removed % 10) {
    case 2:
        --m_Inputs.AccCount;
        break;
    case 4:
    case 5:
    case 6:
        --m_Inputs.DecelCount;
        if (removed % 10 == 4) --m_Inputs.EarlyCount;
        if (removed % 10 == 5) --m_Inputs.LateCount;
        if (removed % 10 == 6) --m_Inputs.VariableCount;
        break;
    default:
        // A removed mark of another type changes no score and just needs the redraw; 0 means
        // nothing was hit.
        if (removed != 0) RedrawAtScroll();
        return;
    }
    ShowScores();
    RedrawAtScroll();
}
