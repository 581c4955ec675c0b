#pragma once
// SIGINT and SIGTERM as a request to quit. The parts of the program that can end in order (the
// window's event loop, the replay check) catch them: the first one is only noted, and the program
// polls for it and ends as it does when asked to quit; the handler puts both signals back to their
// default action, so a second one ends the program at once. Programs that do not catch them end at
// the first signal, as usual.
namespace ruv::platform {

// From now on the first SIGINT or SIGTERM is noted instead of ending the program.
void catch_quit_signals();

// The signal that asked the program to quit (SIGINT or SIGTERM), or 0 while none came.
int quit_signal();

// "SIGINT", "SIGTERM", or "a signal".
const char* quit_signal_name(int sig);

}  // namespace ruv::platform
