// The menu rebuild's effect on the session: the remembered source coming back connects, the
// received source leaving stops the session.
#pragma once

#include <string>

#include "core/source_list.h"

namespace feedviewer {

// Plans the menu from the current list and carries out what the plan asks. Main thread.
SourceMenuPlan rebuildSourceSelection(const std::string& filter);

}  // namespace feedviewer
