/*
 * Places multi-parameter bed tiles in a side-bar group and their monitor windows on tab pages. A
 * tile click finds the bed's window through the slot number kept in its document, or opens one on
 * the first page with room, adding a page if none has. Window slots run without gaps from 1 to
 * m_WindowCount, so closing a window moves the last one into the freed slot. Each page's "Tag"
 * property holds its window count and has to change with every window added, moved or closed,
 * since page choice and page removal depend on it.
 */
#include "uParamPlacement.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "KVImagePanel.h"
#include "uColor.h"
#include "uFrmClientMain.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uParamMonitorForm.h"
#include "uParamPanel.h"

// The main window becomes the QObject parent and so deletes this object. The intake is given a
// pointer to it, which the destructor takes back.
TParamPlacement::TParamPlacement(TFrmClientMain* main, TParamIntake* intake)
    : QObject(main), m_Main(main), m_Intake(intake) {
    if (m_Intake) m_Intake->SetPlacement(this);
}

TParamPlacement::~TParamPlacement() {
    // m_Intake is a QPointer, so it reads null here if the intake was destroyed first.
    if (m_Intake) m_Intake->SetPlacement(nullptr);
}

TParamPanel* TParamPlacement::Tile(int bed) const {
    return bed >= 1 && bed <= TParamIntake::kMaxBed ? m_Tiles[static_cast<size_t>(bed)] : nullptr;
}

TfrmParamMonitorForm* TParamPlacement::Window(int slot) const {
    return slot >= 1 && slot < kWindowSlots ? m_Windows[static_cast<size_t>(slot)] : nullptr;
}

// Read from the configuration at each call: 4 without one, and a configured 1 counts as 2.
int TParamPlacement::WindowsPerPage() const {
    const int count = m_Main->m_ParamConfig ? m_Main->m_ParamConfig->MonitorCount : 4;
    return std::max(count, 2);
}

QString TParamPlacement::TabName() const {
    return m_Main->GetText(QStringLiteral("ParamTab"), QStringLiteral("多参监护区"));
}

// The group is recognised by its caption, so it must carry the same text that GetText returns for
// "ParamGroup". Null when no group matches.
TBarGroup* TParamPlacement::Group() const {
    const QList<TBarGroup*> groups = m_Main->RzGroupBarParam->Groups();
    const QString caption = m_Main->GetText(QStringLiteral("ParamGroup"), QStringLiteral("多参组"));
    for (TBarGroup* group : groups)
        if (group->Caption() == caption) return group;
    return nullptr;
}

void TParamPlacement::AddParamToPanel(int bed) {
    // The range test comes before the array access. A bed that already has a tile is left alone,
    // so repeated calls add nothing.
    if (bed < 1 || bed > TParamIntake::kMaxBed || m_Tiles[static_cast<size_t>(bed)]) return;
    TBarGroup* group = Group();
    TParamDocument* doc = m_Intake ? m_Intake->Document(bed) : nullptr;
    if (!group || !doc) return;
    // The scroll position is taken before the group changes and put back after the relayout, so
    // the bar does not jump under the user.
    const int scroll = m_Main->RzGroupBarParam->ScrollPosition();
    auto* tile = new TParamPanel(group->Body(), doc);
    tile->OnTitleClick = [this, bed](QWidget*) { TileClick(bed); };
    tile->BindChildEvents();
    m_Tiles[static_cast<size_t>(bed)] = tile;
    if (m_Intake) m_Intake->RegisterParamTile(bed, tile);
    group->ItemHeight = tile->height();
    group->Items.append(QString::number(bed));
    group->Tag += 1;
    tile->show();
    group->Relayout(1);
    m_Main->RzGroupBarParam->SetScrollPosition(scroll);
    group->setVisible(true);
}

void TParamPlacement::RemoveParamFromPanel(int bed) {
    TParamPanel* tile = Tile(bed);
    // The document goes offline even when the bed has no tile.
    if (TParamDocument* doc = m_Intake ? m_Intake->Document(bed) : nullptr) doc->SetOnline(false);
    if (!tile) return;
    TBarGroup* group = Group();
    const int scroll = m_Main->RzGroupBarParam->ScrollPosition();
    // The table and the intake let go of the tile before it is deleted, so neither keeps a
    // dangling pointer.
    m_Tiles[static_cast<size_t>(bed)] = nullptr;
    if (m_Intake) m_Intake->RegisterParamTile(bed, nullptr);
    tile->hide();
    tile->deleteLater();
    if (group) {
        if (!group->Items.isEmpty()) group->Items.removeFirst();
        group->Tag = std::max(0, group->Tag - 1);
        // deleteLater only frees the tile once control returns to the event loop. Detaching it now
        // takes it out of the group before the relayout.
        tile->setParent(nullptr);
        group->Relayout(1);
    }
    m_Main->RzGroupBarParam->SetScrollPosition(scroll);
}

QWidget* TParamPlacement::PanelOfPage(QWidget* page) const {
    for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->objectName().startsWith(QStringLiteral("PanelParam"))) return child;
    return nullptr;
}

// Looks only at the tab widget's present pages, so it must be called before a page's tab is
// removed. Null for a null panel or one directly on no page.
QWidget* TParamPlacement::PageOfPanel(QWidget* panel) const {
    QTabWidget* pages = m_Main->PageControlMain;
    for (int i = 0; i < pages->count(); ++i)
        if (panel && panel->parentWidget() == pages->widget(i)) return pages->widget(i);
    return nullptr;
}

void TParamPlacement::TileClick(int bed) {
    TGroupBar* bar = m_Main->RzGroupBarParam;
    // The bar is disabled while the window is found or opened, and enabled again on every path
    // through the function.
    bar->setEnabled(false);
    if (m_Selected) m_Selected->Unhighlight();
    TParamDocument* doc = m_Intake ? m_Intake->Document(bed) : nullptr;
    if (doc) {
        TfrmParamMonitorForm* window = Window(doc->WindowSlot());
        // The slot in a document counts only if the window there shows that same document;
        // otherwise the bed is treated as having no window.
        if (window && window->Document() == doc) {
            LayoutPanel(window->parentWidget());
        } else if (AddParamMonitorForm(bed)) {
            // A new window always takes the highest slot, so m_WindowCount is its number.
            window = Window(m_WindowCount);
        } else {
            window = nullptr;
        }
        if (window) Select(window);
    }
    bar->setEnabled(true);
}

void TParamPlacement::Select(TfrmParamMonitorForm* window) {
    window->show();
    window->Highlight();
    // A page whose tab is hidden is made visible before it becomes the current one.
    if (QWidget* page = PageOfPanel(window->parentWidget())) {
        m_Main->PageControlMain->setTabVisible(m_Main->PageControlMain->indexOf(page), true);
        m_Main->PageControlMain->setCurrentWidget(page);
    }
    window->setFocus();
    m_Selected = window;
}

bool TParamPlacement::AddParamMonitorForm(int bed) {
    TParamDocument* doc = m_Intake ? m_Intake->Document(bed) : nullptr;
    if (!doc) return false;
    if (TfrmParamMonitorForm* shown = Window(doc->WindowSlot()); shown && shown->Document() == doc)
        return true;
    // With 10 slots and slot 0 unused, nine windows fit. The tenth request sees 9 + 1 >= 10 and is
    // refused.
    if (m_WindowCount + 1 >= kWindowSlots) {
        KV_LOG_WARN("TParamPlacement::AddParamMonitorForm", "bed %d: all %d multi-parameter windows are open",
                    bed, kWindowSlots - 1);
        return false;
    }
    QTabWidget* pages = m_Main->PageControlMain;
    const QString tab = TabName();
    for (int i = 0; i < pages->count(); ++i) {
        QWidget* page = pages->widget(i);
        // Pages are matched by containing the tab name, which finds both the unnumbered caption
        // and the numbered ones. Full pages are passed over, so a gap on an earlier page is filled
        // first.
        if (!pages->tabText(i).contains(tab) || page->property("Tag").toInt() >= WindowsPerPage()) continue;
        if (QWidget* panel = PanelOfPage(page)) {
            AddWindowAtPanel(panel, bed);
            return true;
        }
        break;
    }
    AddWindowAtPanel(AddTabSheet(), bed);
    return true;
}

QWidget* TParamPlacement::AddTabSheet() {
    QTabWidget* pages = m_Main->PageControlMain;
    const QString tab = TabName();
    // As soon as there is a second page the base page gets the number 1. With m_PageCount at 1 the
    // new page is captioned with 2, while its object name ends in 1.
    pages->setTabText(pages->indexOf(m_Main->TabSheetParamMonitor), tab + QStringLiteral("1"));
    // The new tab goes right after the last page of this kind, which keeps these pages in order.
    int last = pages->indexOf(m_Main->TabSheetParamMonitor);
    for (int i = last; i < pages->count(); ++i)
        if (pages->tabText(i).contains(tab)) last = i;
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("TabSheetParamMonitor") + QString::number(m_PageCount));
    page->setProperty("Tag", 0);
    pages->insertTab(last + 1, page, tab + QString::number(m_PageCount + 1));
    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("PanelParamForm") + QString::number(m_PageCount));
    panel->setProperty("Tag", m_PageCount);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(11640200));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(panel);
    m_PageCount += 1;
    return panel;
}

void TParamPlacement::AddWindowAtPanel(QWidget* panel, int bed) {
    TParamDocument* doc = m_Intake->Document(bed);
    auto* window = new TfrmParamMonitorForm(m_Main, panel);
    // The caller has checked that a slot is left; this increment is not tested against the array
    // size.
    const int slot = ++m_WindowCount;
    window->m_WindowIndex = slot;
    window->setObjectName(QStringLiteral("ParamMonitor%1").arg(slot));
    // The slot is passed in by the window instead of being captured here, because a window can
    // change slots when another one closes.
    window->OnClosed = [this](int closed) { ParamWindowClosed(closed); };
    window->OnToolbarsShown = [this](TfrmParamMonitorForm* shown) {
        for (TfrmParamMonitorForm* other : m_Windows)
            if (other && other != shown) other->PanelToolbar->hide();
    };
    window->OnOpenDocument = [this](TParamDocument* document) { m_Main->OpenParamInfo(document); };
    m_Windows[static_cast<size_t>(slot)] = window;
    QWidget* page = PageOfPanel(panel);
    // Counted before any later search for room, so the page is seen as full in time.
    if (page) page->setProperty("Tag", page->property("Tag").toInt() + 1);
    m_Intake->RegisterParamWindow(window);
    doc->SetWindowSlot(slot);
    window->show();
    LayoutPanel(panel);
    window->MonitorBed(doc);
}

// Places the panel's windows in slot order, row by row. The columns are the whole part of log2 of
// the windows per page: 4 gives 2 x 2, 6 gives 2 columns and 3 rows, 9 gives 3 x 3. The grid is
// sized for a full page, so cells keep their size while the page fills.
void TParamPlacement::LayoutPanel(QWidget* panel) {
    if (!panel) return;
    const int perPage = WindowsPerPage();
    const int columns = std::max(1, static_cast<int>(std::log2(perPage)));
    // Enough rows for every window of a full page: 8 a page is 3 x 3 cells.
    const int rows = std::max(1, (perPage + columns - 1) / columns);
    // The visible main monitoring panel lends its size, since a page not yet shown may not have
    // been laid out. Otherwise the panel's own size is used.
    QSize area = m_Main->PanelMonitorForm0->size();
    if (area.width() <= 0 || area.height() <= 0 || !m_Main->PanelMonitorForm0->isVisible())
        area = panel->size();
    const int cellW = area.width() / columns, cellH = area.height() / rows;
    int j = 0;
    for (TfrmParamMonitorForm* window : m_Windows) {
        if (!window || window->parentWidget() != panel) continue;
        // An enlarged window covers the panel but still uses up its cell number, so the others
        // stay in their places.
        if (window->FillsParent())
            window->setGeometry(panel->rect());
        else
            window->setGeometry((j % columns) * cellW, (j / columns) * cellH, cellW, cellH);
        ++j;
    }
}

// Example with 4 a page and 5 windows: closing slot 2 takes the first page from 4 to 3, window 5
// moves there as slot 2 and brings it back to 4, and the second page drops to 0 and is removed.
void TParamPlacement::ParamWindowClosed(int slot) {
    TfrmParamMonitorForm* closed = Window(slot);
    if (!closed) return;
    if (m_Intake) m_Intake->UnregisterParamWindow(closed);
    if (m_Selected == closed) m_Selected = nullptr;
    QWidget* closedPanel = closed->parentWidget();
    QWidget* closedPage = PageOfPanel(closedPanel);
    if (closedPage) closedPage->setProperty("Tag", std::max(0, closedPage->property("Tag").toInt() - 1));
    m_Windows[static_cast<size_t>(slot)] = nullptr;
    closed->hide();
    // This runs from the window's own OnClosed callback, so the window must outlive the call and
    // is deleted from the event loop.
    closed->deleteLater();
    // The last window moves into the freed slot and, from another page,
    // onto the closed window's panel.
    const int last = m_WindowCount;
    QWidget* emptied = closedPanel;
    if (last != slot && Window(last)) {
        TfrmParamMonitorForm* moved = Window(last);
        QWidget* oldPanel = moved->parentWidget();
        if (oldPanel != closedPanel) {
            if (QWidget* oldPage = PageOfPanel(oldPanel))
                oldPage->setProperty("Tag", std::max(0, oldPage->property("Tag").toInt() - 1));
            if (closedPage) closedPage->setProperty("Tag", closedPage->property("Tag").toInt() + 1);
            moved->setParent(closedPanel);
            // Qt hides a widget when its parent changes, so the moved window has to be shown
            // again.
            moved->show();
            emptied = oldPanel;
        }
        m_Windows[static_cast<size_t>(last)] = nullptr;
        m_Windows[static_cast<size_t>(slot)] = moved;
        moved->m_WindowIndex = slot;
        moved->setObjectName(QStringLiteral("ParamMonitor%1").arg(slot));
        // The document must learn the new slot, or the next tile click would miss this window and
        // open a second one.
        if (TParamDocument* doc = moved->Document()) doc->SetWindowSlot(slot);
    }
    m_WindowCount = std::max(0, m_WindowCount - 1);
    LayoutPanel(closedPanel);
    // The page to check is the one that lost a window for good: the moved window's old page, or
    // the closed window's page when nothing came from elsewhere.
    RemoveEmptyTabPage(emptied);
}

void TParamPlacement::RemoveEmptyTabPage(QWidget* panel) {
    QWidget* page = PageOfPanel(panel);
    if (!page) return;
    if (page->property("Tag").toInt() > 0) {
        LayoutPanel(panel);
        return;
    }
    // The base page stays even when it is empty.
    if (page == m_Main->TabSheetParamMonitor) return;
    QTabWidget* pages = m_Main->PageControlMain;
    const int index = pages->indexOf(page);
    // removeTab only takes the page out of the tab widget; the page and its panel still have to be
    // deleted. A window moved away has a new parent by now and is not deleted with them.
    pages->removeTab(index);
    page->deleteLater();
    m_PageCount = std::max(1, m_PageCount - 1);
    pages->setCurrentIndex(std::max(0, index - 1));
    // With the base page alone again, its caption loses the number.
    if (m_PageCount == 1) pages->setTabText(pages->indexOf(m_Main->TabSheetParamMonitor), TabName());
}

TParamPlacement* InstallParamViews(TFrmClientMain& main, TParamIntake* intake) {
    return new TParamPlacement(&main, intake);
}
