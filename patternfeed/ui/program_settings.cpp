/*
 * Reads the program's web addresses from the preferences store, with a built-in default for each
 * key the store has no value for. One table ties each link to its key, title and default; loading,
 * the help text and the window's link actions all work from it. loadProgramSettings returns a
 * plain copy, so later changes to the store do not reach a running program. The help text is put
 * together from the same keys and defaults, which keeps it in step with what is loaded.
 */
#include "ui/program_settings.h"

#include "platform/settings_preferences.h"

namespace patternfeed {
namespace {

constexpr const char* kWebControlKey = "webControlURL";
constexpr const char* kWebControlDefault = "https://www.example.org/rvx/patternfeed/camera";
constexpr const char* kVersionTextKey = "versionCheckURL";

// The suite's organization name, as Feedviewer's; what Patternfeed stored under its former one is
// still read.
platform::SettingsPreferences programStore() {
    return platform::SettingsPreferences(QStringLiteral("rvx-tools"), QStringLiteral("Patternfeed"),
                                         QStringLiteral("RVX"));
}

// The default steps in when the store has no value; an empty text it does return is kept, so an
// empty setting differs from an absent one.
QString textSetting(const common::Preferences& store, const char* key, const char* default_value) {
    return QString::fromStdString(store.textValue(key).value_or(default_value));
}

}  // namespace

// The rows must stay in the order of the Link enum, because linkActions and the link row's titles
// are looked up by position. A new link needs an enum value, a row and a higher kLinkCount. The
// table is built on the first call and lives until the program ends, so references to it stay
// valid.
const std::array<LinkSetting, kLinkCount>& linkSettings() {
    static const std::array<LinkSetting, kLinkCount> settings = {{
        {Link::GpiHelp, "links/gpiHelp", "GPI over RVX", "https://www.example.org/rvx/docs/gpi"},
        {Link::MetadataHelp, "links/metadataHelp", "Metadata Standards", "https://www.example.org/rvx/docs/metadata"},
        {Link::DmxHelp, "links/dmxHelp", "DMX over RVX", "https://www.example.org/rvx/docs/dmx"},
        {Link::MidiHelp, "links/midiHelp", "MIDI over RVX", "https://www.example.org/rvx/docs/midi"},
        {Link::ProtocolOwner, "links/korvane", "Korvane (RVX Protocol)", "https://www.example.org/korvane"},
        {Link::CustomDevelopment, "links/rvxCustom", "Custom RVX Development", "https://www.example.org/pellor/custom"},
        {Link::RvxPage, "links/rvx", "RVX Tools", "https://www.example.org/pellor/rvx"},
        {Link::MakerPage, "links/pellor", "Pellor", "https://www.example.org/pellor"},
        {Link::Cloud, "links/rvxCloud", "RVX Cloud", "https://www.example.org/pellor/cloud"},
        {Link::Twitter, "links/twitter", "Pellor on Twitter", "https://www.example.org/pellor/twitter"},
        {Link::Youtube, "links/youtube", "Pellor on YouTube", "https://www.example.org/pellor/youtube"},
    }};
    return settings;
}

ProgramSettings loadProgramSettings() {
    const platform::SettingsPreferences store = programStore();
    ProgramSettings settings;
    // Filed under the enum value, the same index that ProgramSettings::address uses.
    for (const LinkSetting& link : linkSettings())
        settings.link_addresses[static_cast<std::size_t>(link.link)] = textSetting(store, link.key, link.default_address);
    settings.web_control_url = textSetting(store, kWebControlKey, kWebControlDefault);
    // With nothing stored this is empty, which turns the version check off.
    settings.version_text_url = textSetting(store, kVersionTextKey, "");
    return settings;
}

// Lists the built-in defaults, not the values in effect; the store is opened just for its file
// name. The version key has a line of its own, since its default is empty and there would be
// nothing to show after the equals sign.
QString programSettingsHelp() {
    QString help = QStringLiteral("Settings (%1), read at start:\n")
                       .arg(programStore().fileName());
    help += QStringLiteral("  %1 (empty: no version check)\n").arg(QLatin1String(kVersionTextKey));
    help += QStringLiteral("  %1 = %2\n").arg(QLatin1String(kWebControlKey), QLatin1String(kWebControlDefault));
    for (const LinkSetting& link : linkSettings())
        help += QStringLiteral("  %1 = %2\n").arg(QLatin1String(link.key), QLatin1String(link.default_address));
    return help;
}

}  // namespace patternfeed
