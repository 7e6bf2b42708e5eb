#include "dialogue/run_dialogue.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dialogue/run_exit.h"
#include "common/same_file.h"
#include "dialogue/answers.h"
#include "engine/filter_coefficients.h"
#include "engine/frequency_grid.h"
#include "engine/response_passes.h"
#include "input/scan_time_history.h"
#include "platform/console.h"
#include "platform/key_wait.h"
#include "results/fatigue_file.h"
#include "results/spectrum_files.h"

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

// The record's samples could not be kept, or read back, in temporary
// storage: going on would mean reading a file that may have changed.
[[noreturn]] void end_run_on_storage_failure(const RecordStore& store)
{
    print("\n Error:  the record could not be kept in temporary storage: %s \n", std::strerror(store.error));
    end_run(1);
}

// Refuses, before anything is created, an output whose name reaches one of
// the inputs. Creating a file checks again by identity, which also catches
// names that change meaning in between.
void refuse_if_input(const std::string& output, std::initializer_list<std::string> inputs)
{
    if (reaches_any(output, inputs)) end_run_overwriting_input(output);
}

// What one run holds between its questions.
struct Dialogue {
    RunSettings s;
    OutputPlace place;  // the working directory, and the files never to write
    SampleReader input;
    std::string input_in_use;  // the typed name, or the resampled file's
    OutputFile report;
};

// Input file question: opens the input and creates the report.
void open_input_and_report(Dialogue& d)
{
    print("\n Input must be time(sec) and accel(G) ");
    print("\n Format is free, but no header lines allowed.\n");
    print("\n Please enter the input filename. \n");
    d.s.input_name = ask_word();
    d.input_in_use = d.s.input_name;
    std::FILE* input = open_time_history(d.s.input_name);
    refuse_if_input("srs.out", {d.s.input_name});
    refuse_if_input("srs.txt", {d.s.input_name});
    refuse_if_input("srs2.txt", {d.s.input_name});
    if (input) d.place.protected_files.push_back(identity_of_stream(input));
    FileError report_error = create_output_file(d.report, d.place, "srs.out");
    if (!input) end_run_on_file_failure("open", d.s.input_name.c_str());
    print(" File: %s opened. \n", d.s.input_name.c_str());
    end_run_if_file_error(report_error);
    attach_reader(d.input, input);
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
void resample_input(Dialogue& d, ResampleBuffers& buffers)
{
    print("\n Enter output time history filename for interpolation. \n");
    d.s.resampled_name = ask_word();
    refuse_if_input(d.s.resampled_name, {d.s.input_name, "srs.out", "srs.txt", "srs2.txt"});
    OutputFile out;
    FileError error = create_output_file(out, d.place, d.s.resampled_name);
    if (error.kind == FileError::is_input) end_run_overwriting_input(d.s.resampled_name);
    if (error.kind != FileError::none) {
        print("\n File error \n");
        end_run(1);
    }
    d.place.protected_files.push_back(identity_of_stream(out.stream));

    double out_sr = ask_real([] { print("\n\n Enter Output Sampling Rate (samples/sec): \n"); });
    ResampleReport report = resample_time_history(d.input, out.stream, out_sr, buffers);
    close_reader(d.input);
    if (report.too_many) {
        print("\n Error:  output sampling rate gives too many points \n");
        close_output_file(out);
        end_run(1);
    }
    if (report.count > 0) print_resample_report(report);
    end_run_if_file_error(close_output_file(out));

    std::FILE* resampled = open_time_history(d.s.resampled_name);
    if (!resampled) end_run_on_file_failure("open", d.s.resampled_name.c_str());
    attach_reader(d.input, resampled);
    d.input_in_use = d.s.resampled_name;
}

void ask_interpolation(Dialogue& d, ResampleBuffers& buffers)
{
    d.s.interpolate = ask_long([] {
        print("\n\n Interpolation can be used to meet uniform time step requirement. \n");
        print("\n Perform linear interpolation on time history? ");
        print("\n 1=yes  2=no \n");
    });
    if (d.s.interpolate == 1) resample_input(d, buffers);
}

// Reads and checks the record once; the passes use the samples it kept.
void scan_or_end(Dialogue& d, RecordStore& store)
{
    ScanReport scan = scan_time_history(d.input, d.s, store);
    close_reader(d.input);
    switch (scan.result) {
    case ScanResult::ok:
        return;
    case ScanResult::time_error:
        print("\n Time error.  Time values must ascend.");
        end_run(1);
    case ScanResult::step_error:
        print("\n Time Step Error:   ");
        print("\n dtmax = %8.4g   dtmin = %8.4g \n", scan.dtmax, scan.dtmin);
        print("\n The time step must be constant. \n");
        end_run_after_key();
    case ScanResult::count_error:
        print("\n dt error");
        end_run_after_key();
    case ScanResult::read_error:
        print("\n Error:  input file %s could not be read: %s \n", d.input_in_use.c_str(),
              std::strerror(scan.error));
        end_run(1);
    case ScanResult::storage_error:
        end_run_on_storage_failure(store);
    }
}

void ask_damping(RunSettings& s)
{
    long damping_format = ask_long([] { print("\n Enter damping format. \n 1= damping ratio   2= Q \n"); });
    if (damping_format == 1) {
        s.damp = ask_real([] { print("\n Enter damping ratio (typically 0.05) "); });
    } else {
        double q = ask_real([] { print("\n Enter amplification factor Q (typically 10) "); });
        s.damp = damping_from_q(q);
    }
    if (s.damp >= 1) {
        print("\n Error:  damping value must be < 1 \n");
        end_run(1);
    }
    if (s.damp < 0) {
        print("\n Error:  damping value must be >= 0 \n");
        end_run(1);
    }
}

void ask_algorithm(RunSettings& s)
{
    s.algorithm = ask_int([] {
        print("\n\n Select alogrithm:");
        print("\n 1=Kelly-Richman  2=Smallwood \n");
    });
}

// Asked until 1e-20 < fn0 < sr/4 and the residual step count fits 32 bits.
double ask_starting_frequency(const RunSettings& s)
{
    for (;;) {
        double fn0 = ask_real([] { print("\n\n Enter starting frequency (Hz) \n"); });
        const StartCheck check = check_starting_frequency(fn0, s);
        switch (check.verdict) {
        case StartCheck::ok:
            return fn0;
        case StartCheck::too_high:
            print("\n\n Starting frequency must be < %lf ", check.limit);
            break;
        case StartCheck::not_positive:
            print("\n\n Starting frequency must be > 0. ");
            break;
        case StartCheck::too_low_for_residual:
            print("\n\n Starting frequency must be > %g ", check.limit);
            break;
        }
    }
}

void ask_spacing(RunSettings& s)
{
    do {
        s.spacing = ask_long([] {
            print("\n\n Enter frequency spacing option \n");
            print("\n 1= 1/12 octave   2= constant bandwidth \n");
        });
        if (s.spacing != 2) continue;
        for (;;) {
            s.bandwidth = ask_real([] { print("\n\n Enter bandwidth (Hz) \n"); });
            if (s.bandwidth > 0) break;
            print("\n\n Bandwidth must be > 0. ");
        }
    } while (s.spacing != 1 && s.spacing != 2);
}

void print_output_list(const std::string& fatigue_name)
{
    print("\n\n Output files: \n");
    print("\n  srs.out - text output \n");
    print("\n srs.txt  - natural frequency (Hz) ");
    print("\n             and peak absolute acceleration (G) \n");
    print("\n srs2.txt - natural frequency (Hz) ");
    print("\n             and peak positive acceleration (G) ");
    print("\n             and peak negative acceleration (G) \n");
    print("\n Fatigue response spectrum output file:\n");
    print("\n        %s - fn(Hz) and Fatigue (R) \n\n", fatigue_name.c_str());
    print("\n Please call the *.txt files into your own graphics program. \n");
    print("\n Note that the data files are tab delimited. \n\n");
    print("\n Press any key to exit.\n");
}

void open_fatigue_or_end(Dialogue& d, OutputFile& fatigue)
{
    print("\n  Q=%lf \n", amplification(d.s.damp));
    print("\n  b=%lf \n", d.s.b);
    const std::string name = fatigue_file_name(d.s.damp, d.s.b);
    // The typed file stays the user's record even after resampling.
    if (d.s.interpolate == 1)
        refuse_if_input(name, {d.s.input_name, d.s.resampled_name});
    else
        refuse_if_input(name, {d.s.input_name});
    end_run_if_file_error(open_fatigue_file(d.s, fatigue, d.place));
}

}  // namespace

int run_dialogue(OscillatorBank& bank, ResampleBuffers& buffers, RecordStore& store, const PassOptions& options)
{
    Dialogue d;
    RunSettings& s = d.s;
    print_banner();
    reset_bank(bank);

    open_input_and_report(d);
    ask_interpolation(d, buffers);
    scan_or_end(d, store);

    ask_damping(s);
    print("\n  dt=%g sec   sr=%g  samples/sec", s.dt, s.sr);
    s.b = ask_real([] { print("\n\n Enter fatigue exponent b \n"); });
    print("\n");
    OutputFile fatigue;
    open_fatigue_or_end(d, fatigue);
    ask_algorithm(s);
    write_report_header(d.report, s);

    bank.fn[0] = ask_starting_frequency(s);
    ask_spacing(s);
    if (!build_frequency_grid(bank, s))
        print("\n Warning:  the frequency grid is full at %d frequencies, up to %g Hz \n", max_channels,
              bank.fn[max_channels - 1]);
    compute_filter_coefficients(bank, s);

    print("\n Calculating primary response..... \n\n");
    if (!primary_pass(store, bank, s, options)) end_run_on_storage_failure(store);
    close_store(store);
    print("\n Calculating residual response..... \n");
    residual_pass(bank, s, options);
    end_run_if_file_error(write_result_files(s, bank, d.report, fatigue, d.place));

    print_output_list(fatigue.name);
    wait_for_key();
    return finish_run(0);
}
