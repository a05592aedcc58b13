// The report the server asks for ([1,118]): the record's data blocks,
// patient, document and analysis events in one message, made into a bed
// document of its own and handed to the CTG report window, which renders,
// stores and uploads the report unattended while the window thread goes on.
// The form and its record live until the pass is over; one report is made at
// a time and requests meanwhile wait in arrival order.
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>

#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uDataProcessorUser.h"
#include "uDataSetStream.h"
#include "uDocManager.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {

constexpr int kReportHeader = 18;
constexpr const char* kReportFormClass = "TFrmPrintReportForm";

std::uint32_t ReportLength(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void ReportUnpack(TClientDataSet& target, const unsigned char* data, std::uint32_t length) {
    TMemoryStream stream;
    if (length > 0) stream.Write(data, static_cast<int>(length));
    stream.SetPosition(0);
    TClientDataSet loaded;
    LoadFromPackedStream(loaded, stream);
    target.SetData(loaded.Data());
    target.First();
}

}  // namespace

void TFrmDocManager::PrintRequestedReport(const MemNode* message) {
    if (message) PrintRequestedReport(message->buffer, message->use_size);
}

void TFrmDocManager::PrintRequestedReport(const unsigned char* data, int length) {
    static const char* const kTag = "TFrmDocManager::PrintRequestedReport";
    if (!data || length < kReportHeader || data[1] != 118) return;
    std::array<std::uint32_t, 4> lengths{};
    std::uint64_t total = kReportHeader;  // 64 bits: four lengths cannot wrap
    for (size_t i = 0; i < lengths.size(); ++i) {
        lengths[i] = ReportLength(data + 2 + 4 * i);
        total += lengths[i];
    }
    if (total > static_cast<std::uint64_t>(length)) {
        KV_LOG_WARN(kTag, "report request of %d bytes names %llu: ignored", length,
                    static_cast<unsigned long long>(total));
        return;
    }
    if (m_ReportRunning) {
        m_ReportQueue.emplace_back(reinterpret_cast<const char*>(data), length);
        KV_LOG_INFO(kTag, "a report is being made: the request waits (%d waiting)",
                    static_cast<int>(m_ReportQueue.size()));
        return;
    }
    MakeRequestedReport(data, lengths.data());
}

void TFrmDocManager::MakeRequestedReport(const unsigned char* data, const std::uint32_t* lengths) {
    static const char* const kTag = "TFrmDocManager::PrintRequestedReport";
    auto* processorOwner = dynamic_cast<IDataProcessorOwner*>(Owner());
    QWidget* widget = nullptr;
    try {
        auto document = std::make_unique<TBedDocument>(
            processorOwner ? processorOwner->OwnerDocumentOwner() : nullptr,
            m_ClientConfig ? m_ClientConfig->WarnTable() : nullptr, m_MemPool);
        TClientDataSet* targets[] = {document->CdsDocumentData(), document->CdsPatient(), document->CdsDocument(),
                                     document->CdsDocumentAnalyseEvent()};
        const unsigned char* at = data + kReportHeader;
        for (size_t i = 0; i < 4; ++i) {
            ReportUnpack(*targets[i], at, lengths[i]);
            at += lengths[i];
        }
        document->LoadDataFromDataset();
        if (TField* docId = document->CdsDocument()->IsEmpty()
                                ? nullptr
                                : document->CdsDocument()->FindField(QStringLiteral("doc_id")))
            document->SetDocId(docId->AsString());
        // The patient is open already: the wait of old has nothing to wait for.
        widget = TClientFormRegistry::Create(QString::fromLatin1(kReportFormClass), this, nullptr);
        auto* form = dynamic_cast<IBedDocumentForm*>(widget);
        if (!form) {
            delete widget;
            widget = nullptr;
            if (processorOwner)
                processorOwner->NoticeFormNotAvailable(QString::fromLatin1(kReportFormClass));
            else
                KV_LOG_WARN(kTag, "no form is registered for %s", kReportFormClass);
            return;
        }
        form->SetBedDocument(document.get());
        // The record goes with its form, however that ends.
        QObject::connect(widget, &QObject::destroyed, [record = document.release()] { delete record; });
        // The pass ends once: by its form's word or, failing that, with the form.
        auto over = std::make_shared<bool>(false);
        QPointer<TFrmDocManager> self(this);
        auto end = [self, over] {
            if (*over) return;
            *over = true;
            if (self) self->RequestedReportOver();
        };
        QObject::connect(widget, &QObject::destroyed, this, end);
        m_ReportRunning = true;
        QPointer<QWidget> made(widget);
        form->AutoPrintAndUpload([made, end] {
            if (made) {
                made->close();
                made->deleteLater();
            }
            end();
        });
        widget = nullptr;
    } catch (const std::exception& e) {
        delete widget;
        KV_LOG_WARN(kTag, "report request dropped: %s", e.what());
    }
}

void TFrmDocManager::RequestedReportOver() {
    m_ReportRunning = false;
    if (m_ReportQueue.empty()) return;
    QTimer::singleShot(0, this, [this] {
        if (m_ReportRunning || m_ReportQueue.empty()) return;
        const QByteArray next = std::move(m_ReportQueue.front());
        m_ReportQueue.pop_front();
        PrintRequestedReport(reinterpret_cast<const unsigned char*>(next.constData()), next.size());
    });
}
