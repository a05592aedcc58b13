// The window module holds no second copy of the server: what it calls of the
// engine, the monitor link and the libraries below them is the program's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kEngineFolder = fs::path(KV_BUILD_DIR) / "src/server/engine";

struct TDynamicSymbol {
    char Kind;         // nm's letter: T, D, B, R, W, V, u, ...
    std::string Name;  // as nm prints it (demangled with -C)
};

std::vector<TDynamicSymbol> DefinedDynamicSymbols(const fs::path& file, bool demangled) {
    std::vector<TDynamicSymbol> symbols;
    const std::string command =
        std::string("nm -D --defined-only ") + (demangled ? "-C " : "") + "'" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind;
        std::getline(fields >> std::ws, name);
        if (kind.size() == 1 && !name.empty()) symbols.push_back({kind[0], name});
    }
    ::pclose(pipe);
    return symbols;
}

// The classes declared in the headers of a source folder.
std::set<std::string> ClassesOf(const fs::path& folder) {
    std::set<std::string> names;
    const std::regex declaration(R"(^\s*(?:class|struct)\s+([A-Z]\w+)\s*(?:final\s*)?[:{])");
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::string text;
        std::smatch m;
        while (std::getline(in, text))
            if (std::regex_search(text, m, declaration)) names.insert(m[1]);
    }
    return names;
}

bool StrongDefinition(char kind) {
    return kind == 'T' || kind == 'D' || kind == 'B' || kind == 'R';
}

TEST(ServerWindowModule, DefinesNothingTheProgramDefines) {
    const auto module = DefinedDynamicSymbols(kEngineFolder / "libCMX730T_ServerWindow.so", false);
    const auto program = DefinedDynamicSymbols(kEngineFolder / "CMX730T_Server", false);
    ASSERT_FALSE(module.empty());
    ASSERT_FALSE(program.empty());
    std::set<std::string> programNames;
    for (const TDynamicSymbol& s : program) programNames.insert(s.Name);
    // The linker's own markers of a file's end are in every file.
    const std::set<std::string> markers = {"__bss_start", "_edata", "_end"};
    std::vector<std::string> twice;
    for (const TDynamicSymbol& s : module)
        if (StrongDefinition(s.Kind) && programNames.count(s.Name) && !markers.count(s.Name))
            twice.push_back(s.Name);
    EXPECT_TRUE(twice.empty()) << twice.size() << " symbols defined again, the first " << twice.front();
}

TEST(ServerWindowModule, DefinesNoFunctionOfTheEngineOrTheMonitorLink) {
    std::set<std::string> classes = ClassesOf(fs::path(KV_SOURCE_DIR) / "src/server/engine");
    for (const std::string& c : ClassesOf(fs::path(KV_SOURCE_DIR) / "src/server/monitorlink"))
        classes.insert(c);
    ASSERT_TRUE(classes.count("TServerEngine"));
    ASSERT_TRUE(classes.count("TDataProcessorMachine"));
    std::vector<std::string> found;
    for (const TDynamicSymbol& s :
         DefinedDynamicSymbols(kEngineFolder / "libCMX730T_ServerWindow.so", true)) {
        // A member function, or a thunk to one: "T...::name(" after an optional "... thunk to ".
        std::string name = s.Name;
        if (const auto to = name.find("thunk to "); to != std::string::npos) name = name.substr(to + 9);
        const auto scope = name.find("::");
        if (scope == std::string::npos || name.find('(') == std::string::npos) continue;
        if (classes.count(name.substr(0, scope))) found.push_back(s.Name);
    }
    EXPECT_TRUE(found.empty()) << found.size() << " functions, the first " << found.front();
}

}  // namespace
