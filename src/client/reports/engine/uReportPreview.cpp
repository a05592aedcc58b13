/*
 * Shows a prepared report as one tall widget inside a scroll area. SetReport works out where each
 * page starts and sizes the widget; painting then draws just the pages that meet the exposed area,
 * taking their images from a small cache. The scroll position is the sole record of the current
 * page: ShowPage sets it, CurrentPage reads it back, and the paging keys combine the two.
 */
#include "uReportPreview.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kGap = 10;
// Must stay at least 1: Image returns a reference to the front entry after dropping the last one.
constexpr int kCachedPages = 4;
}  // namespace

// The column of pages inside the scroll area.
class TReportPreviewPages : public QWidget {
public:
    explicit TReportPreviewPages(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(128, 128, 128));
        setPalette(p);
    }

    // The cache is keyed by page index alone, so it has to go with the old report. Two pages of
    // 210 by 297 measure 793 by 1122 pixels, start at 10 and 1142, and give a widget of 813 by
    // 2274.
    void SetReport(std::shared_ptr<const TPreparedReport> report) {
        m_Report = std::move(report);
        m_Cache.clear();
        m_Tops.clear();
        int y = kGap, width = 0;
        if (m_Report) {
            for (int i = 0; i < static_cast<int>(m_Report->Pages.size()); ++i) {
                const QSize size = PageSize(i);
                m_Tops.push_back(y);
                y += size.height() + kGap;
                width = std::max(width, size.width());
            }
        }
        resize(width + 2 * kGap, m_Report ? y : 0);
        update();
    }
    int Count() const { return static_cast<int>(m_Tops.size()); }
    int Top(int index) const { return m_Tops.at(static_cast<size_t>(index)); }
    // The last page whose top is at most kGap below y, which matches ShowPage: for a page starting
    // at 1142 it scrolls to 1132, and 1132 gives that page while 1131 still gives the one before.
    int PageAt(int y) const {
        int page = m_Tops.empty() ? -1 : 0;
        for (int i = 0; i < Count(); ++i)
            if (m_Tops[static_cast<size_t>(i)] <= y + kGap) page = i;
        return page;
    }
    const QImage& Image(int index) {
        for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
            if (it->first != index) continue;
            // Moves the entry to the front without copying the image, so the page unused for
            // longest is the one dropped.
            m_Cache.splice(m_Cache.begin(), m_Cache, it);
            return m_Cache.front().second;
        }
        m_Cache.emplace_front(index, m_Drawer.Image(*m_Report, index));
        if (static_cast<int>(m_Cache.size()) > kCachedPages) m_Cache.pop_back();
        return m_Cache.front().second;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_Report) return;
        QPainter painter(this);
        const QRect dirty = event->rect();
        for (int i = 0; i < Count(); ++i) {
            const QRect page(QPoint(kGap, Top(i)), PageSize(i));
            const QRect shown = page.intersected(dirty);
            if (shown.isEmpty()) continue;
            const QImage& image = Image(i);
            // The source rectangle is relative to the page: widget row 1200 of a page starting at
            // 1142 is image row 58.
            painter.drawImage(shown.topLeft(), image, shown.translated(-page.topLeft()));
        }
    }

private:
    QSize PageSize(int index) const {
        const TFr3Page& paper = m_Report->TemplatePages.at(
            static_cast<size_t>(m_Report->Pages.at(static_cast<size_t>(index)).TemplatePage));
        return {std::max(1, static_cast<int>(paper.PaperWidth / 25.4 * 96)),
                std::max(1, static_cast<int>(paper.PaperHeight / 25.4 * 96))};
    }

    std::shared_ptr<const TPreparedReport> m_Report;
    std::vector<int> m_Tops;
    std::list<std::pair<int, QImage>> m_Cache;
    TPreparedPageDrawer m_Drawer;
};

TReportPreview::TReportPreview(QWidget* parent) : QScrollArea(parent), m_Pages(new TReportPreviewPages(this)) {
    setObjectName(QStringLiteral("frxPreview1"));
    // The scroll area does not resize its widget by default, so the size set in SetReport
    // determines the scroll range.
    setWidget(m_Pages);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Dark);
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::ShowReport(std::shared_ptr<const TPreparedReport> report) {
    m_Pages->SetReport(std::move(report));
    verticalScrollBar()->setValue(0);
}

int TReportPreview::PageCount() const {
    return m_Pages->Count();
}

int TReportPreview::CurrentPage() const {
    return m_Pages->PageAt(verticalScrollBar()->value());
}

void TReportPreview::ShowPage(int index) {
    // Must come before the clamp, whose upper bound would be -1 here. The key handler relies on
    // the clamp when it steps past either end.
    if (PageCount() == 0) return;
    index = std::clamp(index, 0, PageCount() - 1);
    verticalScrollBar()->setValue(m_Pages->Top(index) - kGap);
}

QImage TReportPreview::PageImage(int index) {
    if (index < 0 || index >= PageCount()) return {};
    return m_Pages->Image(index);
}

void TReportPreview::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageDown: ShowPage(CurrentPage() + 1); break;
        case Qt::Key_PageUp: ShowPage(CurrentPage() - 1); break;
        case Qt::Key_Home: ShowPage(0); break;
        case Qt::Key_End: ShowPage(PageCount() - 1); break;
        default: QScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}
