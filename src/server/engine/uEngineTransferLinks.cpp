/*
 * Carries out the document transfer's callbacks on the server's data module and bed commands.
 * Failures leave in two ways: the start lookup, the rewrite and the record start throw, while a
 * chunk that is not stored and a stop that found no record are only logged. The two methods that
 * write samples each take a pooled connection for their own call.
 */
#include "uEngineTransferLinks.h"

#include <stdexcept>

#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uDateTime.h"
#include "uDocumentStore.h"
#include "uLog.h"
#include "uServerDataModule.h"

TEngineTransferLinks::TEngineTransferLinks(TServerDataModule& module, TBedCommands& commands)
    : m_Module(module), m_Commands(commands) {}

bool TEngineTransferLinks::DocumentHappenTime(const QString& docId, QDateTime& happen) {
    TClientDataSet ds;
    TDbStatus st = m_Module.CreateCdsBySql("SELECT happen_time FROM document WHERE doc_id = ?",
                                           {docId.toStdString()}, ds);
    // A failed query throws, so false is left to mean a missing row or a null or invalid
    // happen_time.
    if (!st)
        throw std::runtime_error("happen_time of document " + docId.toStdString() + ": " + st.Describe());
    if (ds.IsEmpty()) return false;
    ds.First();
    TField* field = ds.FieldByName(QStringLiteral("happen_time"));
    if (field->IsNull()) return false;
    // happen is overwritten even when the conversion gives an invalid time, so its value counts
    // only after true.
    happen = DateTimeToQDateTime(field->AsDateTime());
    return happen.isValid();
}

void TEngineTransferLinks::SaveChunk(TBedDocument& doc, int start, int count) {
    TPooledConnection conn(m_Module.DataBasePool());
    // The connection is tested first, because conn.Get() is dereferenced in the same condition.
    if (!conn || !TDocumentStore::SaveBufferToCdsDirc(doc, *conn.Get(), start, count))
        KV_LOG_ERROR("TDataProcessorMachine::SaveTransBlock",
                     "points %d..%d not stored; the saver tries again", start, start + count);
}

void TEngineTransferLinks::RewriteTransferred(TBedDocument& doc, int count) {
    TPooledConnection conn(m_Module.DataBasePool());
    // Thrown, not logged as in SaveChunk, so the caller cannot go on as if the block had been
    // rewritten.
    if (!conn) throw std::runtime_error("no database connection for the transferred block");
    TDocumentStore::UpdateBufferToCds(doc, *conn.Get(), count);
}

void TEngineTransferLinks::StopRecordForTransfer(int bed) {
    // False when the bed recorded nothing to stop; a stop that fails is logged where it fails.
    if (!m_Commands.StopForTransfer(bed))
        KV_LOG_INFO("TEngineTransferLinks::StopRecordForTransfer",
                    "bed %d: no running record stopped for the transfer", bed);
}

void TEngineTransferLinks::StartRecordForTransfer(int bed, const QDateTime& start) {
    if (!m_Commands.StartForTransfer(bed, DateTimeFromQDateTime(start)))
        throw std::runtime_error("the monitor's record of bed " + std::to_string(bed) + " not started");
}
