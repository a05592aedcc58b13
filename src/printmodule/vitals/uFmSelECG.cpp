/*
 * Lets the user choose the stretch, gain and paper speed of an ECG recording and previews it.
 * OpenWaveFile picks the file, classifies its data and from that sets the sample count, the scroll
 * range and the speed group on show. Speed clicks and file loading both write the shared ECGSpeed
 * setting, which SamplesPerPage, DrawPreview and the printed page read. The data kind and rate
 * live in the shared ECG header, so OpenWaveFile must have run before the preview or page length
 * means anything.
 */
#include "uFmSelECG.h"

#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "uEcgData.h"
#include "uFmPrnECG.h"
#include "uIniFile.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

QRadioButton* SpeedRadio(QGroupBox* box, const char* name, const QString& text, int column) {
    auto* radio = new QRadioButton(text, box);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setGeometry(10 + 95 * column, 25, 90, 24);
    return radio;
}

// The file of the recording's ECG: the fixed file, or its own; a version
// word above 1 names the second or third channel by the variant word.
std::string EcgFilePath(const TECGDataHeader& h) {
    std::string path = DataFilePath(h.fixedFile != 0 ? std::string("00000000.ecg")
                                                     : RecordingFileStem(PrintJob().Header(), true) + ".ecg");
    // The digit follows the extension, as in 00000000.ecg2; any other channel value keeps the
    // plain name.
    if (h.layout > 1) {
        if (h.ecgChannel == 1) path += '2';
        if (h.ecgChannel == 2) path += '3';
    }
    return path;
}

}  // namespace

const TVitalSelectRow& TfrmSelECG::Row() {
    static const TVitalSelectRow row = [] {
        TVitalSelectRow r;
        r.caption = QStringLiteral("心电图选择");
        r.gainCaption = QStringLiteral("心电增益");
        r.section = "OnlyECG";
        r.gainKey = "ECGGain";
        r.extension = ".ecg";
        r.makePage = [](const TVitalPageArgs& a, TJobPrinter* p) -> std::unique_ptr<TPageForm> {
            return std::make_unique<TfrmPrnECG>(a, p);
        };
        return r;
    }();
    return row;
}

// The base is built deferred and Init is called last: OpenWaveFile shows and checks widgets whose
// pointers are null until created here, and virtual calls from the base constructor would not
// reach this class.
TfrmSelECG::TfrmSelECG() : TVitalSelectDialog(Row(), kDeferred) {
    GroupBoxECG500 = new QGroupBox(QStringLiteral("心电速度"), this);
    GroupBoxECG500->setObjectName(QStringLiteral("GroupBoxECG500"));
    GroupBoxECG250 = new QGroupBox(QStringLiteral("心电速度"), this);
    GroupBoxECG250->setObjectName(QStringLiteral("GroupBoxECG250"));
    // Both groups may share one rectangle because m_Shown500 and m_Shown250 are never true
    // together.
    for (QGroupBox* box : {GroupBoxECG500, GroupBoxECG250}) box->setGeometry(310, 85, 300, 60);
    RadioButton100mm = SpeedRadio(GroupBoxECG500, "RadioButton100mm", QStringLiteral("100mm/S"), 0);
    RadioButton50mm = SpeedRadio(GroupBoxECG500, "RadioButton50mm", QStringLiteral("50mm/S"), 1);
    RadioButton25mm = SpeedRadio(GroupBoxECG500, "RadioButton25mm", QStringLiteral("25mm/S"), 2);
    RadioButton250_50 = SpeedRadio(GroupBoxECG250, "RadioButton250_50", QStringLiteral("50mm/S"), 0);
    RadioButton250_25 = SpeedRadio(GroupBoxECG250, "RadioButton250_25", QStringLiteral("25mm/S"), 1);
    RadioButton250_12 = SpeedRadio(GroupBoxECG250, "RadioButton250_12", QStringLiteral("12.5mm/S"), 2);
    connect(RadioButton100mm, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton100mmClick);
    connect(RadioButton50mm, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton50mmClick);
    connect(RadioButton25mm, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton25mmClick);
    connect(RadioButton250_50, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton250_50Click);
    connect(RadioButton250_25, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton250_25Click);
    connect(RadioButton250_12, &QRadioButton::clicked, this, &TfrmSelECG::RadioButton250_12Click);
    Init(false);
}

// Closing here, not in the base destructor, lets virtual calls still reach overrides such as
// WriteSpeed; m_Closed prevents a second close.
TfrmSelECG::~TfrmSelECG() {
    if (!m_Closed) FormClose();
}

int TfrmSelECG::DataKind() const { return ecgHeader().dataKind; }
int TfrmSelECG::SampleRate() const { return ecgHeader().sampleRate; }

void TfrmSelECG::ReadSpeed(TIniFile& ini) {
    // The value is taken unchecked; OpenWaveFile brings it into the range the data allows. The
    // default 2 is 25 mm/s in both groups.
    PrintSettings().ECGSpeed = ini.ReadInteger("OnlyECG", "ECGSpeed", 2);
    m_SpeedIndex = PrintSettings().ECGSpeed;
}

void TfrmSelECG::WriteSpeed(TIniFile& ini) {
    // 9 mm/s is the byte files' own speed, never a choice to keep.
    if (PrintSettings().ECGSpeed != 4) ini.WriteInteger("OnlyECG", "ECGSpeed", PrintSettings().ECGSpeed);
}

// The argument is ignored, as the header's fixedFile decides the path. If the file cannot be
// opened, the sample count is 0 and the header keeps its earlier kind and rate.
void TfrmSelECG::OpenWaveFile(bool) {
    TECGDataHeader& h = ecgHeader();
    m_FilePath = EcgFilePath(h);
    m_SampleCount = 0;
    if (std::FILE* f = std::fopen(m_FilePath.c_str(), "rb")) {
        long length = 0;
        if (std::fseek(f, 0, SEEK_END) == 0) length = std::max(0L, std::ftell(f));
        std::rewind(f);
        const TECGDataHeader host = h;
        TECGDataHeader head = host;
        const std::size_t got = std::fread(&head, 1, sizeof head, f);
        std::fclose(f);
        // Where long has 64 bits, a longer file is capped instead of wrapping in the cast.
        const int len = static_cast<int>(std::min<long>(length, 0x7FFFFFFF));
        const int kind = ClassifyECGData(&head, len);
        // A file shorter than the header replaces only the bytes it has.
        if (got < sizeof h)
            std::memcpy(reinterpret_cast<char*>(&h) + got, reinterpret_cast<const char*>(&host) + got,
                        sizeof h - got);
        // Must follow the copy above, which could otherwise put the old kind back.
        h.dataKind = kind;
        switch (kind) {
            case kEcgHeaded:
                // A 16-byte head precedes two-byte samples: 1016 bytes hold 500.
                m_SampleCount = length < 16 ? 0 : static_cast<int>((length - 16) / 2);
                break;
            case kEcgOldLayout:
                h.sampleRate = 90;
                // One byte per sample after a 4-byte head; a shorter file goes negative here and
                // is raised to 0 below.
                m_SampleCount = static_cast<int>(length - 4);
                break;
            case kEcgHeaderless:
                h.sampleRate = 500;
                m_SampleCount = static_cast<int>(length / 2);
                break;
            default:
                break;
        }
    }
    m_SampleCount = std::max(0, m_SampleCount);
    ScrollBarECG->setMaximum(m_SampleCount);
    // A page step is one second of samples, and at least 1 when the rate is unknown.
    ScrollBarECG->setPageStep(std::max(1, h.sampleRate));

    const int kind = h.dataKind, rate = h.sampleRate;
    // A headed file at any rate other than 250 or 500 shows neither group and ends at index 4.
    m_Shown250 = kind == kEcgHeaded && rate == 250;
    m_Shown500 = kind == kEcgHeaderless || (kind == kEcgHeaded && rate == 500);
    GroupBoxECG250->setVisible(m_Shown250);
    GroupBoxECG500->setVisible(m_Shown500);
    // A reference, so each correction below goes straight into the shared setting.
    int& index = PrintSettings().ECGSpeed;
    if (m_Shown500) {
        if (index < 0 || index > 2) index = 2;
        Check(index == 0 ? RadioButton100mm : index == 1 ? RadioButton50mm : RadioButton25mm, index);
    } else if (m_Shown250) {
        // This group has no 100 mm/s, so index 0 left from a 500 Hz recording becomes 2, 25 mm/s.
        if (index < 1 || index > 3) index = 2;
        Check(index == 1 ? RadioButton250_50 : index == 3 ? RadioButton250_12 : RadioButton250_25, index);
    } else {
        index = 4;
    }
    m_SpeedIndex = index;
    m_LastSpeedIndex = index;
}

// setChecked does not emit clicked, so the speed handler is called directly. A button already
// checked skips it, which is why OpenWaveFile sets the indexes itself afterwards.
void TfrmSelECG::Check(QRadioButton* radio, int index) {
    if (radio->isChecked()) return;
    radio->setChecked(true);
    EcgSpeedClick(index);
}

void TfrmSelECG::EcgSpeedClick(int index) {
    PrintSettings().ECGSpeed = index;
    m_SpeedIndex = index;
    RefreshSelection();
}

void TfrmSelECG::RefreshSelection() {
    // Without a speed group the index is forced to 4 before the base class refreshes, so that it
    // finds the 9 mm/s speed in place.
    if (!m_Shown500 && !m_Shown250) {
        PrintSettings().ECGSpeed = 4;
        m_SpeedIndex = 4;
    }
    TVitalSelectDialog::RefreshSelection();
}

int TfrmSelECG::SamplesPerSecondShown() const {
    return m_Shown500 ? 500 : m_Shown250 ? 250 : 90;
}

// A page holds 900 mm of trace on A4 and 600 mm on smaller paper. At 500 Hz and 25 mm/s, A4 takes
// 500 * 900 / 100 * 4 = 18000 samples, or 36 s; byte data at 90 per second and 9 mm/s takes 9000,
// or 100 s.
int TfrmSelECG::SamplesPerPage() const {
    const bool a4 = PrintSettings().paperIsA4;
    const int rate = SampleRate(), index = PrintSettings().ECGSpeed;
    if (m_Shown500) return rate * (a4 ? 900 : 600) / 100 * (index == 0 ? 1 : index == 1 ? 2 : 4);
    if (m_Shown250) return rate * (a4 ? 900 : 600) / 50 * (index == 1 ? 1 : index == 2 ? 2 : 4);
    return a4 ? 9000 : 6000;
}

void TfrmSelECG::DrawPreview() {
    const int p = ScrollBarECG->value();
    QImage& picture = BeginPreview(p);
    std::FILE* f = std::fopen(m_FilePath.c_str(), "rb");
    if (!f) return;
    const int w = picture.width(), hgt = picture.height();
    const std::size_t capacity = static_cast<std::size_t>(width()) * 8 + 20;
    // The zero fill makes a preview running past the end of the file continue as a flat middle
    // line.
    m_Samples.assign(std::max<std::size_t>(capacity, static_cast<std::size_t>(w) * 8 + 20), 0);
    const int kind = DataKind(), rate = SampleRate(), index = PrintSettings().ECGSpeed;
    int step = 1;
    if (kind == kEcgHeaded || kind == kEcgHeaderless) {
        // The scroll value counts samples, so position 100 is byte 216 with a head and byte 200
        // without.
        if (std::fseek(f, 2L * p + (kind == kEcgHeaded ? 16 : 0), SEEK_SET) == 0) {
            const std::size_t n = std::fread(m_Samples.data(), sizeof(int16_t), capacity, f);
            // Takes off the same 28 that the printed strip uses as sampleOffset, but only from
            // samples read, leaving the zero padding on the middle line.
            if (kind == kEcgHeaderless)
                for (std::size_t i = 0; i < n; ++i) m_Samples[i] = static_cast<int16_t>(m_Samples[i] - 28);
        }
        // The steps give both rates one time scale: 25 mm/s is 125 pixels per second, from 500 / 4
        // or 250 / 2.
        if (kind == kEcgHeaded && rate == 250)
            step = index == 1 ? 1 : index == 3 ? 4 : 2;
        else
            step = index == 0 ? 1 : index == 1 ? 2 : 4;
    } else if (std::fseek(f, static_cast<long>(p) + 4, SEEK_SET) == 0) {
        std::vector<uint8_t> bytes(capacity, 0);
        std::fread(bytes.data(), 1, capacity, f);
        // Byte samples are drawn one per pixel, since step stays 1.
        for (std::size_t i = 0; i + 20 < capacity; ++i) m_Samples[i] = SignMagnitudeSample(bytes[i]);
    }
    std::fclose(f);
    const bool upward = ecgHeader().layout == 3;
    // Picture y grows downward, so layout 3 draws positive samples above the middle, at a
    // sixteenth of the height. At gain 10 a sample of 160 lies 10 pixels up there, but 160 down in
    // other layouts.
    auto y = [&](int s) { return upward ? hgt / 2 - (s * m_Gain / 10) / 16 : hgt / 2 + s * m_Gain / 10; };
    QPainter painter(&picture);
    painter.setPen(QColor(0, 128, 0));
    for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(x) * step, j = static_cast<std::size_t>(x + 1) * step;
        // The segment's end point has the larger index, so testing j covers both reads.
        if (j >= m_Samples.size()) break;
        painter.drawLine(x, y(m_Samples[i]), x + 1, y(m_Samples[j]));
    }
}
