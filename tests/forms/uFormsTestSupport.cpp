/*
 * Turns a sample form into a map of plain strings, so that two forms can be compared even when
 * they live in different processes. The child process describes its form, writes the map as
 * key=value lines to standard output and exits; the parent collects that output and parses it back
 * into a map. Formatting and parsing must therefore keep to the same line format.
 */
#include "uFormsTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextStream>

#include "uSampleForm.h"

namespace {

// Joins text, hint, geometry, point size and family with bars: a label 姓名 with hint 病人姓名 at 10,10,
// sized 80 by 22 in 10 point, starts "姓名|病人姓名|10,10,80,22|10|". The position is relative to the
// widget's parent, not to the form.
QString DescribeWidget(QWidget* widget, const QString& text) {
    const QRect g = widget->geometry();
    return QStringLiteral("%1|%2|%3,%4,%5,%6|%7|%8")
        .arg(text, widget->toolTip())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(widget->font().pointSize())
        .arg(widget->font().family());
}

}  // namespace

QMap<QString, QString> DescribeSampleForm(TFrmSampleForm& form) {
    QMap<QString, QString> d;
    d["Form"] = form.windowTitle();
    d["LabelName"] = DescribeWidget(form.LabelName, form.LabelName->text());
    d["LabelUnnamed"] = DescribeWidget(form.LabelUnnamed, form.LabelUnnamed->text());
    d["ButtonOk"] = DescribeWidget(form.ButtonOk, form.ButtonOk->text());
    d["CheckBoxAlarm"] = DescribeWidget(form.CheckBoxAlarm, form.CheckBoxAlarm->text());
    d["GroupBoxBed"] = DescribeWidget(form.GroupBoxBed, form.GroupBoxBed->title());
    d["RadioButtonA"] = DescribeWidget(form.RadioButtonA, form.RadioButtonA->text());
    d["EditName"] = DescribeWidget(form.EditName, form.EditName->text());
    d["DateEditBirth"] = form.DateEditBirth->text();
    for (int i = 0; i < form.PageControlMain->count(); ++i)
        d[form.PageControlMain->widget(i)->objectName()] = form.PageControlMain->tabText(i);
    for (int i = 0; i < form.GridRecords->columnCount(); ++i) {
        // A column has a delegate here only if one was set for that column; otherwise the pointer
        // is null and the column counts as using the grid's font.
        d[QStringLiteral("GridRecords_%1").arg(i)] =
            QStringLiteral("%1|%2|%3")
                .arg(form.GridRecords->horizontalHeaderItem(i)->text())
                .arg(form.GridRecords->horizontalHeader()->sectionSize(i))
                .arg(form.GridRecords->itemDelegateForColumn(i) ? "own font" : "grid font");
    }
    // Qt returns the action's text as its hint when no hint was set.
    d["ActionPrint"] = form.ActionPrint->text() + "|" + form.ActionPrint->toolTip();
    return d;
}

QString FormatSampleDescription(const QMap<QString, QString>& description) {
    QString text;
    for (auto it = description.begin(); it != description.end(); ++it)
        text += it.key() + "=" + it.value() + "\n";
    return text;
}

// Splits at the first equals sign, so "a=b=c" gives key a with value "b=c". Lines without a key
// are dropped, and a value holding a line break would not survive the trip.
QMap<QString, QString> ParseSampleDescription(const QString& text) {
    QMap<QString, QString> d;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf('=');
        if (eq > 0) d[line.left(eq)] = line.mid(eq + 1);
    }
    return d;
}

QMap<QString, QString> DescribeSampleFormInChild(const QString& tableFile, const QString& extraKey) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    QStringList args{"--language-child", tableFile, FormsTestFolder()};
    // The extra key becomes a fifth argument, whose presence alone makes the child look it up.
    if (!extraKey.isEmpty()) args << extraKey;
    child.start(QCoreApplication::applicationFilePath(), args);
    // A child that does not start, runs over 60 seconds, crashes or returns a nonzero code gives
    // the empty map.
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        return {};
    }
    return ParseSampleDescription(QString::fromUtf8(child.readAllStandardOutput()));
}
