#pragma once

// What a piece of code prints on standard output, for the tests of the converters. The
// console writes through stdio, so its buffer is flushed before the capture starts and
// before it ends.

#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::testkit {

template <typename Action> std::string consoleOutputOf(Action&& action) {
  flushConsole();
  testing::internal::CaptureStdout();
  action();
  flushConsole();
  return testing::internal::GetCapturedStdout();
}

} // namespace quorvex::testkit
