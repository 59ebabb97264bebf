/*
 * Reads the command line into LinkconfigOptions and prints the usage text and the banner.
 * parseLinkconfigOptions walks the arguments once and overwrites only the fields that are named,
 * so the struct's initial values act as defaults. The first bad argument ends the walk.
 */
#include "core/startup.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace linkconfig {
namespace {

constexpr double kBannerVersion = 5.6;

// The whole text must be the number: "80x" stops at the x and is refused, as are an empty text and
// "70000". 0 passes, and bindListeningSocket in web_server.cpp then searches a range for a port.
bool parsePort(const char* text, int& port) {
    const std::size_t length = std::strlen(text);
    const auto [end, error] = std::from_chars(text, text + length, port);
    return error == std::errc() && end == text + length && port >= 0 && port <= 65535;
}

// Takes dotted decimal only: localhost and ::1 are refused.
bool isIpv4Address(const char* text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text, &address) == 1;
}

}  // namespace

// The options may be partly changed when this returns false. --help does not end the walk, so a
// bad argument after it still gives false, with `help` set.
bool parseLinkconfigOptions(int argc, char** argv, LinkconfigOptions& options, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // A last --port or --listen without a value falls through to the unknown-option message.
        const bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            help = true;
        } else if (option == "--no-window") {
            options.window = false;
        } else if (option == "--port" && hasValue) {
            if (!parsePort(argv[++i], options.port)) {
                std::fprintf(stderr, "linkconfig: --port wants a number from 0 to 65535, not \"%s\"\n", argv[i]);
                return false;
            }
        } else if (option == "--listen" && hasValue) {
            if (!isIpv4Address(argv[++i])) {
                std::fprintf(stderr, "linkconfig: --listen wants an IPv4 address such as 0.0.0.0, not \"%s\"\n", argv[i]);
                return false;
            }
            options.listenAddress = argv[i];
        } else {
            std::fprintf(stderr, "linkconfig: unknown option \"%s\" (try --help)\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The default port and address are written out in this text and must follow LinkconfigOptions.
void printLinkconfigUsage() {
    std::printf(
        "Usage: linkconfig [--no-window] [--port N] [--listen ADDRESS]\n"
        "Edits the RVX network configuration (~/.rvx/rvx-config.v1.json) in web pages served on\n"
        "http://127.0.0.1:9091/ and shown in Linkconfig's window.\n"
        "  --no-window       serve the pages without a window (open them in any browser)\n"
        "  --port N          serve on port N instead of 9091\n"
        "  --listen ADDRESS  accept connections on this IPv4 address instead of 127.0.0.1 only;\n"
        "                    0.0.0.0 for all (anyone who reaches the port can change the settings)\n");
}

void printBanner() {
    std::printf(
        " _     _       _                      __ _       \n"
        "| |   (_)_ __ | | __ ___ ___  _ __  / _(_) __ _ \n"
        "| |   | | '_ \\| |/ // __/ _ \\| '_ \\| |_| |/ _` |\n"
        "| |___| | | | |   <| (_| (_) | | | |  _| | (_| |\n"
        "|_____|_|_| |_|_|\\_\\\\___\\___/|_| |_|_| |_|\\__, |\n"
        "                                           |___/ \n");
    // With two decimals 5.6 prints as 5.60.
    std::printf("-----------------------------------------------\nPellor Linkconfig %.2f\n", kBannerVersion);
}

}  // namespace linkconfig
