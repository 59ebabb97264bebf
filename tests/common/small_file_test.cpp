#include "common/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rvx_text_file_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path dir_;
};

TEST_F(TextFile, ReadsTheWholeFileIntoAZeroFilledBuffer) {
    const std::string content = "<profile>\n<deviceName>pad</deviceName>\n</profile>\n";
    const auto buffer = common::readTextFile(write("profile.xml", content));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::string(buffer.get()), content);
    const char* rest = buffer.get() + content.size();
    const char* end = buffer.get() + common::kTextFileBufferSize;
    EXPECT_TRUE(std::all_of(rest, end, [](char c) { return c == 0; }));
}

TEST_F(TextFile, LargeFilesAreCutSoTheTextStaysTerminated) {
    const std::string content(common::kTextFileBufferSize + 5, 'x');
    const auto buffer = common::readTextFile(write("large.txt", content));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer[common::kTextFileBufferSize - 2], 'x');
    EXPECT_EQ(buffer[common::kTextFileBufferSize - 1], '\0');
}

TEST_F(TextFile, MissingFilesAndDirectoriesYieldNothing) {
    EXPECT_FALSE(common::readTextFile((dir_ / "missing.xml").string()));
    EXPECT_FALSE(common::readTextFile(dir_.string()));
    EXPECT_TRUE(common::readTextFile(write("empty.txt", "")));
}

}  // namespace
