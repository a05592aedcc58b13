#pragma once
// A window that shows a stopped record and may move it to another bed, as
// the monitoring window does: it forwards its change-bed calls to the
// window's change-bed order and records what the order did to it.
#include <functional>

#include "uBaseForm.h"
#include "uChangeBed.h"
#include "uClientViews.h"

class TTestStoppedWindow : public TBaseForm, public IChangeBedWindow {
public:
    TTestStoppedWindow(TChangeBedTable table, std::function<TSocketClient*()> link, TBedDocument* stopped,
                       QString bedText)
        : m_Stopped(stopped),
          m_BedText(std::move(bedText)),
          Order(MakeLinks(std::move(table), std::move(link))) {
        BaseFormCreate();
    }
    bool CanChangeBed() override { return Order.CanChangeBed(); }
    void SendChangeBed(const QString& docId, int targetBed) override {
        Order.SendChangeBed(docId, targetBed);
    }
    int PreChangeBedNo() const override { return PreChange; }
    void SetPreChangeBedNo(int bed) override { PreChange = bed; }
    QString DocIdText() const override { return DocId; }
    QString BedNoText() const override { return m_BedText; }
    void SetStopInfoText(const QString& text) override { StopInfo = text; }

    // The stopped copy goes away (its record moved, or none kept).
    void DropStoppedCopy() { m_Stopped = nullptr; }

    int PreChange = 0;
    QString StopInfo;
    QString DocId;
    int Closes = 0;
    TDateTime Now = 0;  // 0: the clock
    std::function<void(QWidget* dialog)> DriveDialog;

private:
    TChangeBedOrder::TLinks MakeLinks(TChangeBedTable table, std::function<TSocketClient*()> link) {
        TChangeBedOrder::TLinks links;
        links.Window = this;
        links.Mover = this;
        links.StoppedCopy = [this] { return m_Stopped; };
        links.Link = std::move(link);
        links.CloseStoppedWindow = [this] { ++Closes; };
        links.Table = std::move(table);
        links.Now = [this] { return Now != 0 ? Now : NowDateTime(); };
        links.RunDialog = [this](QWidget* dialog) {
            if (DriveDialog) DriveDialog(dialog);
        };
        return links;
    }

    TBedDocument* m_Stopped;
    QString m_BedText;

public:
    TChangeBedOrder Order;
};
