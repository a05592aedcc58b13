#pragma once
// The settings that every pooled connection is opened with, and the list of
// those connections.
#include <memory>
#include <string>

#include "uADOConnectionCollect.h"
#include "uDbConnection.h"

class TDataBasePool;
class TIniFile;

class TADOConnectionPool {
public:
    explicit TADOConnectionPool(TDataBasePool* owner);
    ~TADOConnectionPool();
    TADOConnectionPool(const TADOConnectionPool&) = delete;
    TADOConnectionPool& operator=(const TADOConnectionPool&) = delete;

    // Takes effect for connections opened afterwards. Not to be called while
    // connections are handed out.
    void SetSettings(const TDbSettings& settings) { m_Settings = settings; }
    const TDbSettings& Settings() const { return m_Settings; }

    TDbConnection* GetConnection(TDbStatus* why = nullptr) { return m_Collect->GetConnection(why); }
    void FreeConnection(TDbConnection* connection) { m_Collect->FreeConnection(connection); }
    TADOConnectionCollect& Collect() { return *m_Collect; }
    TDataBasePool* Owner() const { return m_Owner; }

    // The server's account (or the read-only account) from the [Database]
    // section of the server's settings file. A missing key takes the
    // delivered value and is logged; the password has no built-in value.
    static TDbSettings SettingsFromIni(const TIniFile& ini, bool readOnlyAccount = false);

private:
    TDataBasePool* m_Owner;
    TDbSettings m_Settings;
    std::unique_ptr<TADOConnectionCollect> m_Collect;
};
