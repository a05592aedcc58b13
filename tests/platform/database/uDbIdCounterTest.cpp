// Ids from the counters: unique and without gaps under many threads, and a
// clear failure for a table without a counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "uDbIdCounter.h"
#include "uDbTestSettings.h"
#include "uTestDatabase.h"

namespace {

TEST(DbIdCounter, EightThreadsTakeUniqueConsecutiveIds) {
    kvtest::ScratchDatabase db("idcounter");
    TDbConnection setup(DbTestSettings(db));
    ASSERT_TRUE(setup.Open());
    ASSERT_TRUE(setup.Exec("UPDATE sys_id_create SET max_id = ? WHERE table_name = ?", {41, "document"}));

    constexpr int kThreads = 8, kIds = 1000;
    std::vector<std::vector<int64_t>> taken(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TDbConnection conn(DbTestSettings(db));
            for (int i = 0; i < kIds; ++i) {
                int64_t id = 0;
                if (TakeNewId(conn, "document", id))
                    taken[t].push_back(id);
                else
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    std::vector<int64_t> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_TRUE(std::is_sorted(taken[t].begin(), taken[t].end())) << "one caller's ids rise";
        all.insert(all.end(), taken[t].begin(), taken[t].end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t{kThreads * kIds});
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], 42 + static_cast<int64_t>(i));
    TDbRows rows;
    ASSERT_TRUE(setup.Query("SELECT max_id FROM sys_id_create WHERE table_name = ?", {"document"}, rows));
    EXPECT_EQ(rows.Rows[0][0].AsInteger(), 41 + kThreads * kIds);
}

TEST(DbIdCounter, TableWithoutCounterFailsAndLeavesTheId) {
    kvtest::ScratchDatabase db("idnone");
    TDbConnection conn(DbTestSettings(db));
    int64_t id = 7;
    // An earlier raise on this connection must not be handed out again.
    ASSERT_TRUE(TakeNewId(conn, "patient", id));
    const int64_t before = id;
    TDbStatus st = TakeNewId(conn, "no_such_table", id);
    EXPECT_FALSE(st);
    EXPECT_TRUE(st.Lasting());
    EXPECT_EQ(id, before);
}

}  // namespace
