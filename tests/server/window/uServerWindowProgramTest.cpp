#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace fs = std::filesystem;

// With the module beside it the program opens its window, with Qt's texts in
// Chinese; without it, it says why and serves headless. Either way SIGTERM
// ends it in order, exit 0.
TEST(ServerWindowProgram, OpensTheWindowModuleOrRunsHeadless) {
    for (bool withModule : {true, false}) {
        kvtest::ScratchDatabase db(withModule ? "winprog_a" : "winprog_b");
        kvsrv::TServerProgram program(withModule ? "window" : "nowindow");
        if (withModule) {
            std::error_code ec;
            fs::copy_file(fs::path(KV_BUILD_DIR) / "src/server/engine/libCMX730T_ServerWindow.so",
                          fs::path(program.Folder()) / "libCMX730T_ServerWindow.so", ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        program.WriteConfig(kvsrv::TServerProgram::ForDatabase(db.Name()));
        program.SetArguments({});
        ASSERT_GT(program.Start(), 0);
        ASSERT_TRUE(program.WaitListening()) << program.LogText();
        const std::string expected =
            withModule ? "window open: shown, the desktop has no tray" : "running headless";
        ASSERT_TRUE(
            kvsrv::WaitUntil([&] { return program.LogText().find(expected) != std::string::npos; }, 15000))
            << program.LogText();
        // The window's boxes and input boxes take Qt's Chinese texts.
        EXPECT_EQ(program.LogText().find("Qt's own texts from") != std::string::npos, withModule)
            << program.LogText();
        ASSERT_TRUE(program.Signal(SIGTERM));
        EXPECT_EQ(program.WaitExit(30000), 0) << program.LogText();
        EXPECT_NE(program.LogText().find("TServerEngine::Shutdown stopped"), std::string::npos);
    }
}
