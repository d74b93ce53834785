#pragma once

// A scratch directory for one end-to-end test, and the console texts as the program
// prints them on this platform.

#include "cli/texts.h"
#include "support/ald_writer.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvex::testkit {

class ScratchTest : public testing::Test {
protected:
  void SetUp() override { directory = makeScratchDirectory(); }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string at(const std::string& name) const { return directory + "/" + name; }
  ProgramRun run(const std::vector<std::string>& arguments) const {
    return runProgram(arguments, directory);
  }
  std::string directory;
};

// A text followed by the line end that printLine adds.
inline std::string line(const char* text) { return std::string(text) + "\n"; }

// A printf-style text with its values, as printFormatted prints it.
template <typename... Values> std::string formatted(const char* format, Values... values) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

inline std::string banner() { return line(texts::bannerTitle) + line(texts::bannerVersion); }

inline std::string usage() {
  return line(texts::usageLine1) + line(texts::usageLine2) + line(texts::usageLine3) +
         line(texts::usageLine4) + line(texts::usageLine5);
}

// The exit status -1 as a parent process sees it.
inline constexpr int statusMinusOne = 255;

} // namespace quorvex::testkit
