// A program whose two threads add to one number, without a lock ("race") or under one ("calm"):
// what scripts/tsan_test.py must fail a test on, and must let pass. It prints "written N" once both
// threads are done; with "wait" it then waits to be killed (at most 300 s), as the servers and
// players the netplay scripts start are.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int shared_total = 0;
std::mutex total_lock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "race") != 0 && std::strcmp(argv[1], "calm") != 0)) {
    std::fprintf(stderr, "usage: %s race|calm [wait]\n", argv[0]);
    return 2;
  }
  const bool locked = std::strcmp(argv[1], "calm") == 0;
  const bool wait = argc > 2 && std::strcmp(argv[2], "wait") == 0;
  const auto add = [locked](int amount) {
    if (locked) {
      const std::lock_guard<std::mutex> hold(total_lock);
      shared_total += amount;
    } else {
      shared_total += amount;
    }
  };
  std::thread first(add, 1);
  std::thread second(add, 2);
  first.join();
  second.join();
  std::printf("written %d\n", shared_total);
  std::fflush(stdout);
  for (int second_waited = 0; wait && second_waited < 300; ++second_waited)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
