// The engine's life and the one path from a chosen source to a session: a menu item, a command
// or the remembered source coming back all end in takeSourceAt and the session switch.
#include "core/Monitor.h"

namespace feedviewer {

Monitor::Monitor() = default;

Monitor::~Monitor() {
    events_ = nullptr;
    endReceiverSessions();
    stopDiscovery();
}

bool Monitor::takeSourceAt(int index) {
    waitWhileListBusy(selection);
    return takeSourceFrom(selection.list(), index);
}

bool Monitor::takeSourceFrom(const SourceList& list, int index) {
    selection.selectedIndex = index;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
    selection.setCurrentSourceName(list[static_cast<std::size_t>(index)].name);
    return true;
}

void Monitor::chooseSource(int index) {
    takeSourceAt(index);
    sessionSwitch();
}

SourceMenuPlan Monitor::rebuildSourceSelection() {
    const SourceList list = selection.list();
    SourceMenuPlan plan = planSourceMenu(list, selection.currentSourceName(), settings.theRVXSourceListFilter,
                                         session.sessionRequested != 0);
    switch (plan.action) {
    case MenuRebuildAction::ConnectToMatch:
        // The name may differ in case from the remembered one; the receiver looks it up exactly.
        takeSourceFrom(list, plan.matchIndex);
        sessionSwitch();
        break;
    case MenuRebuildAction::StopSession: stopReceiverSession(); break;
    case MenuRebuildAction::None: break;
    }
    return plan;
}

bool Monitor::openNamedSource(const std::string& name) {
    waitWhileListBusy(selection);
    const int index = findSourceIndexIgnoringCase(selection.list(), name);
    if (index < 0) {
        // A command that arrives before any source was chosen (a start with a URL) waits for
        // its source to appear: the menu rebuild connects to the remembered name.
        if (selection.currentSourceName().empty() && session.sessionRequested == 0)
            selection.setCurrentSourceName(name);
        return false;
    }
    chooseSource(index);
    return true;
}

}  // namespace feedviewer
