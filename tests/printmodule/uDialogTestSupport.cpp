/*
 * Builds synthetic recordings and opens the dialog on them inside a temporary host folder. SetUp
 * redirects the program folder, installs a printer factory that yields no printer and resets the
 * print settings; TearDown undoes the folder and the factory, which are shared by the whole
 * process. A test fills a TTestRecording, writes any config or data files, and then calls Open or
 * OpenShown, which pass pointers into the recording's vectors to the dialog.
 */
#include "uDialogTestSupport.h"

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "uCodePage.h"
#include "uIniFile.h"
#include "uJobPrinter.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uWaitUntil.h"

// The other vectors take their length from samples, which has to stay declared before them.
TTestRecording::TTestRecording(int n, int fhr, int toco)
    : samples(static_cast<size_t>(n)), fhr2(samples.size(), 120), fhr3(samples.size(), 160),
      maternal(samples.size()) {
    for (auto& s : samples) s = TPrintSample{static_cast<uint8_t>(fhr), static_cast<uint8_t>(toco), 0};
    for (auto& m : maternal) m = TPrintMaternal{90, 85, 0, 98, {}};
    options.sampleCount = n;
    options.fhrBandHigh = 160;
    options.fhrBandLow = 110;
    // Colours keep red in the lowest byte, so 0xFF0000 below is blue.
    options.fhr1Colour = 0x0000FF;  // red
    options.fhr2Colour = 0x008000;
    options.tocoColour = 0xFF0000;
    options.mhrColour = 0x800080;
    options.spo2Colour = 0x808000;
    options.mprColour = 0x008080;
    SetDocument("A100", 1);
    std::strcpy(patient.name, CodePage::Utf8ToAnsi("王芳").c_str());
    std::strcpy(patient.age, "28");
    std::strcpy(patient.weeks, "39+2");
    std::strcpy(patient.startDate, "2024-3-7");
    std::strcpy(patient.startTime, "8:00:00");
}

void TTestRecording::AddEvent(int kind, uint32_t sample, const char* utf8Text) {
    TPrintEvent e{};
    e.kind = kind;
    e.sample = sample;
    const std::string gbk = CodePage::Utf8ToAnsi(utf8Text);
    // Copies at most one byte less than the field; the zeroed event supplies the terminator, and
    // longer text is cut.
    std::strncpy(e.text, gbk.c_str(), sizeof e.text - 1);
    events.push_back(e);
    // The count in the options must follow the vector, so events are best added through this
    // method.
    options.eventCount = static_cast<int>(events.size());
}

TTestRecording TTestRecording::Ward(int n) {
    TTestRecording r(n, 140, 15);
    for (int i = 0; i < n; ++i) {
        auto& s = r.samples[static_cast<size_t>(i)];
        s.fhr1 = static_cast<uint8_t>(135 + (i / 15) % 20);
        const int phase = i % 450;
        // A triangle rising from 15 to 60 at phase 45 and back to 16 at phase 89, then flat at 15
        // until the 450-sample period ends.
        s.toco = static_cast<uint8_t>(phase < 90 ? 15 + (phase < 45 ? phase : 90 - phase) : 15);
        s.markFlags = i % 300 == 40 ? 0x80 : 0;
        r.fhr2[static_cast<size_t>(i)] = static_cast<uint8_t>(115 + (i / 20) % 15);
    }
    r.options.fetusMode = 1;
    r.withMaternal = true;
    r.AddEvent(1, 200, "调零");
    r.AddEvent(22, 500, "增益2");
    r.AddEvent(3, 700, "");
    // back() is the kind 3 event just added, so this must come before the next AddEvent.
    r.events.back().gapSeconds = 120;
    r.AddEvent(1, 900, "胎动");
    return r;
}

void TTestRecording::SetDocument(const char* docNo, int checkNo) {
    std::memset(patient.docNo, 0, sizeof patient.docNo);
    std::memcpy(patient.docNo, docNo, std::min(std::strlen(docNo), sizeof patient.docNo));  // may fill the field unterminated
    patient.checkNo = checkNo;
}

void TDialogTest::SetUp() {
    ASSERT_TRUE(m_Host.isValid());
    SetHostProgramFolder(m_Host.path().toStdString());
    // An empty pointer stands for no printer, which keeps tests off any real one unless they call
    // UsePrinterOfSize.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    PrintSettings() = TPrintSettings{};
    ::mkdir((HostFolder() + "/Dat32").c_str(), 0755);
    ::mkdir((HostFolder() + "/Dat32/Dat").c_str(), 0755);
}

void TDialogTest::TearDown() {
    TJobPrinter::SetFactory(nullptr);
    SetHostProgramFolder("");
}

void TDialogTest::WriteConfig(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(HostFolder() + "/730Config.ini") << text;
}

std::string TDialogTest::ReadConfig() const {
    std::ifstream in(HostFolder() + "/730Config.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TDialogTest::ConfigValue(const std::string& section, const std::string& key) const {
    TIniFile ini(HostFolder() + "/730Config.ini");
    return ini.ValueExists(section, key) ? ini.ReadString(section, key, "") : "<none>";
}

void TDialogTest::WriteDataFile(const std::string& name, const std::string& bytes) {
    std::ofstream(HostFolder() + "/Dat32/Dat/" + name, std::ios::binary) << bytes;
}

std::unique_ptr<TfrmSelCTG> TDialogTest::Open(const TTestRecording& r) {
    const TPrintOptions& o = r.options;
    auto d = std::make_unique<TfrmSelCTG>(nullptr, r.patient, o, o.fhrScale50, o.singleFhrArea, o.analysisAllowed,
                                          o.shadeFhrBand, o.fetusMode);
    // A null pointer tells the dialog that the recording has no events or no maternal values.
    d->LoadRecording(r.samples.data(), r.fhr2.data(), r.fhr3.data(), r.withEvents ? r.events.data() : nullptr,
                     r.withMaternal ? r.maternal.data() : nullptr);
    return d;
}

std::unique_ptr<TfrmSelCTG> TDialogTest::OpenShown(const TTestRecording& r) {
    auto d = Open(r);
    d->setWindowState(Qt::WindowMaximized);
    d->show();
    TfrmSelCTG* raw = d.get();
    // Maximising and layout arrive through the event loop, so events are pumped until the sizes
    // fit the 1920-wide screen. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_TRUE(kvtest::WaitUntil(
        [raw] {
            QApplication::processEvents();
            return raw->width() == 1920 && raw->ImageSelCTG->width() > 1800;
        },
        10000));
    QApplication::processEvents();
    return d;
}

void TDialogTest::UsePrinterOfSize(double widthMm, double heightMm, int dpi) {
    // The values are captured by copy, since the factory runs after this function has returned.
    TJobPrinter::SetFactory([widthMm, heightMm, dpi] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (dpi > 0) p->setResolution(dpi);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch));
        p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        return p;
    });
}
