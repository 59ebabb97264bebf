#include "core/access_settings.h"

#include "common/utf8_text.h"

#include <cstring>

namespace linkconfig {

void copyToField(char* field, std::size_t width, std::string_view text) {
    if (width == 0) return;
    const std::string_view kept = common::utf8Prefix(text, width - 1);
    std::memcpy(field, kept.data(), kept.size());
    field[kept.size()] = '\0';
}

void setAccessSettingsDefaults(AccessSettings& settings) {
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i) {
        settings.texts[i] = rvx::kSettingsSchema[i].textDefault;
        settings.numbers[i] = rvx::kSettingsSchema[i].numberDefault;
    }
}

// Cut by bytes, as the fixed fields of the file's earlier writers were: the saved bytes stay the same.
void setSettingText(AccessSettings& settings, std::size_t index, std::string_view text) {
    const std::size_t width = rvx::kSettingsSchema[index].width;
    settings.texts[index] = text.substr(0, width == 0 ? 0 : width - 1);
}

}  // namespace linkconfig
