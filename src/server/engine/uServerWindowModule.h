#pragma once
// The meeting point of CMX730T_Server and its window module: the program
// stays free of Qt Widgets and loads the module only when a window can be
// shown. The module makes the QApplication, then lets the program run the
// server with a view that the module makes once the server is assembled.
#include <functional>
#include <memory>

class IServerEngineView;
class TServerEngine;

using TServerViewFactory = std::function<std::unique_ptr<IServerEngineView>(TServerEngine&)>;

class IServerProgram {
public:
    virtual ~IServerProgram() = default;
    // Runs the server to its end under the application that exists now and
    // returns the exit code. The view is made after the assembly and goes
    // before the engine. A failed start comes back through onStartError.
    virtual int RunServer(const TServerViewFactory& makeView,
                          const std::function<void(const char* text)>& onStartError) = 0;
};

// The module's entry, found by name.
#define KV_SERVER_WINDOW_ENTRY "KvServerWindowMain"
using TServerWindowEntry = int (*)(int* argc, char** argv, IServerProgram* program);
