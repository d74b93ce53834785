#include "cli/command_line.h"
#include "console/console.h"
#include "files/file_layer.h"

#include <cstdlib>

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output gets the null device, so that no
  // output file takes its number, and counts as a failing one.
  if (quorvex::setUpFileLayer().outputWasClosed) quorvex::noteFailingStandardOutput();
  quorvex::ShellEnvironment environment;
  environment.jobs = std::getenv("QUORVEX_JOBS");
  environment.console = std::getenv("QUORVEX_CONSOLE");
  environment.status = std::getenv("QUORVEX_STATUS");
  environment.names = std::getenv("QUORVEX_NAMES");
  return quorvex::runCommandLine(argc, argv, environment);
}
