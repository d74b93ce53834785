#pragma once

// Runs the real program with its standard output on a pseudo-terminal or on a pipe, in an
// environment of the test's choosing (POSIX only).

#include "support/run_program.h"

#include <string>
#include <vector>

namespace quorvex::testkit {

// Terminal: standard output on a pseudo-terminal, which the run's output shows. Pipe: on a
// pipe. ErrorTerminal: standard error on the pseudo-terminal, which the run's errors then
// show, and standard output on a file.
enum class ProgramOutput { Terminal, Pipe, ErrorTerminal };

// The test's own environment without LANG, LANGUAGE, the LC_ variables and
// QUORVEX_CONSOLE, and with `environment` ("NAME=value" each) added. On the terminal the
// line discipline's ONLCR is off, so that the output read back is the program's own bytes,
// "\n" not turned into "\r\n".
ProgramRun runProgramOn(ProgramOutput output, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory,
                        const std::vector<std::string>& environment);

} // namespace quorvex::testkit
