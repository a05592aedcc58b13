// The rebuild of an alarm dataset whose changes could not be applied: the
// stored rows come back from the database and the rows not yet stored are
// put on top of them again, so no alarm span is lost.
#include <QVariant>
#include <vector>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDocumentSaveFile.h"
#include "uLog.h"
#include "uServerDataModule.h"

namespace {

// A row of the alarm dataset that is not in the database yet (or differs from it).
struct TWarnPendingRow {
    std::vector<std::pair<QString, QVariant>> Values;
    QVariantList Key;
};

const QString kWarnKeyFields = QStringLiteral("fhr_no;doc_pos_begin;warn_sysid");

QString WarnQuotedLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

std::vector<TWarnPendingRow> WarnPendingRows(TClientDataSet* warn) {
    std::vector<TWarnPendingRow> rows;
    if (warn->State() != dsBrowse) warn->Post();
    TClientDataSet cursor;
    cursor.CloneCursor(warn, false);
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const TUpdateStatus status = cursor.UpdateStatus();
        if (status != TUpdateStatus::usInserted && status != TUpdateStatus::usModified) continue;
        TWarnPendingRow row;
        for (int i = 0; i < cursor.FieldCount(); ++i) {
            TField* f = cursor.Fields(i);
            row.Values.emplace_back(f->FieldName(), f->AsVariant());
        }
        for (const QString& k : kWarnKeyFields.split(QLatin1Char(';')))
            row.Key.push_back(cursor.FieldByName(k)->AsVariant());
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

bool TDocumentSaveFile::RebuildWarnDataSet(TBedDocument* doc) {
    static const char* const kTag = "TDocumentSaveFile::SaveDataToDatabase";
    KV_AUTOLOCK(doc->DataLock());
    TClientDataSet* warn = doc->CdsDocumentWarn();
    if (!warn || !warn->Active()) return false;
    const QString docId = doc->GetDocId();
    const std::string text =
        ("select * from document_warn where doc_id = " + WarnQuotedLiteral(docId)).toStdString();
    KV_LOG_DEBUG(kTag, "err138:recreate table:%s", text.c_str());

    std::vector<TWarnPendingRow> pending;
    try {
        pending = WarnPendingRows(warn);
        // A failed select leaves the dataset, change log included, as it was.
        if (!m_DataModule.CreateCdsBySql("SELECT * FROM document_warn WHERE doc_id = ?",
                                         {docId.toStdString()}, *warn)) {
            KV_LOG_WARN(kTag, "bed %d: stored alarms not readable; %d alarm rows stay for the next save",
                        doc->BedNo(), static_cast<int>(pending.size()));
            return false;
        }
        for (const TWarnPendingRow& row : pending) {
            if (warn->Locate(kWarnKeyFields, row.Key)) {
                warn->Edit();
            } else {
                warn->Append();
            }
            bool differs = warn->UpdateStatus() == TUpdateStatus::usInserted || warn->State() == dsInsert;
            for (const auto& [name, value] : row.Values) {
                TField* f = warn->FindField(name);
                if (!f || f->AsVariant() == value) continue;
                f->SetAsVariant(value);
                differs = true;
            }
            if (differs)
                warn->Post();
            else
                warn->Cancel();
        }
    } catch (const std::exception& e) {
        if (warn->State() != dsBrowse) warn->Cancel();
        KV_LOG_ERROR(kTag, "bed %d: alarm rebuild: %s", doc->BedNo(), e.what());
        return false;
    }
    KV_LOG_INFO(kTag, "bed %d: alarm dataset rebuilt, %d rows not yet stored kept", doc->BedNo(),
                static_cast<int>(pending.size()));
    return true;
}
