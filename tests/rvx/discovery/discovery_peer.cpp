// A small program that announces or looks for one source, so that tests can run discovery in
// other processes and other network namespaces.
//
//   discovery_peer announce NAME PORT [GROUP...]
//       announces until SIGTERM or SIGINT; prints "ready" once announced.
//   discovery_peer wait-for NAME [--gone] [--seconds S] [--address A]... [--group G]...
//       exits 0 and prints "found NAME<TAB>ADDRESS" once the source is listed (or "gone NAME" once
//       it is absent, with --gone); exits 1 when S seconds (default 20) pass first.
#include "discovery/discovery.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace rvx;

namespace {

int announce(int argc, char** argv) {
    if (argc < 4) return 2;
    std::vector<std::string> groups(argv + 4, argv + argc);
    // SIGTERM and SIGINT end the program normally, so that the announcer is taken down.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    Config config = loadConfig();
    discovery::Announcer announcer(config, argv[2], groups,
                                   static_cast<std::uint16_t>(std::atoi(argv[3])));
    std::printf("ready\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&endSignals, &received);
    return 0;
}

int waitFor(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string name = argv[2];
    bool gone = false;
    int seconds = 20;
    std::vector<std::string> addresses, groups;
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--gone") gone = true;
        else if (option == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (option == "--address" && i + 1 < argc) addresses.push_back(argv[++i]);
        else if (option == "--group" && i + 1 < argc) groups.push_back(argv[++i]);
        else return 2;
    }
    discovery::Browser browser(loadConfig(), true, groups, addresses);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        const discovery::SourceRecord* match = nullptr;
        auto sources = browser.sources();
        for (const auto& source : sources)
            if (source.name == name) match = &source;
        if (match && !gone) {
            std::printf("found %s\t%s\n", match->name.c_str(), match->address.c_str());
            return 0;
        }
        if (!match && gone) {
            std::printf("gone %s\n", name.c_str());
            return 0;
        }
        browser.waitForChange(200);
    } while (std::chrono::steady_clock::now() < deadline);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "announce") == 0) return announce(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "wait-for") == 0) return waitFor(argc, argv);
    std::fprintf(stderr, "usage: discovery_peer announce NAME PORT [GROUP...] | wait-for NAME [options]\n");
    return 2;
}
