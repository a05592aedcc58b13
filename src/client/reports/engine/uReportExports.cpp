/*
 * Turns the prepared pages of a report into files: a spreadsheet, a picture per page or plain
 * text. Export is the way in: it empties the file list, sets up the progress dialog and hands over
 * to the Write of the concrete class, which calls step after each page and adds what it has
 * written to m_Files. Spreadsheet and text are built from PageCells, which reduces a page to
 * sorted memo positions, while the pictures come whole from the page drawer.
 */
#include "uReportExports.h"

#include <xlsxwriter.h>

#include <QFileInfo>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "uLog.h"

namespace {

const char* const kExportTag = "TReportExport";

// Template units a character of the text export takes.
constexpr double kCharUnits = 8.0;

// A memo as the exports place it: its row position, column position and text.
struct TCell {
    // Rounded to whole template units, since equal tops decide what shares a row: 17.6 and 18.4
    // both become 18 and stand together, 18.6 becomes 19 and starts the next row.
    long Top = 0;
    long Left = 0;
    QString Text;
};

// The memos of a page that show text, top to bottom, left to right; line
// breaks inside a memo become blanks (no frames: lines are not exported).
std::vector<TCell> PageCells(const TPreparedReport& report, int index, const TPreparedPageDrawer& drawer) {
    std::vector<TCell> cells;
    for (const TFr3View& view : report.Pages.at(static_cast<size_t>(index)).Views) {
        if (view.Kind != TFr3ViewKind::Memo) continue;
        QString text = drawer.MemoText(view);
        // The pair goes first so that it becomes one blank; the two replacements after it would
        // make two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (text.trimmed().isEmpty()) continue;
        cells.push_back({std::lround(view.ParentTop + view.Top), std::lround(view.ParentLeft + view.Left), text});
    }
    // The text and spreadsheet writers take a run of equal Top as one row, so equal tops must lie
    // side by side. Memos at the very same spot keep their order on the page.
    std::stable_sort(cells.begin(), cells.end(), [](const TCell& a, const TCell& b) {
        return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
    });
    return cells;
}

// Page 0 of 3 turns "a.b.jpg" into "a.b_1.jpg", as only the part after the last dot is the suffix.
// A name without a suffix gets the number at its end, and a report of one page keeps the chosen
// name.
QString NumberedFile(const QString& fileName, int page, int pages) {
    if (pages <= 1) return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    return base + QStringLiteral("_%1").arg(page + 1) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

class TImageExport : public TReportExport {
public:
    TImageExport(const char* name, const char* title, const char* filter, const char* suffix, const char* format,
                 int quality)
        : TReportExport(name, QString::fromUtf8(title), QString::fromUtf8(filter), QString::fromLatin1(suffix),
                        nullptr),
          m_Format(format),
          m_Quality(quality) {}

protected:
    bool Write(const TPreparedReport& report, const QString& fileName,
               const std::function<bool(int)>& step) override {
        const int pages = static_cast<int>(report.Pages.size());
        for (int i = 0; i < pages; ++i) {
            const QString file = NumberedFile(fileName, i, pages);
            if (!m_Drawer.Image(report, i).save(file, m_Format, m_Quality)) {
                KV_LOG_WARN(kExportTag, "page %d not written to %s", i + 1, file.toUtf8().constData());
                return false;
            }
            m_Files << file;
            if (!step(i)) return false;
        }
        return true;
    }

private:
    const char* m_Format;
    int m_Quality;
};

class TSimpleTextExport : public TReportExport {
public:
    TSimpleTextExport()
        : TReportExport("frxSimpleTextExport1", QStringLiteral("导出txt"), QStringLiteral("文本文件|*.txt"),
                        QStringLiteral("txt"), nullptr) {}

protected:
    bool Write(const TPreparedReport& report, const QString& fileName,
               const std::function<bool(int)>& step) override {
        // The text goes to a temporary file that replaces the chosen one only at commit, so a
        // failed or stopped export leaves an earlier file of that name as it was.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly)) {
            KV_LOG_WARN(kExportTag, "%s not written: %s", fileName.toUtf8().constData(),
                        file.errorString().toUtf8().constData());
            return false;
        }
        for (int i = 0; i < static_cast<int>(report.Pages.size()); ++i) {
            const std::vector<TCell> cells = PageCells(report, i, m_Drawer);
            for (size_t c = 0; c < cells.size();) {
                QString line;
                const long top = cells[c].Top;
                for (; c < cells.size() && cells[c].Top == top; ++c) {
                    // Left 80 gives column 10: a line of 4 characters is padded with 6 blanks,
                    // while one already 10 or longer gets a single blank to part the two memos.
                    const int column = static_cast<int>(std::lround(cells[c].Left / kCharUnits));
                    if (line.size() < column)
                        line += QString(column - line.size(), QLatin1Char(' '));
                    else if (!line.isEmpty())
                        line += QLatin1Char(' ');
                    line += cells[c].Text;
                }
                while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
                if (!line.isEmpty()) file.write(line.toUtf8() + '\n');
            }
            if (!step(i)) {
                file.cancelWriting();
                return false;
            }
        }
        // Also reports a write that failed in the loop, so the loop needs no check of its own.
        if (!file.commit()) {
            KV_LOG_WARN(kExportTag, "%s not written: %s", fileName.toUtf8().constData(),
                        file.errorString().toUtf8().constData());
            return false;
        }
        m_Files << fileName;
        return true;
    }
};

// Plain decimal numbers become number cells; "007" and the like stay text.
bool IsPlainNumber(const QString& text, double& value) {
    // Up to 15 digits before the point fit a double exactly; a whole number of 16 digits stays
    // text and keeps them all. "-3.50" becomes the number -3.5, while "+5", "1,200" and "1e3" stay
    // text.
    static const QRegularExpression number(QStringLiteral(R"(^-?(0|[1-9][0-9]{0,14})(\.[0-9]+)?$)"));
    if (!number.match(text).hasMatch()) return false;
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

class TXlsxExport : public TReportExport {
public:
    TXlsxExport()
        : TReportExport("frxXLSExport1", QStringLiteral("导出excel"), QStringLiteral("Excel 工作簿|*.xlsx"),
                        QStringLiteral("xlsx"), nullptr) {}

protected:
    // Goes over the pages twice: a memo's column depends on the memo positions of the whole
    // report, so the cells of all pages are collected before the first one is written.
    bool Write(const TPreparedReport& report, const QString& fileName,
               const std::function<bool(int)>& step) override {
        // The columns: every memo position across the report, left to right.
        std::set<long> lefts;
        std::vector<std::vector<TCell>> pages;
        for (int i = 0; i < static_cast<int>(report.Pages.size()); ++i) {
            pages.push_back(PageCells(report, i, m_Drawer));
            for (const TCell& cell : pages.back()) lefts.insert(cell.Left);
        }
        std::map<long, lxw_col_t> columns;
        // The size is read before the insertion, so the sorted positions 0, 80 and 200 get the
        // columns 0, 1 and 2.
        for (long left : lefts) columns.emplace(left, static_cast<lxw_col_t>(columns.size()));

        const QByteArray path = QFile::encodeName(fileName);
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;  // rows go out in order
        lxw_workbook* book = workbook_new_opt(path.constData(), &options);
        if (!book) {
            KV_LOG_WARN(kExportTag, "%s: no workbook", fileName.toUtf8().constData());
            return false;
        }
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        bool written = sheet != nullptr;
        lxw_row_t row = 0;
        for (size_t p = 0; p < pages.size() && written; ++p) {
            const std::vector<TCell>& cells = pages[p];
            for (size_t c = 0; c < cells.size() && written;) {
                const long top = cells[c].Top;
                for (; c < cells.size() && cells[c].Top == top; ++c) {
                    const lxw_col_t column = columns.at(cells[c].Left);
                    double number = 0;
                    const lxw_error error =
                        IsPlainNumber(cells[c].Text, number)
                            ? worksheet_write_number(sheet, row, column, number, nullptr)
                            : worksheet_write_string(sheet, row, column, cells[c].Text.toUtf8().constData(), nullptr);
                    // A cell outside the sheet's limits is left out and the export goes on; other
                    // errors end it.
                    if (error != LXW_NO_ERROR && error != LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) {
                        KV_LOG_WARN(kExportTag, "cell %u/%u not written: %s", row, column, lxw_strerror(error));
                        written = false;
                        break;
                    }
                }
                // Counts on across pages, so a page's rows follow straight after those of the page
                // before; vertical gaps between memos make no empty rows.
                ++row;
            }
            if (written && !step(static_cast<int>(p))) written = false;
        }
        // Needed after a failure too, since closing frees the workbook. It also writes the file,
        // which is why an unfinished one has to be removed below.
        const lxw_error closed = workbook_close(book);
        if (closed != LXW_NO_ERROR) {
            KV_LOG_WARN(kExportTag, "%s not written: %s", fileName.toUtf8().constData(), lxw_strerror(closed));
            QFile::remove(fileName);
            return false;
        }
        if (!written) {
            QFile::remove(fileName);
            return false;
        }
        m_Files << fileName;
        return true;
    }
};

}  // namespace

TReportExport::TReportExport(const char* name, QString title, QString filter, QString suffix, QObject* parent)
    : QObject(parent), m_Title(std::move(title)), m_Filter(std::move(filter)), m_Suffix(std::move(suffix)) {
    setObjectName(QString::fromLatin1(name));
}

bool TReportExport::Export(const TPreparedReport& report, const QString& fileName, QWidget* progressParent) {
    m_Files.clear();
    const int pages = static_cast<int>(report.Pages.size());
    std::unique_ptr<QProgressDialog> progress;
    if (progressParent) {
        // The empty button text leaves the dialog without a cancel button. Being modal, it runs
        // pending events in setValue, so the report and this object must stay alive until Export
        // returns.
        progress = std::make_unique<QProgressDialog>(m_Title, QString(), 0, pages, progressParent);
        progress->setObjectName(objectName() + QStringLiteral("Progress"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        progress->setValue(0);
    }
    // Page 0 done sets the bar to 1, so the last page brings it to its maximum, where the dialog
    // resets and hides by itself.
    const bool done = Write(report, fileName, [&](int page) {
        if (progress) progress->setValue(page + 1);
        return true;
    });
    if (!done) KV_LOG_WARN(kExportTag, "%s: the export to %s failed", objectName().toUtf8().constData(),
                           fileName.toUtf8().constData());
    return done;
}

std::unique_ptr<TReportExport> MakeXlsxExport() {
    return std::make_unique<TXlsxExport>();
}

std::unique_ptr<TReportExport> MakeBmpExport() {
    return std::make_unique<TImageExport>("frxBMPExport1", "导出bmp", "BMP 图片|*.bmp", "bmp", "BMP", -1);
}

std::unique_ptr<TReportExport> MakeJpegExport() {
    return std::make_unique<TImageExport>("frxJPEGExport1", "导出jpg", "JPEG 图片|*.jpg", "jpg", "JPEG", 90);
}

std::unique_ptr<TReportExport> MakeSimpleTextExport() {
    return std::make_unique<TSimpleTextExport>();
}
