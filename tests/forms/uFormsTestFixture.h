/*
 * Gives the language table tests a clean start and a way to check what reached the disk. SetUp
 * clears the file behind the process-wide table, and the helpers read that file into a separate
 * data set, so a test can compare stored rows with what lookups return. LocateRow and CountRows
 * both move the cursor of the data set they are given.
 */
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QVariant>
#include <memory>
#include <ostream>

#include "uClientDataSet.h"
#include "uFormsTestSupport.h"
#include "uLanguageTable.h"

// Must stay in QString's namespace, the global one, for GoogleTest to find it by
// argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Every test starts from a missing table file, read again by the process table.
class TFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file goes before Reload, or the table would take in the previous test's rows.
        QFile::remove(FormsTestTableFile());
        TLanguageTable::GetInstance()->Reload();
    }

    // The table as another program would read it from the file now.
    static std::unique_ptr<TClientDataSet> ReadTableFile(const QString& file = FormsTestTableFile()) {
        auto data = std::make_unique<TClientDataSet>();
        data->LoadFromFile(file);
        return data;
    }

    static bool LocateRow(TClientDataSet& data, const QString& form, const QString& control) {
        return data.Locate("sys_language;frm_name;ctl_name", QVariantList{1, form, control});
    }

    static int CountRows(TClientDataSet& data, const QString& form, const QString& control) {
        int count = 0;
        for (data.First(); !data.Eof(); data.Next()) {
            if (data.FieldByName("sys_language")->AsInteger() == 1 &&
                data.FieldByName("frm_name")->AsString() == form &&
                data.FieldByName("ctl_name")->AsString() == control)
                ++count;
        }
        return count;
    }

    // A file shorter than four bytes gives a shorter array and so compares unequal.
    static bool IsBinaryPacket(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return false;
        return f.read(4) == QByteArray("\x96\x19\xE0\xBD", 4);
    }
};
