#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "uFrameworkTestSupport.h"
#include "uMD5.h"

namespace {

std::string Md5sumOf(const std::string& path) {
    const std::string cmd = "md5sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    if (!p) return "";
    const size_t n = fread(buf, 1, 32, p);
    pclose(p);
    std::string digest(buf, n);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    return digest;
}

}  // namespace

TEST(MD5, FileDigestsEqualMd5sumInUpperCase) {
    fwtest::TempDir dir;
    std::mt19937 rng(3);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""}, {"abc", "abc"}, {"noise.bin", noise}, {"中文.txt", "床位 1\r\n"}};
    TMD5 md5;  // one object for every file: each call replaces the stream
    for (const auto& [name, content] : files) {
        const std::string path = (dir.Path() / name).string();
        std::ofstream(path, std::ios::binary) << content;
        const std::string digest = md5.GetFileMD5(path);
        EXPECT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest, Md5sumOf(path)) << name;
        EXPECT_EQ(digest.find_first_of("abcdef"), std::string::npos);
    }
    EXPECT_EQ(md5.GetFileMD5((dir.Path() / "empty").string()), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_THROW(md5.GetFileMD5((dir.Path() / "missing").string()), std::runtime_error);
}
