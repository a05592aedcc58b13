#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "uWindowMessage.h"

class QAbstractItemView;
class QPainter;
class QTabWidget;
class TLanguageTable;
class TLog;
struct TLanguageRow;

// The base of every window of the server, the client and the print module.
//
// A form builds its components in its constructor, gives each the name the
// language table knows it by (objectName), and as the constructor's last step
// calls its creation handler: BaseFormCreate here, or the handler of the base
// it derives from (CommonBaseFormCreate, ...). Only the most derived class
// calls it, so that the form key is that class's name. The handler styles
// the form, translates every named component through the language table
// (recording the designed texts of components it does not know yet) and
// translates the caption.
//
// Texts in code: GetText("Key", "默认文本"). Boxes: ShowError / ShowInfo, or
// ShowMessageBox (uMessageBoxService.h) for other buttons.
// Window messages: other threads post to Handle(); override Dispatch.
class TBaseForm : public QWidget {
    Q_OBJECT
public:
    explicit TBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TBaseForm() override;

    // The creation handler; runs once, later calls do nothing.
    void BaseFormCreate();
    bool IsFormCreated() const { return m_Created; }

    // The form key of the language table: the C++ class name of the form.
    // Valid once construction is complete (in a constructor it names the
    // class being constructed).
    QString FormClassName() const;

    void LoadLanguageTable();
    // Translates every named widget and action below root, recording the
    // ones without a row; saves the table when it added rows.
    void TranslateComponents(QObject* root);

    QString GetText(const QString& controlKey, const QString& defaultText);
    QString GetLanguageText(const QString& formKey, const QString& controlKey, const QString& defaultText);

    // An error box (caption GetText("Prompt", "错误")) and an information box
    // (caption GetText("Info", "提示"), warning icon), OK button, no owner.
    void ShowError(const QString& text);
    void ShowInfo(const QString& text);

    // Draws one tab of a page control: the tab bitmap stretched over rect and
    // the caption of the page at visible-tab position tabIndex, centred.
    // False when a tab bitmap cannot be loaded (nothing drawn).
    bool DrawTab(QPainter& canvas, QTabWidget* pageControl, int tabIndex, const QRect& rect, bool active);
    // The page whose tab is the tabIndex-th visible tab (from 0); null when none.
    static QWidget* TabPageAt(QTabWidget* pageControl, int tabIndex);

    // Folder of the tab bitmaps: <program folder>/Images unless set.
    static QString ImagesFolder();
    static void SetImagesFolder(const QString& folder);
    // The date format of every form: "yyyy-MM-dd".
    static const QString& DateFormat();
    // The font in the face the language table gives every text control it
    // has a row for ("Times New Roman"). A control designed in it looks the
    // same on the first creation of its form, before the rows exist, as on
    // every later one.
    static QFont TranslatedFont(QFont font);

    // This form as a message target for PostMessage / SendMessage.
    TWindowHandle Handle() { return GetWindowHandle(this); }

protected:
    // Window messages posted or sent to this form, on the GUI thread. The
    // base does nothing; an override handles its numbers and passes the rest
    // to its base's Dispatch.
    virtual void Dispatch(TMessage& message);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TLog* m_Log = nullptr;
    TLanguageTable* m_LanguageData = nullptr;

private:
    void StyleComponents();
    void TranslateLevel(QObject* root, const QString& formKey);
    void ApplyLanguageRow(QObject* component, const TLanguageRow& row);
    QString GetComponentText(QObject* component, const QString& formKey);
    void AppendGridColumnRows(QAbstractItemView* grid, const QString& formKey);
    void ApplyGridColumnRows(QAbstractItemView* grid, const QString& formKey);
    bool PaintTabs(QTabWidget* pageControl);

    bool m_Created = false;
    bool m_TabBitmapErrorLogged = false;
};
