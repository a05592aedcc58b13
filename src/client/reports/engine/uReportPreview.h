#pragma once
// The embedded preview of a prepared report: its pages one below the other
// in a scroll area, drawn only where they are seen (a few page images are
// kept), paged with Page Up / Page Down / Home / End. No outline, no
// thumbnails. GUI thread only.
#include <QImage>
#include <QScrollArea>
#include <list>
#include <memory>

#include "uReportEngine.h"

class TReportPreviewPages;

class TReportPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit TReportPreview(QWidget* parent = nullptr);
    ~TReportPreview() override;

    // Shows these pages from the first (null clears the preview).
    void ShowReport(std::shared_ptr<const TPreparedReport> report);
    void Clear() { ShowReport(nullptr); }
    int PageCount() const;
    // The page at the top of the view (0-based); -1 when empty.
    int CurrentPage() const;
    void ShowPage(int index);
    // The page image as the preview draws it (96 dpi).
    QImage PageImage(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TReportPreviewPages;
    TReportPreviewPages* m_Pages;
};
