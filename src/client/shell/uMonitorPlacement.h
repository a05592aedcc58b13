#pragma once
// Where the bed tiles and the monitoring windows of the main window stand:
// tiles in the groups of the side panels' tile bars, windows on the panels
// of the monitoring pages, a fixed number of windows a page in a grid.
// Pages are added when full and removed when empty; a closed window's place
// goes to the last window of the last page. Main thread only.
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "uClientViews.h"
#include "uPlacedViews.h"

class QTabWidget;
class QWidget;
class TBarGroup;
class TBedDocument;
class TClientConfig;
class TDataProcessorUser;
class TGroupBar;

class TMonitorPlacement : public IMonitorPlacement {
public:
    static constexpr int kWindowTableSize = 202;
    static constexpr const char* kMonitorFormClass = kPlacedMonitorFormClass;
    static constexpr const char* kBedPanelClass = kPlacedBedPanelClass;

    struct TSetup {
        QWidget* Owner = nullptr;  // the main window
        QTabWidget* PageControl = nullptr;
        std::array<QWidget*, 2> BasePages{};   // TabSheetMain, TabSheetAnalgesia
        std::array<QWidget*, 2> BasePanels{};  // PanelMonitorForm0, PanelAnalgesiaForm0
        std::array<TGroupBar*, 2> Bars{};
        std::array<QString, 2> TabNames{};  // "胎儿监护区", "镇痛监护区"
        TDataProcessorUser* Dispatcher = nullptr;
        TClientConfig* Config = nullptr;
        // A class nobody registered: the notice of the main window.
        std::function<void(const QString& className)> Missing;
        // Frees a parked window or page later, from the event queue.
        std::function<void(QWidget* parked)> Release;
        // The bed's live document; the dispatcher's by default.
        std::function<TBedDocument*(int bed)> Document;
        // The main window's part of every window's events: the patient-document
        // form (OpenDocument, ReopenDocInfo, ShowDocInfo, MarkDocInfoForm) and
        // the tile's stopped state (ClearBedPanel). The placement adds its own.
        IPlacedWindow::TWindowEvents WindowEvents;
    };

    explicit TMonitorPlacement(TSetup setup);

    static int ChooseGrid(int perPage, int wanted);

    // Makes the container's grid of count windows ("bed_monitor_" + number,
    // no closed callback: they go with their container) the first time,
    // places its windows again later.
    // Counts 1, 2, 4, 6, 9 and 16 have a grid; others get none and a WARN.
    // The number of windows made by this call.
    int LayoutMonitorWindows(QWidget* container, int count);

    // IMonitorPlacement
    void AddBedToPanel(int bed, bool analgesia) override;
    void RemoveBedFromPanel(int bed) override;
    void AddMonitorForm(int bed, bool analgesia) override;
    int BedTileKind(int bed) const override;

    void MonitorFormClosed(int no);
    // Message 1000: frees the closed window (RELEASE_MONITOR_WINDOW) or the
    // emptied page (RELEASE_TAB_PAGE) parked until its close handler returned.
    // A base page is never freed.
    void ReleaseParked(int which);
    // One window showed its toolbars: every other window hides its own.
    void HideOtherToolbars(const QWidget* shown);
    // The tile of the window's live bed is marked, every other tile unmarked;
    // nothing without the window or its document.
    void BlinkBed(const QWidget* window);
    // Every window unmarked.
    void UnhighlightWindows();
    void BedTileClick(int bed);
    // The window's bed button: the bed of the last tile click moves into it
    // (and into its twin on the other screen); every bed button toggles.
    void AssignBedToWindow(QWidget* window);
    // Enlarges the bed's window to its page or returns it to its tile.
    void BedTileDblClick(int bed);

    int WindowCount() const { return m_WindowCount; }
    QWidget* Window(int no) const { return no >= 0 && no < kWindowTableSize ? m_Windows[no] : nullptr; }
    // The page that holds the window's panel; null when none.
    QWidget* PageOfWindow(int no) const;
    int SelectedWindow() const { return m_SelectedWindow; }
    void SetSelectedWindow(int no) { m_SelectedWindow = no; }
    // The tile's place in its group (present also without a tile view).
    TBarGroup* TileGroup(int bed) const;
    QWidget* TileView(int bed) const;
    // Page panels of a kind in page order, base page first.
    std::vector<QWidget*> PagePanels(int kind) const;
    int PageWindowCount(const QWidget* panel) const;
    int PageGrid(const QWidget* panel) const;
    void HighlightWindow(int no, bool on);
    void HighlightTile(int bed, bool on);
    // The window count of window 0's page when PM4 holds it.
    void SetBaseWindowZero(QWidget* window);

private:
    struct TPage {
        QWidget* Page;
        QWidget* Panel;
        int Kind;
        int Count = 0;
        int Grid = 1;
    };
    struct TTile {
        TBarGroup* Group = nullptr;
        QWidget* View = nullptr;
        int Kind = -1;
    };

    int Capacity() const;
    TPage* PageOfPanel(const QWidget* panel);
    const TPage* PageOfPanel(const QWidget* panel) const;
    void AddTabSheet(int bed, int kind);
    void AddMonitorFormAtPanel(TPage& page, int bed, int kind);
    void SortMonitorForm(TPage& page);
    void RemoveEmptyTabPage(QWidget* panel, int kind);
    void MoveWindow(int from, int to, QWidget* panel);
    void SetItemHeight(TBarGroup* group) const;
    void NoteMissing(const QString& className);
    IMonitorWindow* Monitor(int no) const;
    void CaptionBasePage(int kind);
    void SetUpTile(QWidget* view, int bed, int kind);
    void CompletePreChange(int bed);
    // The events of a window the placement made: the main window's and its own.
    IPlacedWindow::TWindowEvents EventsFor(QWidget* window);
    TBedDocument* BedDocument(int bed) const;
    // Keeps a closed window or an emptied page until message 1000; one parked
    // before and not yet freed goes now.
    void Park(QPointer<QWidget>& slot, QWidget* parked);
    // The number of the window that shows the bed's document, 0 none.
    int WindowOfBed(int bed) const;

    TSetup m_Setup;
    std::vector<TPage> m_Pages;  // in tab order per kind
    std::array<int, 2> m_NextPanelNo{1, 1};
    std::array<QWidget*, kWindowTableSize> m_Windows{};
    int m_WindowCount = 1;  // slot 0 is the single window of PM4
    int m_SelectedWindow = 0;
    int m_LastClickedBed = 0;
    std::array<TTile, kWindowTableSize> m_Tiles{};
    std::vector<QString> m_Warned;
    QPointer<QWidget> m_ParkedWindow;
    QPointer<QWidget> m_ParkedPage;
};
