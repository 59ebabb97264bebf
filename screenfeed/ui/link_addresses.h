// The web addresses Screenfeed opens or fetches: the link buttons and the version text. They are
// settings of the program's store, read at start and never written; the defaults are example
// addresses, and an empty version address makes no request.
#pragma once

#include <string>

#include "common/preferences.h"

namespace screenfeed {

enum class Link { GetAudioOut, ProtocolOwner, Cloud, Twitter, Youtube, Pellor };

struct LinkAddresses {
    std::string get_audio_out;   // key "links/getAudioOut"
    std::string protocol_owner;  // key "links/korvane"
    std::string cloud;           // key "links/cloud"
    std::string twitter;         // key "links/twitter"
    std::string youtube;         // key "links/youtube"
    std::string pellor;          // key "links/pellor"
    std::string version_text;    // key "versionCheckURL"

    const std::string& address(Link link) const;
};

LinkAddresses loadLinkAddresses(const common::Preferences& store);

}  // namespace screenfeed
