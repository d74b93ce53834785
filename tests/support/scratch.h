#pragma once

// A scratch directory for one end-to-end test, and the console texts as the program
// prints them on this platform.

#include "support/ald_writer.h"
#include "support/run_program.h"
#include "text/texts.h"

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

// Console output as the program writes it on this platform: the same bytes everywhere,
// but a Windows console program ends its lines with CR LF (the C runtime's text mode on
// standard output turns each "\n" into them).
inline std::string consoleBytes(std::string text) {
#ifdef _WIN32
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char byte : text) {
    if (byte == '\n') bytes += '\r';
    bytes += byte;
  }
  return bytes;
#else
  return text;
#endif
}

// A text followed by the line end that printLine adds.
inline std::string line(const char* text) { return consoleBytes(std::string(text) + "\n"); }

// A printf-style text with its values, as appendFormatted gives it.
template <typename... Values> std::string formatted(const char* format, Values... values) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return consoleBytes(buffer);
}

inline std::string banner() { return line(texts::bannerTitle) + line(texts::bannerVersion); }

inline std::string usage() {
  return line(texts::usageLine1) + line(texts::usageLine2) + line(texts::usageLine3) +
         line(texts::usageLine4) + line(texts::usageLine5);
}

// The status of an unknown option, on every platform.
inline constexpr int statusUnknownOption = 255;

// The exit status -1 of version 1.00's unknown option (QUORVEX_STATUS=words), as a parent
// process sees it: Windows keeps all 32 bits, POSIX only the low byte.
#ifdef _WIN32
inline constexpr int statusMinusOne = -1;
#else
inline constexpr int statusMinusOne = 255;
#endif

} // namespace quorvex::testkit
