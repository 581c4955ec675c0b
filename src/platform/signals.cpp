#include "platform/signals.hpp"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace ruv::platform {

namespace {

// Written by the handler, so it must be lock-free.
std::atomic<int> g_quit_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void set_quit_signal_action(int sig, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // While the handler runs the other signal waits, and then meets the default action.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Async-signal-safe: an atomic store and sigaction.
void note_quit_signal(int sig) {
  g_quit_signal.store(sig, std::memory_order_relaxed);
  set_quit_signal_action(SIGINT, SIG_DFL);
  set_quit_signal_action(SIGTERM, SIG_DFL);
}

}  // namespace

void catch_quit_signals() {
  set_quit_signal_action(SIGINT, note_quit_signal);
  set_quit_signal_action(SIGTERM, note_quit_signal);
}

int quit_signal() { return g_quit_signal.load(std::memory_order_relaxed); }

const char* quit_signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace ruv::platform
