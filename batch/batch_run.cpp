#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "batch/record_run.h"
#include "batch/record_slots.h"
#include "batch/report.h"
#include "platform/console.h"
#include "platform/worker_pool.h"

namespace tarvelin {

namespace {

enum SlotState { waiting, running, done };

// One record's place in the batch. A worker fills the outcome, then marks
// the slot done; only then does the main thread read it.
struct RecordSlot {
    RecordProgress progress;
    std::atomic<int> state{waiting};
    RecordOutcome outcome;
};

struct Batch {
    const BatchOptions& options;
    std::vector<RecordSlot> slots;
    std::size_t jobs;
    int engine_threads;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
};

// Each worker takes the next record not yet started until none is left,
// keeping its bank and buffers from one record to the next.
void work_on_records(Batch& batch)
{
    const BatchOptions& o = batch.options;
    RecordWork work;
    for (;;) {
        const std::size_t i = batch.next.fetch_add(1);
        if (i >= batch.slots.size()) return;
        RecordSlot& slot = batch.slots[i];
        slot.state.store(running);
        // The engine's threads are shared among the records running at
        // once; the last records of a batch, running alone, get more.
        const std::size_t at_once = std::min(batch.jobs, batch.slots.size() - batch.finished.load());
        const int threads = std::max(1, batch.engine_threads / static_cast<int>(at_once));
        const bool folder_made = i < o.folder_made.size() && o.folder_made[i];
        slot.outcome =
            run_record(o.records[i], o.folders[i], o.record, work, threads, &slot.progress, nullptr, folder_made);
        batch.finished.fetch_add(1);
        slot.state.store(done, std::memory_order_release);
    }
}

bool stderr_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// The progress line on standard error, drawn over itself by the main
// thread.
struct Console {
    bool progress = false;  // standard error is a terminal
    std::size_t shown = 0;  // characters on the line now
};

void clear_progress(Console& console)
{
    if (console.shown == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(console.shown), "");
    std::fflush(stderr);
    console.shown = 0;
}

void draw_progress(Console& console, const Batch& batch)
{
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    for (const RecordSlot& slot : batch.slots) {
        if (slot.state.load() != running) continue;
        done += slot.progress.samples_done.load();
        total += slot.progress.samples_total.load();
    }
    std::string text = progress_text(batch.finished.load(), batch.slots.size(), std::min(done, total), total);
    const std::size_t width = text.size();
    if (width < console.shown) text.append(console.shown - width, ' ');
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    console.shown = std::max(width, console.shown);
}

// True when the record succeeded.
bool report_record(const Batch& batch, std::size_t i, Console& console)
{
    const BatchOptions& o = batch.options;
    const RecordOutcome& outcome = batch.slots[i].outcome;
    clear_progress(console);
    if (failed(outcome.run)) {
        std::fprintf(stderr, "tarvelin-batch: %s: %s\n", shown_name(o.records[i], Quotes::when_escaped).c_str(),
                     failure_reason(outcome.run).c_str());
        std::fflush(stderr);
        return false;
    }
    if (!o.quiet) {
        print("%s\n", summary_line(o.records[i], o.folders[i], outcome).c_str());
        flush_console();
    }
    return true;
}

// The main thread's part: the records' lines in the order given, each as
// soon as it and those before it are done, and the progress line a few
// times a second.
bool report_records(Batch& batch, Console& console)
{
    using Clock = std::chrono::steady_clock;
    const auto refresh = std::chrono::milliseconds(250);
    bool all_ok = true;
    std::size_t reported = 0;
    auto next_draw = Clock::now();
    for (;;) {
        if (console.progress && Clock::now() >= next_draw) {
            draw_progress(console, batch);
            next_draw = Clock::now() + refresh;
        }
        while (reported < batch.slots.size() && batch.slots[reported].state.load(std::memory_order_acquire) == done)
            all_ok = report_record(batch, reported++, console) && all_ok;
        if (reported == batch.slots.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    clear_progress(console);
    return all_ok;
}

// Summary lines lost to a full disk or a closed pipe are a failure too.
bool standard_output_written()
{
    if (flush_console()) return true;
    std::fprintf(stderr, "tarvelin-batch: standard output could not be written: %s\n",
                 std::strerror(console_write_error()));
    return false;
}

}  // namespace

int run_batch(const BatchOptions& options, int engine_threads)
{
    // More records at once than the open-file limit allows would fail for
    // want of descriptors; the others wait for a worker instead.
    const long jobs = records_at_once(options.jobs);
    Batch batch{options, std::vector<RecordSlot>(options.records.size()),
                std::min(static_cast<std::size_t>(jobs), options.records.size()), engine_threads};
    Console console;
    console.progress = stderr_is_terminal();

    // The calling thread reports while the others run records; alone, it
    // runs them all first.
    int team = 1;
    bool all_ok = true;
    run_together(
        static_cast<int>(batch.jobs) + 1, [&](int n) { team = n; },
        [&](int k) {
            if (k > 0 || team == 1) work_on_records(batch);
            if (k == 0) all_ok = report_records(batch, console);
        });
    return standard_output_written() && all_ok ? 0 : 1;
}

}  // namespace tarvelin
