#pragma once
// The multi-parameter settings of the client: ParamConfig.ini in the program
// folder and the alarm dictionary (table 106, param_dic_warn) that the server
// sends with the start-up tables. One instance per program (GetParamConfig).
#include <QString>
#include <memory>

class TClientDataSet;
struct MemNode;

class TParamConfig {
public:
    static constexpr int kDicWarnTable = 106;

    // fileName empty: ParamConfig.ini in the program folder.
    explicit TParamConfig(const QString& fileName = QString());
    ~TParamConfig();
    TParamConfig(const TParamConfig&) = delete;
    TParamConfig& operator=(const TParamConfig&) = delete;

    void SetDefaults();
    // Reads the file when it exists; a missing file leaves the defaults.
    void Load();
    void Reload() { Load(); }
    // Writes the file (made when missing). False, logged, when it cannot be written.
    [[nodiscard]] bool Save();

    // A [2,1,2,table id] reply: table 106 replaces the dictionary; other
    // tables are ignored. True when the dictionary was replaced.
    bool ReceiveTable(const MemNode* message);
    bool ReceiveTable(const unsigned char* data, int length);

    // The dictionary; null until the table came.
    TClientDataSet* DicWarn() const { return m_DicWarn.get(); }
    const QString& FileName() const { return m_FileName; }

    int MonitorCount = 4;  // [Display] MonitorCount

private:
    void ReadValues();
    void WriteValues();

    QString m_FileName;
    std::unique_ptr<TClientDataSet> m_DicWarn;
};

// The program's one instance, made on first use; lives until the program ends.
TParamConfig* GetParamConfig();
