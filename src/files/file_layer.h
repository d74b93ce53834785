#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The platform's file interface, in the few plain operations the program needs. Each
// platform has one source file behind this header; nothing else touches the file system.
// Failures are reported only by the results; nothing here prints.
namespace quorvex {

// An open file of the platform. `invalid` marks a failed open.
struct FileHandle {
  std::intptr_t value = -1;
  static constexpr std::intptr_t invalid = -1;
  bool isValid() const { return value != invalid; }
};

// What the start of the run found of the standard descriptors.
struct StandardDescriptors {
  bool outputWasClosed = false; // standard output: a failing output from the start
  bool errorWasClosed = false;
};

// Sets the file layer up, once, before any file is opened and before a second thread
// starts. Descriptors 0, 1 and 2 that the program was started without are opened on the
// null device, so that no file it opens takes their numbers (console lines would land in
// it); the umask is read, for the mode of new files; and a write past the file size limit
// fails as any write that the system refuses (it does not end the program).
StandardDescriptors setUpFileLayer();

// Why the last call of the file layer that failed on this thread failed, where the run
// acts on it: a full disk or a lack of descriptors may be gone once other work is done.
enum class FileFailure : std::uint8_t { Other, NoSpace, TooManyOpen };
FileFailure lastFileFailure();
void forgetFileFailure();

// How many files the run's work may hold open at once beside the ones it holds anyway
// (the standard descriptors, an archive, a file being put in place, a folder being
// listed): what the system's limit leaves, at least 1.
std::uint32_t descriptorsToSpare();

// Keeps the interruptions (a termination request, a hang-up, Ctrl+C) from ending the
// program on this thread until the matching release, so that a piece of work that must
// not be cut (a file put in place and its lines written) is done whole or not at all.
// Holds nest. Where the platform's handler runs on a thread of its own (Windows), nothing
// is held.
void holdInterruptions();
void releaseInterruptions();

// Opens an existing file for reading. Others may read it at the same time, but a file that
// someone holds open for writing cannot be opened, and while it is open nobody can create
// over it.
FileHandle openForRead(const std::string& name);

// Creates the file, or empties an existing one, for writing, shared with nobody. Fails,
// leaving an existing file as it was, when someone else has it open or when it is not a
// regular file.
FileHandle createForWrite(const std::string& name);

// The number of bytes read: fewer than asked at the end of the file, 0 beyond it; -1 when
// the read fails.
std::int64_t readBytes(FileHandle file, void* buffer, std::size_t count);

// Reads at a byte offset from the start of the file, whatever its file position, so that
// several threads may read one open file at once this way; the position it leaves is not
// to be relied on (Windows moves it, POSIX does not). The number of bytes read, as
// readBytes gives it; -1 also for an offset the platform cannot reach.
std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);

// The number of bytes written: fewer than asked when the write fails (a full disk, say).
std::size_t writeBytes(FileHandle file, const void* buffer, std::size_t count);

// Writes the pieces one after another, as few calls as the platform needs (a gathering
// write where it has one); the number of bytes written, fewer than all of them when a
// write fails.
std::size_t writePieces(FileHandle file, std::span<const std::span<const std::uint8_t>> pieces);

// Moves to a byte offset from the start of the file; false when the platform refuses.
bool seekTo(FileHandle file, std::int64_t offset);

// The file's size in bytes, or nothing when it cannot be asked.
std::optional<std::int64_t> fileSizeOf(FileHandle file);

// Closes the file. False when the platform reports an error, which after writing means
// that the bytes may not all have reached the file (a deferred write error, say).
bool closeFile(FileHandle file);

// Creates a new, empty file for writing beside `finalName` (in its directory), under a
// name that no command-line pattern and no entry of an archive can take for an input or an
// output: it is longer than an entry's name, begins with a dot and ends in none of the
// extensions the program reads or writes. `name` receives it, and `slot` its place on the
// list of live temporary files: until it is renamed into place or removed, the end of the
// program and an interruption (Ctrl+C, a hang-up, a termination request) remove it. Safe to
// call from several threads at once. whole_file.h wraps it in a handle that removes the
// file unless it was put in place.
FileHandle createTemporary(const std::string& finalName, std::string& name, int& slot);

// At most this many temporary files exist at once; createTemporary fails beyond, so work
// that prepares files ahead of their commit must keep fewer in flight.
inline constexpr std::size_t largestTemporariesInFlight = 1024;

// Removes a temporary file made by createTemporary and takes it off the list. When the
// platform refuses, the file stays listed, so that the end of the program tries again.
void removeTemporary(const std::string& name, int slot);

// Puts the file `temporaryName` in place of `finalName` in one step, so that `finalName`
// is at every moment either its old file or the whole new one, and takes it off the list
// of live temporary files. False, leaving both as they were, when `finalName` exists but
// this run may not write it: it is not a regular file, it is read-only, or someone holds
// it open (the archive being read, say). A replaced file keeps its permission bits; a new
// one gets the usual ones for a new file. A symbolic link of that name is itself replaced
// (its target stays as it was), and a file with other hard links is replaced under this
// name only: the other names keep the old bytes.
bool replaceWith(const std::string& temporaryName, int slot, const std::string& finalName);

// Creates a file for writing in the folder of `finalName` that has no name at all until
// placeUnnamed gives it one: nothing is left of it however the program ends, a SIGKILL
// included, and no pattern can find it. Invalid where the platform or the folder's file
// system makes no such files (or useUnnamedFiles turned them off): the caller then makes a
// named temporary file with createTemporary. A new file gets the usual permission bits for
// a new file from the start. Safe to call from several threads at once.
FileHandle createUnnamed(const std::string& finalName);

// Gives the unnamed file `file` the name `finalName`, with the promises of replaceWith: in
// one step where the name is free; over a file that stands there by way of a temporary name
// renamed over it, refused as replaceWith refuses. The file stays open, for its maker to
// close. False, leaving `finalName` as it was, with the reason as any failed call.
bool placeUnnamed(FileHandle file, const std::string& finalName);

// Whether createUnnamed makes unnamed files where it can (the start of every run) or none,
// so that the named temporary files are tried too; gives the setting before.
bool useUnnamedFiles(bool use);

// Why the last file operation of this thread failed, in the system's own words (strerror on
// POSIX, FormatMessage on Windows). Read it right after the failing call: a later call may
// change it.
std::string lastFailureReason();

// Failures that the program finds itself rather than the system, recorded as the reason
// that lastFailureReason then gives.
enum class OwnFailure : std::uint8_t {
  TooLarge, // a file larger than the formats' 32-bit sizes
  OutOfMemory,
  InUse,      // someone holds the file open
  NotRegular, // a directory where a regular file must stand
  NameTooLong,
  TooManyOpen, // more temporary files at once than the list of live ones holds
};
void noteFailure(OwnFailure failure);

// Makes the folder and every missing folder above it. False, with its reason, when one
// cannot be made or a file that is no folder stands in its place.
bool createFolders(const std::string& path);

// The folder and a name in it, with this platform's separator between them unless the
// folder ends in one already. An empty folder is the current one: the name alone.
std::string pathInFolder(const std::string& folder, const std::string& name);

// One match of a file search: the name alone (no directory), whether it is a directory,
// and its size in bytes when the search looked at it.
struct FoundFile {
  std::string name;
  bool isDirectory = false;
  std::uint64_t size = 0;
};

// Expands "*" and "?" in the last component of a pattern, matching names without regard
// to ASCII case. A pattern without wildcards finds the file of exactly that name alone
// when there is one, and its case variants only when there is none. An empty result
// means no match or a search that could not start (a missing directory, say). Matches
// come in byte order of their names, so that every run over the same folder is the same.
std::vector<FoundFile> findFiles(const std::string& pattern);

// The length of a path in the units of the platform's names, which the 260-unit name
// buffers hold: bytes on POSIX, UTF-16 units on Windows (whose names the program holds as
// UTF-8, three bytes for many a Japanese character that takes one unit).
std::size_t pathLengthOf(const std::string& path);
// Whether a file search for `pattern` might find a file named one of `names` (names alone,
// written beside one another under temporary names of this run that are renamed at the
// end) or one of those temporary files, whichever folder the pattern searches: a search
// that must wait until they are in place. Errs on the side of yes where this platform's
// search cannot be told for sure.
bool searchMayFind(const std::string& pattern, std::span<const std::string> names);

// The bytes that end a directory part in a path given on the command line on this
// platform.
bool isCommandLineSeparator(char byte);

// Whether a command-line word that begins with "/" is a rooted path rather than an option.
// Where paths start with "/" (/home/me/GAME.ALD), a word with a second "/" is a path;
// options never hold one. On Windows every such word is an option.
bool isRootedPathWord(const std::string& word);

} // namespace quorvex
