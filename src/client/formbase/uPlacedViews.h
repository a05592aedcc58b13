#pragma once
// What the main window's placement asks of the monitoring windows and the bed
// tiles it places. The views implement these; the shell's placement makes
// them by their registered class names. Main thread only.
#include <QString>
#include <functional>

class TBedDocument;

// The registered class names of the placed windows and tiles.
inline constexpr const char* kPlacedMonitorFormClass = "TfrmMonitorForm";
inline constexpr const char* kPlacedBedPanelClass = "TBedPanel";

// What the placement asks of a monitoring window beyond IMonitorWindow.
class IPlacedWindow {
public:
    virtual ~IPlacedWindow() = default;
    virtual void SetMonitorNo(int no) = 0;
    virtual void Highlight() = 0;
    virtual void Unhighlight() = 0;
    // Called as the window closes (by the user or itself).
    virtual void SetClosedCallback(std::function<void()> closed) = 0;
    // The chart settings of the configuration again (after they were saved).
    virtual void ApplyChartSettings() = 0;
    // Stops the monitoring of the bed shown (the patient-document form asks
    // for it after a filing); a window without the command ignores it.
    virtual void StopMonitor() {}
    // Shows the main toolbar (a tile's double click asks for it).
    virtual void ShowMainToolbar() {}
    // The window's other events; any may be empty.
    struct TWindowEvents {
        std::function<void()> ToolbarsShown;              // its toolbars showed: the others hide theirs
        std::function<void()> SelectBed;                  // mark this bed's tile
        std::function<void()> ClearHighlight;             // clear the selection of every window
        std::function<void(TBedDocument*)> OpenDocument;  // the patient-document form for the record
        std::function<void()> BedButtonClick;             // its bed button: take the bed clicked last
        // The patient-document form made and loaded for the record without
        // showing it; false when that failed.
        std::function<bool(TBedDocument*)> ReopenDocInfo;
        std::function<void()> ShowDocInfo;      // the form made by ReopenDocInfo, shown modally
        std::function<void()> MarkDocInfoForm;  // saving the open form stops or closes this window
        std::function<void(int bed)> ClearBedPanel;  // the bed's tile shows the stopped state
        // The window has closed: its place (and its emptied page when
        // pageParked) may be freed once its close handler has returned.
        std::function<void(bool pageParked)> Released;
    };
    virtual void SetWindowEvents(TWindowEvents events) = 0;
};

// What the placement asks of a bed tile beyond IBedTile.
class IPlacedTile {
public:
    virtual ~IPlacedTile() = default;
    // The bed's document and the list kind (0 fetal, 1 analgesia), once,
    // right after the tile is made.
    virtual void BindBed(TBedDocument* doc, int bed, int kind) = 0;
    // The title's click and double click.
    virtual void SetTitleHandlers(std::function<void()> click, std::function<void()> dblClick) = 0;
    // Clicks on the tile's parts reach the title's handlers.
    virtual void BindChildEvents() = 0;
    virtual void SetBedText(const QString& text) = 0;
    virtual void RefreshPatient() = 0;
    virtual void RefreshDocument() = 0;
    virtual void Highlight() = 0;
    virtual void Unhighlight() = 0;
    // Before the tile goes: a bed pinned by it leaves the second screen.
    virtual void ReleasePin() = 0;
    // Lays out every tile of the tile's list now (its layout timer's work).
    virtual void LayOutList() = 0;
};
