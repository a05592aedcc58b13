// The partogram window and its preview as the midwife sees them, on a
// virtual display: points, lines, the entry panel open.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTableView>

#include "uClientTestSupport.h"
#include "uPartogramRig.h"
#include "uPrintViewBase.h"

TEST(PartogramScreen, WindowAndPreview) {
    // The check stands before the rig is made, so a run on another platform plugin skips without
    // building a window.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    TPartogramRig rig;
    rig.AddPoint(1, 1, 3, 4);
    rig.AddPoint(1, 2, 5, 2.8);
    rig.AddPoint(1, 3, 7, 1);
    rig.AddPoint(2, 1, 2, 7);
    rig.AddPoint(2, 2, 4.5, 5.5);
    rig.AddPoint(2, 3, 7, 4);
    rig.AddPoint(3, 1, 8.2, 0);
    rig.SetCell(1, 0, QStringLiteral("08:00"));
    rig.SetCell(2, 0, QStringLiteral("120/80"));
    rig.SetCell(4, 0, QStringLiteral("140"));
    // Treatments are stored as list numbers, each followed by a comma; this cell holds numbers 1
    // and 3.
    rig.SetCell(7, 0, QStringLiteral("1,3,"));
    rig.SetCell(2, 2, QStringLiteral("118/76"));
    TFrmPartogram& form = rig.Open();
    form.resize(1400, 900);
    // The layout widens the panel only once events are processed, and the redraw below must see
    // the new width.
    ASSERT_TRUE(PumpUntil([&] { return form.Panel3->width() == 1400; }, 5000));
    form.RedrawChart();
    form.Image1MouseMove(QPoint(500, 200));
    // The pointer is placed inside section 3 before the click handler runs. Column 0 holds the
    // descriptions, so column 3 is hour 2, the one filled with 118/76.
    form.DBGrid1MouseMove(form.DBGrid1->horizontalHeader()->sectionViewportPosition(3) + 20);
    form.DBGrid1CellClick(3);
    ASSERT_TRUE(form.Panel1->isVisible());
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    ASSERT_TRUE(form.grab().toImage().save(QDir(folder).filePath(QStringLiteral("partogram.png"))));

    // Closes the entry panel, so that the preview is opened from the plain window.
    form.SpeedButtonCancelClick();
    form.ButtonPrintView->click();
    auto* view = dynamic_cast<TFrmPrintViewBase*>(form.PrintView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return view->isVisible(); }, 10000));
    view->resize(1300, 950);
    ASSERT_TRUE(view->grab().toImage().save(QDir(folder).filePath(QStringLiteral("partogram_preview.png"))));
    view->close();
}
