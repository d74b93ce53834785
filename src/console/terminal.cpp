#include "console/terminal.h"

#include "text/locale_charset.h"

namespace quorvex {

ConsoleRequest parseConsoleRequest(const char* value) {
  if (value == nullptr) return ConsoleRequest::Auto;
  const std::string name = squeezedName(value);
  if (name == "SJIS") return ConsoleRequest::ShiftJis;
  if (name == "LOCALE") return ConsoleRequest::Locale;
  return ConsoleRequest::Auto;
}

bool convertsConsole(ConsoleRequest request, bool outputIsTerminal, bool terminalTakesShiftJis) {
  switch (request) {
  case ConsoleRequest::ShiftJis: return false;
  case ConsoleRequest::Locale: return !terminalTakesShiftJis;
  case ConsoleRequest::Auto: return outputIsTerminal && !terminalTakesShiftJis;
  }
  return false;
}

} // namespace quorvex
