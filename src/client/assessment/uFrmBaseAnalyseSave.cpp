// The scoring form's saved results: saving a row of document_base_analyse
// through the opener, listing the saved rows and loading one back.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <exception>

#include "uAssessmentHelpers.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uFrmBaseAnalyse.h"
#include "uFrmBaseAnalyseRecord.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uDataSetTableModel.h"
#include "uSysUser.h"

using namespace BaseAnalyse;
using Assessment::SetInteger;
using Assessment::SetText;
using Assessment::TextOf;

namespace {

// Writes the form's current values as a new row of saved results, has the opener send it through
// OnSave, and loads a chosen row back into the form. The data set may still be closed when saving
// starts: OnQuery then asks for it, and the save goes on in SaveResultRow once it is active.
// m_Modified tells whether there is something to save; it is cleared before the attempt and set
// again when the row cannot be written or sent. m_FromSaved marks values that came from a row and
// not from an analysis, which the manual changes check first.
constexpr int kSaveGuardMs = 1000;
// The wait for the saved results to open: looked at every 20 ms, 101 looks at most.
constexpr int kOpenCheckMs = 20;
// 2020 ms in all.
constexpr int kOpenWaitMs = 101 * kOpenCheckMs;

// A missing field, a null and text that is no whole number all give 0, which lies below the ranges
// LoadSavedResult checks before it calls the button handlers.
int IntegerOf(TClientDataSet& ds, const char* field) {
    TField* f = ds.FindField(QString::fromLatin1(field));
    return f && !f->IsNull() ? f->AsString().trimmed().toInt() : 0;
}

}  // namespace

void TFrmBaseAnalyse::ImageSaveClick() {
    const std::int64_t now = ClockNow(m_Clock);
    // Drops a repeated click: 400 ms after the last one is ignored, 1000 ms is accepted. The first
    // click has no earlier time to compare with, hence m_SavedBefore. If the clock has gone back,
    // the unsigned cast turns the negative difference into a huge one and the save goes through.
    if (m_SavedBefore && static_cast<std::uint32_t>(now - m_LastSaveTick) < kSaveGuardMs) return;
    if (!CheckSaveMode("CantSaveAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果保存",
                       "CantSaveAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果保存"))
        return;
    // The time is taken after the mode check, so a refused click does not start the guard, while a
    // click with nothing to save does.
    m_SavedBefore = true;
    m_LastSaveTick = now;
    if (!m_Modified) {
        ShowInfo(GetText(QStringLiteral("results not changed"), QStringLiteral("分析结果没有修改，不需要保存！")));
        return;
    }
    if (!m_BedDocument) return;
    // Cleared before the result is known; SaveResultRow sets it again if writing or sending fails.
    m_Modified = false;
    // Button1Click disabled the button when editing began; saving makes it available again.
    if (!Button1->isEnabled()) Button1->setEnabled(true);
    TClientDataSet* ds = m_BedDocument->CdsDocumentBaseAnalyse();
    if (ds && !ds->Active() && OnQuery) OnQuery();
    // Looks the data set up afresh at each call and does not hold on to ds, because the state may
    // change while the reply is awaited.
    auto opened = [this]() -> TClientDataSet* {
        TClientDataSet* results = m_BedDocument ? m_BedDocument->CdsDocumentBaseAnalyse() : nullptr;
        return results && results->Active() ? results : nullptr;
    };
    if (TClientDataSet* results = opened()) {
        SaveResultRow(results);
        return;
    }
    // The form goes on while the reply is awaited; closing it ends the wait.
    AwaitServer({}, kOpenWaitMs, kOpenCheckMs, [opened] { return opened() != nullptr; },
                [this, opened](bool) {
                    // The flag handed to the callback is ignored; whether the data set is active
                    // now decides between saving and the warning.
                    if (TClientDataSet* results = opened()) {
                        SaveResultRow(results);
                        return;
                    }
                    ShowMessageBox(this, GetText(QStringLiteral("Waring"), QStringLiteral("警告")),
                                   GetText(QStringLiteral("CantOpenData"), QStringLiteral("无法打开数据")),
                                   QMessageBox::Warning, QMessageBox::Ok);
                });
}

// Expects an active data set and a bed document. The row is posted locally first and then sent by
// OnSave, so a failure is undone differently before and after the post.
void TFrmBaseAnalyse::SaveResultRow(TClientDataSet* ds) {
    try {
        ds->Append();
        SetText(*ds, "doc_id", m_BedDocument->GetDocId());
        // The server signs the row with the session's user; these are what the client knows.
        SetText(*ds, "operator_sysid", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        SetText(*ds, "operator_name", m_SysUser ? m_SysUser->GetEmpName() : QString());
        SetText(*ds, "analyse_time", DateTimeToText(NowDateTime()));
        SetInteger(*ds, "fhr_no", m_FhrNo);
        SetInteger(*ds, "begin_pos", m_StartPos);
        SetInteger(*ds, "data_len", m_DataLen);
        SetInteger(*ds, "analyse_method", m_MethodTag);
        // These values are taken as displayed, because LoadSavedResult puts a saved row's values
        // into the fields and not into m_Inputs or m_Contractions.
        SetText(*ds, "ed_times", etED->text());
        SetText(*ds, "ld_times", etLD->text());
        SetText(*ds, "vd_times", etVD->text());
        SetText(*ds, "uc_times", GStimes->text());
        SetText(*ds, "uc_strong", GSstrong->text());
        SetText(*ds, "uc_interval", GSnext->text());
        SetText(*ds, "uc_time", GStime->text());
        SetText(*ds, "short_tv", Shorttv->text());
        // The displayed total, not m_Total: loading a saved row sets the label alone.
        SetText(*ds, "computer_result", LDCTG->text());
        SetInteger(*ds, "result_type", m_VerdictTag);
        SetText(*ds, "wave_type", QString::number(m_WaveTag));
        SetText(*ds, "signal_quality", QString::number(m_SignalTag));
        SetText(*ds, "diagnose", Memo1->toPlainText());
        SetText(*ds, "deleted", QStringLiteral("0"));
        // The whole scoring table is stored with the row, so the grid can be shown again without a
        // new analysis. Without an open table an empty value is stored, which LoadSavedResult
        // skips.
        if (TField* blob = ds->FindField(QStringLiteral("analyse_result")))
            blob->SetAsBytes(QueryMethod->Active() ? QueryMethod->SaveToBytes(dfBinary) : QByteArray());
        ds->Post();
    } catch (const std::exception& e) {
        // Append itself may have failed, so the half-filled row is cancelled only if the data set
        // is still editing.
        if (ds->State() != dsBrowse) ds->Cancel();
        m_Modified = true;
        KV_LOG_ERROR("TFrmBaseAnalyse", "the result row cannot be written: %s", e.what());
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (!OnSave) {
        ShowMessageBox(this, QString(), QStringLiteral("not found method."), QMessageBox::NoIcon, QMessageBox::Ok);
        return;
    }
    // OnSave runs the opener's code, during which the form may be destroyed. The guarded pointer
    // is tested before any member is used again.
    QPointer<TFrmBaseAnalyse> self(this);
    const bool sent = OnSave();
    if (!self || sent) return;
    // Unsent: the row leaves the change log, so a retry sends one row and
    // nothing unsent looks saved.
    if (m_BedDocument && (ds = m_BedDocument->CdsDocumentBaseAnalyse()) && ds->Active()) {
        // Searched from the end because the new row was appended there. Rows already stored do not
        // have the inserted status and are passed over.
        for (ds->Last(); !ds->Bof(); ds->Prior())
            if (ds->UpdateStatus() == usInserted) {
                ds->Delete();
                // The deletion moves the current record, and one row is all this save added, so
                // the walk ends here.
                break;
            }
    }
    m_Modified = true;
    // Takes back the enabling done in ImageSaveClick.
    Button1->setEnabled(false);
    KV_LOG_WARN("TFrmBaseAnalyse", "the scoring result was not sent");
    ShowError(GetText(QStringLiteral("SaveFailed"), QStringLiteral("保存失败")));
}

// Asks the opener for the saved rows and shows them in a modal list. The list and LoadSavedResult
// share one data set, so the list's current record is the row that gets loaded.
void TFrmBaseAnalyse::ImageRecordClick() {
    if (!CheckSaveMode("CantSearchAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果查看",
                       "CantSearchAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果查看"))
        return;
    if (OnQuery) {
        OnQuery();
        m_Marks.Clear();
    } else {
        ShowMessageBox(this, QString(), QStringLiteral("not found method."), QMessageBox::NoIcon, QMessageBox::Ok);
    }
    if (!m_BedDocument) return;
    QPointer<TFrmBaseAnalyse> self(this);
    auto* list = new TFrmBaseAnalyseRecord(this);
    list->SetInfo(LabelInfo->text());
    // The callback holds a guarded pointer and does nothing if the form is gone by then.
    list->SetDataSet(m_BedDocument->CdsDocumentBaseAnalyse(), [self] {
        if (self) self->LoadSavedResult();
    });
    list->ShowModal();
    delete list;
}

// Restores a row in a fixed order: window, fetus and method first, then the values, so that
// whatever the fetus and method handlers put into the fields is replaced by the saved values. A
// closed or empty data set changes nothing.
void TFrmBaseAnalyse::LoadSavedResult() {
    TClientDataSet* ds = m_BedDocument ? m_BedDocument->CdsDocumentBaseAnalyse() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    // The saved window first: chart, window, printed trace and values are one stretch.
    const int beginPos = IntegerOf(*ds, "begin_pos");
    {
        // With its signals blocked the scroll bar does not report the move; ScrollBar1Change would
        // analyse the window anew. The block ends with the braces.
        const QSignalBlocker block(ScrollBar1);
        ScrollBar1->setValue(beginPos);
    }
    m_FhrNo = IntegerOf(*ds, "fhr_no");
    if (m_FhrNo >= 1 && m_FhrNo <= 3) RadioButton13Click(m_FhrNo);
    const int method = IntegerOf(*ds, "analyse_method");
    // The number is kept even when it is outside 1 to 4; only the button handler is skipped then.
    // Verdict, wave and signal below follow the same pattern.
    m_MethodTag = method;
    LabelMethod->setProperty("Tag", method);
    if (method >= 1 && method <= 4) RadioButton9Click(method);
    const QByteArray table = ds->FindField(QStringLiteral("analyse_result"))
                                 ? ds->FieldByName(QStringLiteral("analyse_result"))->AsBytes()
                                 : QByteArray();
    etED->setText(TextOf(*ds, "ed_times"));
    etLD->setText(TextOf(*ds, "ld_times"));
    etVD->setText(TextOf(*ds, "vd_times"));
    GStimes->setText(TextOf(*ds, "uc_times"));
    GSstrong->setText(TextOf(*ds, "uc_strong"));
    GSnext->setText(TextOf(*ds, "uc_interval"));
    GStime->setText(TextOf(*ds, "uc_time"));
    Shorttv->setText(TextOf(*ds, "short_tv"));
    LDCTG->setText(TextOf(*ds, "computer_result"));
    const int verdict = IntegerOf(*ds, "result_type");
    Label27->setProperty("Tag", verdict);
    m_VerdictTag = verdict;
    if (verdict >= 1 && verdict <= 13) RadioButton3Click(verdict);
    const int wave = IntegerOf(*ds, "wave_type");
    Label1->setProperty("Tag", wave);
    m_WaveTag = wave;
    if (wave >= 1 && wave <= 5) RadioButton18Click(wave);
    const int signal = IntegerOf(*ds, "signal_quality");
    Label8->setProperty("Tag", signal);
    m_SignalTag = signal;
    if (signal >= 1 && signal <= 2) RadioButton16Click(signal);
    Memo1->setPlainText(TextOf(*ds, "diagnose"));
    // A row without a stored table leaves the present one in place.
    if (!table.isEmpty()) {
        try {
            QueryMethod->LoadFromBytes(table);
            // Switched off after loading, as LoadScoringTable does, so later score changes build
            // up no change log.
            QueryMethod->SetLogChanges(false);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TFrmBaseAnalyse", "the saved scoring table cannot be read: %s", e.what());
        }
        m_GridModel->Load(QueryMethod->Active() ? QueryMethod.get() : nullptr);
    }
    // The row brings back the texts but not the counts in m_Inputs, so the next manual change has
    // to analyse first; see ReanalyseIfFromSaved.
    m_FromSaved = true;
}
