// The settings API of the pages: getsettings.xml, setsettings.xml, ping.xml and command.xml.
#pragma once

#include "core/access_settings.h"
#include "core/web_server.h"

#include <cstddef>
#include <string>

namespace linkconfig {

// The RVX_ACCESS document: one line per field, values XML-escaped (& < > " ').
std::string buildSettingsXml(const AccessSettings& settings);

// The routes, for requests that name no file of the web root; each is its path exactly
// ("/getsettings.xml", not a name that contains it). ping.xml (a liveness check) and command.xml (no
// command of the pages changes anything here) answer empty. Posts of new settings are applied and
// saved under store.lock (a save that cannot be written answers 500 with the reason and changes
// nothing), and refused whole when a value holds < or >; requests that change
// something are refused from other web sites.
HttpReply settingsRequestHandler(AccessSettingsStore& store, const HttpRequest& request);

}  // namespace linkconfig
