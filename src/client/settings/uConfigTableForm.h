#pragma once
// The forms that edit server tables (the table editing family): each holds
// one client dataset per table id, loads them from the server with its own
// command, lets the user edit them in grids and sends the change sets back.
//
// Messages [2, command, operation, table id]: 1 load (reply: packed table),
// 2 save (+ packed change set; reply: one byte, 1 = saved, then the rows the
// database refused), 3 new id (reply: the id, i32 little-endian). A row that
// waits for its id holds sys_id -1, and its dataset is never saved then.
//
// What differs between the members is a TConfigTableTraits, not code.
// Main thread only: the buttons and the replies (the dispatcher's).
#include <cstdint>
#include <functional>
#include <vector>

#include "uClientViews.h"
#include "uSettingsTabForm.h"

class TClientDataSet;
class TDataSetTableModel;

struct TConfigTableTraits {
    std::uint8_t Command = 0;
    // The text of a save refused for a row still waiting for its id.
    const char* PlaceholderKey = "SaveFailureErrID";
    const char* PlaceholderText = "保存失败,获取ID失败！";
    // The success text: shown in an info box after a saved answer, or only
    // registered for the language table.
    const char* SavedKey = "SaveOk";
    const char* SavedText = "保存成功";
    bool ShowsSaved = false;
    // What a new-id answer does: nothing, or give the waiting row its id.
    bool TakesNewIds = false;
    bool NewIdSetsOutId = false;  // out_id takes the id too
    bool PostsNewId = false;      // the numbered row is posted at once
    // An answer that lists rows the database refused counts as not saved:
    // no reload, the dataset keeps its changes.
    bool RefusedRowsFail = false;
    // The order in which the three save texts are registered: P(laceholder),
    // S(aved), F(ailure).
    const char* RegisterOrder = "PSF";
};

// The family's two kinds of texts and answers.
TConfigTableTraits ReloadQuietlyTraits(std::uint8_t command);     // 12, 13, 14
TConfigTableTraits ConfirmSavedTraits(std::uint8_t command);      // 15, 16, 17

class TConfigTableForm : public TSettingsTabForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    TConfigTableForm(QWidget* owner, QWidget* parent, TConfigTableTraits traits);
    ~TConfigTableForm() override;

    const TConfigTableTraits& Traits() const { return m_Traits; }
    std::uint8_t Command() const { return m_Traits.Command; }

    // The dataset (and its grid model, if any) that the table id selects.
    TClientDataSet* DataSetOf(int tableId) const;
    TDataSetTableModel* ModelOf(int tableId) const;

    void RequestTable(int tableId);
    // Sends the dataset's change set. True when nothing needed sending or the
    // link took the message; false, with an error box, when a row waits for
    // its id, and with "SaveFailure" when the link did not take it.
    bool SaveTable(int tableId, TClientDataSet* dataSet);
    void RequestNewId(int tableId);
    void ReceiveServerData(const MemNode* message) override;

    // Appends a row with sys_id -1 and the form's defaults, left in insert
    // state, and asks for its id.
    void AddRow(int tableId, const std::function<void(TClientDataSet&)>& defaults);
    // After the OK of a confirmation box ("Prompt" caption): deletes the
    // current row and sends the deletion. False when the dataset is empty or
    // the user cancelled.
    bool DeleteCurrentRow(int tableId, const char* confirmKey, const char* confirmText,
                          const std::function<void(TClientDataSet&)>& beforeDelete = {});

    // The shown message texts of the family.
    QString SaveFailureText();

protected:
    // The form's tables, in the order of its refresh.
    void AddTable(int tableId, TClientDataSet* dataSet, TDataSetTableModel* model = nullptr);
    // Registers the save texts in the traits' order (the constructor's step).
    void RegisterTexts();
    // Sends RequestTable for every table (the refresh button).
    void RequestTables();

    // After a load reply put its rows into the dataset (and its model).
    virtual void TableLoaded(int /*tableId*/) {}
    // After a save answer (ok: the database took the change set).
    virtual void TableSaved(int /*tableId*/, bool /*ok*/) {}
    // After a new id went into the waiting row.
    virtual void NewIdTaken(int /*tableId*/) {}

private:
    struct TTable {
        int Id;
        TClientDataSet* DataSet;
        TDataSetTableModel* Model;
    };
    const TTable* TableOf(int tableId) const;
    bool SendMessage(const unsigned char* bytes, int length);
    void LoadReply(const TTable& table, const MemNode* message);
    void SaveReply(const TTable& table, const MemNode* message);
    void NewIdReply(const TTable& table, const MemNode* message);

    TConfigTableTraits m_Traits;
    std::vector<TTable> m_Tables;
};
