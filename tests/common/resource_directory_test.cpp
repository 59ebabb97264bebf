// The resource folder of an install is found from the real executable: beside its bin/, whatever
// the current directory, and through a link to the program placed elsewhere.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class ResourceDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rvx_resource_directory_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "install" / "bin");
        fs::create_directories(root_ / "install" / "resources" / "webpages");
        fs::create_directories(root_ / "elsewhere");
        fs::copy_file(rvx::test::buildPath("tests/resource_directory_probe"), probe());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path probe() const { return root_ / "install" / "bin" / "probe"; }

    // The probe's one line of output, run from `directory`.
    std::string run(const fs::path& program, const fs::path& directory) {
        const fs::path before = fs::current_path();
        fs::current_path(directory);
        rvx::test::ChildProcess child({program.string(), "webpages"});
        fs::current_path(before);
        EXPECT_TRUE(child.started());
        EXPECT_EQ(child.wait(20000), 0);
        std::string line = child.output();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    fs::path root_;
};

TEST_F(ResourceDirectory, IsBesideTheBinFolderOfTheRealExecutable) {
    const std::string expected = (root_ / "install" / "resources" / "webpages").string();
    EXPECT_EQ(run("./probe", root_ / "install" / "bin"), expected);
    EXPECT_EQ(run(probe(), root_ / "elsewhere"), expected);

    fs::create_symlink(probe(), root_ / "elsewhere" / "probe-link");
    EXPECT_EQ(run(root_ / "elsewhere" / "probe-link", root_ / "elsewhere"), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

}  // namespace
