/*
 * Keeps the interface texts in one in-memory dataset, loaded from the file by Reload and searched
 * by language, form key and control key. A lookup that misses adds its default text as a row, and
 * Save then reads the file again, appends the rows it lacks and replaces it. The dataset, the list
 * of added rows and the two save flags are shared state under m_Lock. After a failed load the
 * table goes on with an empty dataset and Save writes nothing until a Reload succeeds.
 */
#include "uLanguageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <atomic>
#include <mutex>

#include "uClientDataSet.h"
#include "uLog.h"

const char* const TLanguageTable::kFileName = "LanguageData.xml";

namespace {

// The order must match the value lists built in Find and Save: language, form key, control key.
const char* const kLangKeyFields = "sys_language;frm_name;ctl_name";

// Guards the file name and the creation of the process table; the rows have their own lock in the
// table.
std::mutex g_LangInstanceLock;
QString g_LangFileName;
std::atomic<TLanguageTable*> g_LangInstance{nullptr};

QString LangFieldText(TClientDataSet& data, const char* name) {
    TField* field = data.FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

// A missing field, a null or a text that is no number all give 0, so one bad cell does not make
// the whole row unreadable.
int LangFieldNumber(TClientDataSet& data, const char* name) {
    TField* field = data.FindField(QString::fromLatin1(name));
    if (!field || field->IsNull()) return 0;
    try {
        return field->AsInteger();
    } catch (const EDataSetError&) {
        return 0;
    }
}

// A field the file does not have is skipped. CheckFields insists on four fields only, so a table
// without ctl_hint or the offsets still takes new rows.
void SetLangText(TClientDataSet& data, const char* name, const QString& value) {
    if (TField* field = data.FindField(QString::fromLatin1(name))) field->SetAsString(value);
}

void SetLangNumber(TClientDataSet& data, const char* name, int value) {
    if (TField* field = data.FindField(QString::fromLatin1(name))) field->SetAsInteger(value);
}

}  // namespace

TLanguageTable* TLanguageTable::GetInstance() {
    // Once the table exists, callers get by without the mutex. The acquire load pairs with the
    // release store below, so a thread that sees the pointer also sees the finished table.
    TLanguageTable* table = g_LangInstance.load(std::memory_order_acquire);
    if (table) return table;
    std::lock_guard<std::mutex> guard(g_LangInstanceLock);
    // Looked at again under the mutex, as another thread may have created the table in the
    // meantime; the mutex already gives the ordering, so relaxed is enough.
    table = g_LangInstance.load(std::memory_order_relaxed);
    if (!table) {
        // Lives until the process ends: threads may look texts up during exit.
        table = new TLanguageTable(g_LangFileName.isEmpty() ? DefaultFileName() : g_LangFileName);
        g_LangInstance.store(table, std::memory_order_release);
    }
    return table;
}

bool TLanguageTable::SetFileName(const QString& fileName) {
    std::lock_guard<std::mutex> guard(g_LangInstanceLock);
    // The table has read its file by then, so a new name would no longer reach it.
    if (g_LangInstance.load()) return false;
    g_LangFileName = fileName;
    return true;
}

QString TLanguageTable::DefaultFileName() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kFileName));
}

TLanguageTable::TLanguageTable(const QString& fileName) : m_FileName(fileName) {
    Reload();
}

TLanguageTable::~TLanguageTable() = default;

void TLanguageTable::CreateEmpty() {
    m_Data = std::make_unique<TClientDataSet>();
    TFieldDefs& defs = m_Data->FieldDefs();
    defs.Add("sys_language", ftInteger);
    defs.Add("frm_name", ftString, 100);
    defs.Add("ctl_name", ftString, 100);
    defs.Add("ctl_text", ftString, 1000);
    defs.Add("ctl_hint", ftString, 1000);
    defs.Add("ctl_left", ftInteger);
    defs.Add("ctl_top", ftInteger);
    defs.Add("ctl_width", ftInteger);
    defs.Add("ctl_height", ftInteger);
    defs.Add("ctl_font", ftInteger);
    m_Data->CreateDataSet();
}

// Throws on the first missing field, which Reload handles in the same way as an unreadable file.
void TLanguageTable::CheckFields() {
    for (const char* name : {"sys_language", "frm_name", "ctl_name", "ctl_text"}) {
        if (!m_Data->FindField(QString::fromLatin1(name)))
            throw EDataSetError(QStringLiteral("the field %1 is missing").arg(QString::fromLatin1(name)));
    }
}

void TLanguageTable::AppendRow(TClientDataSet& data, const TLanguageNewRow& row) {
    data.Append();
    try {
        SetLangNumber(data, "sys_language", kLanguage);
        SetLangText(data, "frm_name", row.FormKey);
        SetLangText(data, "ctl_name", row.ControlKey);
        SetLangText(data, "ctl_text", row.Text);
        if (row.Hint) SetLangText(data, "ctl_hint", *row.Hint);
        for (const char* name : {"ctl_left", "ctl_top", "ctl_width", "ctl_height"})
            SetLangNumber(data, name, 0);
        if (row.Font) SetLangNumber(data, "ctl_font", *row.Font);
        data.Post();
    } catch (...) {
        // Drops the half-filled row, so the dataset does not stay in insert state when a field or
        // Post throws.
        data.Cancel();
        throw;
    }
}

void TLanguageTable::Reload() {
    KV_AUTOLOCK(&m_Lock);
    m_Dirty = false;
    m_Added.clear();
    // Cleared on each load, so a file repaired on disk can be saved to again after a Reload.
    m_SaveBlocked = false;
    if (!QFileInfo::exists(m_FileName)) {
        KV_LOG_INFO("TLanguageTable::Reload", "%s not found; starting an empty table",
                    m_FileName.toUtf8().constData());
        CreateEmpty();
        return;
    }
    auto data = std::make_unique<TClientDataSet>();
    try {
        data->LoadFromFile(m_FileName);
        // CheckFields looks at m_Data, so the dataset moves in first; if the check throws,
        // CreateEmpty below replaces it.
        m_Data = std::move(data);
        CheckFields();
    } catch (const std::exception& e) {
        // Keep the translator's file as it is; work with the designed texts.
        KV_LOG_ERROR("TLanguageTable::Reload", "err1101:cannot read %s (%s); it will not be overwritten",
                     m_FileName.toUtf8().constData(), e.what());
        CreateEmpty();
        m_SaveBlocked = true;
    }
}

// Locate makes the found row current and the fields are read from there, so both happen under one
// lock. A null row only asks whether the key exists; on false, row is left as it was.
bool TLanguageTable::Find(const QString& formKey, const QString& controlKey, TLanguageRow* row) {
    KV_AUTOLOCK(&m_Lock);
    const QVariantList key{kLanguage, formKey, controlKey};
    if (!m_Data->Locate(QString::fromLatin1(kLangKeyFields), key)) return false;
    if (row) {
        TClientDataSet& data = *m_Data;
        row->Text = LangFieldText(data, "ctl_text");
        row->Hint = LangFieldText(data, "ctl_hint");
        row->Left = LangFieldNumber(data, "ctl_left");
        row->Top = LangFieldNumber(data, "ctl_top");
        row->Width = LangFieldNumber(data, "ctl_width");
        row->Height = LangFieldNumber(data, "ctl_height");
        row->Font = LangFieldNumber(data, "ctl_font");
    }
    return true;
}

// Does not look for an equal key; callers check with Find first, under the same lock if the two
// must be one step.
void TLanguageTable::AddRow(const TLanguageNewRow& row) {
    KV_AUTOLOCK(&m_Lock);
    AppendRow(*m_Data, row);
    m_Added.push_back(row);
    m_Dirty = true;
}

bool TLanguageTable::Save() {
    KV_AUTOLOCK(&m_Lock);
    // Nothing to write counts as success; unsaved rows in a blocked table give false.
    if (!m_Dirty || m_SaveBlocked) return !m_Dirty;
    m_Data->MergeChangeLog();
    // The file as it stands, with the rows added here that it lacks: what the
    // editor or a language copy saved since this table was read stays.
    QByteArray packet;
    try {
        if (QFileInfo::exists(m_FileName)) {
            TClientDataSet file;
            file.LoadFromFile(m_FileName);
            for (const TLanguageNewRow& row : m_Added) {
                const QVariantList key{kLanguage, row.FormKey, row.ControlKey};
                // A row already in the file wins. With A and B added here and A since saved by the
                // editor, A keeps the editor's text and only B is appended. The same test drops a
                // key that was added twice.
                if (file.Locate(QString::fromLatin1(kLangKeyFields), key)) continue;
                AppendRow(file, row);
            }
            file.MergeChangeLog();
            packet = file.SaveToBytes(dfBinary);
        } else {
            // Without a file there is nothing to merge with, so the whole table in memory is
            // written, not just the added rows.
            packet = m_Data->SaveToBytes(dfBinary);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TLanguageTable::Save", "err1102:cannot read %s again: %s", m_FileName.toUtf8().constData(),
                     e.what());
        return false;
    }
    // Written beside the old file and renamed over it, so a reader (another
    // program start, the language editor) never sees half a table.
    QSaveFile file(m_FileName);
    // The old file is replaced only by commit; a failed open or a short write leaves it as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(packet) != packet.size() || !file.commit()) {
        KV_LOG_ERROR("TLanguageTable::Save", "err1102:cannot write %s: %s", m_FileName.toUtf8().constData(),
                     file.errorString().toUtf8().constData());
        return false;
    }
    // Reached only after the commit, so a failure above keeps the rows for the next try.
    m_Added.clear();
    m_Dirty = false;
    return true;
}

QString TLanguageTable::GetLanguageText(const QString& formKey, const QString& controlKey,
                                        const QString& defaultText) {
    // Held over search, add and save, so two threads missing the same key cannot both add it.
    // Find, AddRow and Save take the lock again, so it must be re-entrant.
    KV_AUTOLOCK(&m_Lock);
    TLanguageRow row;
    if (Find(formKey, controlKey, &row)) return row.Text;
    AddRow({formKey, controlKey, defaultText, std::nullopt, std::nullopt});
    // A table not written is logged there and stays dirty: the next save writes the row.
    (void)Save();
    return defaultText;
}

int TLanguageTable::RowCount() {
    KV_AUTOLOCK(&m_Lock);
    // Counts rows not yet saved as well.
    return m_Data->RecordCount();
}

bool TLanguageTable::CanSave() {
    KV_AUTOLOCK(&m_Lock);
    return !m_SaveBlocked;
}
