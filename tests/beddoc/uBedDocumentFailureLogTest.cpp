// What the intake cannot keep or pass on is logged at WARN with the bed, and
// the rest of the record goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "uBedDocTestSupport.h"
#include "uLogLineCapture.h"
#include "uMessageNumbers.h"

using namespace beddoctest;

namespace {

// An owner whose message queue refuses the message, or fails outright.
class FailingOwner : public RecordingOwner {
public:
    enum class TFailure { Refuses, Throws };
    explicit FailingOwner(TFailure failure) : m_Failure(failure) {}
    bool PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (m_Failure == TFailure::Throws) throw std::runtime_error("queue gone");
        (void)RecordingOwner::PostOwnerMessage(msg, wParam, lParam);
        return false;
    }

private:
    TFailure m_Failure;
};

}  // namespace

TEST(BedDocumentFailureLog, AnalgesiaStatusThatIsNotPassedOnIsLogged) {
    const std::vector<std::uint8_t> status = {0xAA, 0x03, 55, 2, 0x55};
    const std::vector<std::uint8_t> values = {0xAA, 0x08, 24, 0, 30, 0, 40, 0, 50, 0x55};
    for (const auto failure : {FailingOwner::TFailure::Refuses, FailingOwner::TFailure::Throws}) {
        SCOPED_TRACE(failure == FailingOwner::TFailure::Throws ? "throws" : "refuses");
        FailingOwner owner(failure);
        auto doc = std::make_unique<TBedDocument>(&owner, nullptr, nullptr);
        doc->SetBedNo(6);
        doc->SetDeviceType(0x41);
        ASSERT_TRUE(doc->StartRecord());
        OpenRecordDataSets(*doc);
        fwtest::TLogCapture log;
        Feed(*doc, 'c', 0, RealTimeRecord({Item(0x20, status), Item(0x20, values), Item(0x11, {142})}));
        EXPECT_EQ(log.Count("WARN"), 1) << log.Text();
        EXPECT_EQ(log.Count("bed 6: analgesia status 2 was not passed on"), 1) << log.Text();
        // The rest of the record is read and its point stored.
        EXPECT_EQ(doc->CurAnalgesia(0), 50);
        EXPECT_EQ(doc->Channels().WritePos(), 1);
        EXPECT_EQ(doc->Channels().Point(1, 0), 142);
    }
}

TEST(BedDocumentFailureLog, AlarmRowThatCannotBeKeptIsLogged) {
    RecordingOwner owner;
    auto dictionary = Dictionary({{"machine_disconnected", "断开", "监护仪断开", 3, 0}});
    auto doc = std::make_unique<TBedDocument>(&owner, dictionary.get(), nullptr);
    doc->SetBedNo(4);
    ASSERT_TRUE(doc->StartRecord());
    OpenRecordDataSets(*doc);
    // A record set whose columns lack the span: the row cannot be written.
    OpenEmpty(doc->CdsDocumentWarn(), {{"doc_id", ftString}, {"fhr_no", ftInteger}});
    fwtest::TLogCapture log;
    Feed(*doc, 'c', 1, {});
    EXPECT_EQ(log.Count("WARN"), 1) << log.Text();
    EXPECT_EQ(log.Count("bed 4: alarm machine_disconnected was not kept in the record"), 1) << log.Text();
    EXPECT_EQ(doc->CdsDocumentWarn()->RecordCount(), 0) << "the half-written row is cancelled";
}
