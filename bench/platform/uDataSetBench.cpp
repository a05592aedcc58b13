// Dataset stream packing of a 10,000-row patient table, both directions.
// Each benchmark prints its time and the ratio to the 100 ms target (below 1
// is better).

#include <benchmark/benchmark.h>

#include <chrono>

#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"

namespace {

// Also the count that the loading benchmarks check, so a load that loses rows is reported as an
// error.
constexpr int kRows = 10000;
constexpr double kTargetMs = 100.0;

// Fills the table with values worked out from the row number alone, so each run packs the same
// data. The fields are set by position below: a column added in the middle shifts all later
// indexes of f.
void MakePatients(TClientDataSet& ds) {
    auto& d = ds.FieldDefs();
    d.Add("p_id", ftString, 20, true);
    d.Add("name", ftString, 50);
    d.Add("sex", ftString, 4);
    d.Add("birthday", ftDateTime);
    d.Add("social_id", ftString, 20);
    d.Add("outpatient_id", ftString, 30);
    d.Add("inpatient_id", ftString, 30);
    d.Add("max_times", ftInteger);
    d.Add("last_time", ftDateTime);
    d.Add("create_time", ftDateTime);
    d.Add("create_operator", ftString, 30);
    d.Add("phone", ftString, 20);
    d.Add("update_time", ftDateTime);
    d.Add("gravidaid", ftInteger);
    d.Add("old_pid", ftDateTime);
    d.Add("last_menses", ftDateTime);
    d.Add("p_HIS_id", ftString, 30);
    ds.CreateDataSet();
    const QString names[] = {QStringLiteral("王芳"), QStringLiteral("李娜"), QStringLiteral("张秀英"),
                             QStringLiteral("刘敏"), QStringLiteral("陈静")};
    // The field pointers are fetched once, after CreateDataSet, and used for all rows. The 17 must
    // match the number of Add calls above.
    TField* f[17];
    for (int i = 0; i < 17; ++i) f[i] = ds.Fields(i);
    const TDateTime base = EncodeDateTime(2019, 8, 13, 8, 30, 0);
    for (int r = 0; r < kRows; ++r) {
        ds.Append();
        f[0]->SetAsString(QString::number(100000 + r));
        f[1]->SetAsString(names[r % 5] + QString::number(r));
        f[2]->SetAsString(QStringLiteral("女"));
        // Years run from 1985 to 1999. Days stop at 28 so that each date is valid in February too.
        f[3]->SetAsDateTime(EncodeDate(1985 + r % 15, 1 + r % 12, 1 + r % 28));
        // Builds 18 characters, within the field's 20. Row 42 gives 11010519, then 850307 + 42 =
        // 850349, then 0042 padded to four digits.
        f[4]->SetAsString(
            QStringLiteral("11010519%1%2").arg(850307 + r % 1000).arg(r % 10000, 4, 10, QChar('0')));
        f[5]->SetAsString(QStringLiteral("MZ%1").arg(2019000000 + r));
        f[6]->SetAsString(QStringLiteral("ZY%1").arg(2019000000 + r));
        f[7]->SetAsInteger(1 + r % 4);
        // A TDateTime counts days, so row 250 lies 2.5 days after the base: 15 August 2019, 20:30.
        f[8]->SetAsDateTime(base + r / 100.0);
        f[9]->SetAsDateTime(base + r / 120.0);
        f[10]->SetAsString(QStringLiteral("admin"));
        f[11]->SetAsString(QStringLiteral("1381234%1").arg(r, 4, 10, QChar('0')));
        // Only every third row gets this value and every second one the last field, while field 14
        // is left unset in all rows. The packet thus holds empty fields as well as filled ones.
        if (r % 3 == 0) f[12]->SetAsDateTime(base + r / 90.0);
        f[13]->SetAsInteger(r % 5);
        f[15]->SetAsDateTime(EncodeDate(2019, 1 + r % 6, 1 + r % 28));
        if (r % 2 == 0) f[16]->SetAsString(QStringLiteral("HIS%1").arg(r));
        ds.Post();
    }
    ds.MergeChangeLog();
}

// Builds the table at the first call and then shares it. The benchmarks call this before their
// timed loops, so the building is not measured, and the const reference keeps them from changing
// each other's data.
const TClientDataSet& Patients() {
    static TClientDataSet ds;
    static bool made = false;
    if (!made) {
        MakePatients(ds);
        made = true;
    }
    return ds;
}

// Takes the sum over all iterations and reports the mean: 5000 ms over 20 iterations is 250 ms, a
// ratio of 2.5.
void Report(benchmark::State& state, double totalMs, const TMemoryStream& packed) {
    const double ms = totalMs / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["ratio_to_100ms"] = ms / kTargetMs;
    state.counters["packed_bytes"] = static_cast<double>(packed.Size());
}

void BM_DataSetToPackedStream(benchmark::State& state) {
    const auto format = static_cast<TDataPacketFormat>(state.range(0));
    const TClientDataSet& ds = Patients();
    TMemoryStream stream;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        SaveToPackedStream(ds, stream, format, 1);
        // Only the packing lies between the two clock readings; the library's own time also
        // includes the rest of the loop body.
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Makes the packed bytes count as used, so the compiler cannot drop the work that produced
        // them.
        benchmark::DoNotOptimize(stream.Memory());
    }
    Report(state, total, stream);
}

void BM_PackedStreamToDataSet(benchmark::State& state) {
    const auto format = static_cast<TDataPacketFormat>(state.range(0));
    TMemoryStream stream;
    // Packed once before the loop, as only the way back is measured.
    SaveToPackedStream(Patients(), stream, format, 1);
    double total = 0;
    for (auto _ : state) {
        // A new dataset for each iteration, so no load finds rows of the one before. Its
        // construction and destruction stay outside the measured span.
        TClientDataSet ds;
        const auto t0 = std::chrono::steady_clock::now();
        LoadFromPackedStream(ds, stream);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The same stream is loaded each time with no rewind here; this check turns a load that
        // comes up short into an error instead of a good time.
        if (ds.RecordCount() != kRows) state.SkipWithError("row count");
    }
    Report(state, total, stream);
}

// 2 = XML (what the server sends), 0 = binary (clients' change sets).
BENCHMARK(BM_DataSetToPackedStream)->Arg(2)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
// Arg becomes state.range(0), the packet format, so each format is a benchmark of its own with 20
// iterations.
BENCHMARK(BM_PackedStreamToDataSet)->Arg(2)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The XML reader alone: the unpacked packet to a dataset, without zlib.
void BM_XmlBytesToDataSet(benchmark::State& state) {
    // Only the reading is timed, so the XML is made beforehand. This benchmark uses the library's
    // own timing, which here includes making and destroying the dataset, and has no ratio counter.
    const QByteArray xml = Patients().SaveToBytes(dfXMLUTF8);
    for (auto _ : state) {
        TClientDataSet ds;
        ds.LoadFromBytes(xml);
        if (ds.RecordCount() != kRows) state.SkipWithError("row count");
    }
    state.counters["xml_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_XmlBytesToDataSet)->Iterations(20)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
