#pragma once
// Shared pieces of the saver and analysis tests: a bed table that plays the
// server engine, a data module on a scratch database, and recording beds
// whose document row exists in the database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDataBasePool.h"
#include "uDateTime.h"
#include "uDbDataSet.h"
#include "uDbTestSettings.h"
#include "uDocumentServer.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uTestDatabase.h"

namespace docsavertest {

namespace fs = std::filesystem;

constexpr int kNoWalk = 3600000;  // a worker period that never comes within a test

// The engine's bed table: documents live until the table goes.
class TestBeds : public IDocumentServer {
public:
    explicit TestBeds(TClientDataSet* dictionary = nullptr) : m_Dictionary(dictionary) {}
    TBedDocument* GetBedDocument(int bed) override {
        return bed >= 0 && bed < 202 ? docs[static_cast<size_t>(bed)].get() : nullptr;
    }
    TBedDocument* CreateBedDocument(int bed) override {
        if (bed < 1 || bed > 201) {
            ++badCreates;
            return nullptr;
        }
        auto& slot = docs[static_cast<size_t>(bed)];
        if (!slot) slot = std::make_unique<TBedDocument>(nullptr, m_Dictionary, nullptr);
        return slot.get();
    }
    void BedDocumentRecovered(int bed) override { recovered.push_back(bed); }
    void SendCdsToAllClient(int bed, TClientDataSet& ds) override { sent.push_back({bed, ds.RecordCount()}); }

    std::array<std::unique_ptr<TBedDocument>, 202> docs;
    std::vector<int> recovered;
    std::vector<std::pair<int, int>> sent;  // bed, rows
    int badCreates = 0;

private:
    TClientDataSet* m_Dictionary;
};

inline TDbSettings RigSettings(const std::string& database, unsigned port = 0) {
    return DbTestSettings(database, port);
}

// A data module, a configuration with its own ini file, and a direct connection for checks.
struct Rig {
    Rig(const std::string& database, unsigned port = 0)
        : folder(fs::temp_directory_path() /
                 ("kv_docsaver_" + std::to_string(::getpid()) + "_" + std::to_string(++s_Count))),
          module(nullptr, std::make_unique<TDataBasePool>(RigSettings(database, port)), nullptr),
          config((fs::create_directories(folder), (folder / "ServerConfig.ini").string())),
          conn(RigSettings(database, port)) {
        EXPECT_TRUE(conn.Open());
    }
    ~Rig() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void Exec(const std::string& sql, const std::vector<TDbValue>& params = {}) {
        TDbStatus st = conn.Exec(sql, params);
        EXPECT_TRUE(st) << sql << ": " << st.Describe();
    }
    TDbRows Rows(const std::string& sql, const std::vector<TDbValue>& params = {}) {
        TDbRows rows;
        TDbStatus st = conn.Query(sql, params, rows);
        EXPECT_TRUE(st) << sql << ": " << st.Describe();
        return rows;
    }
    // The stored channel of a data type: its chunks in order_no order.
    std::string StoredChannel(const std::string& docId, int type) {
        std::string all;
        for (const auto& r : Rows("SELECT doc_data FROM document_data WHERE doc_id = ? AND data_type = ? "
                                  "ORDER BY order_no",
                                  {docId, type})
                                 .Rows)
            all += r[0].Bytes();
        return all;
    }
    // A document row of a record that began `minutesAgo` minutes ago, holding `dots` stored points.
    void InsertDocument(const std::string& docId, int bed, double minutesAgo, int dots = 0,
                        const std::string& pId = "1000") {
        Exec(
            "INSERT INTO document (doc_id, p_id, bed_no, happen_time, monitor_status, monitor_dots) "
            "VALUES (?, ?, ?, ?, 1, ?)",
            {docId, pId, bed, DbValueFromDateTime(NowDateTime() - minutesAgo / 1440.0), dots});
    }
    // A bed recording into docId, with its datasets opened as the client service opens them.
    TBedDocument* StartBed(TestBeds& beds, int bed, const std::string& docId, int fhrCount = 1) {
        TBedDocument* doc = beds.CreateBedDocument(bed);
        doc->SetBedNo(static_cast<std::uint8_t>(bed));
        EXPECT_TRUE(doc->StartRecord());
        doc->SetFhrCount(fhrCount);
        const std::vector<TDbValue> id{docId};
        EXPECT_TRUE(
            module.CreateCdsBySql("SELECT * FROM document WHERE doc_id = ?", id, *doc->CdsDocument()));
        EXPECT_TRUE(
            module.CreateCdsBySql("SELECT * FROM patient WHERE p_id = '1000'", {}, *doc->CdsPatient()));
        for (auto [table, ds] : {std::pair{"document_warn", doc->CdsDocumentWarn()},
                                 {"document_bp_list", doc->CdsDocumentBPList()},
                                 {"document_analyse_event", doc->CdsDocumentAnalyseEvent()},
                                 {"document_event", doc->CdsDocumentEvent()}})
            EXPECT_TRUE(
                module.CreateCdsBySql(std::string("SELECT * FROM ") + table + " WHERE 1 = 2", {}, *ds));
        doc->SetDocId(QString::fromStdString(docId));
        return doc;
    }
    // Points [from, to) of a pattern that tells every position apart.
    static void Feed(TBedDocument& doc, int from, int to) {
        for (int i = from; i < to; ++i) {
            for (int c = 0; c < 3; ++c)
                doc.Channels().SetPoint(kChannelFhr1 + c, i,
                                        static_cast<std::uint8_t>(110 + (i * 7 + c) % 61));
            doc.Channels().SetPoint(kChannelToco, i, static_cast<std::uint8_t>(i % 97));
            doc.Channels().SetPoint(kChannelMarks, i, i % 40 == 0 ? 0x90 : 0);
        }
        doc.SetDocWritePos(to);
    }
    static std::string Bytes(const std::uint8_t* p, int n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    }

    static inline int s_Count = 0;
    fs::path folder;
    TServerDataModule module;
    TServerConfig config;
    TDbConnection conn;
};

// Waits (bounded) until done() holds.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace docsavertest
