#pragma once
// The importer's command line: scan, unpack, archive, extract, level and bake. Reports go to
// standard output; the usage text and error lines to standard error.
#include <span>
#include <string>

namespace ruv::import {

// Runs the command named by the arguments (the process arguments after the program name) and
// returns the exit code: 0 success, 1 a command failed, 2 the command line was refused. A
// closed standard output ends a listing quietly with 0; any other failure to write standard
// output makes the exit code 1.
int import_cli_main(std::span<const std::string> args);

}  // namespace ruv::import
