/*
 * Ends a run, early or normal. Every fatal path goes through end_run, which flushes console output
 * before exiting. end_run_if_failed turns a phase outcome's failure into its message and exit
 * status. The failures the dialogue recovers from, and those its phases never report, return to
 * the caller. finish_run gives the status of a run that reached its end.
 */
#include "dialogue/run_exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/key_wait.h"

namespace tarvelin {

void end_run(int status)
{
    // The flush comes before std::exit so that text printed just before a fatal end is written
    // out; the flush's result is not checked on this path.
    flush_console();
    std::exit(status);
}

void end_run_after_key()
{
    print("\n Press any key to exit \n");
    // The process ends only after a key has been read, and always with status 1.
    wait_for_key();
    end_run(1);
}

void end_run_on_file_failure(const char* what, const char* name)
{
    print(" Failed to %s file: %s \n", what, name);
    end_run(1);
}

void end_run_overwriting_input(const std::string& output)
{
    print("\n Error:  output file %s is the input file \n", output.c_str());
    end_run(1);
}

void end_run_if_failed(const PhaseOutcome& o, const std::string& record)
{
    // The record's resampled copy, when the failure is about it.
    const std::string& input = o.file.empty() ? record : o.file;
    // Each ending case calls a function declared [[noreturn]], so control never runs on into the
    // next case label despite the missing breaks.
    switch (o.failure) {
    case RunFailure::none:
    case RunFailure::start_too_high:
    case RunFailure::start_not_positive:
    case RunFailure::start_too_low_for_residual:
    // Failures of phases only tarvelin-batch calls.
    case RunFailure::record_problem:
    case RunFailure::downsampling:
    case RunFailure::resampling_cap:
    case RunFailure::channel_folders_clash:
    case RunFailure::spectrum_overflow:
    case RunFailure::offset_pre_event_too_short:
    case RunFailure::offset_window_beyond_record:
    case RunFailure::no_pseudo_velocity:
    // Failures of samples in memory, which neither front end reads.
    case RunFailure::no_channels:
    case RunFailure::sample_rate_not_positive:
    case RunFailure::sample_not_finite:
    case RunFailure::fatigue_exponent_not_finite:
    case RunFailure::fatigue_constant_not_positive:
    case RunFailure::octave_fraction_out_of_range:
    case RunFailure::bandwidth_not_positive:
    case RunFailure::stop_below_start:
    case RunFailure::frequencies_not_ascending:
    case RunFailure::too_many_frequencies:
        return;
    case RunFailure::cannot_open:
        end_run_on_file_failure("open", input.c_str());
    case RunFailure::output_is_input:
        end_run_overwriting_input(o.file);
    case RunFailure::cannot_make_folder:
    // A folder that cannot be made is reported as a failed create, naming o.file.
    case RunFailure::cannot_create:
        end_run_on_file_failure("create", o.file.c_str());
    case RunFailure::cannot_write:
        end_run_on_file_failure("write", o.file.c_str());
    case RunFailure::too_many_points:
        print("\n Error:  output sampling rate gives too many points \n");
        end_run(1);
    case RunFailure::time_error:
        print("\n Time error.  Time values must ascend.");
        end_run(1);
    case RunFailure::step_error:
        print("\n Time Step Error:   ");
        // o.high is printed as dtmax and o.low as dtmin, both in %8.4g.
        print("\n dtmax = %8.4g   dtmin = %8.4g \n", o.high, o.low);
        print("\n The time step must be constant. \n");
        end_run_after_key();
    case RunFailure::count_error:
        print("\n dt error");
        end_run_after_key();
    case RunFailure::read_error:
        // The value of o.error is passed to std::strerror for the message's last part.
        print("\n Error:  input file %s could not be read: %s \n", input.c_str(), std::strerror(o.error.value()));
        end_run(1);
    case RunFailure::storage_error:
        // Going on would mean reading a file that may have changed.
        print("\n Error:  the record could not be kept in temporary storage: %s \n",
              std::strerror(o.error.value()));
        end_run(1);
    case RunFailure::damping_not_below_one:
        print("\n Error:  damping value must be < 1 \n");
        end_run(1);
    case RunFailure::damping_negative:
        print("\n Error:  damping value must be >= 0 \n");
        end_run(1);
    case RunFailure::out_of_memory:
        print("\n Error:  not enough memory \n");
        end_run(1);
    }
}

int finish_run(int status)
{
    // A failed flush is reported only when the status would otherwise be 0. For example, status 2
    // with a failed flush still returns 2, while status 0 with a failed flush prints to stderr and
    // returns 1.
    if (flush_console() || status != 0) return status;
    std::fprintf(stderr, "tarvelin: console output could not be written: %s\n",
                 std::strerror(console_write_error()));
    return 1;
}

}  // namespace tarvelin
