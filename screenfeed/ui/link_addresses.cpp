/*
 * Fills the link addresses from the preferences, with a built-in default for each key, and hands
 * them out by link. A single table ties key, field and default together, so loading is one loop
 * over its rows.
 */
#include "ui/link_addresses.h"

namespace screenfeed {
namespace {

struct LinkKey {
    const char* key;
    std::string LinkAddresses::*field;
    const char* default_address;
};

const LinkKey kLinkKeys[] = {
    {"links/getAudioOut", &LinkAddresses::get_audio_out, "https://www.example.org/pellor/screenfeed/audio"},
    {"links/korvane", &LinkAddresses::protocol_owner, "https://www.example.org/korvane"},
    {"links/cloud", &LinkAddresses::cloud, "https://www.example.org/korvane/cloud"},
    {"links/twitter", &LinkAddresses::twitter, "https://www.example.org/pellor/twitter"},
    {"links/youtube", &LinkAddresses::youtube, "https://www.example.org/pellor/youtube"},
    {"links/pellor", &LinkAddresses::pellor, "https://www.example.org/pellor/rvx"},
    {"versionCheckURL", &LinkAddresses::version_text, ""},
};

}  // namespace

// Returns a reference into this object, valid only as long as it lives. The last return covers
// values outside the listed cases. The version_text field has no case and is read directly.
const std::string& LinkAddresses::address(Link link) const {
    switch (link) {
    case Link::GetAudioOut: return get_audio_out;
    case Link::ProtocolOwner: return protocol_owner;
    case Link::Cloud: return cloud;
    case Link::Twitter: return twitter;
    case Link::Youtube: return youtube;
    case Link::Pellor: return pellor;
    }
    return pellor;
}

LinkAddresses loadLinkAddresses(const common::Preferences& store) {
    LinkAddresses addresses;
    // The default applies only when the store returns no value; a stored text is taken as it is.
    for (const LinkKey& entry : kLinkKeys) addresses.*entry.field = store.textValue(entry.key).value_or(entry.default_address);
    return addresses;
}

}  // namespace screenfeed
