/*
 * Computes shock spectra for channels held in memory. The request and every channel are checked
 * first, the request is turned into RecordChoices, and then each channel in turn is timed at k /
 * rate, its grid checked and prepared, stepped through the primary and residual passes on one
 * shared OscillatorBank, and its peaks gathered into a ChannelSpectra. Within a channel the order
 * matters: the fatigue counter is attached before the primary pass and finished after the residual
 * one, and responses are checked finite before anything is kept. The first failure ends the call,
 * and spectra_from_samples then clears spectra, so a caller gets every channel or none.
 */
#include "run/spectra_from_samples.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "engine/extreme_response.h"
#include "engine/fatigue_damage.h"
#include "engine/response_passes.h"
#include "input/scan_time_history.h"
#include "platform/processors.h"
#include "platform/thread_count.h"
#include "results/spectrum_files.h"
#include "run/record_grid.h"

namespace tarvelin {

namespace {

// Only kind and value are set; the outcome's other fields keep their defaults.
PhaseOutcome failure(RunFailure kind, double value = 0.0)
{
    PhaseOutcome outcome;
    outcome.failure = kind;
    outcome.value = value;
    return outcome;
}

// The request's own faults, before any sample is looked at.
PhaseOutcome check_request(const SpectraRequest& request)
{
    // Order: b finite, then K and C each above 0 and finite, low naming which failed (1 for K, 2
    // for C); a NaN fails since the comparison is false.
    if (!std::isfinite(request.b)) return failure(RunFailure::fatigue_exponent_not_finite, request.b);
    const double constants[] = {request.fds_k, request.fds_c};
    for (int k = 0; k < 2; ++k) {
        if (constants[k] > 0 && std::isfinite(constants[k])) continue;
        PhaseOutcome outcome = failure(RunFailure::fatigue_constant_not_positive, constants[k]);
        outcome.low = k + 1;
        return outcome;
    }
    if (!request.frequencies.empty()) {
        if (request.frequencies.size() > static_cast<std::size_t>(max_channels)) {
            PhaseOutcome outcome = failure(RunFailure::too_many_frequencies);
            outcome.high = max_channels;
            return outcome;
        }
        for (std::size_t k = 1; k < request.frequencies.size(); ++k) {
            if (request.frequencies[k] > request.frequencies[k - 1]) continue;
            PhaseOutcome outcome = failure(RunFailure::frequencies_not_ascending, request.frequencies[k]);
            outcome.line = static_cast<int>(k + 1);
            return outcome;
        }
        return {};
    }
    // octave_fraction matters, and is checked, only with octave spacing; low and high carry the
    // accepted range.
    if (request.spacing == Spacing::twelfth_octave &&
        (request.octave_fraction < fewest_octave_steps || request.octave_fraction > most_octave_steps)) {
        PhaseOutcome outcome = failure(RunFailure::octave_fraction_out_of_range, request.octave_fraction);
        outcome.low = fewest_octave_steps;
        outcome.high = most_octave_steps;
        return outcome;
    }
    // The negated test rejects zero, negatives, infinity and NaN alike.
    if (request.spacing == Spacing::constant_bandwidth && !(request.bandwidth > 0 && std::isfinite(request.bandwidth)))
        return failure(RunFailure::bandwidth_not_positive, request.bandwidth);
    // Written negated so a NaN stop fails too: start 10 and stop 5 fail with value 5 and low 10.
    if (request.stop && !(*request.stop >= request.start)) {
        PhaseOutcome outcome = failure(RunFailure::stop_below_start, *request.stop);
        outcome.low = request.start;
        return outcome;
    }
    return {};
}

// Fewer than two samples, or more than a run counts; then the first sample
// that is not finite.
PhaseOutcome check_channel(const SampleChannel& channel, int index)
{
    PhaseOutcome outcome;
    outcome.channel_index = index;
    // 4294967295 is the largest std::uint32_t, the type run_channel casts the count to for its
    // timing. A null first is reported as a count error too, with the count in low.
    if (channel.count < 2 || channel.count > 4294967295u || channel.first == nullptr) {
        outcome.failure = RunFailure::count_error;
        outcome.low = static_cast<double>(channel.count);
        return outcome;
    }
    const double* x = channel.first;
    // The walk follows stride, backwards when negative; the first non-finite sample is reported
    // with its index counted from 0.
    for (std::size_t k = 0; k < channel.count; ++k, x += channel.stride) {
        if (std::isfinite(*x)) continue;
        outcome.failure = RunFailure::sample_not_finite;
        outcome.value = *x;
        outcome.sample_index = k;
        return outcome;
    }
    return {};
}

// The request as a record's choices: the oscillators' and the grid's, a
// list's frequencies numbered by their place in it.
RecordChoices request_choices(const SpectraRequest& request)
{
    // Given Q overrides the damping ratio. List entries are numbered from 1, so a grid error names
    // the frequency's place in the list.
    RecordChoices settings;
    settings.damp = request.q ? damping_from_q(*request.q) : request.damp;
    settings.b = request.b;
    settings.algorithm = request.algorithm;
    settings.spectra = request.spectra;
    settings.fds_k = request.fds_k;
    settings.fds_c = request.fds_c;
    settings.start = request.start;
    settings.spacing = request.spacing;
    settings.octave_fraction = request.octave_fraction;
    settings.bandwidth = request.bandwidth;
    settings.stop = request.stop;
    for (std::size_t k = 0; k < request.frequencies.size(); ++k)
        settings.frequencies.entries.push_back({request.frequencies[k], static_cast<int>(k + 1)});
    return settings;
}

// Only the OscillatorChoices part of run.s is assigned, through a cast to that base; the rest of
// the RunState keeps its defaults.
RunState sample_run(const RecordChoices& choices)
{
    RunState run;
    static_cast<OscillatorChoices&>(run.s) = oscillator_choices(choices);
    return run;
}

// A positive request is capped at max_worker_threads; 0 or less takes the usable processors, kept
// within 1 and that cap.
int pass_threads(int asked)
{
    if (asked > 0) return std::min(asked, max_worker_threads);
    return std::clamp(static_cast<int>(usable_processors()), 1, max_worker_threads);
}

// The channel's samples a block at a time, sample k at k / rate s: the
// time a record read with a stated rate gives it.
ReadBlock channel_reader(const SampleChannel& channel, double rate, std::size_t& next)
{
    // channel and next are captured by reference, so both must outlive the reader. Each call
    // copies up to most samples and times them from the cursor: rate 1000 and next 500 make the
    // block's first time 0.5 s. Once the channel is used up, calls give count 0.
    return [&channel, rate, &next](SampleBlock& block, int most) {
        const std::size_t left = channel.count - next;
        const int n = static_cast<int>(std::min<std::size_t>(left, static_cast<std::size_t>(most)));
        const double* x = channel.first + static_cast<std::ptrdiff_t>(next) * channel.stride;
        for (int i = 0; i < n; ++i, x += channel.stride) {
            block.ts[i] = static_cast<double>(next + static_cast<std::size_t>(i)) / rate;
            block.xs[i] = *x;
        }
        next += static_cast<std::size_t>(n);
        block.count = n;
    };
}

void keep_peaks(const OscillatorBank& bank, Spectrum s, SpectrumPeaks& peaks)
{
    // The four arrays are sized to the grid and filled by place, one frequency at a time.
    const auto count = static_cast<std::size_t>(bank.channel_count);
    peaks.pos.resize(count);
    peaks.neg.resize(count);
    peaks.t_pos.resize(count);
    peaks.t_neg.resize(count);
    for (int m = 0; m < bank.channel_count; ++m) {
        const ChannelPeaks p = channel_peaks(bank, s, m);
        peaks.pos[m] = p.pos;
        peaks.neg[m] = p.neg;
        peaks.t_pos[m] = p.pos_time;
        peaks.t_neg[m] = p.neg_time;
    }
}

void keep_extreme_responses(const OscillatorBank& bank, SpectrumPeaks& ers)
{
    // Appends, so ers must start empty; kept_spectra passes a fresh one.
    for (int m = 0; m < bank.channel_count; ++m) {
        const ChannelPeaks p = extreme_response_peaks(bank, m);
        ers.pos.push_back(p.pos);
        ers.neg.push_back(p.neg);
        ers.t_pos.push_back(p.pos_time);
        ers.t_neg.push_back(p.neg_time);
    }
}

ChannelSpectra kept_spectra(const OscillatorBank& bank, const RunSettings& settings,
                            const FatigueDamageCounter* fatigue)
{
    // The FDS comes only from a counter, with C applied here, when the spectrum is taken. The
    // acceleration's peaks are kept whether or not settings.spectra names them.
    ChannelSpectra kept;
    if (fatigue) {
        FatigueDamageSpectrum fds = fatigue->spectrum(settings.fds_c);
        kept.fds = std::move(fds.damage);
        kept.fds_cycles = std::move(fds.cycles);
    }
    if (settings.spectra.ers) keep_extreme_responses(bank, kept.ers);
    kept.timing = {settings.dt, settings.t_end, settings.total_samples};
    for (Spectrum s : all_spectra)
        if (s == Spectrum::acceleration || settings.spectra.has(s)) keep_peaks(bank, s, kept.spectra[static_cast<int>(s)]);
    kept.abs.resize(static_cast<std::size_t>(bank.channel_count));
    kept.fatigue.assign(bank.fatigue_sum, bank.fatigue_sum + bank.channel_count);
    for (int m = 0; m < bank.channel_count; ++m) kept.abs[m] = peak_absolute(bank, m);
    return kept;
}

// One channel's passes, as tarvelin-batch runs a channel it need not
// resample: timing, grid, the primary pass and the ring-down (the fatigue
// damage counter, when asked for, taking z's turning points from both).
PhaseOutcome run_channel(const SampleChannel& channel, double rate, int threads, const RecordChoices& choices,
                         OscillatorBank& bank, SampleSpectra& spectra)
{
    // Each channel gets a fresh RunState from the same choices; the count fits std::uint32_t
    // because check_channel refused larger ones.
    RunState run = sample_run(choices);
    if (!set_stated_timing(run.s, static_cast<std::uint32_t>(channel.count), rate))
        return failure(RunFailure::count_error, static_cast<double>(channel.count));
    // The grid is checked before prepare_grid fills the bank for this channel.
    PhaseOutcome result = check_grid(run, choices);
    if (failed(result)) return result;
    prepare_grid(run, bank, choices);
    PassOptions options;
    options.threads = pass_threads(threads);
    // The counter is owned here, so it is freed on every return, and is handed to the passes as a
    // consumer.
    std::unique_ptr<FatigueDamageCounter> fatigue;
    if (run.s.spectra.fds) {
        fatigue = std::make_unique<FatigueDamageCounter>(bank, run.s.fds_k, run.s.b);
        options.consumers.push_back(fatigue.get());
    }
    // The reader's cursor; it must stay alive through primary_pass.
    std::size_t next = 0;
    primary_pass(channel_reader(channel, rate, next), bank, run.s, options);
    residual_pass(bank, run.s, options);
    // Finished after both passes so the ring-down's turning points are counted too.
    if (fatigue) fatigue->finish();
    result = check_spectrum_finite(bank);
    if (failed(result)) return result;
    ChannelSpectra kept = kept_spectra(bank, run.s, fatigue.get());
    result = check_damage_finite(bank, kept.fds);
    if (failed(result)) return result;
    // fn comes from the first channel kept; later channels do not replace it.
    if (spectra.fn.empty()) spectra.fn.assign(bank.fn, bank.fn + bank.channel_count);
    spectra.channels.push_back(std::move(kept));
    return {};
}

PhaseOutcome run_channels(const std::vector<SampleChannel>& channels, double rate, const SpectraRequest& request,
                        SampleSpectra& spectra)
{
    // Damping is checked first, through a run built from the choices, then the request, the rate
    // and the channel list. Every channel is checked before any pass runs, so a bad sample in the
    // last channel fails before work on the first begins.
    const RecordChoices choices = request_choices(request);
    PhaseOutcome result = check_damping(sample_run(choices));
    if (!failed(result)) result = check_request(request);
    if (failed(result)) return result;
    if (!(rate > 0 && std::isfinite(rate))) return failure(RunFailure::sample_rate_not_positive, rate);
    if (channels.empty()) return failure(RunFailure::no_channels);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        result = check_channel(channels[k], static_cast<int>(k));
        if (failed(result)) return result;
    }
    // Large: on the heap, one per call, so that calls never share one; left
    // unset as tarvelin-batch leaves its own, since the grid's preparation
    // clears the channels it uses and a short call need not touch the rest.
    const std::unique_ptr<OscillatorBank> bank(new OscillatorBank);
    spectra.channels.reserve(channels.size());
    // run_channel's outcomes do not carry the channel, so its index is set here.
    for (std::size_t k = 0; k < channels.size(); ++k) {
        result = run_channel(channels[k], rate, request.threads, choices, *bank, spectra);
        if (!failed(result)) continue;
        result.channel_index = static_cast<int>(k);
        return result;
    }
    return {};
}

}  // namespace

// damage is indexed against bank.fn, so it must be no longer than the bank's grid; an empty damage
// passes.
PhaseOutcome check_damage_finite(const OscillatorBank& bank, const std::vector<double>& damage)
{
    for (std::size_t m = 0; m < damage.size(); ++m)
        if (!std::isfinite(damage[m])) return failure(RunFailure::spectrum_overflow, bank.fn[m]);
    return {};
}

// The positive and negative SRS are always checked, the relative spectra only when the bank steps
// them; the value is the first failing natural frequency.
PhaseOutcome check_spectrum_finite(const OscillatorBank& bank)
{
    for (int m = 0; m < bank.channel_count; ++m) {
        if (std::isfinite(bank.pos_srs[m]) && std::isfinite(bank.neg_srs[m]) &&
            (!bank.relative || (std::isfinite(bank.reldisp_pos[m]) && std::isfinite(bank.reldisp_neg[m]) &&
                                std::isfinite(bank.relvel_pos[m]) && std::isfinite(bank.relvel_neg[m]))))
            continue;
        return failure(RunFailure::spectrum_overflow, bank.fn[m]);
    }
    return {};
}

PhaseOutcome spectra_from_samples(const std::vector<SampleChannel>& channels, double rate,
                                const SpectraRequest& request, SampleSpectra& spectra)
{
    // Reset first so nothing from an earlier call survives. Only std::bad_alloc becomes
    // out_of_memory; other exceptions pass through. Cleared again on failure so no partly filled
    // channels remain.
    spectra = {};
    PhaseOutcome result;
    try {
        result = run_channels(channels, rate, request, spectra);
    } catch (const std::bad_alloc&) {
        result = failure(RunFailure::out_of_memory);
    }
    if (failed(result)) spectra = {};
    return result;
}

}  // namespace tarvelin
