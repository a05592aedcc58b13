/*
 * Sets up a bed document in memory, so that charts and reports can be tested without a server or
 * stored data. The record's constructor does all the filling: points first, then the write
 * position and the analgesia flag, then one posted row in each of the two tables. Tests change
 * single points or patient dates afterwards, before they draw. Installing the templates is a
 * separate step for tests that print.
 */
#pragma once
// A hand-filled labour-analgesia record for the chart, page and record
// window tests: three channels of points, the patient and document rows.
#include <QDir>
#include <QFile>
#include <QString>
#include <initializer_list>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uSampleChannels.h"

namespace analgesiatest {

// Closes the table and clears its field definitions first, so a table already in use can be
// rebuilt. Size 60 goes to each field whatever its type; rows are left to the caller.
inline void MakeTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 60);
    table.CreateDataSet();
}

// Points of the three channels at 45, 65 and 85 (between grid levels) unless set otherwise.
struct TAnalgesiaRecord {
    explicit TAnalgesiaRecord(int points) {
        for (int i = 0; i < points; ++i)
            for (int c = 0; c < 3; ++c) doc.Channels().SetPoint(kChannelAnalgesia1 + c, i, 45 + 20 * c);
        // One past the last point written: points 0 to points - 1 hold values.
        doc.SetDocWritePos(points);
        doc.SetHasAnalgesia(true);
        MakeTable(*doc.CdsPatient(),
                  {{"name", ftString}, {"last_menses", ftDateTime}, {"birthday", ftDateTime}, {"p_id", ftString}});
        doc.CdsPatient()->Append();
        doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("李娜"));
        doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("77"));
        doc.CdsPatient()->Post();
        MakeTable(*doc.CdsDocument(), {{"doc_id", ftString}, {"times", ftString}, {"happen_time", ftDateTime}});
        doc.CdsDocument()->Append();
        doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("5120"));
        doc.CdsDocument()->FieldByName(QStringLiteral("times"))->SetAsString(QStringLiteral("2"));
        // happen is declared further down, but member initializers run before the constructor's
        // body, so it is already set.
        doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(happen);
        doc.CdsDocument()->Post();
    }
    // channel counts from 0; the value 255 marks a point without a value.
    void Set(int channel, int point, int value) { doc.Channels().SetPoint(kChannelAnalgesia1 + channel, point, value); }
    void SetPatientDate(const char* field, double value) {
        doc.CdsPatient()->Edit();
        doc.CdsPatient()->FieldByName(QString::fromLatin1(field))->SetAsDateTime(value);
        doc.CdsPatient()->Post();
    }

    double happen = EncodeDateTime(2026, 3, 5, 8, 30);
    TBedDocument doc{nullptr, nullptr, nullptr};
};

// The shipped templates in the test's program folder.
inline void InstallShippedTemplates() {
    const QDir folder(ClientTestFolder());
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/fr3")).entryList(QDir::Files)) {
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(folder.filePath(QStringLiteral("fr3/") + name));
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/") + name,
                    folder.filePath(QStringLiteral("fr3/") + name));
    }
}

}  // namespace analgesiatest
