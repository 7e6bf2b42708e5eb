#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/campaign_checks.h"
#include "batch/campaign_summary_step.h"
#include "platform/interruption.h"
#include "batch/options.h"
#include "platform/console.h"
#include "platform/processors.h"
#include "platform/thread_count.h"

using namespace tarvelin;

namespace {

// The processors this process may run on, not the machine's.
long core_count()
{
    return static_cast<long>(usable_processors());
}

int print_and_finish(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "tarvelin-batch: %s\n%s\n", message.c_str(), usage_line);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    guard_standard_streams();
    ignore_write_signals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    Command command = parse_command_line(args, core_count());
    switch (command.kind) {
    case CommandKind::help:
        return print_and_finish(help_text(core_count()));
    case CommandKind::version:
        return print_and_finish(std::string("tarvelin-batch ") + TARVELIN_VERSION + "\n");
    case CommandKind::usage_error:
        return usage_error(command.error);
    case CommandKind::run:
        break;
    }
    // --summarize with no record: the summary (and report) of what DIR holds,
    // a signal giving up the file being made as a batch's end does.
    if (command.options.records.empty()) {
        catch_interruptions();
        return write_campaign_results(command.options, {}) ? 0 : 1;
    }
    const std::string clash = find_campaign_clash(command.options);
    if (!clash.empty()) return usage_error(clash);
    catch_interruptions();
    return run_batch(command.options, worker_thread_count());
}
