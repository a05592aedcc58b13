/*
 * Couples a searched record list with one open document and the drawer for its trends, all owned
 * by a form that takes part in two interfaces: one through which the record list is refreshed and
 * its open callback set, and one for server replies. Replies enter through ReceiveServerData; the
 * private receivers are split by what came back: a list, a document table or a save result. The
 * public widgets and accessors only lend pointers to what the form holds.
 */
#pragma once
// The review page of stored multi-parameter records ("曲线回顾"): the record
// list and, for the record chosen, its five trends under five time labels.
// Requests are [2,10,...]; the dispatcher hands every [2,10] reply to the
// first open manager.
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "uClientBaseForm.h"
#include "uClientFormViews.h"
#include "uDataProcessorUser.h"

class QLabel;
class QScrollArea;
class QScrollBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class TChartSurface;
class TClientDataSet;
class TDrawParam;
class TField;
class TParamDocument;
class TDataSetTableModel;

class TFrmParamManager : public TClientBaseForm, public IParamManagerForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    static constexpr int kLoadDelayMs = 400;
    static constexpr int kLabelSeconds = 240;
    static constexpr int kLabels = 5;

    explicit TFrmParamManager(QWidget* owner, QWidget* parent = nullptr);
    // Declared here and defined elsewhere because the unique_ptr members hold types that are only
    // forward declared above; deleting them needs the complete types.
    ~TFrmParamManager() override;

    // IParamManagerForm
    void SetOpenRecordCallback(std::function<void(TParamDocument*)> open) override {
        // Replaces the earlier callback. An empty function can be stored too, and calling an empty
        // std::function throws, so it must be tested before use.
        OnOpenDocument = std::move(open);
    }
    void Refresh() override;
    TRecordTableCallbacks TableCallbacks() override;
    // IServerReplyReceiver
    void ReceiveServerData(const MemNode* message) override;
    void ReceiveServerData(const unsigned char* data, int length);

    void Query(int mode, const QString& filter);
    // The result is nodiscard: a caller that ignores it gets a compiler warning instead of losing
    // the outcome unseen.
    [[nodiscard]] bool RequestDocumentTable(int tableId, std::int32_t key);
    [[nodiscard]] bool SaveDocumentTable(int tableId, TClientDataSet* dataSet);
    static QString MonitorDotsText(int seconds, const QString& minute, const QString& second);
    // The text of a time label moved on by seconds.
    static QString MovedTimeText(const QString& text, int seconds);

    void FormResize();
    void CdsSearchDocumentAfterScroll();
    void Timer1Timer();
    void ScrollBar1Change(int position);
    void Image4Click();
    void Image1Click();
    void UpdateTimeLabels();

    QLabel* lbl1;
    QWidget* Panel6;
    QTableView* DBGrid1;
    QWidget* Panel4;
    QToolButton* Image4;
    QLabel* Label3;
    QToolButton* Image1;
    QLabel* Label6;
    QTabWidget* RzPageControlReview;
    QWidget* TabSheetTrend;
    QWidget* PanelTime;
    // The array is sized by kLabels and starts with null pointers, whereas the single widget
    // pointers around it have no initial value and must be assigned before they are read.
    std::array<QLabel*, kLabels> LabelTime{};
    QScrollBar* ScrollBar1;
    QScrollArea* ScrollBox1;
    TChartSurface* ImageHR;
    TChartSurface* ImageSPO2;
    TChartSurface* ImageRR;
    TChartSurface* ImageTEMP;
    TChartSurface* ImagePR;
    QTimer* Timer1;

    std::function<void(TParamDocument*)> OnOpenDocument;

    // These accessors lend raw pointers. Ownership stays with the unique_ptr members, so a pointer
    // is dead once the form replaces or destroys that object.
    TParamDocument* Document() const { return m_Document.get(); }
    TDrawParam* Drawer() const { return m_Drawer.get(); }
    TClientDataSet* CdsSearchDocument() const { return m_CdsSearchDocument.get(); }
    TDataSetTableModel* ListModel() const { return m_ListModel; }
    const QString& Filter() const { return m_Filter; }
    int QueryMode() const { return m_QueryMode; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildComponents();
    TChartSurface* AddTrendStrip(QWidget* box, const char* panel, const char* image, const char* caption,
                                 std::array<const char*, 4> scale, int top);
    void RegisterTexts();
    void ReceiveList(const unsigned char* data, int length);
    void ReceiveDocumentTable(const unsigned char* data, int length);
    void ReceiveSaveResult(const unsigned char* data, int length);
    void CopyBackToList();
    void ShowList();
    void OpenRecord(QToolButton* image, int page);
    [[nodiscard]] bool SendMessage(const QByteArray& bytes);
    bool HasList() const;
    QString ListText(const QString& field) const;

    // Members are destroyed in reverse order, so the drawer goes before the document and the
    // document before the list. Keep this order if one of them refers to another.
    std::unique_ptr<TClientDataSet> m_CdsSearchDocument;
    std::unique_ptr<TParamDocument> m_Document;
    std::unique_ptr<TDrawParam> m_Drawer;
    TDataSetTableModel* m_ListModel = nullptr;
    QString m_Filter;
    int m_QueryMode = 0;
    int m_LastScrollPos = 0;
    // The list's AfterScroll handler, detached while the list loads.
    bool m_ScrollAttached = true;
};
