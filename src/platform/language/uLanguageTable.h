#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "uCritSec.h"

class TClientDataSet;

// What a row of the language table holds for one form key and control key.
struct TLanguageRow {
    QString Text;
    QString Hint;
    int Left = 0;  // pixels added to the designed left, top, width and height
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Font = 0;  // points added to the designed font size
};

// A row to add. Offsets are written as 0; a hint or font left unset stays
// null in the file and reads as empty or 0.
struct TLanguageNewRow {
    QString FormKey;
    QString ControlKey;
    QString Text;
    std::optional<QString> Hint;
    std::optional<int> Font;
};

// The interface-language table: the rows of LanguageData.xml, keyed by
// (language 1, form class name, control key), case-sensitive. The process has
// one table with one lock, shared by every form and by the packet allocator;
// the file is read in either data-packet form and written in the binary form,
// through a temporary file that replaces the old one.
//
// Every operation takes the table's lock; a caller that needs several steps
// to be one (a form's whole translation) holds GetLock() around them.
class TLanguageTable {
public:
    static constexpr int kLanguage = 1;
    static const char* const kFileName;  // "LanguageData.xml"

    // The process table, created and loaded on first use from the file set by
    // SetFileName, else LanguageData.xml in the program's folder. Creating it
    // also makes it the packet allocator's text lookup.
    static TLanguageTable* GetInstance();
    // Has effect only before the first GetInstance; false afterwards.
    static bool SetFileName(const QString& fileName);
    static QString DefaultFileName();

    // A table of its own (tools, tests): loads fileName now.
    explicit TLanguageTable(const QString& fileName);
    ~TLanguageTable();
    TLanguageTable(const TLanguageTable&) = delete;
    TLanguageTable& operator=(const TLanguageTable&) = delete;

    TCritSec* GetLock() { return &m_Lock; }
    QString FileName() const { return m_FileName; }

    // Reads the file again, dropping rows not yet saved. A missing file gives
    // an empty table. A file that cannot be read is logged, left untouched and
    // never overwritten: the table then works in memory only.
    void Reload();

    bool Find(const QString& formKey, const QString& controlKey, TLanguageRow* row);
    // Adds the row in memory; Save writes it out.
    void AddRow(const TLanguageNewRow& row);
    // Writes the rows added since the last save into the file as it stands
    // now (read again, so what another writer saved since stays), when there
    // are any. False (and logged) when it could not be read or written; the
    // rows stay for the next save.
    [[nodiscard]] bool Save();
    // The row's text; a missing row is added with the default and saved.
    QString GetLanguageText(const QString& formKey, const QString& controlKey, const QString& defaultText);

    int RowCount();
    // False after a file that could not be read: the table will not save.
    bool CanSave();

private:
    void CreateEmpty();
    void CheckFields();
    static void AppendRow(TClientDataSet& data, const TLanguageNewRow& row);

    TCritSec m_Lock;
    QString m_FileName;
    std::unique_ptr<TClientDataSet> m_Data;
    std::vector<TLanguageNewRow> m_Added;  // since the last save
    bool m_Dirty = false;
    bool m_SaveBlocked = false;
};
