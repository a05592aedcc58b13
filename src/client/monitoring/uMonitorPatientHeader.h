#pragma once
// The monitoring window's two info lines: above the chart the bed, the
// patient's name, the gestational age, the window number, the inpatient id
// and the close box; below it the document id, the paper speed and the
// start time. The data-aware texts read their fields from the document and
// patient datasets of the shown record.
//
// Thread contract: main thread only, as the window that holds it.
#include <QObject>
#include <QString>
#include <array>

class QLabel;
class QWidget;
class TBedDocument;
class TClientDataSet;
class TKVImagePanel;

class TMonitorPatientHeader : public QObject {
    Q_OBJECT
public:
    // The upper line on the window's background panel.
    TMonitorPatientHeader(QWidget* background, QObject* parent);
    // The lower line at the foot of the chart panel.
    void BuildDocumentLine(QWidget* chartPanel);

    // The texts read the record's datasets from now on (null: none).
    void Bind(TBedDocument* doc);
    // The datasets the bound texts read (a stopped copy's), the binding kept.
    void SetSources(TClientDataSet* document, TClientDataSet* patient);
    // No text bound: every data-aware text empty.
    void Clear();
    // The bound texts from their fields (empty without a row).
    void Refresh();
    // Both lines placed left to right for a window of the width.
    void Layout(int windowWidth, bool closeBox);

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* Panel1;
    TKVImagePanel* KVImagePanel1;
    QLabel* LabelBed;
    QLabel* DBTextHospitalBedNo;
    QLabel* Label12;
    QLabel* DBTextName;
    QLabel* Label20;
    QLabel* DBTextGP;
    QLabel* Label25;
    QLabel* DBTextBedNo;
    QLabel* Label13;
    QLabel* DBTextInID;
    QLabel* imgClose;
    TKVImagePanel* KVImagePanel2 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* DBTextDocID = nullptr;
    QLabel* LabelPaperSpeed = nullptr;
    QLabel* LabelTime = nullptr;
    QLabel* DBTextHappenTime = nullptr;

private:
    // A text that shows one field of the document or the patient row.
    struct TDataText {
        QLabel* Label;
        bool Patient;  // the patient row, else the document row
        const char* Field;
    };
    std::array<TDataText, 5> DataTexts() const;

    TClientDataSet* m_Document = nullptr;
    TClientDataSet* m_Patient = nullptr;
    bool m_Bound = false;
};
