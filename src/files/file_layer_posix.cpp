// The file layer over POSIX calls. Windows gives the program share modes: a file open for
// reading cannot be created over, and a file open for writing cannot be opened. Here
// advisory locks stand in for them, so that extracting an entry named like the archive
// being walked fails instead of truncating the archive mid-walk.

#include "files/file_layer.h"
#include "files/file_platform.h"
#include "files/live_temporaries.h"
#include "text/ascii.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace quorvex {
namespace {

// A word written with Windows separators (data\*.ald) means the same on Linux. Only the
// paths that the user gives are read this way: a Shift_JIS name can hold the byte 0x5C
// inside a character, so the name as it stands is tried first.
std::string withSlashes(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A call that a signal interrupts (an open waiting on a slow device, say) is simply made
// again. `call` returns a negative value or -1 on failure, with errno set.
template <typename Call> auto retryingInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

int openRetrying(const char* name, int flags, mode_t mode = 0) {
  return retryingInterrupted([&] { return open(name, flags, mode); });
}

int openAsGiven(const std::string& name, int flags) {
  int descriptor = openRetrying(name.c_str(), flags);
  if (descriptor < 0 && errno == ENOENT && name.find('\\') != std::string::npos) {
    descriptor = openRetrying(withSlashes(name).c_str(), flags);
  }
  return descriptor;
}

int descriptorOf(FileHandle file) { return static_cast<int>(file.value); }

FileHandle handleOf(int descriptor) {
  return FileHandle{descriptor < 0 ? FileHandle::invalid : descriptor};
}

int lockWithoutWaiting(int descriptor, int operation) {
  return retryingInterrupted([&] { return flock(descriptor, operation | LOCK_NB); });
}

// A directory says so; a pipe or a device is simply not for writing into.
void noteNotRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    noteFailure(OwnFailure::NotRegular);
  } else {
    errno = EPERM;
  }
}

// "*" matches any run of bytes, "?" any one byte; letters match without regard to case.
bool matchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || asciiUpper(pattern[p]) == asciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

} // namespace

FileHandle openForRead(const std::string& name) {
  const int descriptor = openAsGiven(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  if (lockWithoutWaiting(descriptor, LOCK_SH) != 0) {
    close(descriptor);
    noteFailure(OwnFailure::InUse);
    return {};
  }
  return handleOf(descriptor);
}

FileHandle createForWrite(const std::string& name) {
  // Output names have no directory part, so a backslash in one is part of a character.
  // Not O_TRUNC: the file is emptied only once nobody else holds it. A file that is empty
  // already (a new one) is not truncated: on ext4 a truncation to 0 makes the close start
  // writing the file's blocks out at once, a cost that a new file need not pay. O_NONBLOCK,
  // so that a pipe of the same name fails at once instead of waiting for a reader.
  const int descriptor =
      openRetrying(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (descriptor < 0) return {};
  struct stat status;
  bool opened = fstat(descriptor, &status) == 0;
  if (opened && !S_ISREG(status.st_mode)) {
    noteNotRegular(status);
    opened = false;
  }
  if (opened && lockWithoutWaiting(descriptor, LOCK_EX) != 0) {
    noteFailure(OwnFailure::InUse);
    opened = false;
  }
  opened = opened && fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) == 0 &&
           (status.st_size == 0 || ftruncate(descriptor, 0) == 0);
  if (!opened) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return {};
  }
  return handleOf(descriptor);
}

std::int64_t readBytes(FileHandle file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = retryingInterrupted(
        [&] { return read(descriptorOf(file), static_cast<char*>(buffer) + done, count - done); });
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  // Where off_t has 32 bits (i686 without large-file offsets), a larger offset is refused
  // rather than cut.
  if (offset < 0 || offset > std::numeric_limits<off_t>::max()) {
    errno = EINVAL;
    return -1;
  }
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    if (at > std::numeric_limits<off_t>::max()) break;
    // At most what a signed ssize_t result holds in one call.
    const std::size_t asked =
        std::min<std::size_t>(count - done, std::numeric_limits<ssize_t>::max());
    const ssize_t got = retryingInterrupted([&] {
      return pread(descriptorOf(file), static_cast<char*>(buffer) + done, asked,
                   static_cast<off_t>(at));
    });
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::size_t writeBytes(FileHandle file, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = retryingInterrupted([&] {
      return write(descriptorOf(file), static_cast<const char*>(buffer) + done, count - done);
    });
    if (put == 0) errno = ENOSPC;
    if (put <= 0) break; // the disk is full, or the file may grow no more
    done += static_cast<std::size_t>(put);
  }
  return done;
}

std::size_t writePieces(FileHandle file, std::span<const std::span<const std::uint8_t>> pieces) {
  // As many pieces a call as the system takes (a file written in several calls that start
  // inside a page gets its page cache in small pieces, which costs the kernel more), and
  // bytes a call within a 32-bit ssize_t.
  constexpr std::size_t piecesACall = IOV_MAX < 1024 ? IOV_MAX : 1024;
  constexpr std::size_t bytesACall = std::size_t{1} << 30;
  iovec vectors[piecesACall];
  std::size_t done = 0;
  std::size_t next = 0;   // the first piece not yet written whole
  std::size_t offset = 0; // the bytes of it already written
  while (next < pieces.size()) {
    std::size_t count = 0;
    std::size_t asked = 0;
    for (std::size_t i = next; i < pieces.size() && count < piecesACall; ++i) {
      std::span<const std::uint8_t> piece = i == next ? pieces[i].subspan(offset) : pieces[i];
      piece = piece.first(std::min(piece.size(), bytesACall - asked));
      if (piece.empty()) {
        if (asked == bytesACall) break;
        continue;
      }
      vectors[count++] = iovec{const_cast<std::uint8_t*>(piece.data()), piece.size()};
      asked += piece.size();
    }
    if (count == 0) break; // only empty pieces are left
    const ssize_t put = retryingInterrupted(
        [&] { return writev(descriptorOf(file), vectors, static_cast<int>(count)); });
    if (put == 0) errno = ENOSPC;
    if (put <= 0) break; // the disk is full, or the file may grow no more
    done += static_cast<std::size_t>(put);
    for (std::size_t left = static_cast<std::size_t>(put); next < pieces.size();) {
      const std::size_t rest = pieces[next].size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++next;
      offset = 0;
    }
  }
  return done;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  return lseek(descriptorOf(file), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::optional<std::int64_t> fileSizeOf(FileHandle file) {
  struct stat status;
  if (fstat(descriptorOf(file), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_size);
}

bool closeFile(FileHandle file) {
  if (!file.isValid()) return true;
  // Not retried on EINTR: Linux has released the descriptor by then, and a second close
  // could close one that another thread has just opened. The bytes may not all have
  // reached the file, so the interrupted close counts as a failure.
  return close(descriptorOf(file)) == 0;
}

namespace {

// The signals that end the program by default and that a user or the system sends to
// stop it: each removes the live temporary files, then ends the program as the signal
// itself would have, so that the shell sees the usual status (128 + the signal's number).
// SIGPIPE ends a run whose console output goes to a reader that has gone. (SIGXFSZ, a
// write past the file size limit, is ignored: the write fails with EFBIG instead, and
// that file is reported as any other failed write.)
constexpr int interruptingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

void unlinkForHandler(const char* name) { unlink(name); }

void pauseForHandler() {
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
}

void removeLiveTemporaries() { live_temporaries::removeAll(unlinkForHandler, pauseForHandler); }

extern "C" void onInterruption(int signalNumber) {
  const int savedErrno = errno;
  removeLiveTemporaries();
  // The signal stays blocked until the handler returns; then it arrives again with its
  // default action and ends the program.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  raise(signalNumber);
  errno = savedErrno;
}

extern "C" void onExit() { removeLiveTemporaries(); }

// The interrupting signals as a set, for the handler's mask and for holding them.
sigset_t interruptingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : interruptingSignals)
    sigaddset(&set, signalNumber);
  return set;
}

// The mask of this thread before its outermost hold, and how deep the holds go.
thread_local sigset_t maskBeforeHolding;
thread_local int holdDepth = 0;

// The mode of a new file: 0666 less the umask, read once (the umask can only be read by
// setting it, which is not safe once other threads create files).
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool changeMode(const std::string& name, mode_t mode) {
  return retryingInterrupted([&] { return chmod(name.c_str(), mode); }) == 0;
}

} // namespace

namespace file_platform {

void installCleanup() {
  struct sigaction action {};
  action.sa_handler = onInterruption;
  action.sa_mask = interruptingSet();
  for (const int signalNumber : interruptingSignals) {
    struct sigaction current {};
    // A signal that the program was started with ignored (nohup's SIGHUP) stays ignored,
    // and a handler that someone else installed stays theirs.
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      sigaction(signalNumber, &action, nullptr);
    }
  }
  std::atexit(onExit);
}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string directoryPartOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Readable and writable by its owner alone while it is written; it gets its final mode
// just before it is put in place.
FileHandle createNewFile(const std::string& name, bool& exists) {
  const int descriptor = openRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  exists = descriptor < 0 && errno == EEXIST;
  return handleOf(descriptor);
}

} // namespace file_platform

void holdInterruptions() {
  if (holdDepth++ > 0) return;
  const sigset_t held = interruptingSet();
  pthread_sigmask(SIG_BLOCK, &held, &maskBeforeHolding);
}

void releaseInterruptions() {
  if (--holdDepth > 0) return;
  pthread_sigmask(SIG_SETMASK, &maskBeforeHolding, nullptr);
}

StandardDescriptors setUpFileLayer() {
  StandardDescriptors found;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since the ones below are open by now.
    const int opened = openRetrying("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
    if (descriptor == 1) found.outputWasClosed = true;
    if (descriptor == 2) found.errorWasClosed = true;
  }
  newFileMode();
  signal(SIGXFSZ, SIG_IGN);
  return found;
}

FileFailure lastFileFailure() {
  switch (errno) {
  case ENOSPC:
  case EDQUOT: return FileFailure::NoSpace;
  case EMFILE:
  case ENFILE: return FileFailure::TooManyOpen;
  default: return FileFailure::Other;
  }
}

void forgetFileFailure() { errno = 0; }

std::uint32_t descriptorsToSpare() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  // Those open now: the standard ones and whatever the parent left open, among the first
  // few hundred numbers (a run opens nothing before it asks).
  const rlim_t looked = std::min<rlim_t>(limit.rlim_cur, 512);
  rlim_t open = 0;
  for (rlim_t descriptor = 0; descriptor < looked; ++descriptor)
    open += fcntl(static_cast<int>(descriptor), F_GETFD) != -1;
  // An archive, a file being put in place and the old file under its name, a folder being
  // listed and a loose file being read, on the main thread (which reads loose files itself
  // when it has no workers; a worker's loose file counts in its job's claim).
  const rlim_t kept = open + 5;
  if (limit.rlim_cur <= kept) return 1;
  return static_cast<std::uint32_t>(
      std::min<rlim_t>(limit.rlim_cur - kept, std::numeric_limits<std::uint32_t>::max()));
}

void removeTemporary(const std::string& name, int slot) {
  const int result = retryingInterrupted([&] { return unlink(name.c_str()); });
  // A file that could not be removed stays listed: the end of the program tries again.
  if (result == 0 || errno == ENOENT) live_temporaries::release(slot);
}

namespace {

// The file under `finalName`, opened as a writer would open it, so that what the platform
// refuses a writer (a read-only file, a directory, a pipe) stays refused, and locked, so
// that a file this run or another holds open is not replaced under it: its descriptor, -1
// when the name holds no file (or a symbolic link, which O_NOFOLLOW leaves to be replaced
// itself, never written through), or -2 when it may not be replaced. A lock that fails
// on a file that another program is just putting in place of the name (its lock is taken
// only for that moment) is tried again on what the name then holds.
int openFinalLocked(const std::string& finalName, struct stat& status) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int descriptor =
        openRetrying(finalName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) return errno == ENOENT || errno == ELOOP ? -1 : -2;
    const bool known = fstat(descriptor, &status) == 0;
    const int error = errno;
    if (!known || !S_ISREG(status.st_mode)) {
      close(descriptor);
      errno = error;
      if (known) noteNotRegular(status);
      return -2;
    }
    if (lockWithoutWaiting(descriptor, LOCK_EX) == 0) return descriptor;
    close(descriptor);
    struct stat now;
    const bool replaced = stat(finalName.c_str(), &now) != 0 || now.st_ino != status.st_ino ||
                          now.st_dev != status.st_dev;
    if (!replaced) {
      // Held by someone: the archive being read stays refused after a few looks.
      if (attempt >= 4) {
        noteFailure(OwnFailure::InUse);
        return -2;
      }
      const timespec millisecond{0, 1000000};
      nanosleep(&millisecond, nullptr);
    }
  }
  noteFailure(OwnFailure::InUse);
  return -2;
}

} // namespace

bool replaceWith(const std::string& temporaryName, int slot, const std::string& finalName) {
  struct stat status {};
  const int descriptor = openFinalLocked(finalName, status);
  if (descriptor == -2) return false;
  // A replaced file keeps its owner and group where this process may give them (the group
  // alone, else nothing), then its permission bits; a new file gets those of a new file.
  if (descriptor >= 0 && (status.st_uid != geteuid() || status.st_gid != getegid()) &&
      chown(temporaryName.c_str(), status.st_uid, status.st_gid) != 0) {
    [[maybe_unused]] const int groupOnly =
        chown(temporaryName.c_str(), static_cast<uid_t>(-1), status.st_gid);
  }
  if (!changeMode(temporaryName, descriptor >= 0 ? status.st_mode & 0777 : newFileMode())) {
    if (descriptor >= 0) close(descriptor);
    return false;
  }
  const int result =
      retryingInterrupted([&] { return rename(temporaryName.c_str(), finalName.c_str()); });
  const int renameError = errno;
  if (descriptor >= 0) close(descriptor);
  errno = renameError;
  if (result != 0) return false;
  live_temporaries::release(slot);
  return true;
}

namespace {

// Whether the folder lies on one of the local file systems of Linux whose behaviour the
// file layer vouches for: ext2 to ext4, xfs, btrfs or tmpfs. Network and foreign file
// systems are not vouched for.
bool onVouchedFileSystem(const std::string& folder) {
#if defined(__linux__)
  struct statfs status;
  if (statfs(folder.c_str(), &status) != 0) return false;
  switch (static_cast<unsigned long>(status.f_type)) {
  case 0xEF53UL:     // ext2, ext3, ext4
  case 0x58465342UL: // xfs
  case 0x9123683EUL: // btrfs
  case 0x01021994UL: // tmpfs
    return true;
  default: return false;
  }
#else
  (void)folder;
  return false;
#endif
}

// Whether the name lookups of the folder's file system compare names as bytes once their
// case is taken into account: the vouched-for local disks, whose only other way of matching
// names (a folder that folds case, which may also fold accents or normalise) folds ASCII
// case too.
bool looksUpByBytesOrFoldedCase(const std::string& folder) { return onVouchedFileSystem(folder); }

// A word without wildcards that names a file exactly is that file alone: two lookups tell
// it without reading the whole folder, where they can. The name must be found as a regular
// file or a folder, and the name with every ASCII letter's case turned must be missing or
// another file: on a folder that folds case, both lookups reach one file, which may be
// stored under another case, and only the listing of the folder tells its name. Nothing
// when the lookups cannot tell; the listing decides then.
std::optional<std::vector<FoundFile>> findExactName(const std::string& directory,
                                                    const std::string& name) {
  std::string turned = name;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  if (turned == name || directory.find('\\') != std::string::npos) return std::nullopt;
  struct stat status;
  if (stat((directory + name).c_str(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return std::nullopt;
  struct stat turnedStatus;
  if (stat((directory + turned).c_str(), &turnedStatus) == 0) {
    if (turnedStatus.st_dev == status.st_dev && turnedStatus.st_ino == status.st_ino) {
      return std::nullopt;
    }
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  // A folder that may be searched but not read finds nothing by its listing: nor here.
  const std::string folder = directory.empty() ? "." : directory;
  if (faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) != 0) return std::nullopt;
  if (!looksUpByBytesOrFoldedCase(folder)) return std::nullopt;
  return std::vector<FoundFile>{
      {name, S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size)}};
}

} // namespace

// Unnamed files: made by O_TMPFILE in the output's folder and linked under their final name
// once whole, so that a new file costs no rename, no change of mode and no temporary name
// that an interruption would have to remove. Only where the folder lies on a vouched-for
// local disk, where the close after the link reports no write that failed late (a network
// file system might, when the file has its name already), and where /proc is mounted, so
// that a file can always be linked.
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH) && !defined(__EMSCRIPTEN__)
namespace {

std::atomic<bool> unnamedFilesInUse{true};
// The system has refused O_TMPFILE as such (a kernel or a file system without it): the run
// asks no more.
std::atomic<bool> unnamedFilesRefused{false};

// Whether the folder may take unnamed files; asked once a thread for the folder it last
// wrote into, since a run writes all its files into one or two folders.
bool folderTakesUnnamedFiles(const std::string& folder) {
  static const bool openFilesReachable = access("/proc/self/fd", X_OK) == 0;
  if (!openFilesReachable) return false;
  thread_local std::string lastFolder;
  thread_local bool lastTakes = false;
  thread_local bool asked = false;
  if (!asked || folder != lastFolder) {
    lastFolder = folder;
    lastTakes = onVouchedFileSystem(folder);
    asked = true;
  }
  return lastTakes;
}

// Whether the system links an open file by its descriptor alone (AT_EMPTY_PATH): kernels
// since 6.10 do for the file's own opener, older ones for a privileged process only.
std::atomic<bool> linksByDescriptor{true};

// Links the open file under `name`, which must be free: by its descriptor, or else through
// its /proc entry, which needs no privilege and one path walk more.
int linkOpenFile(int descriptor, const std::string& name) {
  if (linksByDescriptor.load(std::memory_order_relaxed)) {
    const int linked = retryingInterrupted(
        [&] { return linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH); });
    if (linked == 0 || (errno != ENOENT && errno != EPERM && errno != EINVAL)) return linked;
    linksByDescriptor.store(false, std::memory_order_relaxed);
  }
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  return retryingInterrupted(
      [&] { return linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); });
}

} // namespace

bool useUnnamedFiles(bool use) { return unnamedFilesInUse.exchange(use); }

FileHandle createUnnamed(const std::string& finalName) {
  if (!unnamedFilesInUse.load(std::memory_order_relaxed) ||
      unnamedFilesRefused.load(std::memory_order_relaxed)) {
    return {};
  }
  const std::string directory = file_platform::directoryPartOf(finalName);
  const std::string folder = directory.empty() ? "." : directory;
  if (!folderTakesUnnamedFiles(folder)) return {};
  const int descriptor = openRetrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    unnamedFilesRefused.store(true, std::memory_order_relaxed);
  }
  return handleOf(descriptor);
}

bool placeUnnamed(FileHandle file, const std::string& finalName) {
  const int descriptor = descriptorOf(file);
  if (linkOpenFile(descriptor, finalName) == 0) return true;
  if (errno != EEXIST) return false;
  // Something stands under the name: a link under a temporary name, renamed over it once
  // replaceWith has found that it may be replaced.
  std::string name;
  int slot = -1;
  const bool linked = file_platform::makeTemporary(
      finalName, name, slot, [&](const std::string& temporaryName, bool& exists) {
        const bool made = linkOpenFile(descriptor, temporaryName) == 0;
        exists = !made && errno == EEXIST;
        return made;
      });
  if (!linked) return false;
  if (replaceWith(name, slot, finalName)) return true;
  const int error = errno;
  removeTemporary(name, slot);
  errno = error;
  return false;
}
#else
bool useUnnamedFiles(bool) { return false; }
FileHandle createUnnamed(const std::string&) { return {}; }
bool placeUnnamed(FileHandle, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}
#endif

std::vector<FoundFile> findFiles(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of("/\\");
  std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<FoundFile> found;
  if (namePattern.empty()) return found;
  const bool exactName = namePattern.find_first_of("*?") == std::string::npos;
  if (exactName) {
    if (std::optional<std::vector<FoundFile>> exact =
            findExactName(slash == std::string::npos ? std::string() : directory, namePattern)) {
      return std::move(*exact);
    }
  }
  bool exactFound = false;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr && directory.find('\\') != std::string::npos) {
    directory = withSlashes(directory);
    listing = opendir(directory.c_str());
  }
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!matchesPattern(namePattern, name)) continue;
    struct stat status;
    const std::string entryPath =
        (slash == std::string::npos ? std::string() : directory) + std::string(name);
    if (stat(entryPath.c_str(), &status) != 0) continue;
    // A pipe or a device named like an archive would block the run or never end.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) continue;
    found.push_back(
        {std::string(name), S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size)});
    exactFound = exactFound || (exactName && name == namePattern);
  }
  closedir(listing);
  // A name typed as it stands on a case-sensitive disk means that file, not its variants.
  if (exactFound) {
    std::erase_if(found, [&](const FoundFile& file) { return file.name != namePattern; });
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

std::size_t pathLengthOf(const std::string& path) { return path.size(); }
bool searchMayFind(const std::string& pattern, std::span<const std::string> names) {
  if (names.empty()) return false;
  const std::size_t slash = pattern.find_last_of("/\\");
  const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  for (const std::string& name : names) {
    if (matchesPattern(namePattern, name)) return true;
  }
  return live_temporaries::patternMayNameTemporary(namePattern);
}

bool isCommandLineSeparator(char byte) { return byte == '/' || byte == '\\'; }

namespace {

// The GNU strerror_r gives back its text, which may not be in the buffer; the POSIX one (the
// web build's C library has it) gives back a status and leaves the text in the buffer.
[[maybe_unused]] std::string reasonOf(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string reasonOf(int status, const char* buffer, int error) {
  return status == 0 ? std::string(buffer) : "error " + std::to_string(error);
}

} // namespace

std::string lastFailureReason() {
  const int error = errno;
  char buffer[256] = {};
  return reasonOf(strerror_r(error, buffer, sizeof buffer), buffer, error);
}

void noteFailure(OwnFailure failure) {
  switch (failure) {
  case OwnFailure::TooLarge: errno = EFBIG; return;
  case OwnFailure::OutOfMemory: errno = ENOMEM; return;
  case OwnFailure::InUse: errno = EBUSY; return;
  case OwnFailure::NotRegular: errno = EISDIR; return;
  case OwnFailure::NameTooLong: errno = ENAMETOOLONG; return;
  case OwnFailure::TooManyOpen: errno = EMFILE; return;
  }
}

bool createFolders(const std::string& path) {
  const std::string folder = withSlashes(path);
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (isCommandLineSeparator(folder.back())) return folder + name;
  return folder + "/" + name;
}

bool isRootedPathWord(const std::string& word) {
  return !word.empty() && word[0] == '/' && word.find('/', 1) != std::string::npos;
}

} // namespace quorvex
