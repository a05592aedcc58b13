/*
 * Runs a whole client service inside the test process, so a test can connect to Port() and talk to
 * it as a client would. The constructor wires from the bottom up: data module over two database
 * pools, processor over the data module, socket server over the processor. The data module and the
 * processor then get the server's pointer back, before StartServer is called. The destructor takes
 * the parts down in the opposite order. Ok tells whether the server got as far as starting.
 */
#pragma once
// The client service assembled for tests: data module, dispatcher and socket
// server on a loopback port, against a test database.
#include <memory>

#include "uClientSessions.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uDbTestSettings.h"
#include "uDocumentAlterInfo.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"
#include "uTestDatabase.h"
#include "uWebStatus.h"

namespace kvtest {

inline TDbSettings ServiceDbSettings(const std::string& database, unsigned port = 0) {
    return DbTestSettings(database, port);
}

class TClientServiceRig {
public:
    explicit TClientServiceRig(const TDbSettings& settings) {
        DataModule =
            std::make_unique<TServerDataModule>(&Pool, std::make_unique<TDataBasePool>(settings), &Sessions);
        TDbSettings reader = DbTestReaderSettings(settings.Database, settings.Port);
        DataModule->SetReadOnlyPool(std::make_unique<TDataBasePool>(reader));
        DataModule->SetWebStatus(&WebStatus);
        TDataProcessorClientOptions o;
        o.Pool = &Pool;
        o.DataModule = DataModule.get();
        o.Sessions = &Sessions;
        Processor = std::make_unique<TDataProcessorClient>(o);
        RegisterDocumentAlterInfo(Processor->Commands());
        Server = std::make_unique<TSocketServerClient>(&Pool, Processor.get());
        DataModule->SetSocketServerClient(Server.get());
        Processor->SetSocketServerClient(Server.get());
        // Port 0 lets the kernel choose a free port, which Port() reports afterwards. The chain
        // stops at the first step that fails, and StartServer is then skipped.
        Ok = Server->InitSocket() && Server->Bind("127.0.0.1", 0) && Server->Listen(64);
        if (Ok) Server->StartServer(1);
    }
    ~TClientServiceRig() {
        Server.reset();  // no handler runs after this
        Processor.reset();
        DataModule.reset();
    }
    int Port() const { return Server->GetPort(); }

    bool Ok = false;
    TMemPool Pool;
    TClientSessions Sessions;
    TWebStatus WebStatus;
    std::unique_ptr<TServerDataModule> DataModule;
    std::unique_ptr<TDataProcessorClient> Processor;
    std::unique_ptr<TSocketServerClient> Server;
};

}  // namespace kvtest
