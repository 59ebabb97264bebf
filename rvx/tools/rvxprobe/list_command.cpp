// rvxprobe list: the sources seen within a few seconds, one "name<TAB>address" line each.
#include "arguments.h"
#include "commands.h"

#include "RVXlib.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace rvxprobe {

// Waits out the whole time and reads the list once, so sources found late in the wait still
// appear. Status 2 means wrong arguments, 1 means no finder.
int runList(int argc, char** argv) {
    Arguments args;
    std::string error;
    if (!args.parse(argc, argv, 2, {{"--seconds", true}, {"--extra", true}}, 0, error)) {
        complain("%s", error.c_str());
        return 2;
    }
    const auto seconds = parseNumber(args.value("--seconds", "2"));
    // Zero is accepted: the list is then read straight after the finder is created.
    if (!seconds || *seconds < 0) {
        complain("--seconds needs a number of seconds");
        return 2;
    }
    const std::string extra = args.value("--extra", "");
    // settings points into extra, so extra must stay alive through the create call; an empty text
    // becomes a null pointer.
    const RVXlib_find_create_t settings{true, nullptr, extra.empty() ? nullptr : extra.c_str()};
    RVXlib_find_instance_t finder = RVXlib_find_create_v2(&settings);
    if (!finder) {
        complain("cannot create a finder");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
    uint32_t count = 0;
    const RVXlib_source_t* sources = RVXlib_find_get_current_sources(finder, &count);
    for (uint32_t i = 0; i < count; ++i) std::printf("%s\t%s\n", sources[i].p_rvx_name, sources[i].p_url_address);
    RVXlib_find_destroy(finder);
    return 0;
}

}  // namespace rvxprobe
