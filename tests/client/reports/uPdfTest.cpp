// The PDF writer on real bitmaps, read back with poppler: pages, sizes,
// document information, the pixels of a page, the page limit and a
// missing bitmap.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "uClientTestSupport.h"
#include "uLog.h"
#include "uPdf.h"

namespace {

// Returns what the program wrote to standard output, or an empty string when it cannot be started
// or runs longer than a minute. The exit code and standard error are dropped, so a check that
// needs them has to run its own QProcess.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Three bitmaps of 793 x 1122, each with its own pattern.
void WriteBitmaps(const QString& folder, const QString& name, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage image(793, 1122, QImage::Format_RGB888);
        image.fill(Qt::white);
        // Every seventh column is coloured, and the colour depends on the bitmap's index, so
        // swapped or repeated pages show up. At x = 7, y = 0 bitmap 0 holds (21, 0, 7) and bitmap
        // 1 holds (101, 40, 7).
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); x += 7)
                image.setPixelColor(x, y, QColor((x * 3 + i * 80) % 256, (y + i * 40) % 256, (x + y) % 256));
        // A failed save marks the test as failed but leaves only this helper; the calling test
        // runs on.
        ASSERT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral("_%1.bmp").arg(i)), "BMP"));
    }
}

QString DocFolder() {
    return QDir(ClientTestFolder()).filePath(QStringLiteral("Doc"));
}

QString PdfOf(const QString& docId) {
    return QDir(ClientTestFolder()).filePath(QStringLiteral("PDFFile/") + docId + QStringLiteral(".pdf"));
}

TEST(Pdf, BindsTheBitmapsOnePageEachAtTheirSize) {
    // The last checks read the log, so logging has to be on before SavePDF runs.
    TLog::GetInstance()->SetActive(true);
    TLog::GetInstance()->SetLevel(LOG_INFO);
    WriteBitmaps(DocFolder(), QStringLiteral("7001"), 3);
    // Other bytes already stand under the target name, so SavePDF has to replace an existing file
    // rather than refuse it or append to it.
    QFile stale(PdfOf(QStringLiteral("7001")));
    QDir().mkpath(QFileInfo(stale).path());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier report");
    stale.close();
    // The second argument is the index of the last bitmap, not their number: 2 covers 7001_0 to
    // 7001_2 and gives three pages.
    ASSERT_TRUE(TPdf().SavePDF(QStringLiteral("7001"), 2));
    const QString info = RunTool(QStringLiteral("pdfinfo"), {PdfOf(QStringLiteral("7001"))});
    // The line end in the pattern keeps a count such as 30 from passing as 3.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author:\\s+Korvan\\n"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+image.c\\n"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+image sample \\(C\\)\\n"))));
    // Given a page range, pdfinfo prints a size for each page in it. One bitmap pixel becomes one
    // point, hence 793 x 1122 pts three times.
    const QString sizes = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                         QStringLiteral("3"), PdfOf(QStringLiteral("7001"))});
    EXPECT_EQ(sizes.count(QStringLiteral("793 x 1122 pts")), 3) << sizes.toStdString();
    // A well-formed file: poppler repairs nothing (it would say so on stderr).
    QProcess check;
    check.start(QStringLiteral("pdftotext"), {PdfOf(QStringLiteral("7001")), QStringLiteral("-")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_TRUE(check.readAllStandardError().isEmpty());

    // Page 2 at 72 dpi is bitmap 2, pixel for pixel (cairo draws an image at 1:1
    // without resampling it).
    const QString prefix = QDir(ClientTestFolder()).filePath(QStringLiteral("p2"));
    // At 72 dpi one point is one pixel, so the page comes back at the bitmap's own size. With
    // -singlefile the output is named p2.png, without a page number.
    RunTool(QStringLiteral("pdftocairo"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                     QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                     QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                     PdfOf(QStringLiteral("7001")), prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    const QImage bitmap(QDir(DocFolder()).filePath(QStringLiteral("7001_1.bmp")));
    // The loop below reads both images at the same coordinates, so unequal sizes must stop the
    // test here.
    ASSERT_EQ(page.size(), bitmap.size());
    int differing = 0, worst = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb a = page.pixel(x, y), b = bitmap.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > 0) ++differing;
            worst = std::max(worst, d);
        }
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst;

    const QString log = ClientLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("SavePDF_Init,id:7001,index:2")));
    EXPECT_EQ(log.count(QStringLiteral("Found File:7001_")), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("SavePDF_OUT_TRY")));
}

TEST(Pdf, WritesNothingBeyondTheLimitOrWithABitmapMissing) {
    TLog::GetInstance()->SetActive(true);
    TLog::GetInstance()->SetLevel(LOG_INFO);
    // An index of 500 is turned down before the opening log line is written, which the third check
    // relies on.
    EXPECT_FALSE(TPdf().SavePDF(QStringLiteral("7002"), 500));
    EXPECT_FALSE(QFileInfo::exists(PdfOf(QStringLiteral("7002"))));
    EXPECT_FALSE(ClientLogText().contains(QStringLiteral("SavePDF_Init,id:7002")));

    WriteBitmaps(DocFolder(), QStringLiteral("7003"), 3);  // pages 0 to 2: page 3 is missing
    EXPECT_FALSE(TPdf().SavePDF(QStringLiteral("7003"), 3));
    EXPECT_FALSE(QFileInfo::exists(PdfOf(QStringLiteral("7003"))));
    const QString log = ClientLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("IMG_NO:3"))) << log.right(2000).toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("SavePDF_LOAD_FINISH")), log.indexOf(QStringLiteral("IMG_NO:3")));
}

TEST(Pdf, SavesTheFigoReportIntoAFolderWhateverTheWorkingFolder) {
    WriteBitmaps(QDir(ClientTestFolder()).filePath(QStringLiteral("FIGO")), QStringLiteral("王芳"), 2);
    QTemporaryDir elsewhere;
    // The working folder belongs to the whole process, so it is kept here and put back for the
    // tests that follow.
    const QString keep = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // This folder does not exist yet; SavePDFToFolder has to create it.
    const QString target = elsewhere.filePath(QStringLiteral("chosen"));
    // The result is held back because a failing ASSERT returns at once and would skip the restore
    // on the next line.
    const bool saved = TPdf().SavePDFToFolder(QStringLiteral("王芳"), 1, target);
    QDir::setCurrent(keep);
    ASSERT_TRUE(saved);
    const QString info = RunTool(QStringLiteral("pdfinfo"), {QDir(target).filePath(QStringLiteral("王芳.pdf"))});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
}

}  // namespace
