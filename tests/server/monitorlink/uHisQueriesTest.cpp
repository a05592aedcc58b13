// The monitors' HIS queries against the HTTP fake of the web service.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "uCodePage.h"
#include "uHisQueries.h"
#include "uMemPool.h"
#include "uWebFake.h"

namespace {

using HisBytes = std::vector<std::uint8_t>;

// Asks every 5 ms and once more after the deadline, so a condition that comes true during the last
// sleep still counts.
bool WaitHis(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The queries of one test: the fake HIS, the answers sent, a fixed "today".
struct THisRig {
    kvtest::TWebFake Web;
    TMemPool Pool;
    int WebState = 1;
    std::string Template;
    int ReadTimeout = 3000;
    THisDate Date{2019, 5, 19};
    std::mutex Mutex;
    std::vector<std::pair<HisBytes, int>> Sent;
    // Declared last and so destroyed first: its callbacks hold the rig and use the members above.
    // The destructor stops it before that, so no answer arrives while the rig is being taken
    // apart.
    std::unique_ptr<THisQueries> His;

    THisRig() {
        Template = "http://@:$/his";
        THisQueryLinks l;
        l.Pool = &Pool;
        // Settings are built anew on each call, which lets a test change the template or the
        // timeout between two requests. WebPort carries the fake's own port.
        l.Settings = [this] {
            TWebSettings s;
            s.WebPort = Web.PortText();
            s.ReadTimeout = ReadTimeout;
            s.WebGetInfoHost = Template;
            return s;
        };
        l.WebState = [this] { return WebState; };
        // The machine number differs from the bed on purpose: bed 5 gives 105, so an answer that
        // mixed up the two would not match HisHead. Bed 99 plays the bed without a document.
        l.BedOf = [](int bed, std::uint8_t& machine, std::uint8_t& type) {
            machine = static_cast<std::uint8_t>(bed + 100);
            type = 0x22;
            return bed != 99;
        };
        l.SendToController = [this](MemNode* p, int id) {
            std::lock_guard g(Mutex);
            Sent.emplace_back(HisBytes(p->buffer, p->buffer + p->use_size), id);
        };
        l.Today = [this] { return Date; };
        His = std::make_unique<THisQueries>(std::move(l));
    }
    ~THisRig() { His->Stop(); }

    void Request(const std::string& id, std::uint8_t kind = 1, std::uint8_t bed = 5, int conn = 7) {
        HisBytes m = {0x81, 0x75, bed, kind, static_cast<std::uint8_t>(id.size())};
        m.insert(m.end(), id.begin(), id.end());
        // The node and its bytes live on this stack frame, while the query is worked off later.
        // The callee must have copied what it needs by the time it returns.
        MemNode node{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1, nullptr};
        His->PorcessReqHISInfo(&node, conn);
    }
    size_t SentCount() {
        std::lock_guard g(Mutex);
        return Sent.size();
    }
    HisBytes Answer(size_t i = 0) {
        std::lock_guard g(Mutex);
        return i < Sent.size() ? Sent[i].first : HisBytes{};
    }
};

// The whole answer as far as the item count, 15 bytes. The length byte is the total less one: 14
// without items, and 24 with the ten item bytes of the found patient.
HisBytes HisHead(std::uint8_t length, std::uint8_t repCode, std::uint8_t count) {
    return {length, 0, 0, 0x84, 105, 0, 1, 0, 0, 0x22, 0x81, 0x76, repCode, 5, count};
}

HisBytes HisCat(HisBytes a, const HisBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(HisQueries, IdLengthKindAndTheCompactQuery) {
    THisRig rig;
    rig.Web.SetBody("/his", R"({"code":3})");
    rig.Request(std::string(32, 'B'));  // refused
    rig.Request("K2", 2);               // silent
    rig.Request(std::string(31, 'A'));
    rig.Request("A 1");
    // Two of the four requests reach the web service: 31 characters are the longest id accepted,
    // and the blank in "A 1" is removed before the query.
    ASSERT_TRUE(rig.Web.WaitForRequests("/his", 2, 10000));
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 2; }));
    const auto requests = rig.Web.Requests("/his");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Field, "data");
    EXPECT_EQ(requests[0].Decoded,
              R"({"ID":")" + std::string(31, 'A') + R"(","QuaryType":4,"centerID":"1"})");
    EXPECT_EQ(requests[1].Decoded, R"({"ID":"A1","QuaryType":4,"centerID":"1"})");
    // Code 3: the head alone, on the request's connection.
    EXPECT_EQ(rig.Answer(0), HisHead(14, 3, 0));
    EXPECT_EQ(rig.Sent[0].second, 7);
}

TEST(HisQueries, ItemsOfAFoundPatientAndTheAgeOnTheBirthday) {
    THisRig rig;
    const std::string body =
        R"({"code":0,"msg":"ok","data":{"name":"X","birthday":"1990-05-20 00:00:00","gestationalAge":"38+2",)"
        R"("phone":7,"gp":null}})";
    rig.Web.SetBody("/his", body);
    rig.Request("P1");
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 1; }));
    // Each item is a code, a length and its data: name X, age 28, and 38 weeks with 2 days. The
    // numeric phone and the null gp give no item, so the count is 3. The birthday is one day
    // ahead, hence 28.
    EXPECT_EQ(rig.Answer(0), HisCat(HisHead(24, 0, 3), {1, 1, 'X', 4, 1, 28, 5, 2, 38, 2}));
    rig.Date = {2019, 5, 20};
    rig.Request("P1");
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 2; }));
    // Byte 20 is the age: 15 bytes of head, 3 of the name item, then the age item's code and
    // length.
    EXPECT_EQ(rig.Answer(1)[20], 29);

    // A Chinese name goes to the monitor in the code page, cut to 255 bytes at a whole character.
    std::string longName;
    // The name takes 600 bytes in UTF-8 and 400 in the code page. An item's length is one byte,
    // and cutting at 255 would split a character, so 254 remain.
    for (int i = 0; i < 200; ++i) longName += "王";
    rig.Web.SetBody("/his", R"({"code":0,"data":{"name":")" + longName + R"("}})");
    rig.Request("P2");
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 3; }));
    const HisBytes a = rig.Answer(2);
    ASSERT_GE(a.size(), 17u);
    EXPECT_EQ(a[15], 1);
    EXPECT_EQ(a[16], 254);  // 127 two-byte characters
    EXPECT_EQ(std::string(a.begin() + 17, a.begin() + 19), CodePage::Utf8ToAnsi("王"));
    EXPECT_EQ(a.size(), 17u + 254u);

    // No item: nothing is sent.
    rig.Web.SetBody("/his", R"({"code":0,"data":{"id":"9"}})");
    rig.Request("P3");
    ASSERT_TRUE(rig.Web.WaitForRequests("/his", 4, 10000));
    rig.Request("P4", 1, 99);  // a bed without document: nothing either
    ASSERT_TRUE(rig.Web.WaitForRequests("/his", 5, 10000));
    rig.Web.SetBody("/his", R"({"code":7})");
    rig.Request("P5");
    // The fourth answer being P5's with code 7 also proves that P3 and P4 were never answered,
    // since an answer to either would have taken this place.
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 4; }));
    EXPECT_EQ(rig.Answer(3)[12], 7);
}

TEST(HisQueries, AgeRules) {
    struct TCase {
        const char* birthday;
        int age;
    };
    // 1990-04-30 has a later day but an earlier month than the 19th of May, so comparing days
    // alone would give 28. A birthday in the future, an unreadable one and 1900-01-01 all give 0.
    for (const TCase& c : {TCase{"1990-05-20", 28}, TCase{"1990-05-19", 29}, TCase{"1990-04-30", 29},
                           TCase{"1900-01-01", 0}, TCase{"unreadable", 0}, TCase{"2020-01-01", 0}})
        EXPECT_EQ(THisQueries::AgeOf(c.birthday, {2019, 5, 19}), c.age) << c.birthday;
}

TEST(HisQueries, NoWebStateAnEmptyTemplateAndASlowHisGiveCodeFive) {
    THisRig rig;
    rig.ReadTimeout = 400;
    rig.WebState = 0;
    rig.Request("Q1");
    // Each answer is awaited before the settings change, because the worker reads them while it
    // handles the request.
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 1; }));
    rig.WebState = 1;
    rig.Template = "";
    rig.Request("Q2");
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 2; }));
    rig.Template = "http://@:$/his";
    rig.Web.SetReply("/his", kvtest::TWebFakeReply::Delayed(2000, R"({"code":0,"data":{"name":"X"}})"));
    rig.Request("Q3");
    ASSERT_TRUE(WaitHis([&] { return rig.SentCount() == 3; }));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rig.Answer(i), HisHead(14, 5, 0)) << i;
    // The first two requests are answered without asking the web service; the third reaches it and
    // gives up after 400 ms, well before the reply due at 2000 ms.
    EXPECT_EQ(rig.Web.Requests("/his").size(), 1u);
}

TEST(HisQueries, AFullQueueDropsTheNextRequestWithoutWaiting) {
    THisRig rig;
    // Longer than the reply's delay of 3000 ms, so the worker stays held by H0 and does not free a
    // place through a timeout.
    rig.ReadTimeout = 20000;
    rig.Web.SetReply("/his", kvtest::TWebFakeReply::Delayed(3000, R"({"code":3})"));
    rig.Request("H0");
    ASSERT_TRUE(rig.Web.WaitForRequests("/his", 1, 10000));  // the worker waits on this one
    const auto start = std::chrono::steady_clock::now();
    // H0 has already left the queue, so exactly kQueueSize requests fit and the one after them is
    // dropped. The 500 ms limit shows that the caller does not wait for the worker.
    for (int i = 0; i < THisQueries::kQueueSize; ++i) rig.Request("H" + std::to_string(i + 1));
    EXPECT_EQ(rig.His->DroppedCount(), 0);
    rig.Request("OVER");
    EXPECT_EQ(rig.His->DroppedCount(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}
