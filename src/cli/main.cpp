#include "cli/command_line.h"
#include "console/console.h"
#include "files/file_layer.h"
#include "text/disk_names.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "text/wide_text.h"
#endif

namespace {

int run(int wordCount, const char* const* words) {
  // Before anything is opened: a closed standard output gets the null device, so that no
  // output file takes its number, and counts as a failing one.
  if (quorvex::setUpFileLayer().outputWasClosed) quorvex::noteFailingStandardOutput();
  quorvex::ShellEnvironment environment;
  environment.jobs = std::getenv("QUORVEX_JOBS");
  environment.console = std::getenv("QUORVEX_CONSOLE");
  environment.status = std::getenv("QUORVEX_STATUS");
  environment.names = std::getenv("QUORVEX_NAMES");
  const quorvex::NameCharset names =
      quorvex::setUpNameCharset(quorvex::parseNameRequest(environment.names));
  const std::int32_t status = quorvex::runCommandLine(wordCount, words, environment, names);
  quorvex::closeNameCharset(names);
  return status;
}

} // namespace

#ifdef _WIN32
// The words as the system has them, UTF-16, whatever its ANSI code page; the program holds
// them as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i)
    words.push_back(quorvex::narrowFromWide(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& word : words)
    pointers.push_back(word.c_str());
  return run(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
