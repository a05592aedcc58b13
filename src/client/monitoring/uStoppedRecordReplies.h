#pragma once
// The server's answers about a stopped copy of a record ([2,9,sub,slot,
// table,...]): datasets to load into the copy and results of its saves. A
// window keeps one for its copy; what it asks and shows goes through hooks.
#include <QString>
#include <cstdint>
#include <functional>

class TBedDocument;
class TClientDataSet;
struct MemNode;

class TStoppedRecordReplies {
public:
    struct THooks {
        // RequestStoppedDataset(table, key) of the window.
        std::function<void(std::uint8_t table, std::int32_t key)> RequestDataset;
        // The error box of a failed save.
        std::function<void()> SaveFailed;
    };

    explicit TStoppedRecordReplies(THooks hooks) : m_Hooks(std::move(hooks)) {}

    // The copy's dataset a reply of the table fills; temp for table 13 (the
    // row of sys_id_create); null for any other table.
    static TClientDataSet* DataSetOf(TBedDocument& copy, TClientDataSet* temp, int table);

    // Sub-command 1 loads, 2 counts a save result; anything else is ignored.
    void Receive(const MemNode* message, TBedDocument* copy, TClientDataSet* temp);
    void LoadStoppedDataset(const MemNode* message, TBedDocument* copy, TClientDataSet* temp);
    void ReceiveStoppedSaveResult(const MemNode* message, TBedDocument* copy);

private:
    THooks m_Hooks;
};
