#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "uFrameworkTestSupport.h"
#include "uMD5.h"

using fwtest::Md5sumOf;

TEST(MD5, FileDigestsEqualMd5sumInUpperCase) {
    fwtest::TempDir dir;
    std::mt19937 rng(3);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""}, {"abc", "abc"}, {"noise.bin", noise}, {"中文.txt", "床位 1\r\n"}};
    TMD5 md5;  // one object for every file: each call starts a new digest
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
    // A folder opens but cannot be read as a file.
    EXPECT_THROW(md5.GetFileMD5(dir.Path().string()), std::runtime_error);
    // A file larger than one read piece, after a failure: a fresh digest.
    std::string big(600 * 1024 + 7, 'k');
    const std::string bigPath = (dir.Path() / "big").string();
    std::ofstream(bigPath, std::ios::binary) << big;
    EXPECT_EQ(md5.GetFileMD5(bigPath), Md5sumOf(bigPath));
}

TEST(MD5, PasswordDigestsAreStoredForm) {
    // The seeded administrator's pass_word is the digest of "admin".
    EXPECT_EQ(TMD5::GetMD5Code(u""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(TMD5::GetMD5Code(u"admin"), "21232F297A57A5A743894A0E4A801FC3");
    // Every character above 127 counts as one "?".
    EXPECT_EQ(TMD5::GetMD5Code(u"密码"), TMD5::GetMD5Code(u"??"));
    EXPECT_EQ(TMD5::GetMD5Code(u"a密码b"), TMD5::GetMD5Code(u"a??b"));
    for (const std::u16string& text : {std::u16string(u"x"), std::u16string(u"床位 1")}) {
        const std::string digest = TMD5::GetMD5Code(text);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}
