#include "cli/command_line.h"

#include <cstdlib>

int main(int argc, char** argv) {
  quorvex::ShellEnvironment environment;
  environment.jobs = std::getenv("QUORVEX_JOBS");
  environment.console = std::getenv("QUORVEX_CONSOLE");
  environment.status = std::getenv("QUORVEX_STATUS");
  environment.names = std::getenv("QUORVEX_NAMES");
  return quorvex::runCommandLine(argc, argv, environment);
}
