// The records archive's hot paths on replies built here: a 48-hour record's
// data blocks from their reply to the chart drawn (target 0.5 s), one replay
// tick at step 30 full screen at 1920 x 1080 (10 ms), and a patient reply of
// 100 rows with a record reply of 1,000 rows loaded, their texts computed
// and painted (50 ms); with the magnifier open full screen, one drag step of
// the glass at its largest square (3 ms) and one drag step of the chart
// under it (15 ms). Each prints its figure and the ratio to its target.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDataSetStream.h"
#include "uDateTime.h"
#include "uDocManager.h"
#include "uMemoryStream.h"
#include "uParamMessages.h"
#include "uSampleChannels.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Builds a reply as the form receives it: the head bytes, then the packed table directly behind
// them. The head is taken by value because it grows into the result.
TBytes ArchivePacked(TBytes head, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    head.insert(head.end(), stream.Memory(), stream.Memory() + stream.Size());
    return head;
}

// Hands the reply straight to the form's handler, so the figures contain no network time.
void ArchiveReply(TFrmDocManager& form, const TBytes& bytes) {
    form.ProcessServerReply(bytes.data(), static_cast<int>(bytes.size()));
}

// A 48-hour record of twins: the list row, its document row and its data blocks in 15 chunks.
struct TArchiveRecord {
    // The benchmarks feed these in the order declared: the row in the list, then the document row,
    // and the data blocks last.
    TBytes List, Document, Data;
};

TArchiveRecord ArchiveFullRecord() {
    TArchiveRecord r;
    r.List = ArchivePacked({2, 4, 1}, *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"monitor_dots", ftInteger},
                                                   {"happen_time", ftDateTime}},
                                                  {{"9001", "1001", kDocMaxPoints, EncodeDateTime(2026, 3, 4)}}));
    r.Document = ArchivePacked({2, 4, 3, 11}, *ParamTable({{"doc_id", ftString}, {"monitor_dots", ftInteger}},
                                                          {{"9001", kDocMaxPoints}}));
    std::vector<std::vector<QVariant>> rows;
    constexpr int kChunk = 15000;
    // Chunk numbers start at 1. For 216000 points, 14 chunks hold 15000 points and the fifteenth,
    // from 210000 on, holds the remaining 6000. With four channel types that makes 60 rows.
    for (int order = 1, from = 0; from < kDocMaxPoints; ++order, from += kChunk) {
        const int n = std::min(kChunk, kDocMaxPoints - from);
        for (int type : {1, 2, 4, 5}) {
            QByteArray bytes(n, '\0');
            // The values follow from + i, the position in the whole record, so the curves run on
            // across chunk borders. Type 5 is all 0, type 4 climbs from 0 to 59 and starts again,
            // and types 1 and 2 step up by one every 9 points: point 90 of type 1 is 130 + 10 + 1
            // = 141.
            for (int i = 0; i < n; ++i)
                bytes[i] = static_cast<char>(type == 5 ? 0 : type == 4 ? (from + i) % 60 : 130 + (from + i) / 9 % 20 + type);
            rows.push_back({QStringLiteral("9001"), type, order, bytes});
        }
    }
    r.Data = ArchivePacked({2, 4, 3, 12}, *ParamTable({{"doc_id", ftString}, {"data_type", ftInteger},
                                                       {"order_no", ftInteger}, {"doc_data", ftBlob}},
                                                      rows));
    return r;
}

// Returns a form that is already shown and laid out. Handling the pending events here keeps the
// first layout and paint out of the timed passes, and the widgets have their real sizes when a
// caller reads them.
std::unique_ptr<TFrmDocManager> ArchiveForm(int width, int height) {
    auto form = std::make_unique<TFrmDocManager>(nullptr);
    form->SetClock([] { return std::int64_t{1}; });  // nothing scheduled behind the benchmark's back
    form->resize(width, height);
    form->show();
    QApplication::processEvents();
    return form;
}

void BM_ArchiveRecordLoadedToChart(benchmark::State& state) {
    const TArchiveRecord record = ArchiveFullRecord();
    auto form = ArchiveForm(1920, 1080);
    // The list and document rows are loaded once, outside the timing; each pass repeats only the
    // data reply and the drawing.
    ArchiveReply(*form, record.List);
    ArchiveReply(*form, record.Document);
    TimeEach(state, 500000, "ms", [&] {
        ArchiveReply(*form, record.Data);
        QApplication::processEvents();  // the end-of-loading message draws the chart
        // repaint draws before it returns, while update would only queue the painting and leave it
        // out of the measured time.
        form->ImageCTG->repaint();
    });
    // The scroll range shows whether all the points arrived: 216000 - 150 = 215850. Without this
    // check, a rejected reply would show up as a very fast load.
    if (form->ScrollBar1->maximum() != kDocMaxPoints - 150) state.SkipWithError("the record did not load");
}
BENCHMARK(BM_ArchiveRecordLoadedToChart)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ArchiveReplayTickFullScreen(benchmark::State& state) {
    const TArchiveRecord record = ArchiveFullRecord();
    auto form = ArchiveForm(1920, 1080);
    ArchiveReply(*form, record.List);
    ArchiveReply(*form, record.Document);
    ArchiveReply(*form, record.Data);
    QApplication::processEvents();
    form->btnAllClientClick();
    for (int i = 0; i < 3; ++i) form->m_Button_PlaySpeedClick();  // step 30
    form->ScrollBar1->setValue(1000);
    // Replay is switched on, but the ticks are then made by calling the timer's handler directly,
    // so a pass measures the work of a tick and not the wait between ticks.
    form->m_Button_PlayClick();
    TimeEach(state, 10000, "ms", [&] {
        // At the end of the record a tick would have nothing left to scroll, so the position goes
        // back to 1000 and every pass has a chart to move.
        if (form->ScrollBar1->value() >= form->ScrollBar1->maximum()) form->ScrollBar1->setValue(1000);
        form->CTGTimerTimer();
        form->ImageCTG->repaint();
    });
}
BENCHMARK(BM_ArchiveReplayTickFullScreen)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ArchiveListsLoadedAndPainted(benchmark::State& state) {
    std::vector<std::vector<QVariant>> patients, records;
    const TDateTime base = EncodeDateTime(2026, 3, 4, 10);
    // Each patient gets a different id, name and dates, so no two rows share all their texts. The
    // birthdays lie about 11000 days, or 30 years, before the base date.
    for (int p = 0; p < 100; ++p)
        patients.push_back({QString::number(1001 + p), QStringLiteral("病人%1").arg(p), base - 11000 - p, base - p,
                            3, QStringLiteral("M%1").arg(p), QStringLiteral("Z%1").arg(p), base - 60});
    // All the records belong to patient 1001, the first row of the patient list. The last menses
    // lies 270 days before each record, which is 38 weeks and 4 days; the remainders of r vary the
    // bed and both status columns.
    for (int r = 0; r < 1000; ++r)
        records.push_back({QString::number(20000 + r), QStringLiteral("1001"), QStringLiteral("病人0"), base - r,
                           base - 270 - r, 3000 + r, r % 3, r % 2, r % 3, QStringLiteral("备注")});
    const TBytes patientReply = ArchivePacked(
        {2, 4, 4, 8, 1, 0},
        *ParamTable({{"p_id", ftString}, {"name", ftString}, {"birthday", ftDateTime}, {"last_time", ftDateTime},
                     {"max_times", ftInteger}, {"outpatient_id", ftString}, {"inpatient_id", ftString},
                     {"create_time", ftDateTime}},
                    patients));
    // The head is the same as that of the list row in ArchiveFullRecord, so the form takes this
    // reply along the same path with 1,000 rows in place of one.
    const TBytes recordReply = ArchivePacked(
        {2, 4, 1},
        *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"name", ftString}, {"happen_time", ftDateTime},
                     {"last_menses", ftDateTime}, {"monitor_dots", ftInteger}, {"bed_no", ftInteger},
                     {"IsCloud", ftInteger}, {"post_status", ftInteger}, {"comment", ftString}},
                    records));
    auto form = ArchiveForm(1920, 1080);
    TimeEach(state, 50000, "ms", [&] {
        ArchiveReply(*form, patientReply);
        ArchiveReply(*form, recordReply);
        // A scrolling view paints its rows on its viewport, so that is the widget to repaint;
        // repainting the outer frame would not draw the cells.
        form->dbGridPatient->viewport()->repaint();
        form->DBGrid3->viewport()->repaint();
    });
}
BENCHMARK(BM_ArchiveListsLoadedAndPainted)->Iterations(20)->Unit(benchmark::kMillisecond);

// Delivers the event directly and returns after the widget has handled it. The held-buttons
// argument gives the state after the event: none on release, the left button on press and during a
// move, which is how a widget recognises a drag.
void ArchiveMouse(QWidget* to, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// The 48-hour record full screen at 1920 x 1080 with the glass open at the chart's middle.
std::unique_ptr<TFrmDocManager> ArchiveWithGlass(const TArchiveRecord& record) {
    auto form = ArchiveForm(1920, 1080);
    ArchiveReply(*form, record.List);
    ArchiveReply(*form, record.Document);
    ArchiveReply(*form, record.Data);
    QApplication::processEvents();
    form->btnAllClientClick();
    form->ScrollBar1->setValue(5000);
    const QPoint middle(form->ImageCTG->width() / 2, form->ImageCTG->height() / 3);
    // Press and release at the same point make a plain click with no drag between them, so the
    // scroll position set above is not moved by the mouse.
    ArchiveMouse(form->ImageCTG, QEvent::MouseButtonPress, middle);
    ArchiveMouse(form->ImageCTG, QEvent::MouseButtonRelease, middle);
    form->popMagnifyingGlassToolClick();
    form->tBarGlass->setValue(2);  // the largest square: 361 px
    return form;
}

void BM_ArchiveGlassDragStep(benchmark::State& state) {
    const TArchiveRecord record = ArchiveFullRecord();
    auto form = ArchiveWithGlass(record);
    // The timing means something only with the glass open at its largest square, so any other
    // state marks the run as failed.
    if (!form->PanelGlass->isVisible() || form->GlassSource() != 361) state.SkipWithError("the glass did not open");
    QWidget* glass = form->imgMagnifyingGlass;
    // In a square of 361 pixels, numbered 0 to 360, the point 180, 180 is the exact centre. The
    // press starts the drag that the moves in the timed passes continue.
    ArchiveMouse(glass, QEvent::MouseButtonPress, {180, 180});
    int step = 0;
    TimeEach(state, 3000, "ms", [&] {
        // The target x alternates between 220 and 140.
        const int dx = (step++ % 2 == 0) ? 40 : -40;  // there and back: every move copies afresh
        ArchiveMouse(glass, QEvent::MouseMove, {180 + dx, 180});
        glass->repaint();
    });
    ArchiveMouse(glass, QEvent::MouseButtonRelease, {180, 180});
}
BENCHMARK(BM_ArchiveGlassDragStep)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ArchiveChartDragStepWithGlass(benchmark::State& state) {
    const TArchiveRecord record = ArchiveFullRecord();
    auto form = ArchiveWithGlass(record);
    // Each step comes well after the last: the drag scrolls every time.
    std::int64_t now = 1000;
    // Replaces the constant clock from ArchiveForm, under which no time would pass between two
    // steps. Each reading is 150 later than the last: 1150, 1300, 1450.
    form->SetClock([&now] { return now += 150; });
    QWidget* chart = form->ImageCTG;
    const QPoint from(chart->width() / 2, chart->height() / 2);
    ArchiveMouse(chart, QEvent::MouseButtonPress, from);
    int step = 0;
    int scrolled = 0;
    TimeEach(state, 15000, "ms", [&] {
        const int before = form->ScrollBar1->value();
        // Even steps go 60 pixels left of the starting point and odd steps come back to it, so
        // each move covers 60 pixels and the chart never runs away from its starting position.
        const int x = (step++ % 2 == 0) ? from.x() - 60 : from.x();
        ArchiveMouse(chart, QEvent::MouseMove, {x, from.y()});
        chart->repaint();
        // The glass shows a part of the chart, so its repaint after the chart has moved belongs to
        // the cost of a step.
        form->imgMagnifyingGlass->repaint();
        scrolled += form->ScrollBar1->value() != before ? 1 : 0;
    });
    ArchiveMouse(chart, QEvent::MouseButtonRelease, from);
    // A step that did not scroll would cost much less and pull the mean down, so even one such
    // step marks the run as failed.
    if (scrolled < step) state.SkipWithError("a step did not scroll");
}
BENCHMARK(BM_ArchiveChartDragStepWithGlass)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // The forms get an empty scratch folder as their program folder, so the run does not depend on
    // the files of an installed client. It must be set before the first form is made.
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
