/*
 * Builds the parts in its constructor, joins them by plain pointers and takes them down in a fixed
 * order in its destructor. A test sets the fake's replies and the settings, then calls the
 * exchange directly or sends commands through a scripted client. The results show in the fake's
 * requests, the database and the client's messages. A folder or socket step that fails only leaves
 * Ok false, so a test has to check it first.
 */
#pragma once
// The web exchange assembled for tests: data module, client processor and
// socket server on loopback against a scratch database, the HTTP fake as
// the web service, and a folder of its own as the program folder.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "uClientSessions.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uDbTestSettings.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"
#include "uTestDatabase.h"
#include "uWebClientLink.h"
#include "uWebExchange.h"
#include "uWebFake.h"
#include "uWebStatus.h"

namespace kvtest {

class TWebServiceRig {
public:
    explicit TWebServiceRig(const std::string& tag) : Db(std::make_unique<ScratchDatabase>(tag)) {
        std::string pattern = std::string(KV_BUILD_DIR) + "/tests/server/webservice/run-" + tag + "-XXXXXX";
        // mkdtemp writes the final name into the pattern itself. If it fails, Folder stays empty
        // and nothing is removed later.
        if (::mkdtemp(pattern.data())) Folder = pattern;
        Conn = Db->Connect();
        DataModule = std::make_unique<TServerDataModule>(
            &Pool, std::make_unique<TDataBasePool>(DbTestSettings(*Db)), &Sessions);
        TDataProcessorClientOptions o;
        o.Pool = &Pool;
        o.DataModule = DataModule.get();
        o.Sessions = &Sessions;
        Processor = std::make_unique<TDataProcessorClient>(o);
        Server = std::make_unique<TSocketServerClient>(&Pool, Processor.get());
        // The server needs the processor at construction, so both older parts get their pointer to
        // the server afterwards.
        DataModule->SetSocketServerClient(Server.get());
        Processor->SetSocketServerClient(Server.get());
        Link = std::make_unique<TWebClientLink>(Server.get(), &Sessions);

        m_Settings.Web.WebIP = "127.0.0.1";
        m_Settings.Web.WebPort = Fake.PortText();
        m_Settings.Web.ReadTimeout = 2000;
        // The exchange puts WebIP in place of @ and WebPort in place of $, which leads each path
        // to the fake.
        m_Settings.Web.WebGetInfoHost = "http://@:$/info";
        m_Settings.Web.WebGetDocHost = "http://@:$/doc";
        m_Settings.Web.WebPostHeartHost = "http://@:$/heart";
        m_Settings.Web.WebPostCoreVersion = "http://@:$/version";
        m_Settings.Web.WebPostHost = "http://@:$/post";
        m_Settings.Web.WebUploadStartFlag = "http://@:$/start";
        TWebExchangeOptions w;
        w.Pool = &Pool;
        w.DataModule = DataModule.get();
        w.Status = &Status;
        // Hands out a copy made under the lock, so Configure can change the settings while a run
        // goes on with its own.
        w.Settings = [this] {
            std::lock_guard<std::mutex> g(m_SettingsLock);
            return m_Settings;
        };
        w.VersionText = [this] { return VersionText(); };
        w.ClientCount = [this] { return static_cast<int>(Server->GetClientMap().size()); };
        // Looked up at each call, so a test can set Beds later. Until then there is no bed, as
        // calling an empty function would throw.
        w.Beds = [this](int bed) { return Beds ? Beds(bed) : nullptr; };
        w.ProgramFolder = Folder;
        Exchange = std::make_unique<TWebExchange>(w);
        // The commands are registered before the server starts and a client can send one.
        Exchange->Register(Processor->Commands());
        // Port 0 lets the system pick a free port, which Port() then reports.
        Ok = !Folder.empty() && Server->InitSocket() && Server->Bind("127.0.0.1", 0) && Server->Listen(64);
        if (Ok) Server->StartServer(1);
        Exchange->SetClientLink(Link.get());
    }
    ~TWebServiceRig() {
        // The server goes before the processor it calls, the processor before the exchange behind
        // its commands, and the data module after both its users. Plain member order would destroy
        // the exchange first.
        Exchange->SetClientLink(nullptr);
        Server.reset();
        Processor.reset();
        Exchange.reset();
        DataModule.reset();
        if (Conn) mysql_close(Conn);
        std::error_code ec;
        if (!Folder.empty()) std::filesystem::remove_all(Folder, ec);
    }

    template <typename F>
    void Configure(F change) {
        // The change runs under the lock, so it must not call Configure again or start a run that
        // reads the settings.
        std::lock_guard<std::mutex> g(m_SettingsLock);
        change(m_Settings);
    }
    int Port() const { return Server->GetPort(); }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return QueryRows(Conn, sql); }
    bool Exec(const std::string& sql) {
        std::string error;
        const bool ok = RunScript(Conn, sql, &error);
        if (!ok) ADD_FAILURE() << error;
        return ok;
    }
    // Web state 1 and message-queue state 1.
    void Connected() {
        Status.ResetWebCount();
        Status.Tick();
        Status.SetMQState(1);
    }
    // A client logged in as the seeded administrator.
    std::unique_ptr<TScriptedClient> LoggedInClient() {
        auto c = std::make_unique<TScriptedClient>();
        if (!c->Connect(Port()) || !c->Login("admin", "admin")) ADD_FAILURE() << "login";
        return c;
    }

    bool Ok = false;
    std::string Folder;
    std::unique_ptr<ScratchDatabase> Db;
    MYSQL* Conn = nullptr;
    TWebFake Fake;
    // Declared before the parts that point to them, the pool, sessions and status are destroyed
    // after those parts.
    TMemPool Pool;
    TClientSessions Sessions;
    TWebStatus Status;
    std::function<TBedDocument*(int)> Beds;
    // The program version the poller reports.
    std::function<std::string()> VersionText = [] { return std::string("0.9"); };
    std::unique_ptr<TServerDataModule> DataModule;
    std::unique_ptr<TDataProcessorClient> Processor;
    std::unique_ptr<TSocketServerClient> Server;
    std::unique_ptr<TWebClientLink> Link;
    std::unique_ptr<TWebExchange> Exchange;

private:
    std::mutex m_SettingsLock;
    TWebExchangeSettings m_Settings;
};

}  // namespace kvtest
