#pragma once
// The oracle dump programs of this folder are one program, ruv_sim_dumps, compiled in batches: each
// file defines its entry as `RUV_SIM_DUMP_MAIN("ruv_sim_<name>_dump") { ... }` inside a namespace of
// its own, and the build links each program name to the one program (dump_driver.cpp), which runs the
// entry its own name (the last part of argv[0]) registered.

namespace ruv::test {

using DumpMain = int (*)(int argc, char** argv);

// Called by the entries' static initialisers.
bool register_dump(const char* program, DumpMain entry);

}  // namespace ruv::test

#define RUV_SIM_DUMP_MAIN(program)                                                                        \
  int dump_main(int argc, char** argv);                                                                     \
  [[maybe_unused]] const bool dump_main_registered = ::ruv::test::register_dump(program, dump_main);        \
  int dump_main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
