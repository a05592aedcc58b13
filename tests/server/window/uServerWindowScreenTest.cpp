// The server's window on a virtual X display without a window manager, as
// the screen shows it: the SQL page's password box draws its prompt and its
// field. The screen goes to <build>/screenshots/xvfb/ by the test's name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "uServerWindowRig.h"

using kvwin::PumpUntil;
using kvwin::TWindowRig;

TEST(ServerWindowScreen, SqlPagesPasswordBoxShowsItsPromptAndField) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display: Qt runs on " << QGuiApplication::platformName().toStdString();
    TWindowRig rig("sqlscreen", "red_fox_runs");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Window.get()));
    rig.OpenPage("TabSheet1");
    QImage shot;
    QRect box, field;
    bool fieldShown = false;
    // The box is modal: it is read and answered from inside its own loop.
    QTimer::singleShot(0, [&] {
        QInputDialog* dialog = nullptr;
        PumpUntil([&] {
            dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            return dialog && QTest::qWaitForWindowExposed(dialog, 100);
        });
        if (!dialog) return;
        auto* edit = dialog->findChild<QLineEdit*>();
        fieldShown = edit && edit->isVisible();
        if (edit) field = QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size());
        box = dialog->frameGeometry();
        // What the X server holds once the box has painted.
        PumpUntil([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            QSet<QRgb> colours;
            for (int y = box.top(); y <= box.bottom(); y += 2)
                for (int x = box.left(); x <= box.right(); x += 2) colours.insert(shot.pixel(x, y) & 0xFFFFFF);
            return colours.size() > 4;
        });
        dialog->reject();
    });
    QTest::mouseClick(rig.Find<QToolButton>("RzToolButton5"), Qt::LeftButton);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    ASSERT_FALSE(shot.isNull()) << "no password box came up";
    shot.save(QDir(folder).filePath(QStringLiteral("SqlPagesPasswordBoxShowsItsPromptAndField.png")));
    ASSERT_TRUE(fieldShown);
    // The box is no black rectangle: its face and its field's white show.
    int black = 0, white = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++all) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            black += p == 0;
            white += p == 0xFFFFFF && field.contains(x, y);
        }
    EXPECT_LT(black, all / 4) << black << " of " << all << " pixels of the box are black";
    EXPECT_GT(white, field.width() * field.height() / 2);
}
