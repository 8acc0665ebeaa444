#pragma once
#include <functional>
#include <thread>

namespace corvane {

/// Starts `body` on a thread of its own that never takes Ctrl+C: the interrupt must reach the
/// main thread, whose waits on the console it ends.
std::thread start_worker(std::function<void()> body);

}  // namespace corvane
