/*
 * Edits a report template as XML text, checks it and shows it laid out. The text in the editor is
 * the one source: checking, previewing, saving and the caller's Template() each read it afresh. A
 * check must pass before the preview loads the text into the dialog's own engine and before OK
 * closes the dialog. Passing means only that the XML can be read; a missing dataset or field is
 * listed but stops nothing.
 */
#include "uReportDesigner.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QVBoxLayout>
#include <set>

#include "uClientDataSet.h"
#include "uFr3Template.h"
#include "uLog.h"
#include "uOpenFileChooser.h"
#include "uReportBands.h"
#include "uReportEngine.h"
#include "uReportMessages.h"
#include "uReportPreview.h"
#include "uSaveFileChooser.h"

namespace {

const char* const kDesignerTag = "TFrmReportDesigner";

// Gives the class name that the check list shows for a band. The return after the switch covers a
// value outside the listed kinds with a null string.
QString BandKindName(TReportBandKind kind) {
    switch (kind) {
        case TReportBandKind::ReportTitle: return QStringLiteral("TfrxReportTitle");
        case TReportBandKind::PageHeader: return QStringLiteral("TfrxPageHeader");
        case TReportBandKind::MasterData: return QStringLiteral("TfrxMasterData");
        case TReportBandKind::Footer: return QStringLiteral("TfrxFooter");
        case TReportBandKind::ReportSummary: return QStringLiteral("TfrxReportSummary");
        case TReportBandKind::PageFooter: return QStringLiteral("TfrxPageFooter");
    }
    return QString();
}

}  // namespace

QByteArray NewReportTemplate() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"4.0\" ScriptLanguage=\"PascalScript\">\n"
        "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\"/>\n"
        "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
        "Orientation=\"poPortrait\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "  </TfrxReportPage>\n"
        "</TfrxReport>\n");
}

// Two readers go over the same bytes: ParseFr3Template gives pages and views, ReadReportBands
// gives the bands and what is not drawn. Only a failure of the first leaves Ok false, and then
// nothing else is listed. Later problems are added with Ok already true.
TReportTemplateCheck CheckReportTemplate(const QByteArray& xml, const TReportDataSetLookup& dataSet) {
    TReportTemplateCheck check;
    TFr3Template parsed;
    QString error;
    if (!ParseFr3Template(xml, parsed, error)) {
        check.Problems << QStringLiteral("模板不可读: ") + error;
        return check;
    }
    const TReportBandLayout layout = ReadReportBands(xml);
    check.Ok = true;
    for (const TFr3Page& page : parsed.Pages)
        if (page.ReportPage)
            check.Lines << QStringLiteral("页面 %1 (%2 x %3 mm)").arg(page.Name).arg(page.PaperWidth).arg(page.PaperHeight);
    // Every dataset and field named: by bands, by bound memos and inside memo texts.
    std::set<std::pair<QString, QString>> named;  // dataset, field (empty: the dataset alone)
    // The set keeps each dataset and field pair once, however many views name it, so the same
    // missing field is reported a single time. A band adds its dataset with an empty field, which
    // asks only whether the dataset exists.
    for (const TReportBand& band : layout.Bands) {
        QString line = QStringLiteral("带区 %1 (%2)").arg(band.Name, BandKindName(band.Kind));
        if (!band.DataSet.isEmpty()) {
            line += QStringLiteral(" 数据集 ") + band.DataSet;
            named.insert({band.DataSet, QString()});
        }
        check.Lines << line;
    }
    // Finds field references inside a text. In [frxDBDataSet1."name"] the first capture is
    // frxDBDataSet1 and the second is name. One text can hold several, so globalMatch walks
    // through them all.
    static const QRegularExpression kFieldRef(QStringLiteral("\\[(\\w+)\\.\"([^\"]*)\"\\]"));
    for (const TFr3View& view : parsed.Views) {
        check.Lines << QStringLiteral("视图 %1 (%2)").arg(view.Name, view.ClassName);
        // A view that names a dataset but no field gives an empty field here, and so is checked
        // like a band.
        if (!view.DataSetName.isEmpty()) named.insert({view.DataSetName, view.DataField});
        for (auto it = kFieldRef.globalMatch(view.Text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            named.insert({m.captured(1), m.captured(2)});
        }
    }
    for (const auto& [name, field] : named) {
        TClientDataSet* ds = dataSet ? dataSet(name) : nullptr;
        if (!ds) {
            check.Problems << QStringLiteral("数据集 %1 没有对应的查询").arg(name);
            continue;
        }
        if (field.isEmpty()) continue;
        // The fields are looked up only in an open dataset. Before the query has run, the
        // reference can be neither confirmed nor denied, so it is noted as a plain line and not as
        // a problem.
        if (!ds->Active())
            check.Lines << QStringLiteral("字段 %1.\"%2\": 查询尚未执行").arg(name, field);
        else if (!ds->FindField(field))
            check.Problems << QStringLiteral("字段 %1.\"%2\" 不存在").arg(name, field);
    }
    for (const QString& skipped : layout.Skipped) check.Problems << QStringLiteral("不绘制: ") + skipped;
    return check;
}

// The lookup is moved into m_DataSet, so the body must use the member: the parameter is empty or
// unspecified by then. The engine belongs to this dialog alone, which keeps a trial preview from
// replacing the report loaded in the calling window.
TFrmReportDesigner::TFrmReportDesigner(QWidget* owner, TReportDataSetLookup dataSet)
    : TDialogBaseForm(owner, Qt::Dialog), m_DataSet(std::move(dataSet)), m_Engine(std::make_unique<TReportEngine>()) {
    setObjectName(QStringLiteral("FrmReportDesigner"));
    setWindowTitle(QStringLiteral("报表设计"));
    resize(1100, 760);
    MemoTemplate = new QPlainTextEdit(this);
    MemoTemplate->setObjectName(QStringLiteral("MemoTemplate"));
    MemoTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    ListCheck = new QListWidget(this);
    ListCheck->setObjectName(QStringLiteral("ListCheck"));
    frxPreview = new TReportPreview(this);
    frxPreview->setObjectName(QStringLiteral("frxPreview"));
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnCheck = button("btnCheck", "检查");
    btnPreview = button("btnPreview", "预览");
    btnLoad = button("btnLoad", "打开文件");
    btnSave = button("btnSave", "保存文件");
    btnOk = button("btnOk", "确定");
    btnCancel = button("btnCancel", "取消");
    connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // The splitters and the button row start without a parent. Adding them to a splitter or to the
    // dialog's layout gives them one, and Qt then deletes them with the dialog.
    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(MemoTemplate);
    left->addWidget(ListCheck);
    left->setStretchFactor(0, 3);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(left);
    split->addWidget(frxPreview);
    split->setSizes({560, 540});
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnCheck, btnPreview, btnLoad, btnSave}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    for (int n = 1; n < reportmsg::kSlots; ++n)
        if (TClientDataSet* ds = m_DataSet ? m_DataSet(reportmsg::SlotName(n)) : nullptr)
            m_Engine->SetDataSet(reportmsg::SlotName(n), ds);
    DialogBaseFormCreate();
}

TFrmReportDesigner::~TFrmReportDesigner() = default;

// The check list and the preview describe the text that was there before, so both are emptied
// along with the change. Empty input is replaced by the blank page of NewReportTemplate, which
// gives the check something readable.
void TFrmReportDesigner::SetTemplate(const QByteArray& xml) {
    MemoTemplate->setPlainText(QString::fromUtf8(xml.isEmpty() ? NewReportTemplate() : xml));
    ListCheck->clear();
    frxPreview->Clear();
}

QByteArray TFrmReportDesigner::Template() const {
    return MemoTemplate->toPlainText().toUtf8();
}

// Problems come first and in red, the descriptive lines below them. The result is Ok and not the
// absence of problems: a template naming an unknown field still returns true.
bool TFrmReportDesigner::btnCheckClick() {
    const TReportTemplateCheck check = CheckReportTemplate(Template(), m_DataSet);
    ListCheck->clear();
    for (const QString& problem : check.Problems) {
        auto* item = new QListWidgetItem(problem, ListCheck);
        item->setForeground(Qt::red);
    }
    ListCheck->addItems(check.Lines);
    return check.Ok;
}

// The order of the three tests matters: the text is checked, then loaded, then prepared, and the
// first failure skips the rest. A failure clears the preview so that pages of an earlier text are
// not taken for the current one.
bool TFrmReportDesigner::btnPreviewClick() {
    if (!btnCheckClick() || !m_Engine->LoadFromBytes(Template()) || !m_Engine->PrepareReport()) {
        frxPreview->Clear();
        return false;
    }
    frxPreview->ShowReport(m_Engine->Prepared());
    return frxPreview->PageCount() > 0;
}

// True means that the file was read, even if its content is no usable template. The check runs at
// once so that the list shows this, but its result is not passed on.
bool TFrmReportDesigner::LoadFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        KV_LOG_WARN(kDesignerTag, "%s not read: %s", fileName.toUtf8().constData(),
                    file.errorString().toUtf8().constData());
        ShowError(QStringLiteral("文件不能读取: ") + fileName);
        return false;
    }
    SetTemplate(file.readAll());
    btnCheckClick();
    return true;
}

bool TFrmReportDesigner::SaveFile(const QString& fileName) {
    QFile file(fileName);
    const QByteArray xml = Template();
    // QFile buffers its writes, so a full byte count from write alone does not show that the data
    // left the program. The flush brings a late write error, such as a full disk, into the same
    // test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml) != xml.size() || !file.flush()) {
        KV_LOG_WARN(kDesignerTag, "%s not written: %s", fileName.toUtf8().constData(),
                    file.errorString().toUtf8().constData());
        ShowError(QStringLiteral("文件不能保存: ") + fileName);
        return false;
    }
    return true;
}

bool TFrmReportDesigner::btnLoadClick() {
    const QString file = ChooseOpenFile(this, QStringLiteral("打开报表模板"), QString::fromLatin1(kFileFilter));
    return !file.isEmpty() && LoadFile(file);
}

bool TFrmReportDesigner::btnSaveClick() {
    QString file = ChooseSaveFile(this, QStringLiteral("保存报表模板"), QString::fromLatin1(kFileFilter));
    if (file.isEmpty()) return false;
    // A name typed without an extension gets one: "ward" becomes "ward.fr3", while "ward.xml" is
    // kept as typed.
    if (QFileInfo(file).suffix().isEmpty()) file += QLatin1Char('.') + QString::fromLatin1(kExtension);
    return SaveFile(file);
}

// An unreadable template keeps the dialog open with its text intact. The result 1 is what the
// caller of ShowModal tests before it fetches Template(); 0 from Cancel makes it leave its own
// template alone.
void TFrmReportDesigner::btnOkClick() {
    if (!btnCheckClick()) {
        ShowInfo(QStringLiteral("模板不可读, 请检查."));
        return;
    }
    CloseModal(1);
}

void TFrmReportDesigner::btnCancelClick() {
    CloseModal(0);
}
