#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "uMainBaseForm.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTimer;
class QUrl;
class TActionList;
class TBedDocument;
class TGroupBar;
class TMonitorPlacement;

// The client's main window: the only form made at start and the frame of
// everything the ward sees. It covers the work area of its screen: the
// monitoring and form pages, one side panel of tiles, search bar and menus,
// and a status bar for notices. Forms of other subsystems come through the
// form registry.
class TFrmClientMain : public TMainBaseForm {
    Q_OBJECT
public:
    static constexpr int kMaxUnfiled = 402;
    static constexpr int kNoticeMs = 10000;

    explicit TFrmClientMain(QWidget* owner = nullptr);
    ~TFrmClientMain() override;

    // The login dialog, then the name saved, the configuration tables and
    // the user's rights. False when nobody logged in: the program ends.
    bool LoginAndLoad();

    // The form of that class name found and brought forward.
    bool ShowChildForm(const QString& className);
    // Opens (or brings forward) a registered form in the page; the notice
    // when nobody registered the class. The form, or null.
    QWidget* OpenFormInPage(const QString& className, QWidget* page, const QString& caption);
    // A view or form nobody registered: a WARN and the notice in the status bar.
    void FormNotAvailable(const QString& what);
    // The opener of addresses (the update folder); QDesktopServices by default.
    void SetUrlOpener(std::function<void(const QUrl&)> opener) { m_UrlOpener = std::move(opener); }
    // The update folder's address: no password, the FTP program asks for it.
    QString UpdateAddress() const;

    TMonitorPlacement* Placement() const { return m_Placement.get(); }
    IMonitorPlacement* OwnerPlacement() override;

    // Exit with the check for unfiled records.
    void actCloseExecute();
    const std::vector<TBedDocument*>& UnfiledDocuments() const { return m_UnfiledDocuments; }
    // Bed search of one side's bar (0 fetal, 1 analgesia).
    void SearchBed(int side);
    void SearchPictureLeft(int side);
    int SearchPictureTag(int side) const;

    void PM4Click();
    void TimerDisplayBottomMonitorTimer();
    void TimerUpdateCTGTimer();
    void PageControlMainChange();

    QFrame* Panel1;
    QWidget* Panel2;
    QTabWidget* PageControlMain;
    QWidget* TabSheetConfig;
    QWidget* TabSheetMain;
    QWidget* TabSheetSecond;
    QWidget* TabSheetDocumentInfo;
    QWidget* TabSheetAnalgesia;
    QWidget* TabSheetDocManage;
    QWidget* TabSheetParamMonitor;
    QWidget* TabSheetParamManager;
    QWidget* TabSheetParamConfig;
    QPlainTextEdit* Memo1;
    QWidget* PanelMonitorForm0;
    QWidget* PanelAnalgesiaForm0;
    QWidget* PanelParamMonitor0;
    QWidget* PanelMonitorSecond;
    QWidget* PM4;
    QWidget* PanelBed;
    QWidget* PanelAnalgesia;
    QWidget* PanelParam;
    TGroupBar* RzGroupBar1;
    TGroupBar* RzGroupBarAnalgesia;
    TGroupBar* RzGroupBarParam;
    QLineEdit* edtSearch;
    QLineEdit* edtSearch1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLabel* ImageSearch;
    QLabel* ImageSearch1;
    QMenuBar* ActionMainMenuBar1;
    QMenuBar* ActionMainMenuBar2;
    QMenuBar* ActionMainMenuBar3;
    QStatusBar* StatusBar;
    QTimer* TimerAlarmPause;
    QTimer* TimerAlarmSpan;
    QTimer* TimerDisplayBottomMonitor;
    QTimer* TimerUpdateCTG;
    QTimer* TimerAddBedToMonitor;
    QTimer* TimerAutoClose;
    TActionList* ActionList;   // rights apply
    TActionList* ActionList2;  // never restricted

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPages();
    void BuildSidePanels();
    void BuildMenus();
    void BindCommands();
    void RegisterTexts();
    void FormCreate();
    void FormShow();
    void LoadDeviceGroups();
    void ApplyShowFilters();
    void SwitchSidePanel();
    bool SendRequest(unsigned char command, unsigned char sub);
    QAction* Action(const char* name) const;
    void SetSearchPicture(int side, const char* file, int tag);

    std::unique_ptr<TMonitorPlacement> m_Placement;
    std::vector<TBedDocument*> m_UnfiledDocuments;
    struct THit {
        int Window;
        TBedDocument* Document;
    };
    std::vector<THit> m_SearchHits;
    int m_NextHit = 0;
    int m_LastHitWindow = 0;
    bool m_Shown = false;
    bool m_Closing = false;
    std::function<void(const QUrl&)> m_UrlOpener;
};
