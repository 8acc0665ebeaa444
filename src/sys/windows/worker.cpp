#include "sys/worker.h"

namespace corvane {

std::thread start_worker(std::function<void()> body) {
  // Windows delivers Ctrl+C on a thread of its own to the console handler, never to a worker:
  // there is no mask to set.
  return std::thread(std::move(body));
}

}  // namespace corvane
