/*
 * Gives a report form an in-memory page to draw on and keeps the form's settings in public fields
 * for a test to read. The form sets the paper, draws through GetReportCanvas and calls ShowFront,
 * which ends the painting. Live previews are found through the static list Opened, which the
 * constructor and destructor maintain.
 */
#pragma once
// A print preview for the report tests: it keeps its page image (paper at
// 96 dpi) and records what the form asks of it. Register it as
// "TFrmPrintViewBase" with TClientFormRegistry.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "uClientReports.h"

class TTestPrintPreview : public QWidget, public IPrintPreview {
public:
    static constexpr int kDpi = 96;

    TTestPrintPreview() { Opened.push_back(this); }
    ~TTestPrintPreview() override { std::erase(Opened, this); }
    QWidget* Widget() override { return this; }
    void SetPaperName(const QString& name) override {
        PaperName = name;
        if (name == QStringLiteral("A4")) SetPaperSize(210, 297);
    }
    void SetPaperSize(double widthMm, double heightMm) override {
        // The cast drops the fraction: A4 gives 210 * 96 / 25.4 = 793 by 1122 pixels. This
        // replaces Page, so it belongs before GetReportCanvas, whose painter is bound to Page.
        Page = QImage(static_cast<int>(widthMm * kDpi / 25.4), static_cast<int>(heightMm * kDpi / 25.4),
                      QImage::Format_RGB32);
        Page.fill(Qt::white);
    }
    QPainter* GetReportCanvas() override {
        m_Painter = std::make_unique<QPainter>(&Page);
        return m_Painter.get();
    }
    void SetPageNavigationVisible(bool visible) override { NavigationVisible = visible; }
    void SetBedDocument(TBedDocument* document) override { Document = document; }
    void SetCloseAfterUpload(bool close) override { CloseAfterUpload = close; }
    void sbnPrintClick() override {
        if (OnPrint) OnPrint();
    }
    void ShowFront() override {
        m_Painter.reset();
        show();
    }

    QImage Page;
    QString PaperName;
    bool NavigationVisible = true;
    TBedDocument* Document = nullptr;
    bool CloseAfterUpload = false;
    static inline std::vector<TTestPrintPreview*> Opened;

private:
    // Declared after Page and so destroyed before it, since a painter must not outlive its image.
    std::unique_ptr<QPainter> m_Painter;
};
