#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "batch/campaign_summary_step.h"
#include "platform/interruption.h"
#include "run/record_run.h"
#include "batch/record_slots.h"
#include "batch/report.h"
#include "batch/run_provenance.h"
#include "batch/test_pause.h"
#include "platform/console.h"
#include "platform/sync.h"
#include "platform/terminal.h"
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
    // Whether the record's folder was there before it started, set before
    // the slot is marked running: an interruption removes only a folder
    // the record made.
    bool folder_existed = false;
};

struct Batch {
    const BatchOptions& options;
    std::vector<RecordSlot> slots;
    std::size_t jobs;
    int engine_threads;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    // The staged files of the records running, for an interruption to remove.
    TemporaryFiles temporaries{};
    // What every record's run.json shares.
    RunDescription description = describe_batch(options);
    // Signalled as each record is done, so that its line is not late.
    Lock lock{};
    Condition record_done{};
};

// Each worker takes the next record not yet started until none is left,
// keeping its bank and buffers from one record to the next.
// Once a signal is caught the batch is ending: its main thread removes the
// temporaries and ends the process. A record whose renames have not begun
// is one not finished, so it does not begin them, and waits for the list
// to close (its commit then fails, leaving the earlier results whole).
void wait_out_interruption(TemporaryFiles* temporaries)
{
    if (temporaries == nullptr || interruption() == 0) return;
    while (!temporaries_removed(*temporaries)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void before_renames(TemporaryFiles* temporaries)
{
    test_pause("staged");
    wait_out_interruption(temporaries);
}

void pause_mid_commit() { test_pause("commit"); }
void pause_folder_busy() { test_pause("folder-busy"); }

// What the batch lends each record's run: its failure lines' words for
// failed.json, the wait that keeps an interrupted batch from starting a
// record's renames, and the points a test may have asked it to stop at.
RecordHooks record_hooks()
{
    RecordHooks hooks;
    hooks.failure_message = failure_text;
    hooks.staged = before_renames;
    if (test_pause_at("commit")) hooks.mid_commit = pause_mid_commit;
    if (test_pause_at("folder-busy")) hooks.folder_busy = pause_folder_busy;
    return hooks;
}

void work_on_records(Batch& batch)
{
    const BatchOptions& o = batch.options;
    RecordBuffers work;
    const RecordHooks hooks = record_hooks();
    for (;;) {
        // The reporting loop is ending an interrupted batch: a record
        // started now could only leave a trace.
        if (interruption()) return;
        const std::size_t i = batch.next.fetch_add(1);
        if (i >= batch.slots.size()) return;
        RecordSlot& slot = batch.slots[i];
        std::error_code ignored;
        slot.folder_existed = std::filesystem::exists(std::filesystem::symlink_status(o.folders[i], ignored));
        slot.state.store(running, std::memory_order_release);
        // The engine's threads are shared among the records running at
        // once; the last records of a batch, running alone, get more.
        const std::size_t at_once = std::min(batch.jobs, batch.slots.size() - batch.finished.load());
        const int threads = std::max(1, batch.engine_threads / static_cast<int>(at_once));
        const bool folder_made = i < o.folder_made.size() && o.folder_made[i];
        slot.outcome = run_record(o.records[i], o.folders[i], o.record, work, threads, &slot.progress,
                                  &batch.temporaries, folder_made, &batch.description, hooks);
        batch.finished.fetch_add(1);
        {
            Hold held(batch.lock);
            slot.state.store(done, std::memory_order_release);
        }
        batch.record_done.notify_all();
    }
}

// The columns the progress line may take: one fewer than the terminal's
// width, read again at each drawing as the window may have been resized,
// so the cursor never wraps to a new line. No limit when the width is
// unknown.
std::size_t line_room()
{
    const std::size_t columns = stderr_columns();
    return columns > 1 ? columns - 1 : static_cast<std::size_t>(-1);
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
    const std::size_t blanks = std::min(console.shown, line_room());
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(blanks), "");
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
    const std::size_t room = line_room();
    // Blanks over what is left of a longer line drawn before.
    text.resize(std::min(std::max(text.size(), console.shown), room), ' ');
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    console.shown = text.size();
}

// True when the record succeeded.
bool report_record(const Batch& batch, std::size_t i, Console& console)
{
    const BatchOptions& o = batch.options;
    const RecordOutcome& outcome = batch.slots[i].outcome;
    clear_progress(console);
    if (failed(outcome.run)) {
        std::fprintf(stderr, "tarvelin-batch: %s\n", failure_text(o.records[i], outcome).c_str());
        std::fflush(stderr);
        return false;
    }
    for (const ChannelFailure& channel : outcome.failed_channels)
        std::fprintf(stderr, "tarvelin-batch: %s\n",
                     failure_text(o.records[i], channel_failure_outcome(channel)).c_str());
    for (const std::string& warning : outcome.warnings)
        std::fprintf(stderr, "%s\n", warning_line(o.records[i], warning).c_str());
    // A channel's own warnings name it when the record has several.
    for (const ChannelResult& channel : outcome.channels)
        for (const std::string& warning : channel.warnings) {
            const std::string name = std::filesystem::path(channel.folder).filename().string();
            const std::string text = outcome.channels.size() > 1 ? "channel " + shown_name(name, Quotes::always) + ": " + warning : warning;
            std::fprintf(stderr, "%s\n", warning_line(o.records[i], text).c_str());
        }
    std::fflush(stderr);
    if (!o.quiet) {
        for (const ChannelResult& channel : outcome.channels)
            print("%s\n", summary_line(o.records[i], channel, outcome.warnings, outcome.rate_note).c_str());
        flush_console();
    }
    return outcome.failed_channels.empty();
}

// "3 records not finished: a.txt, b.txt, c.txt".
std::string not_finished_text(const std::vector<std::string>& records)
{
    if (records.empty()) return "every record had finished";
    std::string text = std::to_string(records.size()) + (records.size() == 1 ? " record" : " records") +
                       " not finished: ";
    for (std::size_t i = 0; i < records.size(); ++i)
        text += (i > 0 ? ", " : "") + shown_name(records[i], Quotes::when_escaped);
    return text;
}

// A folder made for the record, by the batch's checks before any record
// ran or by the record itself, is no trace of it once its temporaries are
// gone, unless something else is in it (a set renamed into place at the
// last moment), which removing a folder never takes.
void remove_folder_made(const Batch& batch, std::size_t i)
{
    const RecordSlot& slot = batch.slots[i];
    const std::string& folder = batch.options.folders[i];
    const bool made_by_checks = i < batch.options.folder_made.size() && batch.options.folder_made[i];
    const bool made_by_record = slot.state.load(std::memory_order_acquire) != waiting && !slot.folder_existed;
    if (!made_by_checks && !made_by_record) return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(folder, ignored))) return;
    // The channels' folders inside it, made by the record too.
    std::vector<fs::path> channels;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) channels.push_back(entry.path());
    for (const fs::path& channel : channels) fs::remove(channel, ignored);
    fs::remove(folder, ignored);
}

// Closes the batch's list of temporaries and removes them. Returns the
// folders that held one at the moment it closed, and the folders those are
// in (a record's, for a channel's folder): a record whose folder is among
// them had not renamed its set, and never will.
std::vector<std::filesystem::path> close_temporaries(TemporaryFiles& temporaries)
{
    std::vector<std::filesystem::path> folders;
    {
        Hold held(temporaries.lock);
        temporaries.closed = true;
        for (const std::string& path : temporaries.paths) {
            folders.push_back(std::filesystem::path(path).parent_path());
            folders.push_back(folders.back().parent_path());
        }
    }
    remove_temporaries(temporaries);
    return folders;
}

// Whether each record finished: done before the interruption, or running
// then with no temporary left and done with success soon after, as a record
// is whose set was being renamed when the list closed. Any other record
// running then ends soon too, failing for want of its temporaries, unless
// it is stuck before its first file (a record that is a pipe with no
// writer): it is waited for a moment only.
std::vector<char> finished_records(Batch& batch, const std::vector<int>& states,
                                   const std::vector<std::filesystem::path>& with_temporaries)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::vector<char> finished(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const RecordSlot& slot = batch.slots[i];
        if (states[i] == running &&
            std::count(with_temporaries.begin(), with_temporaries.end(), batch.options.folders[i]) == 0) {
            while (slot.state.load(std::memory_order_acquire) != done && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished[i] = slot.state.load(std::memory_order_acquire) == done && !failed(slot.outcome.run);
        } else {
            finished[i] = states[i] == done;
        }
    }
    return finished;
}

// The batch interrupted: every record not finished leaves no trace, those
// finished keep their results and get their lines, and one line names the
// others. The workers are mid-record and cannot be stopped quickly, so the
// process ends without them.
[[noreturn]] void end_batch_interrupted(Batch& batch, std::size_t reported, Console& console, int signal)
{
    std::vector<int> states(batch.slots.size());
    for (std::size_t i = 0; i < batch.slots.size(); ++i)
        states[i] = batch.slots[i].state.load(std::memory_order_acquire);
    clear_progress(console);
    const std::vector<char> finished = finished_records(batch, states, close_temporaries(batch.temporaries));
    std::vector<std::string> unfinished;
    for (std::size_t i = 0; i < batch.slots.size(); ++i) {
        if (finished[i]) {
            if (i >= reported) report_record(batch, i, console);
            continue;
        }
        unfinished.push_back(batch.options.records[i]);
        batch.slots[i].progress.folder_lock.abandon();
        remove_folder_made(batch, i);
    }
    std::fprintf(stderr, "tarvelin-batch: interrupted (%s): %s\n", signal_name(signal).c_str(),
                 not_finished_text(unfinished).c_str());
    end_interrupted(signal);
}

// The main thread's part: the records' lines in the order given, each as
// soon as it and those before it are done, and the progress line a few
// times a second; and, when a signal interrupts the batch, its end.
bool report_records(Batch& batch, Console& console)
{
    using Clock = std::chrono::steady_clock;
    const auto refresh = std::chrono::milliseconds(250);
    bool all_ok = true;
    std::size_t reported = 0;
    auto next_draw = Clock::now();
    for (;;) {
        if (const int signal = interruption()) end_batch_interrupted(batch, reported, console, signal);
        if (console.progress && Clock::now() >= next_draw) {
            draw_progress(console, batch);
            next_draw = Clock::now() + refresh;
        }
        while (reported < batch.slots.size() && batch.slots[reported].state.load(std::memory_order_acquire) == done)
            all_ok = report_record(batch, reported++, console) && all_ok;
        if (reported == batch.slots.size()) break;
        // Signals are only seen here, so the wait is short whatever comes.
        Hold held(batch.lock);
        if (batch.slots[reported].state.load(std::memory_order_acquire) != done)
            batch.record_done.wait_for_ms(batch.lock, 20);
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

bool any_check_not_passed(const std::vector<const RecordOutcome*>& outcomes)
{
    for (const RecordOutcome* outcome : outcomes)
        for (const ChannelResult& channel : outcome->channels)
            if ((channel.verdict && channel.verdict->verdict != Verdict::pass) || (channel.coverage && !channel.coverage->covered))
                return true;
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
    std::vector<const RecordOutcome*> outcomes;
    for (const RecordSlot& slot : batch.slots) outcomes.push_back(&slot.outcome);
    all_ok = write_campaign_results(options, outcomes) && all_ok;
    if (!standard_output_written() || !all_ok) return 1;
    return any_check_not_passed(outcomes) ? requirement_failed_status : 0;
}

}  // namespace tarvelin
