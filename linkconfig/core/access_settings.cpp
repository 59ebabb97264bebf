#include "access_settings.h"

#include <algorithm>
#include <cstring>

void copyToField(char* field, std::size_t width, std::string_view text) {
    if (width == 0) return;
    const std::size_t length = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void setAccessSettingsDefaults(AccessSettings& settings) {
    settings = AccessSettings{};
    copyToField(settings.recvGroups, "public");
    copyToField(settings.sendGroups, "public");
    copyToField(settings.codecMode, "auto");
    settings.codecQuality = 100;
    settings.mcastSendEnable = 0;
    copyToField(settings.mcastPrefix, "239.255.0.0");
    copyToField(settings.mcastMask, "255.255.0.0");
    settings.mcastTtl = 1;
    settings.mcastRecvEnable = 1;
    settings.unicastSendEnable = 1;
    settings.unicastRecvEnable = 1;
    settings.tcpSendEnable = 1;
    settings.tcpRecvEnable = 1;
    settings.rudpSendEnable = 1;
    settings.rudpRecvEnable = 1;
}
