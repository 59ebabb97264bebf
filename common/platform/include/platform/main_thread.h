// Handing work from a worker thread to the main (GUI) thread.
#pragma once

#include <functional>

namespace platform {

// Queues the function on the application's main thread and returns without waiting for it. Workers
// never touch the user interface themselves; they post here.
void postToMainThread(std::function<void()> function);

}  // namespace platform
