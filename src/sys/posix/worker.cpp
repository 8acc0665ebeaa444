#include "sys/worker.h"

#include <pthread.h>

#include <csignal>

namespace corvane {

std::thread start_worker(std::function<void()> body) {
  // A new thread inherits the signal mask of the one that starts it: SIGINT is held back while
  // the worker is made, so the worker keeps it held back for good.
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::thread worker;
  try {
    worker = std::thread(std::move(body));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return worker;
}

}  // namespace corvane
