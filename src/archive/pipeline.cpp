#include "archive/pipeline.h"

#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "console/texts.h"
#include "files/file_layer.h"
#include "formats/pms.h"
#include "formats/vsp.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvex {
namespace {

// What a worker made of a job, for the main thread to commit.
struct JobResult {
  ConversionReport report;
  PreparedFile file;
};

// One piece of the run's order: a job, or lines alone.
struct Item {
  Job job;
  JobResult result;
  ConsoleLines lines;
  bool isJob = false;
  bool done = false; // set by the worker, under the pipeline's mutex
  std::uint64_t claim = 0;
};

// Each job in flight may hold a temporary file, which a SIGKILL would leave behind: at most
// two a worker are in flight, one being written and one waiting for its turn. The file layer
// keeps room for a fixed number of them, so that an interruption can remove every one.
constexpr unsigned mostWorkers = 64;
static_assert(2 * mostWorkers < largestTemporariesInFlight);

// Entry blocks larger than this are not kept for the next entry.
constexpr std::size_t keptDataBlock = 4u << 20;

// The bytes a job holds while in flight: its data, and the blocks its conversion takes.
std::uint64_t claimOf(const Job& job) {
  const std::span<const std::uint8_t> bytes = job.bytes();
  std::uint64_t blocks = 0;
  if (job.kind == JobKind::ConvertPms) blocks = pmsBlockBytes(bytes, job.widen16);
  if (job.kind == JobKind::ConvertVsp) blocks = vspBlockBytes(bytes);
  return 4096 + job.size + blocks;
}

JobResult runJob(const Job& job, ImageBlocks& blocks) {
  JobResult result;
  const std::span<const std::uint8_t> bytes = job.bytes();
  if (job.kind == JobKind::Extract) {
    result.file = prepareFile(job.outputName, bytes);
    return result;
  }
  const Conversion conversion = job.kind == JobKind::ConvertPms
                                    ? convertPms(bytes, job.widen16, blocks)
                                    : convertVsp(bytes, blocks);
  result.report = conversion.report;
  if (conversion.image) result.file = prepareFile(job.outputName, bmpFileOf(*conversion.image));
  trimBlock(blocks.work, keptImageBlock);
  trimBlock(blocks.bmp, keptImageBlock);
  return result;
}

// The lines of a piece, and after them what standard error has to say of the name of the
// file it wrote.
void writeLines(const Job& job, const ConsoleLines& lines, bool written) {
  writeConsole(lines);
  if (written && job.nameKeptBytes) {
    printWarning(EntryName{job.storedOutputName}, texts::nameKeptBytes);
  }
}

// Puts the job's file in place and renders its lines; on the main thread, in order. True
// when the file is in place.
bool commitJob(const Job& job, JobResult& result, ConsoleLines& lines) {
  const ConsoleValue shownName = job.shownNameIsEntry ? ConsoleValue(EntryName{job.shownName})
                                                      : ConsoleValue(FileName{job.shownName});
  if (job.kind == JobKind::Extract) {
    appendFormattedValues(lines, texts::extractingEntry, {shownName});
    const bool saved = commitFile(result.file);
    appendLine(lines, saved ? texts::extracted : texts::createFailed);
    return saved;
  }
  const bool converted = result.report.refusal == Refusal::None;
  const bool saved = converted && commitFile(result.file);
  appendConversion(lines, shownName, result.report, FileName{job.outputName, job.storedOutputName},
                   saved);
  return saved;
}

// The cores this process may run on: under `taskset -c 0,1` two, however many the machine
// has, since more workers than cores only cost memory and switching.
unsigned usableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return std::thread::hardware_concurrency();
}

} // namespace

std::span<const std::uint8_t> Job::bytes() const {
  if (!loose.empty()) return std::span<const std::uint8_t>(loose).first(size);
  if (!data.bytes) return {};
  return std::span<const std::uint8_t>(data.bytes.get(), size);
}

struct Pipeline {
  unsigned workers = 1;
  std::uint64_t budget = 0;
  ImageBlocks ownBlocks; // the main thread's, with one worker

  // The main thread's alone.
  std::deque<std::unique_ptr<Item>> order;
  std::uint64_t inFlight = 0;
  std::size_t jobsInFlight = 0;
  std::vector<Block> freeData;

  // Shared with the workers, under the mutex.
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable itemDone;
  std::deque<Item*> work;
  bool stopping = false;

  std::vector<std::thread> threads;
};

namespace {

void workerLoop(Pipeline& pipeline) {
  ImageBlocks blocks;
  for (;;) {
    Item* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.workReady.wait(lock, [&] { return pipeline.stopping || !pipeline.work.empty(); });
      if (pipeline.work.empty()) return;
      item = pipeline.work.front();
      pipeline.work.pop_front();
    }
    JobResult result = runJob(item->job, blocks);
    {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      item->result = std::move(result);
      item->done = true;
    }
    pipeline.itemDone.notify_all();
  }
}

void giveBackData(Pipeline& pipeline, Job& job) {
  if (!job.data.bytes || job.data.capacity > keptDataBlock) return;
  pipeline.freeData.push_back(std::move(job.data));
}

// Commits the first piece of the order, waiting for its worker when `wait` is set; false
// when there is nothing to commit.
bool commitFront(Pipeline& pipeline, bool wait) {
  if (pipeline.order.empty()) return false;
  Item& item = *pipeline.order.front();
  {
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    if (!wait && !item.done) return false;
    pipeline.itemDone.wait(lock, [&] { return item.done; });
  }
  const bool written = item.isJob && commitJob(item.job, item.result, item.lines);
  writeLines(item.job, item.lines, written);
  pipeline.inFlight -= item.claim;
  if (item.isJob) --pipeline.jobsInFlight;
  giveBackData(pipeline, item.job);
  pipeline.order.pop_front();
  return true;
}

} // namespace

void PipelineEnd::operator()(Pipeline* pipeline) const {
  if (pipeline == nullptr) return;
  finishPipeline(*pipeline);
  {
    const std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->stopping = true;
  }
  pipeline->workReady.notify_all();
  for (std::thread& thread : pipeline->threads)
    thread.join();
  delete pipeline;
}

unsigned workersFromEnvironment() {
  if (const char* value = std::getenv("QUORVEX_JOBS")) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(value, &end, 10);
    if (end != value && *end == '\0' && count >= 1) {
      return static_cast<unsigned>(std::min<unsigned long>(count, mostWorkers));
    }
  }
  return std::clamp(usableCores(), 1u, 16u);
}

PipelineHandle startPipeline(unsigned workers, std::uint64_t budget) {
  PipelineHandle pipeline(new Pipeline);
  pipeline->workers = std::clamp(workers, 1u, mostWorkers);
  pipeline->budget = budget;
  if (pipeline->workers > 1) {
    // Where the system gives fewer threads than asked, the run goes on with those it gave,
    // or on the main thread alone.
    try {
      for (unsigned i = 0; i < pipeline->workers; ++i)
        pipeline->threads.emplace_back(workerLoop, std::ref(*pipeline));
    } catch (const std::system_error&) {
    }
    pipeline->workers = std::max(static_cast<unsigned>(pipeline->threads.size()), 1u);
  }
  return pipeline;
}

void passLines(Pipeline& pipeline, ConsoleLines lines) {
  if (lines.empty()) return;
  if (pipeline.order.empty()) {
    writeConsole(lines);
    return;
  }
  auto item = std::make_unique<Item>();
  item->lines = std::move(lines);
  item->done = true;
  pipeline.order.push_back(std::move(item));
}

Block takeDataBlock(Pipeline& pipeline) {
  if (pipeline.freeData.empty()) return {};
  Block block = std::move(pipeline.freeData.back());
  pipeline.freeData.pop_back();
  return block;
}

void submitJob(Pipeline& pipeline, Job job) {
  if (pipeline.workers == 1) {
    // The path of a run on one thread: each piece done and committed as it comes.
    JobResult result = runJob(job, pipeline.ownBlocks);
    ConsoleLines lines;
    const bool written = commitJob(job, result, lines);
    writeLines(job, lines, written);
    giveBackData(pipeline, job);
    return;
  }
  auto item = std::make_unique<Item>();
  item->claim = claimOf(job);
  item->isJob = true;
  item->job = std::move(job);
  while (!pipeline.order.empty() && (pipeline.inFlight + item->claim > pipeline.budget ||
                                     pipeline.jobsInFlight >= 2 * pipeline.workers)) {
    commitFront(pipeline, true);
  }
  pipeline.inFlight += item->claim;
  ++pipeline.jobsInFlight;
  Item* handedIn = item.get();
  pipeline.order.push_back(std::move(item));
  {
    const std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.work.push_back(handedIn);
  }
  pipeline.workReady.notify_one();
  while (commitFront(pipeline, false)) {
  }
}

void finishPipeline(Pipeline& pipeline) {
  while (commitFront(pipeline, true)) {
  }
}

} // namespace quorvex
