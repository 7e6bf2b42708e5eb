#include "dialogue/run_dialogue.h"
#include "platform/console.h"
#include "platform/thread_count.h"

using namespace tarvelin;

namespace {

// Both are large and live for the whole run; static storage keeps them off
// the stack, and untouched pages of the resampling buffers cost no memory.
OscillatorBank bank;
ResampleBuffers resample_buffers;

}  // namespace

int main()
{
    guard_standard_streams();
    RecordStore record;
    PassOptions options;
    options.threads = worker_thread_count();
    return run_dialogue(bank, resample_buffers, record, options);
}
