// The web addresses Patternfeed opens or names: the link actions, the page of the capability
// element and the version text. They are settings (~/.config/rvx-tools/Patternfeed.conf, and for
// keys it lacks ~/.config/RVX/Patternfeed.conf of earlier versions), read at start and never
// written; the defaults are example addresses.
#pragma once

#include <QString>

#include <array>

namespace patternfeed {

// The link actions of the window, by the page they open.
enum class Link {
    GpiHelp,            // userSelectedHelp
    MetadataHelp,       // userSelectedMISCHelp
    DmxHelp,            // userSelectedDMXHelp
    MidiHelp,           // userSelectedMIDIHelp
    ProtocolOwner,      // userSelectedKorvane
    CustomDevelopment,  // userPressedRVXCustom
    RvxPage,            // userPressedRVXURL
    MakerPage,          // userPressedPellorURL
    Cloud,              // userPressedRVXCloudURL
    Twitter,            // userPressedTwitterURL
    Youtube,            // userPressedYoutubeURL
};
inline constexpr int kLinkCount = 11;

struct LinkSetting {
    Link link;
    const char* key;
    const char* title;  // as the Help menu shows it
    const char* default_address;
};

const std::array<LinkSetting, kLinkCount>& linkSettings();

struct ProgramSettings {
    std::array<QString, kLinkCount> link_addresses;
    QString web_control_url;   // key "webControlURL"
    QString version_text_url;  // key "versionCheckURL"; empty (the default) makes no request

    QString address(Link link) const { return link_addresses[static_cast<std::size_t>(link)]; }
};

ProgramSettings loadProgramSettings();

// The keys and their defaults, for --help.
QString programSettingsHelp();

}  // namespace patternfeed
