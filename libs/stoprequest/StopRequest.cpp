#include "libs/stoprequest/StopRequest.h"

#include <atomic>

namespace stoprequest {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> s_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request() { s_requested.store(true, std::memory_order_relaxed); }

bool requested() { return s_requested.load(std::memory_order_relaxed); }

}  // namespace stoprequest
