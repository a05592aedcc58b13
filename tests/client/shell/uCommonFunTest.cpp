/*
 * Tests the client's shared helpers for temporary files, for passing dataset packets through a
 * stream and for drawing pictures. The stream test makes an edit and an insert, sends them through
 * a memory stream and loads them into a fresh dataset. The picture test reads single pixels at the
 * corners of the target rectangle and just outside it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "uClientDataSet.h"
#include "uCommonFun.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"

TEST(CommonFun, TempFilesFromManyThreadsAreDistinct) {
    std::mutex lock;
    std::vector<QString> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // Called before the lock is taken, so that the threads really overlap inside it;
                // the mutex protects the list of names alone.
                const QString name = GetTempFile();
                std::lock_guard<std::mutex> guard(lock);
                names.push_back(name);
            }
        });
    for (auto& thread : threads) thread.join();
    // A set drops duplicates. The 8 threads take 25 names each, so one name given out twice would
    // leave 199 in the set against 200 in the list.
    const std::set<QString> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (const QString& name : names) {
        const QFileInfo file(name);
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("kv_"))) << name.toStdString();
        // The file exists already, though empty, which keeps its name taken for later calls.
        EXPECT_EQ(file.size(), 0);
        EXPECT_FALSE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup));
        QFile::remove(name);
    }
}

TEST(CommonFun, ADeltaThroughTheStreamLoadsBackWithItsChangeLog) {
    TClientDataSet patients;
    patients.FieldDefs().Add("p_id", ftInteger);
    patients.FieldDefs().Add("name", ftString, 40);
    patients.CreateDataSet();
    patients.Append();
    patients.FieldByName("p_id")->SetAsInteger(1);
    patients.FieldByName("name")->SetAsString(QStringLiteral("王芳"));
    patients.Post();
    // Makes the first record the unchanged base. Without this the edit below would fall on a
    // record that is itself still a new insert, and the delta would hold no pair of old and new
    // values.
    patients.MergeChangeLog();
    patients.Edit();
    patients.FieldByName("name")->SetAsString(QStringLiteral("王芳芳"));
    patients.Post();
    patients.Append();
    patients.FieldByName("p_id")->SetAsInteger(2);
    patients.Post();

    TMemoryStream stream;
    // Leaves three bytes in the stream with the position behind them. VariantToStream has to
    // replace them and go back to the start, or the load below would not begin at the packet.
    stream.Write("old", 3);
    VariantToStream(patients.DeltaPacket(dfBinary), &stream);
    EXPECT_EQ(stream.Position(), 0);
    TClientDataSet delta;
    delta.LoadFromStream(stream);
    EXPECT_TRUE(delta.IsDelta());
    ASSERT_EQ(delta.RecordCount(), 3);  // old and new values of the edit, then the insert
    delta.First();
    EXPECT_EQ(delta.UpdateStatus(), usUnmodified);
    EXPECT_EQ(delta.FieldByName("name")->AsString(), QStringLiteral("王芳"));
    delta.Next();
    EXPECT_EQ(delta.UpdateStatus(), usModified);
    EXPECT_EQ(delta.FieldByName("name")->AsString(), QStringLiteral("王芳芳"));
    delta.Next();
    EXPECT_EQ(delta.UpdateStatus(), usInserted);

    // The whole data with its change log.
    VariantToStream(patients.Data(), &stream);
    TClientDataSet copy;
    copy.LoadFromStream(stream);
    // The edit adds no record here, unlike in the delta: two patients, and two changes, which are
    // the edit and the insert.
    EXPECT_EQ(copy.RecordCount(), 2);
    EXPECT_EQ(copy.ChangeCount(), 2);
    VariantToStream(patients.Data(), nullptr);  // nothing happens
}

TEST(CommonFun, PictureFilesAreDrawnStretched) {
    QTemporaryDir dir;
    TMessageBoxRecorder boxes;
    QImage canvasImage(40, 20, QImage::Format_RGB32);
    canvasImage.fill(Qt::white);
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    ASSERT_TRUE(picture.save(dir.filePath("logo.png")));
    {
        // The inner block closes the file, so its bytes are written out before the picture is
        // loaded.
        QFile bad(dir.filePath("bad.png"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
    }
    {
        QPainter canvas(&canvasImage);
        // A missing file only returns false, while one that exists but cannot be read as a picture
        // also raises a box. That is why exactly one box is counted at the end.
        EXPECT_FALSE(DrawPictureFile(canvas, 0, 0, 20, 10, dir.filePath("missing.png")));
        EXPECT_TRUE(boxes.Boxes().empty());
        // The numbers are left, top, right and bottom, with the last two outside the picture. From
        // 10, 5 to 30, 15 it covers columns 10 to 29 and rows 5 to 14, so the checks below find
        // blue at 29, 14 and white at 30, 15.
        EXPECT_TRUE(DrawPictureFile(canvas, 10, 5, 30, 15, dir.filePath("logo.png")));
        EXPECT_FALSE(DrawPictureFile(canvas, 0, 0, 20, 10, dir.filePath("bad.png")));
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(canvasImage.pixelColor(10, 5), QColor(0, 0, 255));
    EXPECT_EQ(canvasImage.pixelColor(29, 14), QColor(0, 0, 255));
    EXPECT_EQ(canvasImage.pixelColor(30, 15), QColor(Qt::white));
    EXPECT_EQ(canvasImage.pixelColor(9, 5), QColor(Qt::white));

    QLabel image;
    image.resize(8, 8);
    image.setPixmap(QPixmap::fromImage(picture));
    QPainter canvas(&canvasImage);
    // The picture comes from the label's pixmap and fills the given rectangle, whatever the
    // label's own size of 8 by 8; the last pixel drawn is 4, 4.
    EXPECT_TRUE(DrawImageStretched(canvas, 0, 0, 5, 5, &image));
    canvas.end();
    EXPECT_EQ(canvasImage.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(canvasImage.pixelColor(4, 4), QColor(0, 0, 255));
}
