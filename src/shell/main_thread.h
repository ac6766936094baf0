// The GTK main thread, and running work there from any thread.
#pragma once

#include <functional>

namespace qm::shell {

// Records the calling thread as the main thread (the shell does this when it is created).
void set_main_thread();

// Runs `task` at once on the main thread; from any other thread, queues it to run there, in the
// order the tasks were posted.
void run_on_main(std::function<void()> task);

// Queues `task` for the main thread even when called there.
void post_to_main(std::function<void()> task);

}  // namespace qm::shell
