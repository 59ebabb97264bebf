// The size-limited read: a file at the limit is read whole, one byte more is refused, and entries
// that are not regular files cost nothing and never block.
#include "common/small_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Outcome = common::SmallFile::Outcome;

class SmallFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rvx_small_file_XXXXXX").string();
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

TEST_F(SmallFile, SizesAroundTheLimit) {
    // Sizes on both sides of the 64 KiB read buffer too, where a cut would hide in the loop.
    struct Case {
        std::size_t file_bytes;
        std::size_t limit;
        Outcome outcome;
    };
    const Case cases[] = {
        {0, 0, Outcome::Read},          {0, 10, Outcome::Read},         {1, 0, Outcome::TooLarge},
        {10, 10, Outcome::Read},        {11, 10, Outcome::TooLarge},    {65536, 65536, Outcome::Read},
        {65537, 65536, Outcome::TooLarge}, {200000, 200000, Outcome::Read}, {200001, 200000, Outcome::TooLarge},
        {200000, 65535, Outcome::TooLarge},
    };
    for (const auto& c : cases) {
        std::string content(c.file_bytes, 'x');
        for (std::size_t i = 0; i < content.size(); i += 997) content[i] = static_cast<char>('a' + i % 26);
        const auto file = common::readSmallFile(write("file", content), c.limit);
        EXPECT_EQ(file.outcome, c.outcome) << c.file_bytes << " bytes, limit " << c.limit;
        EXPECT_EQ(file.read(), c.outcome == Outcome::Read);
        EXPECT_EQ(file.text, c.outcome == Outcome::Read ? content : std::string()) << c.file_bytes << " bytes";
    }
}

TEST_F(SmallFile, BinaryBytesComeBackAsTheyAre) {
    const std::string content("a\0b\xff\r\n", 6);
    EXPECT_EQ(common::readSmallFile(write("binary", content), 6).text, content);
}

TEST_F(SmallFile, WhatIsNotARegularFileIsUnreadable) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer would hold a blocking open forever: this returns at once.
    EXPECT_EQ(common::readSmallFile(fifo, 100).outcome, Outcome::Unreadable);
    EXPECT_EQ(common::readSmallFile(dir_.string(), 100).outcome, Outcome::Unreadable);
    EXPECT_EQ(common::readSmallFile((dir_ / "missing").string(), 100).outcome, Outcome::Unreadable);
    EXPECT_EQ(common::readSmallFile("/dev/zero", 100).outcome, Outcome::Unreadable);
}

TEST_F(SmallFile, AFileThatReportsNoSizeIsStillMeasuredByItsBytes) {
    // /proc files say they are empty and are not: the limit holds on what is read.
    const auto whole = common::readSmallFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole.read());
    ASSERT_GT(whole.text.size(), 10u);
    EXPECT_EQ(common::readSmallFile("/proc/self/status", 10).outcome, Outcome::TooLarge);
}

}  // namespace
