/*
 * Places bed windows on tab pages and bed tiles in group bars, in two kinds: 0 for monitoring, 1
 * for analgesia. Clicking a tile opens the bed's window on the first page of its kind with room,
 * or on a new tab. m_Windows maps slots to windows, m_Pages holds each page's window count and
 * grid, and the bed's view state remembers its slot; these have to change together. Closing a
 * window refills its slot from the kind's last page, so the used slots stay without gaps, and
 * parks the window for a later release.
 */
#include "uMonitorPlacement.h"

#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <exception>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uDataProcessorUser.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uMessageNumbers.h"

namespace {

// Indexed by kind. AssignBedToWindow recognises monitoring pages by the start of the panel name,
// so a change here has to be matched there.
constexpr const char* kPanelPrefix[2] = {"PanelMonitorForm", "PanelAnalgesiaForm"};
constexpr int kPagePanelColor = 11640200;
// Stands in when a group has no tile with a height yet, for instance because the tile's class is
// not registered.
constexpr int kDefaultTileHeight = 120;

}  // namespace

// A base page is listed only when both its page and its panel are given; a kind without one gets
// its first page from AddTabSheet.
TMonitorPlacement::TMonitorPlacement(TSetup setup) : m_Setup(std::move(setup)) {
    for (int kind = 0; kind < 2; ++kind)
        if (m_Setup.BasePages[kind] && m_Setup.BasePanels[kind])
            m_Pages.push_back({m_Setup.BasePages[kind], m_Setup.BasePanels[kind], kind});
}

// Returns the smallest grid that holds a windows, up to the page's limit n. With n = 9, five
// windows give 6 and seven give 9; with n = 16, ten windows give 12. An n outside the listed cases
// is treated like 9.
int TMonitorPlacement::ChooseGrid(int n, int a) {
    if (a <= 1) return 1;
    switch (n) {
        case 2:
            return 2;
        case 4:
            return a == 2 ? 2 : 4;
        case 6:
            return a == 2 ? 2 : a <= 4 ? 4 : 6;
        case 9:
            return a == 2 ? 2 : a <= 4 ? 4 : a <= 6 ? 6 : 9;
        case 16:
            return a == 2 ? 2 : a <= 4 ? 4 : a <= 6 ? 6 : a <= 9 ? 9 : a <= 12 ? 12 : 16;
        default:
            return a == 2 ? 2 : a <= 4 ? 4 : a <= 6 ? 6 : 9;
    }
}

int TMonitorPlacement::Capacity() const {
    return m_Setup.Config && m_Setup.Config->MonitorCount > 0 ? m_Setup.Config->MonitorCount : 9;
}

// The pointer goes into the m_Pages vector, so it is valid only until a page is inserted or
// erased.
TMonitorPlacement::TPage* TMonitorPlacement::PageOfPanel(const QWidget* panel) {
    for (TPage& page : m_Pages)
        if (page.Panel == panel) return &page;
    return nullptr;
}

const TMonitorPlacement::TPage* TMonitorPlacement::PageOfPanel(const QWidget* panel) const {
    for (const TPage& page : m_Pages)
        if (page.Panel == panel) return &page;
    return nullptr;
}

std::vector<QWidget*> TMonitorPlacement::PagePanels(int kind) const {
    std::vector<QWidget*> panels;
    for (const TPage& page : m_Pages)
        if (page.Kind == kind) panels.push_back(page.Panel);
    return panels;
}

int TMonitorPlacement::PageWindowCount(const QWidget* panel) const {
    const TPage* page = PageOfPanel(panel);
    return page ? page->Count : 0;
}

int TMonitorPlacement::PageGrid(const QWidget* panel) const {
    const TPage* page = PageOfPanel(panel);
    return page ? page->Grid : 0;
}

QWidget* TMonitorPlacement::PageOfWindow(int no) const {
    QWidget* window = Window(no);
    if (!window) return nullptr;
    const TPage* page = PageOfPanel(window->parentWidget());
    return page ? page->Page : nullptr;
}

// Null both for an empty slot and for a window that does not implement IMonitorWindow, so callers
// need one test only.
IMonitorWindow* TMonitorPlacement::Monitor(int no) const {
    return dynamic_cast<IMonitorWindow*>(Window(no));
}

TBedDocument* TMonitorPlacement::BedDocument(int bed) const {
    // A document supplier in the set-up takes precedence over the dispatcher, even when it returns
    // null.
    if (m_Setup.Document) return m_Setup.Document(bed);
    return m_Setup.Dispatcher ? m_Setup.Dispatcher->BedDocument(bed) : nullptr;
}

// Slot 0 lies outside the normal numbering: filling it leaves m_WindowCount alone, and
// MonitorFormClosed ignores it.
void TMonitorPlacement::SetBaseWindowZero(QWidget* window) {
    m_Windows[0] = window;
}

// Returns the number of windows created. A container that already has its windows is only laid out
// again and returns 0, the same value as for a null container or a count without a grid.
int TMonitorPlacement::LayoutMonitorWindows(QWidget* container, int count) {
    if (!container) return 0;
    int columns = 0;
    int rows = 0;
    switch (count) {
        case 1:
            columns = rows = 1;
            break;
        case 2:
            columns = 1;
            rows = 2;
            break;
        case 4:
            columns = rows = 2;
            break;
        case 6:
            columns = 2;
            rows = 3;
            break;
        case 9:
            columns = rows = 3;
            break;
        case 16:
            columns = rows = 4;
            break;
        default:
            KV_LOG_WARN("TMonitorPlacement::LayoutMonitorWindows", "%d windows have no grid: %s gets none",
                        count, container->objectName().toUtf8().constData());
            return 0;
    }
    const int cellWidth = container->width() / columns;
    const int cellHeight = container->height() / rows;
    auto cellLeft = [&](int i) { return (i % columns) * cellWidth; };
    auto cellTop = [&](int i) { return (i / columns) * cellHeight; };
    std::vector<QWidget*> placed;
    // Finds windows from an earlier call by their object names, among direct children only, and in
    // slot order, so each keeps its cell when the container is resized.
    for (int no = 0; no < 30; ++no)
        if (auto* w = container->findChild<QWidget*>(QStringLiteral("bed_monitor_%1").arg(no),
                                                     Qt::FindDirectChildrenOnly))
            placed.push_back(w);
    if (!placed.empty()) {
        for (int i = 0; i < static_cast<int>(placed.size()) && i < count; ++i)
            placed[i]->setGeometry(cellLeft(i), cellTop(i), cellWidth - 2, cellHeight - 2);
        return 0;
    }
    int made = 0;
    for (int i = 0; i < count; ++i) {
        // Slot 0 is the single window of PM4; the others follow the count.
        const int no = m_Windows[0] ? m_WindowCount : 0;
        if (no >= kWindowTableSize) {
            KV_LOG_WARN("TMonitorPlacement::LayoutMonitorWindows", "every one of the %d windows is in use",
                        kWindowTableSize - 1);
            break;
        }
        QWidget* window =
            TClientFormRegistry::Create(QString::fromLatin1(kMonitorFormClass), m_Setup.Owner, container);
        if (!window) {
            NoteMissing(QString::fromLatin1(kMonitorFormClass));
            break;
        }
        window->setObjectName(QStringLiteral("bed_monitor_%1").arg(no));
        window->setProperty("Kind", 0);
        window->setGeometry(cellLeft(i) - 2, cellTop(i) - 2, cellWidth - 4, cellHeight - 4);
        m_Windows[no] = window;
        // m_WindowCount is one past the highest numbered slot, so the window in slot 0 does not
        // raise it.
        if (no > 0) ++m_WindowCount;
        if (auto* placedWindow = dynamic_cast<IPlacedWindow*>(window)) {
            placedWindow->SetMonitorNo(no);
            IPlacedWindow::TWindowEvents events = EventsFor(window);
            // Added on top of the events shared with the page windows: here a bed is assigned by
            // the window's own button, using the tile clicked last.
            events.BedButtonClick = [this, window] { AssignBedToWindow(window); };
            placedWindow->SetWindowEvents(std::move(events));
        }
        if (auto* monitor = dynamic_cast<IMonitorWindow*>(window); monitor && m_Setup.Dispatcher)
            m_Setup.Dispatcher->RegisterMonitorWindow(monitor);
        window->show();
        ++made;
    }
    return made;
}

// Starts at slot 0, so the single window's toolbars are hidden as well.
void TMonitorPlacement::HideOtherToolbars(const QWidget* shown) {
    for (int no = 0; no < m_WindowCount; ++no)
        if (m_Windows[no] != shown)
            if (IMonitorWindow* window = Monitor(no)) window->HideToolbars();
}

void TMonitorPlacement::BlinkBed(const QWidget* window) {
    auto* monitor = dynamic_cast<const IMonitorWindow*>(window);
    TBedDocument* doc = monitor ? monitor->Document() : nullptr;
    if (!doc) return;
    const int bed = doc->BedNo();
    // The others first: tiles of one group share the group's mark.
    for (int each = 1; each < kWindowTableSize; ++each)
        if (each != bed && m_Tiles[each].Group) HighlightTile(each, false);
    HighlightTile(bed, true);
}

void TMonitorPlacement::UnhighlightWindows() {
    for (int no = 0; no < m_WindowCount; ++no) HighlightWindow(no, false);
}

IPlacedWindow::TWindowEvents TMonitorPlacement::EventsFor(QWidget* window) {
    // Starts from a copy of the caller's events, then replaces the three that need to know about
    // the other windows or tiles.
    IPlacedWindow::TWindowEvents events = m_Setup.WindowEvents;
    events.ToolbarsShown = [this, window] { HideOtherToolbars(window); };
    events.SelectBed = [this, window] { BlinkBed(window); };
    events.ClearHighlight = [this] { UnhighlightWindows(); };
    return events;
}

// The log gets one line per class name, while the Missing callback runs on every failed creation.
void TMonitorPlacement::NoteMissing(const QString& className) {
    if (std::find(m_Warned.begin(), m_Warned.end(), className) == m_Warned.end()) {
        m_Warned.push_back(className);
        KV_LOG_WARN("TMonitorPlacement", "no form class %s is registered: its views are not shown",
                    className.toUtf8().constData());
    }
    if (m_Setup.Missing) m_Setup.Missing(className);
}

// Derives the height of one bar item from the tile height and the number of tiles, which
// group->Tag holds. The count is raised to at least 1 because it is used as a divisor.
void TMonitorPlacement::SetItemHeight(TBarGroup* group) const {
    const TClientConfig* config = m_Setup.Config;
    const int n = std::max(group->Tag, 1);
    int tileHeight = kDefaultTileHeight;
    for (QWidget* tile : group->Body()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        tileHeight = tile->height() > 0 ? tile->height() : tileHeight;
    if (config && config->BedPnlInfoChoose == 4)
        group->ItemHeight = tileHeight;
    else if (!config || config->BedPnlPosType == 0)
        group->ItemHeight =
            n % 2 ? static_cast<int>(tileHeight * 0.5 / n) + tileHeight / 2 + 1 : tileHeight / 2;
    else if (config->BedPnlPosType == 1)
        group->ItemHeight = static_cast<int>(tileHeight * 100.0 / n) + 1;
}

void TMonitorPlacement::AddBedToPanel(int bed, bool analgesia) {
    // A set Group is the mark that the bed has a tile, so a repeated call changes nothing.
    if (bed < 1 || bed >= kWindowTableSize || m_Tiles[bed].Group) return;
    const int kind = analgesia ? 1 : 0;
    TGroupBar* bar = m_Setup.Bars[kind];
    if (!bar || bar->Groups().isEmpty()) return;
    // The group the bed's group_sysid names, also when that group's name is
    // hidden; a bed without a known group goes to the first group rather
    // than having no tile.
    const QString groupName = m_Setup.Config ? m_Setup.Config->GetBedDeviceGroupName(bed) : QString();
    TBarGroup* group = bar->Groups().first();
    for (TBarGroup* each : bar->Groups())
        if (!groupName.isEmpty() && each->Caption() == groupName) {
            group = each;
            break;
        }
    TBedDocument* doc = BedDocument(bed);
    if (doc && m_Setup.Config) {
        doc->SetFhrCount(m_Setup.Config->GetBedFhrCount(bed));
        ViewState(doc).SetBedName(m_Setup.Config->GetBedName(bed));
    }
    TTile& tile = m_Tiles[bed];
    // Set even when no view can be created: the bed then still counts as placed, and a click on it
    // or its removal works without a view.
    tile.Group = group;
    tile.Kind = kind;
    tile.View = TClientFormRegistry::Create(QString::fromLatin1(kBedPanelClass), m_Setup.Owner, group->Body());
    if (tile.View)
        SetUpTile(tile.View, bed, kind);
    else
        NoteMissing(QString::fromLatin1(kBedPanelClass));
    // Raised before SetItemHeight, which divides by this count.
    group->Tag += 1;
    SetItemHeight(group);
    group->Items.append(QString::number(bed));
    group->Relayout(m_Setup.Config && m_Setup.Config->BedPnlPosType == 0 ? 2 : 1);
    group->setVisible(true);
    // Comes last, since a window waiting for this bed may act at once and should find the tile
    // complete.
    CompletePreChange(bed);
}

// Binds the document and handlers first, then translates, then writes the bed number and patient
// data, so that these texts are set on an already translated tile. Registration with the
// dispatcher is last, when the tile is ready for updates.
void TMonitorPlacement::SetUpTile(QWidget* view, int bed, int kind) {
    if (auto* placed = dynamic_cast<IPlacedTile*>(view)) {
        placed->BindBed(BedDocument(bed), bed, kind);
        placed->SetTitleHandlers([this, bed] { BedTileClick(bed); }, [this, bed] { BedTileDblClick(bed); });
        placed->BindChildEvents();
    }
    view->setObjectName(QStringLiteral("ABedPanel%1").arg(bed));
    if (auto* owner = qobject_cast<TBaseForm*>(m_Setup.Owner)) owner->TranslateComponents(view);
    if (auto* placed = dynamic_cast<IPlacedTile*>(view)) {
        placed->SetBedText(QString::number(bed));
        placed->RefreshPatient();
        placed->RefreshDocument();
    }
    view->show();
    if (auto* tileView = dynamic_cast<IBedTile*>(view); tileView && m_Setup.Dispatcher)
        m_Setup.Dispatcher->RegisterBedTile(bed, tileView);
}

// Finishes a bed change that was waiting for this bed to appear; without a waiting window it does
// nothing.
void TMonitorPlacement::CompletePreChange(int bed) {
    if (!m_Setup.Dispatcher) return;
    IChangeBedWindow* waiting = m_Setup.Dispatcher->ChangeBedWindow(bed);
    if (!waiting) return;
    // Cleared first: the change closes the window, which leaves the table.
    m_Setup.Dispatcher->SetChangeBedWindow(bed, nullptr);
    if (waiting->CanChangeBed()) waiting->SendChangeBed(waiting->DocIdText(), bed);
}

void TMonitorPlacement::RemoveBedFromPanel(int bed) {
    if (bed < 1 || bed >= kWindowTableSize) return;
    // Done before the tile check, so a bed without a tile also goes offline.
    if (TBedDocument* doc = BedDocument(bed)) doc->SetOnLine(false);
    TTile& tile = m_Tiles[bed];
    if (!tile.Group) return;
    TGroupBar* bar = m_Setup.Bars[tile.Kind];
    // Remembered here and restored at the end, because hiding or laying out the group can move the
    // bar's contents.
    const int scroll = bar ? bar->ScrollPosition() : 0;
    TBarGroup* group = tile.Group;
    if (!group->Items.isEmpty()) group->Items.removeFirst();
    group->Tag -= 1;
    // The dispatcher has to forget the tile before it is deleted, or it would keep a dangling
    // pointer.
    if (m_Setup.Dispatcher) m_Setup.Dispatcher->RegisterBedTile(bed, nullptr);
    if (auto* placed = dynamic_cast<IPlacedTile*>(tile.View)) placed->ReleasePin();
    delete tile.View;
    // Clears Group too, which lets AddBedToPanel accept the bed again.
    tile = TTile{};
    if (group->Tag < 1)
        group->setVisible(false);
    else if (!m_Setup.Config || m_Setup.Config->BedPnlInfoChoose != 4)
        SetItemHeight(group);
    group->Relayout(m_Setup.Config && m_Setup.Config->BedPnlPosType == 0 ? 2 : 1);
    // The remaining tiles in two columns below the group's 20 pixels, as their own layout puts them.
    if (m_Setup.Config && m_Setup.Config->BedPnlPosType == 0 && m_Setup.Config->BedPnlInfoChoose != 4)
        for (QWidget* rest : group->Body()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (auto* placed = dynamic_cast<IPlacedTile*>(rest)) {
                // One tile's call is enough for the whole list, so the loop stops at the first
                // tile that offers it.
                placed->LayOutList();
                break;
            }
    if (bar) bar->SetScrollPosition(scroll);
}

// Returns -1 for a bed that is out of range or has no tile; BedTileClick relies on this to ignore
// such beds.
int TMonitorPlacement::BedTileKind(int bed) const {
    return bed >= 1 && bed < kWindowTableSize && m_Tiles[bed].Group ? m_Tiles[bed].Kind : -1;
}

TBarGroup* TMonitorPlacement::TileGroup(int bed) const {
    return bed >= 1 && bed < kWindowTableSize ? m_Tiles[bed].Group : nullptr;
}

QWidget* TMonitorPlacement::TileView(int bed) const {
    return bed >= 1 && bed < kWindowTableSize ? m_Tiles[bed].View : nullptr;
}

void TMonitorPlacement::AddMonitorForm(int bed, bool analgesia) {
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    // A bed already shown on the main screen gets no second window; one on the second screen does
    // not count.
    for (int no = 1; no < m_WindowCount; ++no)
        if (IMonitorWindow* window = Monitor(no);
            window && window->Document() == doc && !window->IsSecondScreen())
            return;
    const int kind = analgesia ? 1 : 0;
    for (TPage& page : m_Pages) {
        if (page.Kind != kind || page.Count >= Capacity()) continue;
        // Chosen for the count including the new window, which AddMonitorFormAtPanel adds before
        // it sorts. With a capacity of 9, a page holding 4 windows goes to ChooseGrid(9, 5) = 6,
        // that is 2 columns by 3 rows.
        page.Grid = ChooseGrid(Capacity(), page.Count + 1);
        AddMonitorFormAtPanel(page, bed, kind);
        // The bed's own analgesia energy settings start from [EnergyConfig].
        TClientConfig* config = m_Setup.Config;
        if (config && bed >= 0 && bed < TClientConfig::kBedTableSize) {
            config->BedEnergyRaise[bed] = config->EnergyRaise;
            config->BedEnergyTime[bed] = config->EnergyTime;
            config->BedEnergyLimit[bed] = config->EnergyLimit;
        }
        return;
    }
    AddTabSheet(bed, kind);
}

// The kind's base page is numbered only while there is more than one page. It is called after each
// page added or removed, once m_Pages is up to date.
void TMonitorPlacement::CaptionBasePage(int kind) {
    int pages = 0;
    for (const TPage& page : m_Pages) pages += page.Kind == kind;
    QTabWidget* control = m_Setup.PageControl;
    const int index = control->indexOf(m_Setup.BasePages[kind]);
    if (index >= 0)
        control->setTabText(
            index, pages > 1 ? m_Setup.TabNames[kind] + QStringLiteral("1") : m_Setup.TabNames[kind]);
}

void TMonitorPlacement::AddTabSheet(int bed, int kind) {
    // Checked before the tab is made, so a full window table does not leave an empty page behind.
    if (m_WindowCount >= kWindowTableSize) {
        KV_LOG_WARN("TMonitorPlacement::AddTabSheet",
                    "every one of the %d windows is in use: bed %d gets none", kWindowTableSize - 1, bed);
        return;
    }
    QTabWidget* control = m_Setup.PageControl;
    int pages = 0;
    // Ends as the rightmost tab of this kind, so the new tab goes directly after it and the two
    // kinds stay together.
    int lastIndex = control->indexOf(m_Setup.BasePages[kind]);
    for (const TPage& page : m_Pages)
        if (page.Kind == kind) {
            ++pages;
            lastIndex = std::max(lastIndex, control->indexOf(page.Page));
        }
    auto* sheet = new QWidget(control);
    auto* panel = new QWidget(sheet);
    // Panel names are never reused, so a page is found by its panel even
    // after a page before it went.
    const int panelNo = m_NextPanelNo[kind]++;
    sheet->setObjectName(
        QStringLiteral("TabSheet%1%2").arg(QString::fromLatin1(kPanelPrefix[kind])).arg(panelNo));
    panel->setObjectName(QString::fromLatin1(kPanelPrefix[kind]) + QString::number(panelNo));
    panel->setProperty("Tag", panelNo);
    panel->setAutoFillBackground(true);
    // The colour number has red in its lowest byte: 11640200 splits into red 136, green 157 and
    // blue 177.
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(kPagePanelColor & 0xFF, (kPagePanelColor >> 8) & 0xFF,
                                              (kPagePanelColor >> 16) & 0xFF));
    panel->setPalette(palette);
    // With only the base page present, pages is 1 and the new tab gets number 2; CaptionBasePage
    // then gives the base page its 1.
    control->insertTab(lastIndex + 1, sheet, m_Setup.TabNames[kind] + QString::number(pages + 1));
    // A tab that has not been shown has no useful size yet, so the first base panel's size is
    // used, for both kinds.
    if (QWidget* reference = m_Setup.BasePanels[0]) panel->resize(reference->size());
    // After the kind's last page in the list too, so the list stays in tab order.
    auto at = m_Pages.end();
    for (auto it = m_Pages.begin(); it != m_Pages.end(); ++it)
        if (it->Kind == kind) at = it + 1;
    // The insertion may move the whole vector, so only the iterator it returns is used afterwards.
    at = m_Pages.insert(at, TPage{sheet, panel, kind});
    CaptionBasePage(kind);
    at->Grid = ChooseGrid(Capacity(), 1);
    AddMonitorFormAtPanel(*at, bed, kind);
}

// Expects page.Grid to be chosen already for one window more than page.Count. When the table is
// full or the class is missing, it returns with the page's count unchanged.
void TMonitorPlacement::AddMonitorFormAtPanel(TPage& page, int bed, int kind) {
    if (m_WindowCount >= kWindowTableSize) {
        KV_LOG_WARN("TMonitorPlacement::AddMonitorFormAtPanel",
                    "every one of the %d windows is in use: bed %d gets none", kWindowTableSize - 1, bed);
        return;
    }
    QWidget* window =
        TClientFormRegistry::Create(QString::fromLatin1(kMonitorFormClass), m_Setup.Owner, page.Panel);
    if (!window) {
        NoteMissing(QString::fromLatin1(kMonitorFormClass));
        return;
    }
    const int no = m_WindowCount++;
    window->setProperty("Kind", kind);
    m_Windows[no] = window;
    if (auto* placed = dynamic_cast<IPlacedWindow*>(window)) {
        placed->SetMonitorNo(no);
        // The slot is looked up at closing time, because MoveWindow may have renumbered the window
        // since. The return ends the loop at once, as MonitorFormClosed changes the table being
        // searched.
        placed->SetClosedCallback([this, window] {
            for (int each = 1; each < m_WindowCount; ++each)
                if (m_Windows[each] == window) return MonitorFormClosed(each);
        });
        placed->SetWindowEvents(EventsFor(window));
    }
    // Raised before sorting, since SortMonitorForm stops after page.Count windows and would leave
    // the new one out.
    page.Count += 1;
    SortMonitorForm(page);
    window->show();
    TBedDocument* doc = BedDocument(bed);
    if (auto* monitor = dynamic_cast<IMonitorWindow*>(window)) {
        if (m_Setup.Dispatcher) m_Setup.Dispatcher->RegisterMonitorWindow(monitor);
        if (doc) {
            // WindowOfBed reads this slot back, so the bed's tile finds the window on the next
            // click.
            ViewState(doc).SetWindowSlot(no);
            monitor->MonitorBed(doc);
        }
    }
}

// Lays out a page's windows in slot order, so a window's slot decides its cell. Sizes come from
// the first base panel rather than the page's own, which may be on a tab not yet shown.
void TMonitorPlacement::SortMonitorForm(TPage& page) {
    QWidget* reference = m_Setup.BasePanels[0] ? m_Setup.BasePanels[0] : page.Panel;
    const int g = page.Grid;
    int cellWidth = reference->width();
    int cellHeight = reference->height();
    int columns = 1;
    if (g > 1) {
        // The whole part of log2 gives the right columns for the grids in use: 2 gives 1, 4 and 6
        // give 2, 9 and 12 give 3, and 16 gives 4. Rows follow by division, so 12 becomes 3 by 4.
        columns = static_cast<int>(std::log2(static_cast<double>(g)));
        const int rows = g / columns;
        cellWidth = reference->width() / columns;
        cellHeight = reference->height() / rows;
    }
    int i = 0;
    for (int no = 1; no < m_WindowCount && i < page.Count; ++no) {
        QWidget* window = m_Windows[no];
        if (!window || window->parentWidget() != page.Panel) continue;
        // The design's 4 pixels between cells; the left column starts at the
        // page's edge, where the design's 4 pixels further left would cut the
        // windows' left edge (the record line's first characters).
        window->setGeometry((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth - 4, cellHeight - 4);
        ++i;
    }
}

// Moves a window to another slot and, when a panel is given, to that panel; a null panel leaves it
// on its page. The target slot is overwritten, so it has to be empty, and page counts and layout
// are left to the caller.
void TMonitorPlacement::MoveWindow(int from, int to, QWidget* panel) {
    QWidget* window = m_Windows[from];
    m_Windows[from] = nullptr;
    m_Windows[to] = window;
    if (!window) return;
    if (panel && window->parentWidget() != panel) {
        window->setParent(panel);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        window->show();
    }
    auto* monitor = dynamic_cast<IMonitorWindow*>(window);
    // Taken out before its number changes and registered again at the end, so the dispatcher does
    // not hold a window whose number changes under it.
    if (monitor && m_Setup.Dispatcher) m_Setup.Dispatcher->UnregisterMonitorWindow(monitor);
    if (auto* placed = dynamic_cast<IPlacedWindow*>(window)) placed->SetMonitorNo(to);
    if (monitor) {
        if (TBedDocument* doc = monitor->Document()) ViewState(doc).SetWindowSlot(to);
        // A stopped document keeps its link to the window as well, so its slot has to follow.
        if (TBedDocument* stopped = monitor->StoppedDocument()) ViewState(stopped).SetWindowSlot(to);
        if (m_Setup.Dispatcher) m_Setup.Dispatcher->RegisterMonitorWindow(monitor);
    }
}

// Closes the window in slot w and fills the gap with the last window of the same kind. With pages
// of 9 and 3 windows in slots 1 to 12, closing slot 2 moves window 12 to slot 2 on the first page,
// and the second page keeps 2 windows.
void TMonitorPlacement::MonitorFormClosed(int w) {
    if (w < 1 || w >= m_WindowCount || !m_Windows[w]) return;
    QWidget* closed = m_Windows[w];
    const int kind = closed->property("Kind").toInt();
    QWidget* closedPanel = closed->parentWidget();
    QWidget* lastPanel = nullptr;
    // m_Pages keeps each kind in tab order, so the last match is the kind's last page.
    for (const TPage& page : m_Pages)
        if (page.Kind == kind) lastPanel = page.Panel;
    // Stays w when the last page holds no window; the closed window's own page then loses one.
    int k = w;
    for (int no = m_WindowCount - 1; no >= 1; --no)
        if (m_Windows[no] && m_Windows[no]->parentWidget() == lastPanel) {
            k = no;
            break;
        }
    QWidget* kPanel = m_Windows[k]->parentWidget();
    if (closedPanel) closedPanel->setEnabled(false);
    // The closed window stays alive until its close handler has returned.
    if (auto* monitor = dynamic_cast<IMonitorWindow*>(closed); monitor && m_Setup.Dispatcher)
        m_Setup.Dispatcher->UnregisterMonitorWindow(monitor);
    closed->hide();
    m_Windows[w] = nullptr;
    Park(m_ParkedWindow, closed);
    // The page that gives up a window is the one that shrinks: the closed window's page gets a
    // replacement, unless both are the same page.
    if (TPage* page = PageOfPanel(kPanel)) page->Count -= 1;
    if (k != w) MoveWindow(k, w, closedPanel);
    if (TPage* page = PageOfPanel(closedPanel)) {
        page->Grid = ChooseGrid(Capacity(), page->Count);
        SortMonitorForm(*page);
    }
    RemoveEmptyTabPage(kPanel, kind);
    // Lowered only after both pages are sorted, because SortMonitorForm looks only below the count
    // and the top slot may still be in use.
    m_WindowCount -= 1;
    // A slot left empty below the count takes the window at the top.
    for (int no = 1; no < m_WindowCount; ++no)
        if (!m_Windows[no]) {
            if (m_Windows[m_WindowCount]) MoveWindow(m_WindowCount, no, nullptr);
            break;
        }
    // The selected number may now lie past the end; 0 stands for no selected page window.
    if (m_SelectedWindow >= m_WindowCount) m_SelectedWindow = 0;
    if (closedPanel) closedPanel->setEnabled(true);
}

// Each slot holds one widget, so parking a new one releases the one before. QPointer turns null if
// the widget was destroyed elsewhere, so it is not released twice.
void TMonitorPlacement::Park(QPointer<QWidget>& slot, QWidget* parked) {
    // The one parked before has long left its close handler.
    if (slot && slot != parked && m_Setup.Release) m_Setup.Release(slot);
    slot = parked;
}

void TMonitorPlacement::ReleaseParked(int which) {
    if (which != RELEASE_MONITOR_WINDOW && which != RELEASE_TAB_PAGE) return;
    QPointer<QWidget>& slot = which == RELEASE_MONITOR_WINDOW ? m_ParkedWindow : m_ParkedPage;
    if (!slot) return;
    // The base pages belong to the form and are reused, so they are not given up even if one is
    // parked.
    if (which == RELEASE_TAB_PAGE && (slot == m_Setup.BasePages[0] || slot == m_Setup.BasePages[1])) return;
    QWidget* parked = slot;
    // Emptied before the callback, so a nested call finds nothing left to release.
    slot = nullptr;
    if (m_Setup.Release) m_Setup.Release(parked);
}

// A page that still has windows is only laid out again for its lower count. An empty one is
// removed, except for the base pages, which stay even without windows.
void TMonitorPlacement::RemoveEmptyTabPage(QWidget* panel, int kind) {
    TPage* page = PageOfPanel(panel);
    if (!page) return;
    if (page->Count > 0) {
        page->Grid = ChooseGrid(Capacity(), page->Count);
        SortMonitorForm(*page);
        return;
    }
    if (page->Page == m_Setup.BasePages[0] || page->Page == m_Setup.BasePages[1]) return;
    QWidget* sheet = page->Page;
    // The page to show next is the nearest earlier one of the same kind, or else the base page. It
    // has to be found before the erase, which makes page invalid.
    QWidget* previous = m_Setup.BasePages[kind];
    for (const TPage& each : m_Pages) {
        if (each.Page == sheet) break;
        if (each.Kind == kind) previous = each.Page;
    }
    m_Pages.erase(m_Pages.begin() + (page - m_Pages.data()));
    QTabWidget* control = m_Setup.PageControl;
    // Qt only takes the tab out and does not delete its widget, so the sheet is hidden and parked
    // for a later release.
    control->removeTab(control->indexOf(sheet));
    sheet->hide();
    Park(m_ParkedPage, sheet);
    if (previous) control->setCurrentWidget(previous);
    CaptionBasePage(kind);
}

void TMonitorPlacement::HighlightWindow(int no, bool on) {
    if (auto* placed = dynamic_cast<IPlacedWindow*>(Window(no)))
        on ? placed->Highlight() : placed->Unhighlight();
}

void TMonitorPlacement::HighlightTile(int bed, bool on) {
    if (QWidget* view = TileView(bed)) {
        view->setProperty("Highlighted", on);
        if (auto* placed = dynamic_cast<IPlacedTile*>(view)) on ? placed->Highlight() : placed->Unhighlight();
    }
    // Switching off any tile of the group resets this to 0, so the tile to be marked has to be
    // switched on after the others.
    if (TBarGroup* group = TileGroup(bed)) group->setProperty("HighlightedBed", on ? bed : 0);
}

// Returns 0 when the bed has no page window. The remembered slot may be out of date, so it counts
// only if it is below m_WindowCount and filled.
int TMonitorPlacement::WindowOfBed(int bed) const {
    TBedDocument* doc = BedDocument(bed);
    const int no = doc ? ViewState(doc).WindowSlot() : 0;
    return no > 0 && no < m_WindowCount && m_Windows[no] ? no : 0;
}

void TMonitorPlacement::BedTileDblClick(int bed) {
    const int no = WindowOfBed(bed);
    if (!no) return;
    if (IMonitorWindow* monitor = Monitor(no)) monitor->ImageCTGDblClick();
    if (auto* placed = dynamic_cast<IPlacedWindow*>(Window(no))) placed->ShowMainToolbar();
}

void TMonitorPlacement::BedTileClick(int bed) {
    if (BedTileKind(bed) < 0) return;
    const int kind = BedTileKind(bed);
    // AssignBedToWindow takes this bed when a window's bed button is pressed later.
    m_LastClickedBed = bed;
    TGroupBar* bar = m_Setup.Bars[kind];
    // The bar stays disabled while windows are made and moved, so a second click cannot come in
    // between; the catch below makes sure that a standard exception does not leave it disabled.
    if (bar) bar->setEnabled(false);
    try {
        HighlightWindow(m_SelectedWindow, false);
        for (int each = 1; each < kWindowTableSize; ++each)
            if (each != bed) HighlightTile(each, false);
        TBedDocument* doc = BedDocument(bed);
        int no = WindowOfBed(bed);
        if (!no) {
            if (doc) {
                // The bed's record is dropped; the next data message asks the
                // server for the whole record again.
                doc->SetDocWritePos(0);
                for (int type : {kChannelFhr1, kChannelFhr1 + 1, kChannelFhr1 + 2, kChannelToco,
                                 kChannelMarks, kChannelPR})
                    doc->Channels().Fill(type, 0, kDocMaxPoints, 0);
                if (doc->CdsDocument()) doc->CdsDocument()->Close();
                if (doc->CdsPatient()) doc->CdsPatient()->Close();
            }
            // AddMonitorForm returns nothing, so a raised count shows that a window was made, and
            // it sits in the highest slot. Otherwise no stays 0 and nothing is selected.
            const int before = m_WindowCount;
            AddMonitorForm(bed, kind == 1);
            no = m_WindowCount > before ? m_WindowCount - 1 : 0;
        } else if (TPage* page = PageOfPanel(m_Windows[no]->parentWidget())) {
            page->Grid = ChooseGrid(Capacity(), page->Count);
            SortMonitorForm(*page);
        }
        if (no > 0 && m_Windows[no]) {
            HighlightWindow(no, true);
            if (auto* placed = dynamic_cast<IPlacedWindow*>(m_Windows[no])) placed->ShowMainToolbar();
            // The window may be on a tab that is not in front, so its page is brought up.
            if (QWidget* sheet = PageOfWindow(no)) m_Setup.PageControl->setCurrentWidget(sheet);
            m_SelectedWindow = no;
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TMonitorPlacement::BedTileClick", "bed %d: %s", bed, e.what());
    }
    if (bar) bar->setEnabled(true);
}

// Puts the bed clicked last into the given window. Windows already showing its document let go of
// it first, so the bed does not stay in its old place as well.
void TMonitorPlacement::AssignBedToWindow(QWidget* window) {
    TBedDocument* doc = m_LastClickedBed > 0 ? BedDocument(m_LastClickedBed) : nullptr;
    auto* clicked = dynamic_cast<IMonitorWindow*>(window);
    if (!doc || !clicked) return;
    for (int no = 0; no < m_WindowCount; ++no)
        if (IMonitorWindow* each = Monitor(no); each && each->Document() == doc) each->ReleaseBed();
    clicked->MonitorBed(doc);
    // The second screen's windows and those of its page on the main screen
    // show the same beds, MonitorCount2 numbers apart.
    const int no = clicked->MonitorNo();
    // With MonitorCount2 = 9, window 20 on the second screen pairs with window 11, and window 11
    // on a main monitoring page pairs with 20. Numbers up to Capacity() have no twin.
    const int second = m_Setup.Config ? m_Setup.Config->MonitorCount2 : 0;
    if (no > Capacity() && second > 0 && window->parentWidget()) {
        const QString panel = window->parentWidget()->objectName();
        int twin = -1;
        // The exact name has to be tested first, because it also begins with the shorter text
        // tested next.
        if (panel == QLatin1String("PanelMonitorSecond"))
            twin = no - second;
        else if (panel.startsWith(QLatin1String("PanelMonitor")))
            twin = no + second;
        if (IMonitorWindow* other = twin >= 1 && twin < m_WindowCount ? Monitor(twin) : nullptr)
            other->MonitorBed(doc);
    }
    // Every window gets the toggle, not only the one clicked, so their bed buttons change
    // together.
    for (int each = 0; each < m_WindowCount; ++each)
        if (IMonitorWindow* monitor = Monitor(each)) monitor->ToggleBedButtonPanel();
}
