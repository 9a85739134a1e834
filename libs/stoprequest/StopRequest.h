#pragma once

// The host's stop request: set once from a signal handler (SIGINT, SIGTERM) and never
// cleared. Work that can block the main thread for long (a transfer, a script) looks at it
// so that the host stops at once. Both calls are async-signal-safe.
namespace stoprequest {

void request();
bool requested();

}  // namespace stoprequest
