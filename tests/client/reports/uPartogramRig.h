#pragma once
// The partogram window on a hand-filled bed document: patient and document
// rows, the three partogram datasets with the server's columns (empty: a new
// record), the shipped template in the program folder, the real renderer and
// preview registered, and a save event that records what it was offered.
#include <QString>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uMessageBoxRecorder.h"
#include "uPartogram.h"

// A right click on the chart through the pointer; true when the point menu
// opened (it is closed again).
bool RightClickChart(TFrmPartogram& form, int x, int y);

struct TPartogramRig {
    struct TOffer {
        int Table;
        int Changes;     // the dataset's change count when offered
        int DeltaRows;   // rows of the change set (the whole store, whatever the filter)
    };

    TPartogramRig();
    ~TPartogramRig();

    // Makes the window (shown, chart panel 1000 x 600) and binds the record.
    TFrmPartogram& Open();
    // A point row as the server sends it.
    void AddPoint(int type, int order, double x, double y);
    // An observation cell of row 1..8 at hour h.
    void SetCell(int row, int hour, const QString& text);
    // Patient's birthday and last menses so many days before the record's start.
    void SetAges(double birthdayDays, double mensesDays);
    // Sets the chart panel's size and redraws.
    void SizeChart(int width, int height);
    QString LastBoxText();
    static void InstallTemplate();

    TMessageBoxRecorder boxes;
    TBedDocument doc{nullptr, nullptr, nullptr};
    std::unique_ptr<TFrmPartogram> form;
    std::vector<TOffer> offers;
    int refuseTable = 0;  // the save event answers false for this table
};
