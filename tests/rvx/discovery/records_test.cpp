// Address texts and same-host record files that are not what they should be.
#include "discovery_fixture.h"

#include "discovery/net_address.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace rvx::test {
namespace {

using discovery::HostPort;

struct AddressCase {
    const char* text;
    std::optional<HostPort> hostPort;  // with default port 7960
    bool endpoint;                     // accepted as a record's "ip:port"
};

// Ports 0 and 65536 lie just outside the valid range on either side. A bare "::1" is taken whole
// as an address, so an IPv6 address needs brackets before a port can follow it.
const AddressCase kAddressCases[] = {
    {"10.0.0.5", HostPort{"10.0.0.5", 7960}, false},
    {"10.0.0.5:6000", HostPort{"10.0.0.5", 6000}, true},
    {"studio-a.lan:7000", HostPort{"studio-a.lan", 7000}, false},
    {"[::1]:7001", HostPort{"::1", 7001}, true},
    {"[::1]", HostPort{"::1", 7960}, false},
    {"::1", HostPort{"::1", 7960}, false},
    {"", std::nullopt, false},
    {":5", std::nullopt, false},
    {"host:0", std::nullopt, false},
    {"host:65536", std::nullopt, false},
    {"host:12x", std::nullopt, false},
    {"[::1", std::nullopt, false},
    {"[::1]x", std::nullopt, false},
    {"[studio]:5", std::nullopt, false},
    {"two words", std::nullopt, false},
    {"host;reboot", std::nullopt, false},
};

TEST(AddressTexts, ParseAsHostAndPort) {
    for (const AddressCase& c : kAddressCases) {
        // All rows share the two checks below, so the trace tells which text failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(discovery::parseHostPort(c.text, 7960), c.hostPort);
        EXPECT_EQ(discovery::parseEndpoint(c.text).has_value(), c.endpoint);
    }
}

class LocalRecordFiles : public DiscoveryTest {
protected:
    std::filesystem::path directory() const { return root_ / "runtime" / "rvx-sources"; }

    void writeFile(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(directory());
        // Set explicitly because the umask decides the mode of a new directory, and a directory
        // open to others is not used at all.
        std::filesystem::permissions(directory(), std::filesystem::perms::owner_all);
        std::ofstream(directory() / name) << text;
    }

    // Holds a lock on the file, as a live sender would.
    int lockFile(const std::string& name) {
        // An flock lock belongs to this open file description, so it conflicts with other opens
        // even within this process. It lasts until the caller closes the returned descriptor.
        int fd = open((directory() / name).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    }
};

TEST_F(LocalRecordFiles, MalformedAndForeignRecordsAreSkipped) {
    // Deliberately left open after the last comma: each use appends its own netns field and the
    // closing brace.
    const std::string valid = R"j({"v":1,"name":"TESTHOST (Foreign)","port":6500,"hosts":["0.0.0.0"],"groups":["public"],"pid":1,)j";
    writeFile("1-0.source", "garbage that nobody holds");
    writeFile("1-1.source", "locked garbage");
    writeFile("1-2.source", valid + R"("netns":"net:[1]"})");
    writeFile("1-3.source", R"({"v":1,"name":"","port":6500,"hosts":["0.0.0.0"],"groups":["public"],"netns":""})");
    // Right in every field, but larger than any record is.
    const std::string ownNamespace = std::filesystem::read_symlink("/proc/self/ns/net").string();
    // Leading spaces are legal JSON, so size is the only thing wrong with this record.
    writeFile("1-4.source", std::string(20000, ' ') + valid + R"("netns":")" + ownNamespace + R"("})");
    std::vector<int> held;
    // 1-0.source is left out, so it is the one file without a lock.
    for (const char* name : {"1-1.source", "1-2.source", "1-3.source", "1-4.source"}) held.push_back(lockFile(name));

    Announcer real(config_, "TESTHOST (Real)", {}, 6501);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Real)"); }));
    // A quiet second shows that no bad record turns up late.
    EXPECT_FALSE(browser.waitForChange(1000));
    EXPECT_EQ(browser.sources().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(directory() / "1-0.source")) << "an unlocked record is stale";
    EXPECT_TRUE(std::filesystem::exists(directory() / "1-1.source")) << "a locked one is left alone";
    for (int fd : held) close(fd);
}

TEST_F(LocalRecordFiles, DirectoryOpenToOthersIsNotUsed) {
    writeFile("placeholder.txt", "");
    std::filesystem::permissions(directory(), std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
    Announcer announcer(config_, "TESTHOST (Exposed)", {}, 6502);
    Browser browser(config_, true, {}, {});
    EXPECT_FALSE(browser.waitForChange(1500));
    EXPECT_TRUE(browser.sources().empty());
    // Only the placeholder is left, so the announcer wrote no record here either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory()), {}), 1);
}

}  // namespace
}  // namespace rvx::test
