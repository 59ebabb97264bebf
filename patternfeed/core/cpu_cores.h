// How many cores this process may run on (its CPU affinity), for sizing worker threads.
#pragma once

namespace patternfeed {

int usableCores();

}  // namespace patternfeed
