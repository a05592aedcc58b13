/*
 * Shows the client's language table in an editable grid, filters it by a search text and writes it
 * back to its file. m_CdsLanguage holds the rows and m_Model presents them to the grid. Refresh
 * reloads the file and rebuilds the model, while search and delete change the dataset and then
 * reload the model. Edits and deletions stay in memory until save, and a refresh before that
 * replaces them with the file's content.
 */
#include "uFrmLanguageConfig.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTableView>
#include <QToolButton>
#include <exception>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uDataSetTableModel.h"
#include "uLanguageTable.h"
#include "uLog.h"

namespace {

// Describes how a known field appears in the grid. TitleKey looks up the translated title, and
// Title is the text passed along with it.
struct TLanguageColumn {
    const char* Field;
    const char* TitleKey;
    const char* Title;
    int WidthChars;  // -1: the grid's default
    bool ReadOnly;
};
// The language, form and control names are read-only; the texts, offsets and comment can be
// edited.
const TLanguageColumn kColumns[] = {
    {"sys_language", "LanguageID", "语言编号", -1, true},
    {"frm_name", "FormName", "窗口名称", 30, true},
    {"ctl_name", "ControlName", "控件名称(标识符)", 30, true},
    {"ctl_text", "ControlText", "显示文本", 30, false},
    {"ctl_hint", "ControlHint", "提示文本", 30, false},
    {"ctl_left", "ControlLeft", "左移值", -1, false},
    {"ctl_top", "ControlTop", "上移值", -1, false},
    {"ctl_width", "ControlWidth", "宽增量", -1, false},
    {"ctl_height", "ControlHeight", "高增量", -1, false},
    {"ctl_font", "ControlFont", "字体增量", 10, false},
    {"comment", "Comment", "备注", -1, false},
};

// Ignores case in field names. Null means the field is not in the table above, and ShowTable then
// uses its raw name as the title.
const TLanguageColumn* LanguageColumnOf(const QString& field) {
    for (const TLanguageColumn& c : kColumns)
        if (field.compare(QLatin1String(c.Field), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Turns an SQL LIKE pattern into a regular expression: %a_b.% becomes .*a.b\..* and must match the
// whole value. Other characters are escaped, so a typed dot is only a dot. Matching is
// case-sensitive, and the option lets % run across line breaks in a text.
QRegularExpression LikeExpression(const QString& pattern) {
    QString rx;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%')) rx += QStringLiteral(".*");
        else if (c == QLatin1Char('_')) rx += QLatin1Char('.');
        else rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::DotMatchesEverythingOption);
}

}  // namespace

// The grid and a first, empty model must exist before the refresh, because ShowTable measures the
// grid's font and deletes the old model.
TFrmLanguageConfig::TFrmLanguageConfig(QWidget* owner, QWidget* parent)
    : TSettingsTabForm(owner, parent), m_CdsLanguage(std::make_unique<TClientDataSet>()) {
    setObjectName(QStringLiteral("FrmLanguageConfig"));
    setWindowTitle(QStringLiteral("语言设置"));
    m_CdsLanguage->SetName(QStringLiteral("CdsLanguage"));
    for (const TLanguageColumn& c : kColumns) GetText(QString::fromLatin1(c.TitleKey), QString::fromUtf8(c.Title));

    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolButtonRefresh = AddToolButton(m_Toolbar, "RzToolButtonRefresh", "刷新");
    RzToolButtonSave = AddToolButton(m_Toolbar, "RzToolButtonSave", "保存");
    RzToolButtonClose = AddToolButton(m_Toolbar, "RzToolButtonClose", "退出");
    connect(RzToolButtonRefresh, &QToolButton::clicked, this, &TFrmLanguageConfig::RzToolButtonRefreshClick);
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmLanguageConfig::RzToolButtonSaveClick);
    connect(RzToolButtonClose, &QToolButton::clicked, this, &TFrmLanguageConfig::CloseSettingsForm);

    m_SearchBar = new QWidget(this);
    m_SearchBar->setObjectName(QStringLiteral("Panel1"));
    auto* bar = new QHBoxLayout(m_SearchBar);
    auto* options = new QGroupBox(QStringLiteral("查询选项："), m_SearchBar);
    options->setObjectName(QStringLiteral("GroupBox1"));
    auto* row = new QHBoxLayout(options);
    // Radio buttons with the same parent exclude each other, so sharing the group box is enough to
    // keep one choice.
    const auto radio = [&](const char* name, const char* caption) {
        auto* button = new QRadioButton(QString::fromUtf8(caption), options);
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
        return button;
    };
    RadioButton3 = radio("RadioButton3", "窗口名称");
    RadioButton4 = radio("RadioButton4", "控件名称");
    RadioButton1 = radio("RadioButton1", "显示文本");
    RadioButton2 = radio("RadioButton2", "备    注");
    // Matches the search handler, which falls back to the form name when none of the other three
    // is checked.
    RadioButton3->setChecked(true);
    bar->addWidget(options);
    Edit1 = new QLineEdit(m_SearchBar);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    bar->addWidget(Edit1, 1);
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), m_SearchBar);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    ButtonSearch = button("ButtonSearch", "查找");
    Button2 = button("Button2", "delete");
    Button5 = button("Button5", "delAll");
    // Both delete buttons stay hidden until ButtonSearchClick meets a text with the configured
    // digest.
    Button2->hide();
    Button5->hide();
    connect(ButtonSearch, &QPushButton::clicked, this, &TFrmLanguageConfig::ButtonSearchClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFrmLanguageConfig::ButtonSearchClick);
    connect(Button2, &QPushButton::clicked, this, &TFrmLanguageConfig::Button2Click);
    connect(Button5, &QPushButton::clicked, this, &TFrmLanguageConfig::Button5Click);

    m_Model = new TDataSetTableModel({}, this);
    DBGrid1 = MakeDataSetGrid(this, "DBGrid1", m_Model);
    m_Model->BindView(DBGrid1);

    ClientBaseFormCreate();
    RzToolButtonRefreshClick();
    LayOut();
}

// Without these deletes the unique_ptr would free the dataset first, as members go before the
// QWidget base deletes its children, and the model would be left pointing at it.
TFrmLanguageConfig::~TFrmLanguageConfig() {
    // The grid's model goes before the dataset it shows.
    delete DBGrid1;
    delete m_Model;
}

QString TFrmLanguageConfig::FileName() const { return ClientFilePath(QString::fromLatin1(TLanguageTable::kFileName)); }

// Builds a new model each time, since the columns depend on the fields of the loaded file. A
// closed dataset gives a grid without columns.
void TFrmLanguageConfig::ShowTable() {
    // Every field in the file's order; titles, widths and read-only columns
    // from the table above.
    std::vector<TDataSetTableModel::TColumn> columns;
    const int charWidth = DBGrid1->fontMetrics().averageCharWidth();
    for (int i = 0; m_CdsLanguage->Active() && i < m_CdsLanguage->FieldCount(); ++i) {
        const QString name = m_CdsLanguage->Fields(i)->FieldName();
        TDataSetTableModel::TColumn column{name, name};
        if (const TLanguageColumn* shown = LanguageColumnOf(name)) {
            column.Title = GetText(QString::fromLatin1(shown->TitleKey), QString::fromUtf8(shown->Title));
            // With an average character width of 7 pixels, 30 characters give 218 pixels, 8 of
            // them for padding. -1 is passed through as the default width.
            column.Width = shown->WidthChars < 0 ? -1 : shown->WidthChars * charWidth + 8;
            column.ReadOnly = shown->ReadOnly;
        }
        columns.push_back(column);
    }
    auto* model = new TDataSetTableModel(std::move(columns), this);
    // The view gets the new model before the old one is deleted, so it never holds a dangling
    // pointer.
    DBGrid1->setModel(model);
    model->BindView(DBGrid1);
    // Applies the column settings again after each reset. The handler uses m_Model, so that must
    // already point to the new model when Load runs.
    QObject::connect(model, &QAbstractItemModel::modelReset, DBGrid1, [this] {
        if (m_Model) m_Model->ApplyColumns(DBGrid1);
    });
    delete m_Model;
    m_Model = model;
    m_Model->Load(m_CdsLanguage.get());
    m_Model->ApplyColumns(DBGrid1);
}

// Clears the filter first, so a reload shows the full table whatever was searched before.
void TFrmLanguageConfig::RzToolButtonRefreshClick() {
    m_CdsLanguage->SetFiltered(false);
    m_CdsLanguage->SetFilter({});
    try {
        if (!QFileInfo::exists(FileName()))
            throw std::runtime_error(QStringLiteral("Cannot open file \"%1\".").arg(FileName()).toStdString());
        m_CdsLanguage->LoadFromFile(FileName());
    } catch (const std::exception& e) {
        // After a failed load the dataset is closed and the grid emptied before the message
        // appears. Search, delete and save then do nothing to the table, because they check
        // Active().
        m_CdsLanguage->Close();
        ShowTable();
        KV_LOG_ERROR("TFrmLanguageConfig", "language table not loaded: %s", e.what());
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    ShowTable();
}

bool TFrmLanguageConfig::Like(const QString& value, const QString& pattern) {
    return LikeExpression(pattern).match(value).hasMatch();
}

// Searches the column picked by the radio buttons for the text anywhere in its value. Typed % and
// _ act as wildcards.
void TFrmLanguageConfig::ButtonSearchClick() {
    const QString text = Edit1->text();
    if (m_ClientConfig && !m_ClientConfig->LanguageCodeMD5.isEmpty()) {
        // The digest is taken from the text as typed, spaces included, while the filter uses the
        // trimmed text. This comes before the check for an open table, and a matching text still
        // goes on to be used as a filter.
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
        if (QString::fromLatin1(digest).compare(m_ClientConfig->LanguageCodeMD5.trimmed(), Qt::CaseInsensitive) == 0) {
            Button2->show();
            Button5->show();
        }
    }
    if (!m_CdsLanguage->Active()) return;
    const QString trimmed = text.trimmed();
    // A blank search switches the filter off and brings back the full list.
    if (trimmed.isEmpty()) {
        m_CdsLanguage->SetFiltered(false);
    } else {
        const char* field = RadioButton4->isChecked()   ? "ctl_name"
                            : RadioButton1->isChecked() ? "ctl_text"
                            : RadioButton2->isChecked() ? "comment"
                                                        : "frm_name";
        const QString name = QString::fromLatin1(field);
        const QRegularExpression like = LikeExpression(QLatin1Char('%') + trimmed + QLatin1Char('%'));
        // Read through the dataset handed in: a clone filters with it too.
        m_CdsLanguage->SetFilter([name, like](TClientDataSet& ds) {
            TField* column = ds.FindField(name);
            return column && !column->IsNull() && like.match(column->AsString()).hasMatch();
        });
        m_CdsLanguage->SetFiltered(true);
    }
    m_CdsLanguage->First();
    m_Model->Reload();
}

// Removes the current row from the dataset only; the file changes with the next save.
void TFrmLanguageConfig::Button2Click() {
    if (!m_CdsLanguage->Active() || m_CdsLanguage->IsEmpty()) return;
    m_CdsLanguage->Delete();
    m_Model->Reload();
}

// Repeats until the dataset is empty instead of stepping on, since each deletion already brings
// another row under the cursor.
void TFrmLanguageConfig::Button5Click() {
    if (!m_CdsLanguage->Active()) return;
    m_CdsLanguage->First();
    while (!m_CdsLanguage->IsEmpty()) m_CdsLanguage->Delete();
    m_Model->Reload();
}

void TFrmLanguageConfig::RzToolButtonSaveClick() {
    if (!m_CdsLanguage->Active()) return;
    try {
        // An edit still open in the grid is posted first, or its value would be missing from the
        // written packet.
        if (m_CdsLanguage->State() == dsEdit || m_CdsLanguage->State() == dsInsert) m_CdsLanguage->Post();
        // Folds the change log into the data, so the file gets the current rows without a record
        // of earlier edits.
        m_CdsLanguage->MergeChangeLog();
        const QByteArray packet = m_CdsLanguage->SaveToBytes(dfBinary);
        // QSaveFile writes to a temporary file and replaces the old one only in commit(). If
        // opening, writing or committing fails, the previous language file stays as it was.
        QSaveFile file(FileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(packet) != packet.size() || !file.commit())
            throw std::runtime_error(
                QStringLiteral("Cannot create file \"%1\". %2").arg(FileName(), file.errorString()).toStdString());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmLanguageConfig", "language table not saved: %s", e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TFrmLanguageConfig::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    m_SearchBar->setGeometry(0, 40, width(), 84);
    // 124 is the toolbar's 40 plus the search bar's 84; a form 600 pixels high leaves 476 for the
    // grid.
    DBGrid1->setGeometry(0, 124, width(), std::max(0, height() - 124));
}
