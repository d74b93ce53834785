#include "archive/pipeline.h"
#include "cli/command_line.h"
#include "console/console.h"
#include "files/file_layer.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output gets the null device, so that no
  // output file takes its number.
  if (quorvex::setUpFileLayer().outputWasClosed) quorvex::noteFailingStandardOutput();
  quorvex::setUpConsole();
  const std::int32_t status =
      quorvex::runCommandLine(argc, argv, quorvex::workersFromEnvironment());
  quorvex::flushConsole();
  return status;
}
