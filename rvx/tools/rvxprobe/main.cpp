// rvxprobe: the command-line companion of librvx.
#include "commands.h"

#include "RVXlib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rvxprobe {

// Joins the prefix, the printf-style message and a newline, so callers pass text without a line
// end. The arguments must match the format. That is why ready-made messages go through "%s": a
// percent sign in an error text given as the format would be taken for a conversion.
void complain(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("rvxprobe: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

}  // namespace rvxprobe

namespace {

// One text for two uses: main prints it to stderr with status 2 when no command is given, and to
// stdout with status 0 when help is asked for. runList, runRecv and runSend parse from their own
// option tables, so a new option has to be added both there and here.
const char* const kUsage =
    "usage: rvxprobe COMMAND [OPTIONS]\n"
    "\n"
    "  list [--seconds S] [--extra HOSTS]\n"
    "      waits S seconds (default 2) and prints one \"name<TAB>address\" line per source\n"
    "  recv NAME [--seconds S] [--frames N] [--format uyvy-bgra|bgra|best] [--low-bandwidth]\n"
    "       [--audio-only] [--metadata-only] [--fields] [--save-frame PATH] [--send-metadata TEXT]...\n"
    "       [--tally program|preview]... [--address HOST:PORT] [--extra HOSTS]\n"
    "      receives the source (full name, or the one name containing NAME, any case) and prints\n"
    "      one JSON line; --address connects without looking the name up\n"
    "  send NAME [--size WxH] [--fourcc UYVY|BGRA|P216] [--rate N/D] [--unclocked] [--seconds S]\n"
    "       [--capabilities XML] [--fields] [--frame-metadata XML] [--metadata XML]... [--channels N]\n"
    "      sends a moving test picture and a 1 kHz tone (until interrupted, or S seconds) and\n"
    "      prints what receivers send back\n"
    "  bench [--size WxH] [--fourcc F] [--codec raw|compressed] [--seconds S] [--receivers K]\n"
    "        [--rate N/D] [--pattern bars|moving|grain|noise]\n"
    "      one sender and K receivers over loopback; unclocked unless --rate is given\n"
    "\n"
    "HOSTS is a comma list of host or host:port. Exit status: 0 done, 1 failed, 2 wrong arguments.\n";

}  // namespace

// Picks the command by exact, case-sensitive comparison and returns its status as the exit status.
// Commands get the full argc and argv, and runList, runRecv and runSend start parsing at index 2,
// after the command name.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") || !std::strcmp(command, "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!std::strcmp(command, "--version")) {
        std::printf("%s\n", RVXlib_version());
        return 0;
    }
    if (!std::strcmp(command, "list")) return rvxprobe::runList(argc, argv);
    if (!std::strcmp(command, "recv")) return rvxprobe::runRecv(argc, argv);
    if (!std::strcmp(command, "send")) return rvxprobe::runSend(argc, argv);
    if (!std::strcmp(command, "bench")) return rvxprobe::runBench(argc, argv);
    rvxprobe::complain("unknown command %s; see rvxprobe --help", command);
    return 2;
}
