// The maternal ECG strip under the overview: its file and its drawing.
#include <QPainter>
#include <sys/stat.h>

#include "uColor.h"
#include "uEcgData.h"
#include "uFmSelCTG.h"
#include "uImageView.h"
#include "uPrintJob.h"

namespace {
const QColor kSilver(0xC0, 0xC0, 0xC0);
}

void TfrmSelCTG::OpenECGStrip() {
    const TPrintPatientInfo& h = PrintJob().Header();
    // A blank docNo returns before anything is touched, so an earlier file and picture stay.
    if (TrimBlanks(KV_FIELD_BYTES(h, docNo)).empty()) return;
    const std::string path = PrintSettings().fixedECGFile ? DataFilePath("00000000.ecg")
                                                          : DataFilePath(RecordingFileStem(h, true) + ".ecg");
    if (m_EcgFile) {
        std::fclose(m_EcgFile);
        m_EcgFile = nullptr;
    }
    struct stat st{};
    // Read only: the strip is never written, and a read-only file prints.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_EcgFile = std::fopen(path.c_str(), "rb");
    if (m_EcgFile) {
        const long length = static_cast<long>(st.st_size);
        if (length < 1) {
            m_EcgDataKind = kEcgHeaderless;
        } else {
            // Zeroed first, so a file shorter than 100 bytes leaves zeros behind its data.
            uint8_t head[100]{};
            const std::size_t got = std::fread(head, 1, sizeof head, m_EcgFile);
            (void)got;
            m_EcgDataKind = ClassifyECGData(head, static_cast<int>(std::min<long>(length, INT32_MAX)));
        }
        // Undoes the header read, so drawing starts from byte 0.
        std::rewind(m_EcgFile);
    }
    Img_ECG->MatchPictureToControl();
    if (m_EcgFile) {
        DrawECGStrip(Img_ECG, 0, m_EcgFile);
    } else {
        Img_ECG->Picture().fill(kSilver);
        Img_ECG->update();
    }
}

void TfrmSelCTG::DrawECGStrip(TImageView* image, int startSample, std::FILE* file) {
    if (image->width() <= 0 || image->height() <= 0) return;
    image->MatchPictureToControl();
    QImage& img = image->Picture();
    img.fill(kSilver);
    const int speed = PrintSettings().ECGSpeed;
    // A negative speed leaves just the silver background.
    if (speed < 0) {
        image->update();
        return;
    }
    // Static, so the buffer stays off the stack but is shared by all calls; they must not overlap.
    static int16_t samples[kEcgStripSamples];
    const int m = ReadEcgStripSamples(file, m_EcgDataKind, startSample, samples, kEcgStripSamples);
    // Samples per column: at step 4, column 10 joins samples 40 and 44.
    const int step = speed == 0 ? 1 : speed == 1 ? 2 : 4;
    // An index beyond the samples read counts as 0.
    auto at = [&](int i) { return i >= 0 && i < m ? static_cast<int>(samples[i]) : 0; };
    const bool divide = ecgHeader().layout == 3;
    const int half = img.height() / 2;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(ColorFromTColor(0x00FF00));
    for (int x = 0; x < img.width(); ++x) {
        // With m = 100 and step 4, column 24 still joins 96 to 100, so at() must guard the index.
        // With m = 0 the loop ends at once.
        if (step * x > m - 2) break;
        int a = at(step * x), b = at(step * x + step);
        // Integer division truncates toward zero: 100 becomes 6 and -100 becomes -6.
        if (divide) a /= 16, b /= 16;
        // Headerless samples are offset 40 rows from the top, others from the middle; in both,
        // larger values lie lower.
        if (m_EcgDataKind == kEcgHeaderless)
            p.drawLine(x - 1, a + 40, x, b + 40);
        else
            p.drawLine(x - 1, half + a, x, half + b);
    }
    p.end();
    image->update();
}
