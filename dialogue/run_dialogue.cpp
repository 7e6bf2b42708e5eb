/*
 * Runs one interactive run as a fixed sequence of questions and phases over a single RunState:
 * open the input and report, optionally resample, scan, then damping, fatigue exponent, algorithm,
 * starting frequency and spacing, and finally the bank's primary and residual passes. Each phase
 * returns a PhaseOutcome that is handed to end_run_if_failed before the next question, so the
 * order of the questions is also the order in which the phases fill the shared settings. Answers
 * come through the ask_ functions, which ask again whenever a token does not parse.
 */
#include "dialogue/run_dialogue.h"

#include <string>

#include "dialogue/answers.h"
#include "dialogue/run_exit.h"
#include "platform/console.h"
#include "platform/key_wait.h"
#include "results/fatigue_file.h"
#include "results/spectrum_files.h"
#include "run/record_grid.h"
#include "run/record_phases.h"

namespace tarvelin {

namespace {

void print_banner()
{
    print("\n\n  program:  tarvelin, ver 1.2,  June 2, 2006 \n");
    print("\n  Shock response spectrum of an arbitrary acceleration ");
    print("\n  base input time history supplied by the user.\n\n");
    print(" This program also implements the fatigue calculation     \n");
    print(" Use of Vibration Response Spectrum (VRS) and Fatigue     \n");
    print(" Equivalence Methods for Qualification Status Comparisons, 2004 \n\n");
}

// Pairs the outcome with the run's input name for the two-argument end_run_if_failed, so callers
// here pass only the run.
void end_run_if_failed(const PhaseOutcome& outcome, const RunState& run)
{
    end_run_if_failed(outcome, run.s.input_name);
}

// Input file question: opens the input and creates the report. The report
// is created even when the input does not open, and only then is that
// reported.
void open_input_and_report(RunState& run)
{
    print("\n Input must be time(sec) and accel(G) ");
    print("\n Format is free, but no header lines allowed.\n");
    print("\n Please enter the input filename. \n");
    const PhaseOutcome opened = open_record(run, ask_word(), "");
    // This check is acted on between the open and the report's creation, so its outcome is handled
    // before any report is made.
    end_run_if_failed(refuse_results_reaching_record(run), run);
    const PhaseOutcome report = create_report(run);
    // The open's outcome is acted on only now, after the report exists, which keeps the order the
    // comment above describes.
    end_run_if_failed(opened, run);
    print(" File: %s opened. \n", run.s.input_name.c_str());
    end_run_if_failed(report, run);
}

void print_resample_report(const ResampleReport& r)
{
    print("\n t[%ld]= %12.4g   t[0]= %12.4g\n", static_cast<long>(r.last), r.last_time, r.first_time);
    print("\n last= %ld   ", static_cast<long>(r.last));
    print("\n   nt= %ld \n", static_cast<long>(r.nt));
    print("\n   dt= %12.4g \n", r.out_dt);
    print("\n");
}

// Resamples the typed record into a file of the user's naming, which then
// becomes the run's input.
void resample_input(RunState& run, ResampleBuffers& buffers)
{
    print("\n Enter output time history filename for interpolation. \n");
    const PhaseOutcome created = create_resampled_copy(run, ask_word());
    // A file that cannot be created gets its own short message and status 1 rather than going
    // through end_run_if_failed like the other outcomes.
    if (created.failure == RunFailure::cannot_create) {
        print("\n File error \n");
        end_run(1);
    }
    end_run_if_failed(created, run);

    double out_sr = ask_real([] { print("\n\n Enter Output Sampling Rate (samples/sec): \n"); });
    ResampleReport report;
    const PhaseOutcome resampled = resample_record(run, out_sr, buffers, report);
    // Printed before the outcome is checked, so a failing resample still shows how far it got,
    // unless no points were counted or the failure is too_many_points.
    if (resampled.failure != RunFailure::too_many_points && report.count > 0) print_resample_report(report);
    end_run_if_failed(resampled, run);
}

void ask_interpolation(RunState& run, ResampleBuffers& buffers)
{
    long answer = ask_long([] {
        print("\n\n Interpolation can be used to meet uniform time step requirement. \n");
        print("\n Perform linear interpolation on time history? ");
        print("\n 1=yes  2=no \n");
    });
    // Any answer other than 1 keeps the record as typed, with no second asking.
    if (answer == 1) resample_input(run, buffers);
}

void ask_damping(RunState& run)
{
    long damping_format = ask_long([] { print("\n Enter damping format. \n 1= damping ratio   2= Q \n"); });
    // Any format other than 1 is read as Q. For example, Q = 10 gives 1 / (2 * 10) = 0.05 through
    // damping_from_q.
    if (damping_format == 1) {
        run.s.damp = ask_real([] { print("\n Enter damping ratio (typically 0.05) "); });
    } else {
        double q = ask_real([] { print("\n Enter amplification factor Q (typically 10) "); });
        run.s.damp = damping_from_q(q);
    }
    end_run_if_failed(check_damping(run), run);
}

void ask_algorithm(RunSettings& s)
{
    int answer = ask_int([] {
        print("\n\n Select alogrithm:");
        print("\n 1=Kelly-Richman  2=Smallwood \n");
    });
    // Any integer other than 1 selects Smallwood, so an answer such as 3 is not asked again.
    s.algorithm = answer == 1 ? Algorithm::kelly_richman : Algorithm::smallwood;
}

// Asked until 1e-20 < fn0 < sr/4 and the residual step count fits 32 bits.
double ask_starting_frequency(const RunState& run)
{
    for (;;) {
        double fn0 = ask_real([] { print("\n\n Enter starting frequency (Hz) \n"); });
        const PhaseOutcome check = check_start(run, fn0);
        // Each of the three refusals prints its limit and the loop asks again. Every other outcome
        // returns the typed value.
        switch (check.failure) {
        case RunFailure::start_too_high:
            print("\n\n Starting frequency must be < %lf ", check.high);
            break;
        case RunFailure::start_not_positive:
            print("\n\n Starting frequency must be > 0. ");
            break;
        case RunFailure::start_too_low_for_residual:
            print("\n\n Starting frequency must be > %g ", check.low);
            break;
        default:
            return fn0;
        }
    }
}

void ask_spacing(RunSettings& s)
{
    long answer;
    do {
        answer = ask_long([] {
            print("\n\n Enter frequency spacing option \n");
            print("\n 1= 1/12 octave   2= constant bandwidth \n");
        });
        // In a do-while, continue jumps to the condition. An answer of 1 therefore ends the loop,
        // and 3 asks again. Only 2 goes on to the bandwidth, which is asked until it is above
        // zero.
        if (answer != 2) continue;
        for (;;) {
            s.bandwidth = ask_real([] { print("\n\n Enter bandwidth (Hz) \n"); });
            if (s.bandwidth > 0) break;
            print("\n\n Bandwidth must be > 0. ");
        }
    } while (answer != 1 && answer != 2);
    // The loop admits only 1 or 2 here.
    s.spacing = answer == 1 ? Spacing::twelfth_octave : Spacing::constant_bandwidth;
}

void print_output_list(const std::string& fatigue_name)
{
    print("\n\n Output files: \n");
    print("\n  %s - text output \n", report_file_name);
    print("\n %s  - natural frequency (Hz) ", peak_file_name);
    print("\n             and peak absolute acceleration (G) \n");
    print("\n %s - natural frequency (Hz) ", signed_file_name);
    print("\n             and peak positive acceleration (G) ");
    print("\n             and peak negative acceleration (G) \n");
    print("\n Fatigue response spectrum output file:\n");
    print("\n        %s - fn(Hz) and Fatigue (R) \n\n", fatigue_name.c_str());
    print("\n Please call the *.txt files into your own graphics program. \n");
    print("\n Note that the data files are tab delimited. \n\n");
    print("\n Press any key to exit.\n");
}

void open_fatigue_or_end(RunState& run)
{
    print("\n  Q=%lf \n", amplification(run.s.damp));
    print("\n  b=%lf \n", run.s.b);
    end_run_if_failed(open_fatigue(run), run);
}

}  // namespace

int run_dialogue(OscillatorBank& bank, ResampleBuffers& buffers, RecordStore& store, const PassOptions& options)
{
    RunState run;
    RunSettings& s = run.s;
    print_banner();

    open_input_and_report(run);
    ask_interpolation(run, buffers);
    // Runs after the interpolation question, so it scans whichever file is now the run's input.
    // The scan fills s.dt and s.sr, which are printed below.
    end_run_if_failed(scan_record(run, store, options.threads), run);

    ask_damping(run);
    print("\n  dt=%g sec   sr=%g  samples/sec", s.dt, s.sr);
    s.b = ask_real([] { print("\n\n Enter fatigue exponent b \n"); });
    print("\n");
    open_fatigue_or_end(run);
    ask_algorithm(s);
    start_report(run);

    const double fn0 = ask_starting_frequency(run);
    ask_spacing(s);
    // A false return means the grid stopped at max_channels. The run continues on that full grid,
    // and the warning names its last frequency.
    if (!prepare_bank(run, bank, fn0))
        print("\n Warning:  the frequency grid is full at %d frequencies, up to %g Hz \n", max_channels,
              bank.fn[max_channels - 1]);

    print("\n Calculating primary response..... \n\n");
    // The residual pass follows the primary one on the same bank, each checked before the next.
    end_run_if_failed(step_primary(run, bank, store, options), run);
    print("\n Calculating residual response..... \n");
    end_run_if_failed(finish_spectrum(run, bank, options), run);

    print_output_list(run.fatigue.name);
    wait_for_key();
    // finish_run's value becomes main's exit status, reached only after a key is pressed.
    return finish_run(0);
}

}  // namespace tarvelin
