#pragma once
// Where the multi-parameter tiles and windows stand: one tile a bed in the
// group "多参组", the windows on the pages "多参监护区" + n, [Display]
// MonitorCount of them a page in a grid; a page is added when full and
// freed when emptied; a closed window's slot takes the last window.
#include <QObject>
#include <QPointer>
#include <array>

#include "uParamIntake.h"

class QWidget;
class TBarGroup;
class TFrmClientMain;
class TParamPanel;
class TfrmParamMonitorForm;

class TParamPlacement : public QObject, public IParamPlacement {
    Q_OBJECT
public:
    static constexpr int kWindowSlots = 10;  // slot 0 stays empty

    TParamPlacement(TFrmClientMain* main, TParamIntake* intake);
    ~TParamPlacement() override;

    // IParamPlacement
    void AddParamToPanel(int bed) override;
    void RemoveParamFromPanel(int bed) override;

    void TileClick(int bed);
    // False (and a WARN) when every usable slot is taken.
    bool AddParamMonitorForm(int bed);
    void LayoutPanel(QWidget* panel);
    void ParamWindowClosed(int slot);

    TParamPanel* Tile(int bed) const;
    TfrmParamMonitorForm* Window(int slot) const;
    int WindowCount() const { return m_WindowCount; }
    int PageCount() const { return m_PageCount; }
    // MonitorCount, at least 2 (fewer would give no column).
    int WindowsPerPage() const;

private:
    TBarGroup* Group() const;
    QString TabName() const;
    QWidget* PanelOfPage(QWidget* page) const;
    QWidget* PageOfPanel(QWidget* panel) const;
    QWidget* AddTabSheet();
    void AddWindowAtPanel(QWidget* panel, int bed);
    void Select(TfrmParamMonitorForm* window);
    void RemoveEmptyTabPage(QWidget* panel);

    TFrmClientMain* m_Main;
    QPointer<TParamIntake> m_Intake;  // goes before us when the main window closes
    std::array<TParamPanel*, TParamIntake::kMaxBed + 1> m_Tiles{};
    std::array<TfrmParamMonitorForm*, kWindowSlots> m_Windows{};
    int m_WindowCount = 0;
    int m_PageCount = 1;
    QPointer<TfrmParamMonitorForm> m_Selected;
};

// The program's placement on the main window (which owns it), the intake's.
TParamPlacement* InstallParamViews(TFrmClientMain& main, TParamIntake* intake);
