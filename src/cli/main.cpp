#include "archive/pipeline.h"
#include "cli/command_line.h"
#include "console/console.h"

int main(int argc, char** argv) {
  quorvex::setUpConsole();
  const std::int32_t status =
      quorvex::runCommandLine(argc, argv, quorvex::workersFromEnvironment());
  quorvex::flushConsole();
  return status;
}
