#pragma once
// A harness defines its entry as `RUV_FUZZ_ENTRY(data, size) { ... }` inside a namespace of its own.
// In the fuzzer's build each harness is a program whose entry is libFuzzer's LLVMFuzzerTestOneInput.
// The plain build links every harness into one program (plain_driver.cpp), compiled in batches: there
// each entry registers itself under its file's name ("fuzz_sim_snapshot.cpp" is "sim_snapshot"), and
// the program's first argument names the harness to run.
#include <cstddef>
#include <cstdint>

#ifdef RUV_FUZZ_PLAIN

namespace ruv::fuzz {

using HarnessEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Called by the entries' static initialisers; `file` is the harness's source path.
bool register_harness(const char* file, HarnessEntry entry);

}  // namespace ruv::fuzz

// The entry's namespace, the harness's own, keeps its name apart from the other harnesses'.
#define RUV_FUZZ_ENTRY(data, size)                                                                              \
  int fuzz_entry(const std::uint8_t*, std::size_t);                                                              \
  [[maybe_unused]] const bool fuzz_entry_registered = ::ruv::fuzz::register_harness(__FILE__, fuzz_entry);       \
  int fuzz_entry(const std::uint8_t* data, std::size_t size)

#else

#define RUV_FUZZ_ENTRY(data, size) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

#endif
