// Writes the files that the settings schema gives: the defaults document delivered with the pages
// (every setting at its default, as Linkconfig saves it, with a closing line break) and a
// description of the schema with which the page tests check the settings form.
// Run at build time: linkconfig_make_settings_files DEFAULTS.json SCHEMA.json
#include "config/settings_document.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace {

const char* typeName(rvx::SettingType type) {
    switch (type) {
    case rvx::SettingType::Text: return "text";
    case rvx::SettingType::List: return "list";
    case rvx::SettingType::QuotedList: return "quoted list";
    case rvx::SettingType::AdaptorList: return "adaptor list";
    case rvx::SettingType::Switch: return "switch";
    case rvx::SettingType::Number: return "number";
    }
    return "";
}

nlohmann::json schemaDescription() {
    nlohmann::json settings = nlohmann::json::array();
    for (const rvx::SettingSchema& setting : rvx::kSettingsSchema) {
        settings.push_back({{"element", setting.element},
                            {"path", setting.path},
                            {"type", typeName(setting.type)},
                            {"width", setting.width},
                            {"textDefault", setting.textDefault},
                            {"numberDefault", setting.numberDefault},
                            {"written", setting.written}});
    }
    return settings;
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (file) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEFAULTS.json SCHEMA.json\n", argv[0]);
        return 2;
    }
    const bool written = writeFile(argv[1], rvx::defaultSettingsDocument().dump(4) + "\n") &&
                         writeFile(argv[2], schemaDescription().dump(2) + "\n");
    return written ? 0 : 1;
}
