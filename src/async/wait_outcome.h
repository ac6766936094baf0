// How a wait on one of the primitives in this folder ended.
#pragma once

namespace qm::async {

enum class WaitOutcome {
  value,      // the value was sent
  closed,     // the slot was closed without a value
  timed_out,  // the time limit passed first
  cancelled,  // the waiting operation was cancelled
};

}  // namespace qm::async
