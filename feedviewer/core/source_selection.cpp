#include "core/source_selection.h"

#include "core/receiver_session.h"
#include "core/selection_state.h"

namespace feedviewer {

SourceMenuPlan rebuildSourceSelection(const std::string& filter) {
    SelectionState& selection = selectionState();
    const SourceList list = selection.list();
    SourceMenuPlan plan =
        planSourceMenu(list, selection.currentSourceName(), filter, sessionControl().sessionRequested != 0);
    switch (plan.action) {
    case MenuRebuildAction::ConnectToMatch:
        selection.selectedIndex = plan.matchIndex;
        // The name may differ in case from the remembered one; the receiver looks it up exactly.
        selection.setCurrentSourceName(list[static_cast<std::size_t>(plan.matchIndex)].name);
        sessionSwitch();
        break;
    case MenuRebuildAction::StopSession: stopReceiverSession(); break;
    case MenuRebuildAction::None: break;
    }
    return plan;
}

}  // namespace feedviewer
