// rvx-discovery: the discovery server for networks where multicast discovery does not reach.
#include "discovery_server.h"

#include "discovery/server_client.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: rvx-discovery [--listen ADDRESS] [--port PORT]\n"
                 "  --listen ADDRESS  numeric address to listen on (default 0.0.0.0, every address)\n"
                 "  --port PORT       TCP port (default %u; 0 picks a free one)\n",
                 rvx::discovery::kDefaultServerPort);
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "0.0.0.0";
    long port = rvx::discovery::kDefaultServerPort;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        }
        // An option given as the last argument fails the i + 1 < argc test and falls through to
        // the error below, so "--port" alone ends with status 2.
        if ((option == "--listen" || option == "--port") && i + 1 < argc) {
            std::string value = argv[++i];
            if (option == "--listen") {
                listen = value;
                continue;
            }
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so *end catches "80x". An empty
            // value needs its own test because it would otherwise pass as 0, and a number too
            // large for long is clamped and fails the range check. The cast to 16 bits below
            // relies on this range.
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "rvx-discovery: bad port \"%s\"\n", value.c_str());
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "rvx-discovery: unknown argument \"%s\" (see --help)\n", option.c_str());
        return 2;
    }

    rvx::discovery::Socket listener = rvx::discovery::listenOn(listen, static_cast<std::uint16_t>(port));
    if (!listener.valid()) {
        std::fprintf(stderr, "rvx-discovery: cannot listen on %s port %ld: %s\n", listen.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    // SIGINT and SIGTERM end the server cleanly through a descriptor the loop polls.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // Blocking has to come first: an unblocked signal would take its default action and kill the
    // process instead of waiting to be read from the descriptor.
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);
    int stopFd = signalfd(-1, &endSignals, SFD_CLOEXEC);

    // The port is read back from the socket because with --port 0 the number asked for is not the
    // one in use.
    std::printf("rvx-discovery: listening on %s\n",
                rvx::discovery::formatEndpoint(listen, rvx::discovery::localPort(listener.fd())).c_str());
    // Standard output into a pipe or file is fully buffered, so without the flush a reader would
    // not see the address while run() blocks.
    std::fflush(stdout);
    // The listener is moved away here, so its descriptor has to be read before this.
    rvx::discovery::DiscoveryServer server(std::move(listener));
    server.run(stopFd);
    return 0;
}
