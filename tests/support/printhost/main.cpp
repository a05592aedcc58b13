// kv_print_host LIBRARY SCRIPT [--no-app]
//
// Loads the print module by its full path and runs SCRIPT, one command a
// line; results go to stdout, one line each:
//   register                 ProcessPDFFileMsg with a receiver of a new event type
//   pdfname                  "pdfname <result> <name>"
//   toco CODE ENABLE SAMPLE  "toco <gain>" over the built-in events
//   basegain CODE ENABLE     SetBaseTocoGain
//   show N FETUS SINGLE DOC  ReportModelShow(Trd when FETUS is 2) of N samples;
//                            the lines up to "end" run inside the dialog:
//     click NAME | rclick X | lclick X | enabled NAME | text NAME | has NAME | nested | grab FILE
//   quick N [START MINUTES]  ReportModelShowForQuick of N samples (from 0, 10 minutes)
//   resp MODE DOC FIXED      PrintRespCurve with the short (MODE 0, 1) or full header
//   pleth DOC FIXED          PrintPlethCurve; both run the lines up to "end" in the dialog
//   ecg LAYOUT VARIANT FIXED DOC  PrintOnlyECGCurve; a short header (LAYOUT 0, 1) is passed with
//                            garbage where the full form's variant and fixed-file words stand
//   nibp COUNT SHOW DOC      SetNIBPData of COUNT results (mode 1; systolic 121, 100, 0 in turn);
//                            with SHOW 1 the lines up to "end" run in the list dialog
// After each job: "returned <top-level widgets left>".
#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QPointer>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "uPrintModuleApi.h"

namespace {

// Set once in main after the library has loaded; Export relies on it, so no job may run earlier.
QLibrary* g_Library = nullptr;

// Looks the function up by name at each call. The cast is unchecked, so F must match the exported
// signature exactly. A missing export ends the whole run with code 4, after its name has been
// printed and flushed.
template <class F>
F Export(const char* name) {
    auto f = reinterpret_cast<F>(g_Library->resolve(name));
    if (!f) {
        std::printf("missing %s\n", name);
        std::fflush(stdout);
        std::exit(4);
    }
    return f;
}

// Flushed line by line, so what was said before a crash or an exit inside a job still reaches the
// reader.
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Owns all the buffers whose addresses go to the module, so it has to live until the job has
// returned. The jobs keep it as a local around the blocking call.
struct TRecording {
    std::vector<TPrintSample> samples;
    std::vector<uint8_t> fhr2, fhr3;
    std::vector<TPrintEvent> events;
    TPrintOptions options{};
    TPrintPatientInfo patient{};

    // fhr2 and fhr3 take their size from samples, which works only because samples is declared
    // before them. The signals are flat (FHR 140, 125 and 150, TOCO 20), so the output depends on
    // the options and events alone.
    TRecording(int n, int fetus, int single, const QByteArray& doc)
        : samples(static_cast<size_t>(n)), fhr2(samples.size(), 125), fhr3(samples.size(), 150), events(2) {
        for (int i = 0; i < n; ++i) samples[static_cast<size_t>(i)] = TPrintSample{140, 20, 0};
        events[0].kind = 1;
        events[0].sample = 100;
        std::strcpy(events[0].text, "A");
        events[1].kind = 22;
        events[1].sample = 200;
        options.sampleCount = n;
        options.eventCount = 2;
        options.fetusMode = static_cast<uint8_t>(fetus);
        options.singleFhrArea = static_cast<uint8_t>(single);
        options.fhr1Colour = 0x0000FF;
        // Copies no more than the field holds. The struct was zeroed before, so a shorter number
        // is followed by zeros.
        std::memcpy(patient.docNo, doc.constData(), std::min<size_t>(doc.size(), sizeof patient.docNo));
        patient.checkNo = 1;
        std::strcpy(patient.startDate, "2024-3-7");
        std::strcpy(patient.startTime, "8:00:00");
    }
};

// Reports the module's event. The type is known only at run time, so event() compares it by hand
// instead of using a fixed handler, and still passes the event on to QObject.
class TReceiver : public QObject {
public:
    int type = 0;
    bool event(QEvent* e) override {
        if (e->type() == type) Say("pdf-done");
        return QObject::event(e);
    }
};

// findChild looks at descendants only, so the dialog's own name is compared first.
QWidget* Find(QWidget* dialog, const QString& name) {
    return dialog->objectName() == name ? dialog : dialog->findChild<QWidget*>(name);
}

// Does one script line inside the open dialog. A widget that can't be found makes click, enabled
// and text fall through to "unknown", while has answers 0 for it.
void RunDialogAction(QWidget* dialog, const QStringList& words, const TRecording& r) {
    const QString& cmd = words.value(0);
    QWidget* w = words.size() > 1 ? Find(dialog, words[1]) : nullptr;
    if (cmd == "click" && w) {
        QTest::mouseClick(w, Qt::LeftButton);
    } else if ((cmd == "lclick" || cmd == "rclick") && words.size() > 1) {
        QWidget* image = Find(dialog, "ImageSelCTG");
        // X is measured inside the image widget; the height is fixed at 10.
        QTest::mouseClick(image, cmd == "lclick" ? Qt::LeftButton : Qt::RightButton, {},
                          QPoint(words[1].toInt(), 10));
    } else if (cmd == "enabled" && w) {
        Say(QString("enabled %1 %2").arg(words[1]).arg(w->isEnabled() ? 1 : 0));
    } else if (cmd == "text" && w) {
        // Read as a property, so labels, buttons and edit fields all work without a cast. A widget
        // without a text property gives an empty text.
        Say(QString("text %1 %2").arg(words[1], w->property("text").toString()));
    } else if (cmd == "has" && words.size() > 1) {
        Say(QString("has %1 %2").arg(words[1]).arg(w ? 1 : 0));
    } else if (cmd == "title") {
        Say("title " + dialog->windowTitle() + (dialog->isModal() ? " modal" : ""));
    } else if (cmd == "nested") {
        // Calls the module again while its first dialog is still open, with the same recording. It
        // uses the two-FHR form even when the outer dialog was opened with three. The line after
        // it appears only once this inner call has returned.
        Export<TReportModelShow>("ReportModelShow")(r.samples.data(), r.fhr2.data(), r.events.data(), nullptr,
                                                    &r.options, &r.patient);
        Say("nested returned");
    } else if (cmd == "grab" && words.size() > 1) {
        dialog->grab().save(words[1]);
    } else {
        Say("unknown " + words.join(' '));
    }
}

// Runs the actions in the modal dialog that job opens.
template <class TJob>
void RunModalJob(const std::vector<QStringList>& actions, const TRecording& r, TJob job) {
    // The job blocks while its dialog is open, so the actions have to come from a timer that runs
    // in the dialog's own event loop. It is started before the job for that reason. One of the
    // actions must close the dialog, or the job does not return.
    QTimer poll;
    int tries = 0;
    size_t next = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            // At 20 ms a try this gives up after about 20 seconds with code 3. Exiting is the only
            // way out, as the job further up the stack is still waiting.
            if (++tries > 1000) {
                Say("no dialog");
                std::exit(3);
            }
            return;
        }
        // Stopped before the first action: a click or a nested call can run the event loop again,
        // and another tick would then start on the actions in the middle of this one.
        poll.stop();
        while (next < actions.size()) RunDialogAction(dialog, actions[next++], r);
    });
    poll.start(20);
    job();
    // Handles events still waiting after the dialog has closed, before the remaining widgets are
    // counted.
    QApplication::processEvents();
    Say(QString("returned %1").arg(QApplication::topLevelWidgets().size()));
}

void ShowJob(const QStringList& words, const std::vector<QStringList>& actions) {
    const int fetus = words.value(2).toInt();
    // Missing words count as 0 and the document number falls back to A1, so "show 500" is a full
    // command with 500 samples.
    TRecording r(words.value(1).toInt(), fetus, words.value(3).toInt(), words.value(4, "A1").toLocal8Bit());
    RunModalJob(actions, r, [&] {
        if (fetus == 2)
            Export<TReportModelShowTrd>("ReportModelShowTrd")(r.samples.data(), r.fhr2.data(), r.fhr3.data(),
                                                              r.events.data(), nullptr, &r.options,
                                                              &r.patient);
        else
            Export<TReportModelShow>("ReportModelShow")(r.samples.data(), r.fhr2.data(), r.events.data(),
                                                        nullptr, &r.options, &r.patient);
    });
}

// A waveform job: the patient (check number 1) of a recording of 1000 samples.
void VitalSignJob(const QStringList& words, const std::vector<QStringList>& actions) {
    // resp has a MODE word before DOC and FIXED, so its words sit one place further on: "resp 1 V1
    // 1" against "pleth V1 1".
    const bool resp = words.value(0) == "resp";
    const int mode = resp ? words.value(1).toInt() : 0;
    TRecording r(10, 0, 0, words.value(resp ? 2 : 1, "V1").toLocal8Bit());
    // The patient claims 1000 samples although the recording has 10; these calls pass only the
    // patient and a header, never the sample buffers.
    r.patient.sampleCount = 1000;
    const int fixed = words.value(resp ? 3 : 2).toInt();
    RunModalJob(actions, r, [&] {
        if (!resp) {
            const TPlethDataHeader header{0, 0, fixed};
            Export<TPrintPlethCurve>("PrintPlethCurve")(&r.patient, &header);
        } else if (mode <= 1) {
            // The fixed-file word is third here but last in the full header. The array really ends
            // after three words, so the callee has to look at the mode before it reads any
            // further.
            const int32_t shortHeader[3] = {mode, 0, fixed};  // all the caller passes
            Export<TPrintRespCurve>("PrintRespCurve")(&r.patient,
                                                      reinterpret_cast<const TRespDataHeader*>(shortHeader));
        } else {
            const TRespDataHeader header{mode, 0, 0, 0, 0, 0, fixed};
            Export<TPrintRespCurve>("PrintRespCurve")(&r.patient, &header);
        }
    });
}

void EcgJob(const QStringList& words, const std::vector<QStringList>& actions) {
    TRecording r(10, 0, 0, words.value(4, "E1").toLocal8Bit());
    r.patient.sampleCount = 1000;
    // LAYOUT is word 0, VARIANT word 6 and FIXED word 7. With "ecg 0 3 1 E1" the 3 and the 1 are
    // overwritten below, so they have no effect for layouts 0 and 1.
    int32_t header[8] = {words.value(1).toInt(), 500, 0, 0, 0, 0, words.value(2).toInt(), words.value(3).toInt()};
    if (header[0] <= 1) header[6] = header[7] = static_cast<int32_t>(0xA5A5A5A5);  // not the caller's to read
    RunModalJob(actions, r, [&] {
        Export<TPrintOnlyECGCurve>("PrintOnlyECGCurve")(&r.patient, reinterpret_cast<const TECGDataHeader*>(header));
    });
}

void NibpJob(const QStringList& words, const std::vector<QStringList>& actions) {
    TRecording r(10, 0, 0, words.value(3, "N1").toLocal8Bit());
    const int count = words.value(1).toInt();
    // Holds at least one element, so data() points at a real result even for COUNT 0; the header
    // still carries the count as given.
    std::vector<TNIBPResult> results(static_cast<size_t>(std::max(1, count)));
    for (int i = 0; i < count; ++i) {
        TNIBPResult& x = results[static_cast<size_t>(i)];
        x = TNIBPResult{};
        // Results lie 75 samples apart: 0, 75, 150 and so on.
        x.sample = 75 * i;
        const int16_t systolic[3] = {121, 100, 0};
        // Goes round the three values, so a COUNT of 4 gives 121, 100, 0, 121.
        x.systolic = systolic[i % 3];
        x.diastolic = 80;
        x.mean = 95;
        x.pulseRate = 88;
        x.spo2 = 98;
        x.respRate = 18;
        x.temperature1 = 368;
        x.temperature2 = 371;
    }
    const TNIBPDataHeader header{count, 1, 0, words.value(2).toInt(), 0};
    auto job = [&] { Export<TSetNIBPData>("SetNIBPData")(&r.patient, &header, results.data(), nullptr); };
    // Only a job with a dialog goes through the timer; the other is called directly and reports in
    // the same form.
    if (header.showDialog)
        RunModalJob(actions, r, job);
    else {
        job();
        Say(QString("returned %1").arg(QApplication::topLevelWidgets().size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // The switch counts only as the third argument, after the library and the script.
    const bool withApp = !(argc > 3 && std::strcmp(argv[3], "--no-app") == 0);
    // Created before the module is loaded and used, and kept to the end of main. With --no-app
    // there is only a core application, which has no widgets.
    std::unique_ptr<QCoreApplication> app;
    if (withApp)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    // Exit codes tell the failures apart: 2 too few arguments, 3 no dialog, 4 missing export, 5
    // library not loaded, 6 script not readable.
    if (!library.load()) {
        Say("load failed " + library.errorString());
        return 5;
    }
    g_Library = &library;
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) return 6;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    TReceiver receiver;
    // A command that matches no branch prints nothing and the run goes on with the next line.
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(' ', Qt::SkipEmptyParts);
        const QString& cmd = words.value(0);
        if (cmd == "register") {
            // Stored in the receiver before the module learns it, so even an event sent during the
            // call is recognised. Registering again takes a new type and replaces the old one.
            receiver.type = QEvent::registerEventType();
            Export<TProcessPDFFileMsg>("ProcessPDFFileMsg")(&receiver, static_cast<unsigned>(receiver.type));
            Say("registered");
        } else if (cmd == "pdfname") {
            // Starts as "x", so a call that writes no name shows up as [x]. The second call passes
            // null, and only its result is printed.
            char name[4096] = "x";
            const bool ok = Export<TGetPDFFileName>("GetPDFFileName")(name);
            const bool okNull = Export<TGetPDFFileName>("GetPDFFileName")(nullptr);
            Say(QString("pdfname %1 %2 [%3]").arg(ok).arg(okNull).arg(QString::fromLocal8Bit(name)));
        } else if (cmd == "toco") {
            TPrintEvent events[2]{};
            // Events at samples 100 and 200 let SAMPLE fall before, between or after them, for
            // example 50, 150 or 250.
            events[0].kind = 21;
            events[0].sample = 100;
            events[1].kind = 23;
            events[1].sample = 200;
            const QByteArray code = words.value(1).toLatin1();
            Say(QString("toco %1").arg(Export<TGetTocoGain>("GetTocoGain")(
                code.constData(), words.value(2).toInt(), words.value(3).toUInt(), events, 2)));
        } else if (cmd == "basegain") {
            const QByteArray code = words.value(1).toLatin1();
            Export<TSetBaseTocoGain>("SetBaseTocoGain")(code.constData(), words.value(2).toInt());
        } else if (cmd == "show") {
            std::vector<QStringList> actions;
            while (++i < lines.size() && lines[i].trimmed() != "end")
                actions.push_back(lines[i].split(' ', Qt::SkipEmptyParts));
            ShowJob(words, actions);
        } else if (cmd == "resp" || cmd == "pleth") {
            std::vector<QStringList> actions;
            while (++i < lines.size() && lines[i].trimmed() != "end")
                actions.push_back(lines[i].split(' ', Qt::SkipEmptyParts));
            VitalSignJob(words, actions);
        } else if (cmd == "ecg" || cmd == "nibp") {
            std::vector<QStringList> actions;
            // A nibp line takes action lines only when SHOW is 1; otherwise the next line is
            // already a new command.
            if (cmd == "ecg" || words.value(2) == "1")
                while (++i < lines.size() && lines[i].trimmed() != "end")
                    actions.push_back(lines[i].split(' ', Qt::SkipEmptyParts));
            if (cmd == "ecg")
                EcgJob(words, actions);
            else
                NibpJob(words, actions);
        } else if (cmd == "quick") {
            // Passes no second FHR and runs no dialog actions. The widget list is asked for only
            // when there is a QApplication; otherwise the count is given as 0.
            TRecording r(words.value(1).toInt(), 0, 0, "Q1");
            Export<TReportModelShowForQuick>("ReportModelShowForQuick")(
                r.samples.data(), nullptr, r.events.data(), nullptr, &r.options, &r.patient,
                words.value(2, "0").toInt(), words.value(3, "10").toInt());
            Say(QString("returned %1").arg(withApp ? QApplication::topLevelWidgets().size() : 0));
        }
    }
    return 0;
}
