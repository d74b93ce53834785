#pragma once

// Runs the real program with its standard output on a pseudo-terminal or on a pipe, in an
// environment of the test's choosing (POSIX only).

#include "support/run_program.h"

#include <string>
#include <vector>

namespace quorvex::testkit {

// Terminal: standard output and standard error each on a pseudo-terminal of its own, read
// into `output` and `errors`. Pipe: each on a pipe of its own. ErrorTerminal: standard error
// on a pseudo-terminal, read into `errors`, and standard output on a file.
enum class ProgramOutput { Terminal, Pipe, ErrorTerminal };

// The test's own environment without LANG, LANGUAGE, the LC_ variables, QUORVEX_CONSOLE and
// QUORVEX_NAMES, and with `environment` ("NAME=value" each) added. On the terminals the
// line discipline's ONLCR is off, so that the output read back is the program's own bytes,
// "\n" not turned into "\r\n".
ProgramRun runProgramOn(ProgramOutput output, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory,
                        const std::vector<std::string>& environment);

} // namespace quorvex::testkit
