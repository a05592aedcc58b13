/*
 * Gives a form its common styling and its translation in one creation step, and afterwards handles
 * tab painting and window messages for it. BaseFormCreate styles the child controls, then walks
 * the object tree with the form's class name as key: a component with a row in the language table
 * is changed by it, and one without has its designed text recorded as a new row. Later, an event
 * filter on the tab bars replaces their painting with bitmaps, and event() hands window messages
 * to the virtual Dispatch. The language table is shared by the forms and is locked for the length
 * of a walk.
 */
#include "uBaseForm.h"

#include <cxxabi.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageBoxService.h"

namespace {

// The folder is reached through static methods, so forms and threads share it; both accessors take
// this lock.
std::mutex g_FormImagesLock;
QString g_FormImagesFolder;

// How a row applies to a kind of component (text, position and size, font
// size, hint, font name).
struct TLangKind {
    // The initialisers below are positional, so the order of these flags matters: {true, false,
    // false, true, false, false} means Text and Hint.
    bool Text = false;
    bool Geometry = false;
    bool FontSize = false;
    bool Hint = false;
    bool FontName = false;
    bool Grid = false;
};

constexpr TLangKind kLangAll{true, true, true, true, true, false};
constexpr TLangKind kLangGeometry{false, true, false, false, false, false};

// The first Qt class among the object's ancestors (itself included): a form's
// own subclasses of QFrame or QWidget are panels.
const char* FormQtBaseClassName(const QObject* object) {
    // Climbs from the object's own class towards QObject and stops at the first name with a
    // leading Q. A TKVImagePanel therefore answers "QWidget".
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
        const char* name = meta->className();
        if (name[0] == 'Q') return name;
    }
    return "";
}

// A page of a QTabWidget (the page control's tab sheet).
QTabWidget* FormTabWidgetOfPage(const QObject* object) {
    // QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is the stack and
    // its grandparent the tab widget. The indexOf test then confirms that the object really is one
    // of the pages.
    const QObject* stack = object->parent();
    if (!qobject_cast<const QStackedWidget*>(stack)) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parent());
    if (!tabs || tabs->indexOf(const_cast<QWidget*>(static_cast<const QWidget*>(object))) < 0) return nullptr;
    return tabs;
}

bool FormIsImageLabel(const QLabel* label) {
    return label->text().isEmpty() && !label->pixmap().isNull();
}

TLangKind FormLangKindOf(QObject* object) {
    // The tests run from special to general, and the first match wins. Moving the QWidget test up
    // would catch nearly everything below it, and an empty result at the end means that a row
    // changes nothing.
    if (qobject_cast<QAction*>(object)) return {true, false, false, true, false, false};
    if (qobject_cast<QMenu*>(object)) return {true, false, false, false, false, false};
    if (qobject_cast<QPushButton*>(object) || qobject_cast<QToolButton*>(object) ||
        qobject_cast<QCheckBox*>(object) || qobject_cast<QRadioButton*>(object) ||
        qobject_cast<QGroupBox*>(object))
        return kLangAll;
    if (auto* label = qobject_cast<QLabel*>(object))
        return FormIsImageLabel(label) ? TLangKind{false, true, false, true, false, false} : kLangAll;
    // QDateTimeEdit derives from QAbstractSpinBox, so it must be tested before it to keep its font
    // and hint untouched.
    if (qobject_cast<QDateTimeEdit*>(object)) return kLangGeometry;
    if (qobject_cast<QAbstractSpinBox*>(object)) return {false, true, true, true, true, false};
    if (qobject_cast<QTableView*>(object)) return {false, false, false, false, false, true};
    if (qobject_cast<QComboBox*>(object) || qobject_cast<QLineEdit*>(object)) return kLangGeometry;
    // Must come before the plain widget test. A page gets no position or size from its row,
    // because the tab widget lays it out.
    if (FormTabWidgetOfPage(object)) return {true, false, true, false, true, false};
    if (qobject_cast<QWidget*>(object)) {
        const char* base = FormQtBaseClassName(object);
        if (qstrcmp(base, "QFrame") == 0 || qstrcmp(base, "QWidget") == 0) return kLangGeometry;
    }
    return {};
}

// Components of their own: their children are their inner parts, not the
// form's components.
bool FormIsSealed(QObject* object) {
    // Stops only the descent into children; the object itself is still translated. Without it, the
    // line edit inside an editable combo box could be taken for a component.
    return qobject_cast<QAbstractSpinBox*>(object) || qobject_cast<QComboBox*>(object) ||
           qobject_cast<QAbstractItemView*>(object) || qobject_cast<QLineEdit*>(object) ||
           qobject_cast<QTextEdit*>(object) || qobject_cast<QPlainTextEdit*>(object) ||
           qobject_cast<QAbstractButton*>(object) || qobject_cast<QLabel*>(object) ||
           qobject_cast<QTabBar*>(object);
}

// Named widgets and actions are components; Qt's own inner objects
// ("qt_...") and unnamed ones are not.
bool FormIsComponent(QObject* object) {
    if (!qobject_cast<QWidget*>(object) && !qobject_cast<QAction*>(object)) return false;
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QString FormComponentCaption(QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->text();
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu->title();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
    // A page does not hold its own title; the tab widget stores it under the page's index.
    if (QTabWidget* tabs = FormTabWidgetOfPage(object))
        return tabs->tabText(tabs->indexOf(static_cast<QWidget*>(object)));
    return {};
}

// Mirrors FormComponentCaption kind by kind. A kind handled in only one of the two would have its
// text recorded but not applied, or the reverse.
void FormSetComponentCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (QTabWidget* tabs = FormTabWidgetOfPage(object)) {
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(object)), text);
    }
}

QFont FormFontPlus(QFont font, int points) {
    // A QFont has its size either in points or in pixels, and the unused one reads as -1. The
    // change is added in whichever unit is set, and may be negative: 9 points and -2 give 7.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + points);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() + points);
    return font;
}

// Draws one grid column in a font some points larger or smaller than the grid's.
class TGridColumnFontDelegate : public QStyledItemDelegate {
public:
    TGridColumnFontDelegate(int points, QObject* parent) : QStyledItemDelegate(parent), m_Points(points) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the item's font first, including one supplied by the model, so
        // the change is relative to that. The metrics must follow the font, or the text would be
        // measured and shortened at the old size.
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = FormFontPlus(option->font, m_Points);
        option->fontMetrics = QFontMetrics(option->font);
    }

private:
    int m_Points;
};

QString FormDemangledName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which is why std::free releases it. On failure
    // the raw type name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

}  // namespace

TBaseForm::TBaseForm(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {
    // Qt paints every widget through a back buffer: the panels and child
    // controls need no double-buffering switch.
}

// m_Log and m_LanguageData come from GetInstance and are not the form's to delete.
TBaseForm::~TBaseForm() = default;

QString TBaseForm::FormClassName() const {
    return FormDemangledName(typeid(*this));
}

const QString& TBaseForm::DateFormat() {
    static const QString format = QStringLiteral("yyyy-MM-dd");
    return format;
}

QFont TBaseForm::TranslatedFont(QFont font) {
    // Replaces the whole family list; size, weight and style stay as they were.
    font.setFamilies({QStringLiteral("Times New Roman")});
    return font;
}

QString TBaseForm::ImagesFolder() {
    std::lock_guard<std::mutex> guard(g_FormImagesLock);
    // An empty folder means "not set", so SetImagesFolder with an empty string brings back the
    // default. The result is a copy, which stays valid after the lock is released.
    if (!g_FormImagesFolder.isEmpty()) return g_FormImagesFolder;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Images"));
}

void TBaseForm::SetImagesFolder(const QString& folder) {
    std::lock_guard<std::mutex> guard(g_FormImagesLock);
    g_FormImagesFolder = folder;
}

void TBaseForm::BaseFormCreate() {
    if (m_Created) return;
    // Set before the work starts, so a call made from within does nothing, and a failed
    // translation is not tried again.
    m_Created = true;
    m_Log = TLog::GetInstance();
    InstallMemoryNoticeBox();
    m_LanguageData = nullptr;
    StyleComponents();
    try {
        LoadLanguageTable();
        // The window title has no component of its own, so its row uses the class name both as
        // form key and as control key. The designed title is the default.
        setWindowTitle(GetText(FormClassName(), windowTitle()));
    } catch (const std::exception& e) {
        // The form stays as designed.
        KV_LOG_ERROR("TBaseForm::BaseFormCreate", "%s: translation failed: %s",
                     FormClassName().toUtf8().constData(), e.what());
    }
}

void TBaseForm::StyleComponents() {
    // Covers the tab widgets that exist at this moment, at any depth. One created later gets no
    // filter and keeps the standard look.
    for (QTabWidget* tabs : findChildren<QTabWidget*>()) tabs->tabBar()->installEventFilter(this);
    for (QDateTimeEdit* edit : findChildren<QDateTimeEdit*>()) {
        const auto sections = edit->displayedSections();
        // An edit that shows only a time keeps its designed format. One with both parts becomes
        // "yyyy-MM-dd HH:mm:ss".
        if (!(sections & QDateTimeEdit::DateSections_Mask)) continue;
        edit->setDisplayFormat(sections & QDateTimeEdit::TimeSections_Mask
                                   ? DateFormat() + QStringLiteral(" HH:mm:ss")
                                   : DateFormat());
    }
}

void TBaseForm::LoadLanguageTable() {
    // One table serves the whole process; forms do not load their own.
    m_LanguageData = TLanguageTable::GetInstance();
    TranslateComponents(this);
}

void TBaseForm::TranslateComponents(QObject* root) {
    // This method is public, so it may run before BaseFormCreate has set the pointer.
    if (!m_LanguageData) m_LanguageData = TLanguageTable::GetInstance();
    // One lock for the whole form, so a translation sees and saves one state
    // of the table.
    KV_AUTOLOCK(m_LanguageData->GetLock());
    // The key is taken once and passed down, so components at every depth are filed under this
    // form's class.
    TranslateLevel(root, FormClassName());
    // A table not written is logged there and stays dirty: the next save writes the new rows.
    (void)m_LanguageData->Save();
}

void TBaseForm::TranslateLevel(QObject* root, const QString& formKey) {
    for (QObject* child : root->children()) {
        // Another form translates itself with its own key.
        if (qobject_cast<TBaseForm*>(child)) continue;
        if (FormIsComponent(child)) {
            TLanguageRow row;
            // Texts are recorded as designed and the component is left alone, so a row has its
            // first effect when a later walk finds it.
            if (m_LanguageData->Find(formKey, child->objectName(), &row)) {
                ApplyLanguageRow(child, row);
            } else {
                // For a grid this call also adds the rows of its columns, ahead of the grid's own
                // row.
                TLanguageNewRow added{formKey, child->objectName(), GetComponentText(child, formKey),
                                      std::nullopt, 0};
                if (auto* widget = qobject_cast<QWidget*>(child)) added.Hint = widget->toolTip();
                m_LanguageData->AddRow(added);
            }
        }
        // Goes on below unnamed objects too, so a named button inside an unnamed container is
        // still found.
        if (!FormIsSealed(child)) TranslateLevel(child, formKey);
    }
}

QString TBaseForm::GetComponentText(QObject* component, const QString& formKey) {
    if (auto* grid = qobject_cast<QTableView*>(component)) {
        AppendGridColumnRows(grid, formKey);
        // A grid has no caption, so its own row carries its name as text.
        return grid->objectName();
    }
    return FormComponentCaption(component);
}

void TBaseForm::ApplyLanguageRow(QObject* component, const TLanguageRow& row) {
    const TLangKind kind = FormLangKindOf(component);
    auto* widget = qobject_cast<QWidget*>(component);
    if (kind.Text) FormSetComponentCaption(component, row.Text);
    if (kind.Geometry && widget && (row.Left || row.Top || row.Width || row.Height)) {
        // The row holds differences, not absolute values: Left = 5 moves a control from x = 20 to
        // 25. They are added to the present geometry, so a second walk over the same components
        // would move it on to 30; the font size below adds up in the same way.
        const QRect g = widget->geometry();
        widget->setGeometry(g.x() + row.Left, g.y() + row.Top, g.width() + row.Width,
                            g.height() + row.Height);
    }
    if (kind.FontSize && widget && row.Font) widget->setFont(FormFontPlus(widget->font(), row.Font));
    if (kind.Hint) {
        if (widget)
            widget->setToolTip(row.Hint);
        else if (auto* action = qobject_cast<QAction*>(component))
            action->setToolTip(row.Hint);
    }
    if (kind.FontName && widget) widget->setFont(TranslatedFont(widget->font()));
    // The cast holds because FormLangKindOf sets Grid for a QTableView alone.
    if (kind.Grid) ApplyGridColumnRows(static_cast<QTableView*>(component), FormClassName());
}

void TBaseForm::AppendGridColumnRows(QAbstractItemView* grid, const QString& formKey) {
    // During a walk TranslateComponents already holds this lock, so it has to be one that the same
    // thread can take again.
    KV_AUTOLOCK(m_LanguageData->GetLock());
    QAbstractItemModel* model = grid->model();
    if (!model) return;
    for (int i = 0; i < model->columnCount(); ++i) {
        // Columns are known by position: column 0 of a grid named "list" has the key "list_0".
        // Inserting or reordering columns in the model makes existing rows apply to other columns.
        const QString key = grid->objectName() + QLatin1Char('_') + QString::number(i);
        // A column row may outlive a deleted grid row: never add it twice.
        if (m_LanguageData->Find(formKey, key, nullptr)) continue;
        m_LanguageData->AddRow(
            {formKey, key, model->headerData(i, Qt::Horizontal).toString(), std::nullopt, std::nullopt});
    }
    (void)m_LanguageData->Save();  // as above
}

void TBaseForm::ApplyGridColumnRows(QAbstractItemView* grid, const QString& formKey) {
    auto* table = qobject_cast<QTableView*>(grid);
    QAbstractItemModel* model = grid->model();
    if (!table || !model) return;
    QHeaderView* header = table->horizontalHeader();
    for (int i = 0; i < model->columnCount(); ++i) {
        TLanguageRow row;
        if (!m_LanguageData->Find(formKey, grid->objectName() + QLatin1Char('_') + QString::number(i), &row))
            continue;
        // The text goes into the model, not the view. A model that does not implement
        // setHeaderData returns false and keeps its designed header.
        model->setHeaderData(i, Qt::Horizontal, row.Text);
        // Also a difference: a section of 80 with Width = 20 becomes 100.
        if (row.Width) header->resizeSection(i, header->sectionSize(i) + row.Width);
        // A column with a delegate of its own keeps it, and a repeated walk does not stack a
        // second size change. The view does not own column delegates, so the grid is made the
        // parent that deletes it.
        if (row.Font && !grid->itemDelegateForColumn(i))
            grid->setItemDelegateForColumn(i, new TGridColumnFontDelegate(row.Font, grid));
    }
}

QString TBaseForm::GetText(const QString& controlKey, const QString& defaultText) {
    return GetLanguageText(FormClassName(), controlKey, defaultText);
}

QString TBaseForm::GetLanguageText(const QString& formKey, const QString& controlKey,
                                   const QString& defaultText) {
    try {
        // A failing lookup costs only the translation: the error is logged and the caller gets the
        // default text, so it needs no handler for standard exceptions.
        return TLanguageTable::GetInstance()->GetLanguageText(formKey, controlKey, defaultText);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBaseForm::GetLanguageText", "%s/%s: %s", formKey.toUtf8().constData(),
                     controlKey.toUtf8().constData(), e.what());
        return defaultText;
    }
}

void TBaseForm::ShowError(const QString& text) {
    // Only the caption passes through the language table. The text is shown as given, so a caller
    // translates it beforehand.
    ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("错误")), text,
                   QMessageBox::Critical, QMessageBox::Ok);
}

void TBaseForm::ShowInfo(const QString& text) {
    ShowMessageBox(nullptr, GetText(QStringLiteral("Info"), QStringLiteral("提示")), text,
                   QMessageBox::Warning, QMessageBox::Ok);
}

QWidget* TBaseForm::TabPageAt(QTabWidget* pageControl, int tabIndex) {
    int visible = 0;
    for (int i = 0; i < pageControl->count(); ++i) {
        if (!pageControl->isTabVisible(i)) continue;
        // Hidden tabs are skipped in the count: with A, a hidden B and C, index 1 gives C. A
        // negative or too large index falls through to null.
        if (visible == tabIndex) return pageControl->widget(i);
        ++visible;
    }
    return nullptr;
}

bool TBaseForm::DrawTab(QPainter& canvas, QTabWidget* pageControl, int tabIndex, const QRect& rect,
                        bool active) {
    const QString file =
        QDir(ImagesFolder()).filePath(active ? QStringLiteral("tab_a.bmp") : QStringLiteral("tab_b.bmp"));
    // Read from disk at each call, so a changed images folder takes effect with the next paint.
    const QImage bitmap(file);
    if (bitmap.isNull()) {
        // PaintTabs shares this flag. Without it, every repaint of the bar would write the same
        // error to the log.
        if (!m_TabBitmapErrorLogged) {
            m_TabBitmapErrorLogged = true;
            KV_LOG_ERROR("TBaseForm::DrawTab", "%s: cannot load %s; tabs keep the standard look",
                         FormClassName().toUtf8().constData(), file.toUtf8().constData());
        }
        return false;
    }
    canvas.drawImage(rect, bitmap);
    QWidget* page = TabPageAt(pageControl, tabIndex);
    if (!page) return true;
    // tabIndex counts visible tabs only, while tabText wants the real index, so the page is looked
    // up again.
    const QString caption = pageControl->tabText(pageControl->indexOf(page));
    // The page's font, not the bar's, because language rows change the font on the page widget.
    canvas.setFont(page->font());
    canvas.setPen(QColor(46, 0, 0));
    canvas.setBrush(Qt::NoBrush);
    const QFontMetrics metrics(page->font());
    const int x = rect.left() + (rect.width() - metrics.horizontalAdvance(caption)) / 2;
    const int y = rect.top() + (rect.height() - metrics.height()) / 2;
    canvas.drawText(x, y + metrics.ascent(), caption);
    return true;
}

bool TBaseForm::PaintTabs(QTabWidget* pageControl) {
    QTabBar* bar = pageControl->tabBar();
    // Both bitmaps first: when one is missing the bar paints itself as usual.
    const QDir images(ImagesFolder());
    if (QImage(images.filePath(QStringLiteral("tab_a.bmp"))).isNull() ||
        QImage(images.filePath(QStringLiteral("tab_b.bmp"))).isNull()) {
        if (!m_TabBitmapErrorLogged) {
            m_TabBitmapErrorLogged = true;
            KV_LOG_ERROR("TBaseForm::DrawTab", "%s: cannot load the tab bitmaps from %s",
                         FormClassName().toUtf8().constData(), images.path().toUtf8().constData());
        }
        return false;
    }
    // Qt allows a painter on a widget only during that widget's paint event, so this method must
    // be called from the filter and nowhere else.
    QPainter canvas(bar);
    int visible = 0;
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        // Two counts run side by side: i is the bar's real index, and visible is what DrawTab
        // expects. With the first tab hidden, the tab at i = 1 is drawn as number 0.
        DrawTab(canvas, pageControl, visible, bar->tabRect(i), i == bar->currentIndex());
        ++visible;
    }
    return true;
}

bool TBaseForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* bar = qobject_cast<QTabBar*>(watched);
        auto* tabs = bar ? qobject_cast<QTabWidget*>(bar->parentWidget()) : nullptr;
        // Returning true swallows the event, so the bar does not paint over the bitmaps. When
        // PaintTabs fails, or the bar does not belong to a tab widget, the event continues and the
        // standard look appears.
        if (tabs && PaintTabs(tabs)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TBaseForm::Dispatch(TMessage&) {}

bool TBaseForm::event(QEvent* event) {
    if (TMessage* message = WindowMessageOf(event)) {
        // Qt does not support exceptions that leave an event handler, so standard ones from an
        // override end here in the log.
        try {
            Dispatch(*message);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TBaseForm::Dispatch", "%s: message %u: %s", FormClassName().toUtf8().constData(),
                         message->Msg, e.what());
        }
        // The message counts as handled even when Dispatch threw, and does not reach QWidget.
        return true;
    }
    return QWidget::event(event);
}
