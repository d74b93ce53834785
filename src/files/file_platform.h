#pragma once

// What each platform's file layer gives the parts of the file layer that are the same on
// every platform (temporary.cpp): the few calls in which making a temporary file differs.
// Only the file layer includes this.

#include "files/file_layer.h"

#include <functional>
#include <string>

namespace quorvex::file_platform {

// Sets up, once, the removal of the live temporary files at the end of the program and on
// an interruption.
void installCleanup();

unsigned long currentProcessId();

// The directory part of an output name, up to and including its last separator; empty
// when it has none.
std::string directoryPartOf(const std::string& name);

// Creates the file `name`, which must not exist yet, for writing, shared with nobody;
// `exists` tells whether it failed because the name is taken.
FileHandle createNewFile(const std::string& name, bool& exists);

// Takes a temporary name beside `finalName` and its place on the list of live temporary
// files, and has `make` make the file under it (true when it did; `exists` when the name is
// taken, and the next one is tried). `name` and `slot` receive the name and its place; false,
// with both cleared and the reason noted, when no name could be had or made.
bool makeTemporary(const std::string& finalName, std::string& name, int& slot,
                   const std::function<bool(const std::string& name, bool& exists)>& make);

} // namespace quorvex::file_platform
