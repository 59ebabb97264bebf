// Any settings file: Linkconfig loads it into fields that hold their widths, saves a document that
// is JSON and that the SDK reads with a quality on its scale; the SDK reads the file itself as well.
#include "core/access_settings.h"
#include "core/settings_file.h"

#include "config/rvx_config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using linkconfig::AccessSettingsStore;
using linkconfig::loadAccessSettings;
using linkconfig::serialiseAccessSettings;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkSdkReading(const std::string& text) {
    const rvx::Config config = rvx::parseConfig(text);
    check(config.codec_quality >= 0 && config.codec_quality <= 100);
    check(!config.send_groups.empty() && !config.recv_groups.empty());
}

const std::string& home() {
    static const std::string path = [] {
        char pattern[] = "/tmp/settings-file-fuzz-XXXXXX";
        const std::string made = ::mkdtemp(pattern);
        std::filesystem::create_directories(made + "/.rvx");
        std::ofstream(made + "/defaults.json") << "{}";
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the loading lines would drown the fuzzer's own
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkSdkReading(text);

    AccessSettingsStore store;
    store.homeDirectory = home();
    store.defaultsFile = home() + "/defaults.json";
    std::ofstream(home() + "/.rvx/rvx-config.v1.json", std::ios::binary | std::ios::trunc) << text;
    loadAccessSettings(store);
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i)
        check(rvx::kSettingsSchema[i].width == 0 ? store.settings.texts[i].empty()
                                                 : store.settings.texts[i].size() < rvx::kSettingsSchema[i].width);

    const std::string saved = serialiseAccessSettings(store);
    check(nlohmann::json::accept(saved));
    checkSdkReading(saved);
    return 0;
}
