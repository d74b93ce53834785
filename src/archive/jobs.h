#pragma once

// The work of the run, as jobs of the pool: each converts an image, or takes an entry as
// it stands, writes the file beside its final name, and on delivery puts it in place and
// renders its lines. The header of an image is read once, into the plan that both the
// job's claim and its conversion use.

#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "files/block.h"
#include "files/byte_source.h"
#include "pool/ordered_pool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quorvex {

enum class JobKind : std::uint8_t { ConvertPms, ConvertVsp, Extract };

// The bytes of an archive whose entries its jobs read as they run, shared by those jobs:
// the last one delivered releases them (for a file, closes it). While they are held no
// entry can be written over the archive, as while its walk has it open.
using ArchiveBytes = std::shared_ptr<const ByteSource>;

// What the first of several table pointers to one entry came to, so that the later ones
// need not decode it again: its lines, and whether they can stand for a new decoding (a
// refusal that the bytes themselves give, or a file put in place that nothing has written
// over since). Filled when that job is delivered.
struct EntryMemo {
  bool delivered = false;
  bool reusable = false;
  ConsoleText text;         // its lines and the failures they tell
  std::string outputName;   // the file put in place, if any
  std::uint64_t commit = 0; // its number among the run's commits
};

struct Job {
  JobKind kind = JobKind::Extract;
  std::string shownName;         // the name in its console lines
  bool shownNameIsEntry = false; // an entry's stored name, not a name of the file system
  std::string outputName;        // the file it writes: for a conversion, the ".BMP" name
  // For an entry, `outputName` as the entry's stored bytes give it, which is what a pipe
  // shows after "->"; empty for a loose file.
  std::string storedOutputName;
  // The stored name has bytes that are no character and the file keeps them: standard
  // error says so after the job's lines, once the file is in place.
  bool nameKeptBytes = false;
  std::string outputFolder; // where that file goes; empty for the current directory
  std::string failureName;  // what standard error names when it fails: "GAME.ALD: CG01.PMS"
  bool widen16 = true;
  Block data; // an archive entry's bytes (or a loose file's), at the start of the block
  // A loose file that the job reads into `data` when it runs, so that the thread that
  // hands the work in goes on at once; `size` is then the size its search found, until the
  // file is read. A file that cannot be read is told at the job's turn.
  std::string loosePath;
  std::size_t size = 0; // the bytes of the entry (or of the loose file)
  // An archive entry that the job reads into `data` when it runs: `size` bytes at
  // `entryDataAt` of `archive`, which its walk found inside the archive. A read that fails
  // (the archive cut or changed since) is told at the job's turn as the walk tells an
  // entry whose data it cannot read: the entry `entryName` of `archiveName` is broken and
  // leaves the archive's count, `entriesCounted`.
  ArchiveBytes archive;
  std::int64_t entryDataAt = 0;
  std::string archiveName;
  std::string entryName;
  std::shared_ptr<std::int32_t> entriesCounted;
  // What the image's blocks take by its header, read before the job is handed in; the job
  // runs again alone if its whole entry asks for more.
  std::uint64_t blockBytesGuess = 0;
  // The first pointer to an entry fills `memo`; a later one names it in `repeatOf` and is
  // done from it at its turn, or done again where the memo cannot stand for it.
  std::shared_ptr<EntryMemo> memo;
  std::shared_ptr<const EntryMemo> repeatOf;
  std::span<const std::uint8_t> bytes() const;
};

// What the jobs of one pool share: the blocks that finished conversions gave back, for the
// next conversion on any thread, and the entry blocks given back for the next entry read. Each
// list keeps a few megabytes at most, so that what the run keeps between jobs does not grow
// with its threads; what the jobs in flight hold is bounded by their claims.
struct JobShop {
  std::mutex spareMutex;
  std::vector<ImageBlocks> spareBlocks; // under spareMutex
  std::vector<Block> freeData;          // under spareMutex
  // The last commit under each output name (in ASCII upper case, so that names one file
  // system takes for one file are one here too), and the number of commits so far.
  std::map<std::string, std::uint64_t> lastCommitOf;
  std::uint64_t commits = 0;
  unsigned long failures = 0; // told on standard error by the jobs delivered so far
  // What a loose image claims for its blocks before it is read: the most that the loose
  // images read so far have needed, and at first 1 MiB, which holds the blocks of a 640 x 480
  // screen widened to 24 bits. One that needs more than it claimed runs again alone.
  std::atomic<std::uint64_t> looseBlockBytes{1u << 20};
};

// Takes an entry block given back by an earlier job, if any.
Block takeDataBlock(JobShop& shop);

// What the blocks of an image with these first bytes of an entry of `size` bytes take
// while it is converted: by its header where these bytes plan it, else the most that the
// images so far have taken.
std::uint64_t blockBytesGuessOf(JobKind kind, std::span<const std::uint8_t> head, std::size_t size,
                                bool widen16, const JobShop& shop);

// The job as the pool runs it: its run converts or writes beside, its delivery commits the
// file, writes its lines to the console, counts its failures and gives its entry block back
// to `shop`.
pool::Job poolJobOf(Job job, JobShop& shop);

// A job of the pool that writes lines to the console in their turn and counts the failures
// they tell.
pool::Job linesJobOf(ConsoleText text, JobShop& shop);

// The same for lines that `make` gives at their turn.
pool::Job laterLinesJobOf(std::function<ConsoleText()> make, JobShop& shop);

} // namespace quorvex
