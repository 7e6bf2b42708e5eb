// The C interface over the core: what the caller gives is checked and
// turned into the core's terms, what the core computes is laid out in
// blocks the caller frees with one call, and nothing escapes but a status
// and a message (no exception crosses into C).
#include "tarvelin.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/half_sine_fit.h"
#include "engine/rainflow.h"
#include "engine/spectra.h"
#include "input/acceleration_unit.h"
#include "input/record_problem_text.h"
#include "input/record_store.h"
#include "input/strict_record.h"
#include "platform/format.h"
#include "platform/processors.h"
#include "platform/thread_count.h"
#include "run/spectra_from_samples.h"

namespace tarvelin {

namespace {

// Every call takes the caller's structs by their size: a caller built
// against this header or a later one (which only adds fields at the end).
template <class T>
bool known_size(const T* p)
{
    // A null pointer or a size below this build's struct is refused, so every field read here lies
    // inside what the caller set; a larger size from a later caller is accepted and its extra
    // fields are ignored.
    return p != nullptr && p->size >= sizeof(T);
}

// A request of interface version 1 ends before the fatigue damage
// spectrum's constants, which then keep their defaults.
constexpr std::size_t first_request_size = offsetof(tarvelin_request, fds_k);

bool known_request_size(const tarvelin_request* p)
{
    // Accepts a request as short as the first interface version's, which ends before fds_k;
    // read_request then checks the full size before it reads the fatigue damage spectrum's
    // constants.
    return p != nullptr && p->size >= first_request_size;
}

int report(tarvelin_error* error, int status, const std::string& message)
{
    // Status and message are written only into an error struct whose size is set, and the status
    // is returned either way, so every caller can end with return report(...). snprintf cuts a
    // long message to the struct's buffer and always ends it with a terminator.
    if (error == nullptr || error->size < sizeof(tarvelin_error)) return status;
    error->status = status;
    std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
    return status;
}

int invalid(tarvelin_error* error, const char* what)
{
    // Each argument check that fails before the core runs reports TARVELIN_INVALID_ARGUMENT
    // through here.
    return report(error, TARVELIN_INVALID_ARGUMENT, what);
}

int status_of(RunFailure failure)
{
    // Problems of the request's parameters, of the frequency grid against the sample rate, of
    // overflow and of memory each get their own status; every other failure, such as a
    // non-positive sample rate, no channels, a bad count or a non-finite sample, falls to
    // TARVELIN_BAD_SAMPLES.
    switch (failure) {
    case RunFailure::damping_not_below_one:
    case RunFailure::damping_negative:
    case RunFailure::fatigue_exponent_not_finite:
    case RunFailure::fatigue_constant_not_positive:
    case RunFailure::octave_fraction_out_of_range:
    case RunFailure::bandwidth_not_positive:
    case RunFailure::stop_below_start:
    case RunFailure::frequencies_not_ascending:
    case RunFailure::too_many_frequencies:
        return TARVELIN_BAD_REQUEST;
    case RunFailure::start_too_high:
    case RunFailure::start_not_positive:
    case RunFailure::start_too_low_for_residual:
        return TARVELIN_GRID_OUT_OF_BOUNDS;
    case RunFailure::spectrum_overflow:
        return TARVELIN_OVERFLOW;
    case RunFailure::out_of_memory:
        return TARVELIN_OUT_OF_MEMORY;
    default:
        return TARVELIN_BAD_SAMPLES;
    }
}

// The grid's bound for the first frequency outside it, a listed one by its
// place in the list.
std::string grid_message(const PhaseOutcome& o)
{
    // A positive o.line names a frequency of the caller's list together with its value; 0 means
    // the grid's starting frequency.
    const std::string which = o.line > 0 ? format_text("frequency %d of the list, %g Hz,", o.line, o.value)
                                         : std::string("the starting frequency");
    // start_too_high cites the upper bound o.high; both other grid failures cite the lower bound
    // o.low.
    if (o.failure == RunFailure::start_too_high)
        return format_text("%s must be below %g Hz, a quarter of the sample rate", which.c_str(), o.high);
    return format_text("%s must be above %g Hz for this sample rate", which.c_str(), o.low);
}

std::string failure_message(const PhaseOutcome& o)
{
    // What the outcome's fields mean depends on the failure: value is usually the offending number
    // and low and high are bounds, but fatigue_constant_not_positive uses low to pick the
    // constant's name (1 for K, otherwise C) and count_error carries the channel's sample count in
    // low.
    switch (o.failure) {
    case RunFailure::damping_not_below_one:
    case RunFailure::damping_negative:
        return "the damping ratio must be >= 0 and < 1 (Q > 0.5)";
    case RunFailure::fatigue_exponent_not_finite:
        return format_text("the fatigue exponent b must be a finite number, not %g", o.value);
    case RunFailure::fatigue_constant_not_positive:
        return format_text("the fatigue damage spectrum's %s must be a finite number above 0, not %g",
                           o.low == 1 ? "K" : "C", o.value);
    case RunFailure::octave_fraction_out_of_range:
        return format_text("the octave fraction must be a whole number from %g to %g, not %g", o.low, o.high, o.value);
    case RunFailure::bandwidth_not_positive:
        return format_text("the bandwidth must be a finite number of Hz above 0, not %g", o.value);
    case RunFailure::stop_below_start:
        return format_text("the stop, %g Hz, is below the starting frequency, %g Hz", o.value, o.low);
    case RunFailure::frequencies_not_ascending:
        return format_text("frequency %d of the list, %g Hz, does not ascend", o.line, o.value);
    case RunFailure::too_many_frequencies:
        return format_text("more than %g frequencies", o.high);
    case RunFailure::sample_rate_not_positive:
        return format_text("the sample rate must be a finite number above 0, not %g", o.value);
    case RunFailure::no_channels:
        return "no channel of samples";
    case RunFailure::count_error:
        // The count arrives as a double in o.low, hence %.0f.
        return format_text("channel %d has %.0f samples: a channel needs at least 2, and at most 4294967295",
                           o.channel_index, o.low);
    case RunFailure::sample_not_finite:
        return format_text("sample %llu of channel %d is %g: every sample must be a finite number",
                           static_cast<unsigned long long>(o.sample_index), o.channel_index, o.value);
    case RunFailure::start_too_high:
    case RunFailure::start_not_positive:
    case RunFailure::start_too_low_for_residual:
        return grid_message(o);
    case RunFailure::spectrum_overflow:
        return format_text("the spectrum of channel %d overflows at %g Hz: its response is beyond the range of "
                           "a double",
                           o.channel_index, o.value);
    case RunFailure::out_of_memory:
        return "not enough memory";
    default:
        return "the spectra could not be computed";
    }
}

int report_failure(tarvelin_error* error, const PhaseOutcome& o)
{
    // Beyond the message, the error gets the outcome's place: the channel index, the sample index
    // only for a non-finite sample (-1 otherwise), the list position when positive (0 otherwise)
    // and the offending value.
    const int status = report(error, status_of(o.failure), failure_message(o));
    if (error == nullptr || error->size < sizeof(tarvelin_error)) return status;
    error->channel = o.channel_index;
    error->sample = o.failure == RunFailure::sample_not_finite ? static_cast<long long>(o.sample_index) : -1;
    error->line = o.line > 0 ? static_cast<unsigned long long>(o.line) : 0;
    error->value = o.value;
    return status;
}

// Copies the C request into the core's, keeping a core default wherever the C field holds its "not
// set" value: q 0 leaves q unset, bandwidth 0 keeps octave spacing, stop 0 keeps the default stop.
// On the first field it refuses it returns false with status set. The numbers it copies are
// checked later by the core.
bool read_request(const tarvelin_request& given, SpectraRequest& request, tarvelin_error* error, int& status)
{
    request.damp = given.damping;
    // A nonzero q overrides the damping ratio: compute later takes the damping from q whenever q
    // is set.
    if (given.q != 0) request.q = given.q;
    request.b = given.b;
    if (given.algorithm != TARVELIN_SMALLWOOD && given.algorithm != TARVELIN_KELLY_RICHMAN) {
        status = report(error, TARVELIN_BAD_REQUEST,
                        format_text("algorithm %d is neither TARVELIN_SMALLWOOD nor TARVELIN_KELLY_RICHMAN",
                                    given.algorithm));
        return false;
    }
    request.algorithm = given.algorithm == TARVELIN_KELLY_RICHMAN ? Algorithm::kelly_richman : Algorithm::smallwood;
    request.start = given.start;
    request.octave_fraction = given.octave;
    if (given.bandwidth != 0) {
        request.spacing = Spacing::constant_bandwidth;
        request.bandwidth = given.bandwidth;
    }
    if (given.stop != 0) request.stop = given.stop;
    // A positive frequency_count with a null list is refused; with a count of 0 the pointer is
    // never read.
    if (given.frequency_count > 0) {
        if (given.frequencies == nullptr) {
            status = invalid(error, "frequencies is null but frequency_count is not 0");
            return false;
        }
        request.frequencies.assign(given.frequencies, given.frequencies + given.frequency_count);
    }
    // Only a request of this build's full size carries fds_k and fds_c; a first-version request
    // keeps the core's defaults for both.
    if (given.size >= sizeof(tarvelin_request)) {
        request.fds_k = given.fds_k;
        request.fds_c = given.fds_c;
    }
    // Six bits name spectra; any bit above them, such as 0x40, is refused rather than ignored.
    if ((given.spectra & ~63u) != 0) {
        status = report(error, TARVELIN_BAD_REQUEST, format_text("spectra %#x names no spectrum", given.spectra));
        return false;
    }
    // Each spectrum in all_spectra is taken when the bit at its enumerator's position is set; the
    // fatigue damage and extreme response spectra are flags of their own, set from their masks.
    for (Spectrum s : all_spectra)
        if ((given.spectra >> static_cast<unsigned>(s) & 1u) != 0) request.spectra.add(s);
    request.spectra.fds = (given.spectra & TARVELIN_FDS) != 0;
    request.spectra.ers = (given.spectra & TARVELIN_ERS) != 0;
    // A negative thread count becomes 1; any other value passes to the core as given.
    request.threads = given.threads < 0 ? 1 : given.threads;
    return true;
}

// A result and the storage its pointers point into, freed together.
struct SpectraBlock {
    // The first member, so the view's address is the block's and tarvelin_spectra_free can cast it
    // back.
    tarvelin_spectra view{};
    std::vector<double> fn;
    // Every result field of every channel in one array, laid out field by field, then channel by
    // channel, each slice fn.size() long.
    std::vector<double> values;
    std::vector<tarvelin_channel_spectra> channels;
};

// Where field f of channel c begins in the block.
double* field_of(SpectraBlock& block, int field, std::size_t c)
{
    const std::size_t frequencies = block.fn.size();
    const std::size_t channels = block.channels.size();
    // With 2 channels and 50 frequencies, field 3 of channel 1 begins at (3 × 2 + 1) × 50 = 350.
    return block.values.data() + (static_cast<std::size_t>(field) * channels + c) * frequencies;
}

tarvelin_peaks place_peaks(SpectraBlock& block, int first_field, std::size_t c, const SpectrumPeaks& peaks)
{
    // Copies up to four peak vectors into four consecutive fields from first_field for channel c;
    // an empty vector leaves its field NaN. When pos is empty the returned pointers are all null,
    // so a spectrum not computed shows as null to the caller while its fields stay NaN.
    double* fields[4];
    const std::vector<double>* from[4] = {&peaks.pos, &peaks.neg, &peaks.t_pos, &peaks.t_neg};
    for (int f = 0; f < 4; ++f) {
        fields[f] = field_of(block, first_field + f, c);
        if (!from[f]->empty()) std::memcpy(fields[f], from[f]->data(), from[f]->size() * sizeof(double));
    }
    if (peaks.pos.empty()) return {};
    return {fields[0], fields[1], fields[2], fields[3]};
}

std::unique_ptr<SpectraBlock> spectra_block(const SampleSpectra& spectra, unsigned asked, double damping)
{
    auto block = std::make_unique<SpectraBlock>();
    block->fn = spectra.fn;
    block->channels.resize(spectra.channels.size());
    // Every value starts as NaN, so a field left unfilled below reads as not a number.
    block->values.assign(TARVELIN_RESULT_FIELDS * spectra.channels.size() * spectra.fn.size(),
                         std::numeric_limits<double>::quiet_NaN());
    for (std::size_t c = 0; c < spectra.channels.size(); ++c) {
        const ChannelSpectra& from = spectra.channels[c];
        tarvelin_channel_spectra& to = block->channels[c];
        to.dt = from.timing.dt;
        to.t_end = from.timing.t_end;
        to.samples = from.timing.samples;
        const SpectrumPeaks& a = from.of(Spectrum::acceleration);
        // The acceleration peaks go in fields 0 and 1 and their times in 3 and 4, with abs in
        // field 2 between them; both place_peaks calls pass empty third and fourth vectors, so
        // they leave fields 2 and 5 alone for the memcpy calls that fill them.
        const tarvelin_peaks acceleration = place_peaks(*block, 0, c, {a.pos, a.neg, {}, {}});
        std::memcpy(field_of(*block, 2, c), from.abs.data(), from.abs.size() * sizeof(double));
        const tarvelin_peaks times = place_peaks(*block, 3, c, {a.t_pos, a.t_neg, {}, {}});
        std::memcpy(field_of(*block, 5, c), from.fatigue.data(), from.fatigue.size() * sizeof(double));
        to.acceleration = {acceleration.pos, acceleration.neg, times.pos, times.neg};
        to.abs = field_of(*block, 2, c);
        to.fatigue = field_of(*block, 5, c);
        // Each of these three spectra takes four fields: positive and negative peaks and the times
        // of each.
        to.pvss = place_peaks(*block, 6, c, from.of(Spectrum::pvss));
        to.reldisp = place_peaks(*block, 10, c, from.of(Spectrum::reldisp));
        to.relvel = place_peaks(*block, 14, c, from.of(Spectrum::relvel));
        // The results are dropped: these fields are reached through view.values by their field
        // constants, not through pointers in the channel struct.
        place_peaks(*block, TARVELIN_FIELD_FDS, c, {from.fds, from.fds_cycles, {}, {}});
        place_peaks(*block, TARVELIN_FIELD_ERS_POS, c, from.ers);
    }
    block->view.size = sizeof(tarvelin_spectra);
    block->view.frequency_count = block->fn.size();
    block->view.fn = block->fn.data();
    block->view.channel_count = block->channels.size();
    block->view.channels = block->channels.data();
    // The acceleration spectrum is always reported as present, whatever was asked.
    block->view.spectra = asked | TARVELIN_ACCELERATION;
    block->view.values = block->values.data();
    block->view.field_count = TARVELIN_RESULT_FIELDS;
    block->view.damping = damping;
    return block;
}

int compute(const tarvelin_channel* channels, std::size_t channel_count, double sample_rate,
            const tarvelin_request* given, tarvelin_spectra** result, tarvelin_error* error)
{
    // *result is set to null before anything else, so it stays null on every failure; the request
    // is read in full before any sample is looked at, and the block reaches the caller only after
    // the core succeeds.
    if (result == nullptr) return invalid(error, "result is null");
    *result = nullptr;
    if (!known_request_size(given))
        return invalid(error, "request is null or its size is not set (tarvelin_request_init)");
    if (channels == nullptr && channel_count > 0) return invalid(error, "channels is null");
    SpectraRequest request;
    int status = TARVELIN_OK;
    if (!read_request(*given, request, error, status)) return status;
    std::vector<SampleChannel> samples(channel_count);
    for (std::size_t c = 0; c < channel_count; ++c) samples[c] = {channels[c].samples, channels[c].count, channels[c].stride};
    SampleSpectra spectra;
    const PhaseOutcome outcome = spectra_from_samples(samples, sample_rate, request, spectra);
    if (failed(outcome)) return report_failure(error, outcome);
    // The damping the result states is the one used: derived from q when q was given.
    const double damping = request.q ? damping_from_q(*request.q) : request.damp;
    std::unique_ptr<SpectraBlock> block = spectra_block(spectra, given->spectra, damping);
    *result = &block.release()->view;
    return TARVELIN_OK;
}

// Cycles as the caller gets them, with their storage.
struct CyclesBlock {
    tarvelin_cycles view{};
    std::vector<double> ranges, means, counts;
};

int count_cycles(const double* signal, std::size_t count, std::ptrdiff_t stride, tarvelin_cycles** result,
                 tarvelin_error* error)
{
    // stride may be negative or zero: each point is read at signal[k × stride], so a stride of −1
    // walks backwards from signal.
    if (result == nullptr) return invalid(error, "cycles is null");
    *result = nullptr;
    if (signal == nullptr && count > 0) return invalid(error, "signal is null");
    // The points are gathered contiguous because rainflow_cycles takes a plain array and a count.
    std::vector<double> points(count);
    for (std::size_t k = 0; k < count; ++k) {
        points[k] = signal[static_cast<std::ptrdiff_t>(k) * stride];
        // The first point that is not finite stops the call, its index and value kept in the
        // error.
        if (std::isfinite(points[k])) continue;
        const int status = report(error, TARVELIN_BAD_SAMPLES,
                                  format_text("point %llu of the signal is %g: every point must be a finite number",
                                              static_cast<unsigned long long>(k), points[k]));
        if (error != nullptr && error->size >= sizeof(tarvelin_error)) {
            error->sample = static_cast<long long>(k);
            error->value = points[k];
        }
        return status;
    }
    auto block = std::make_unique<CyclesBlock>();
    // Each cycle's range, mean and count go into three parallel arrays of equal length,
    // view.count.
    for (const RainflowCycle& cycle : rainflow_cycles(points.data(), points.size())) {
        block->ranges.push_back(cycle.range);
        block->means.push_back(cycle.mean);
        block->counts.push_back(cycle.count);
    }
    block->view.size = sizeof(tarvelin_cycles);
    block->view.count = block->ranges.size();
    block->view.ranges = block->ranges.data();
    block->view.means = block->means.data();
    block->view.counts = block->counts.data();
    *result = &block.release()->view;
    return TARVELIN_OK;
}

int fit_pulse(const double* fn, const double* pv, std::size_t count, double damping, tarvelin_half_sine* fit,
              tarvelin_error* error)
{
    if (!known_size(fit)) return invalid(error, "fit is null or its size is not set (tarvelin_half_sine_init)");
    if ((fn == nullptr || pv == nullptr) && count > 0) return invalid(error, "fn or pv is null");
    // Written as a negated range test so that a NaN damping ratio is refused too.
    if (!(damping >= 0 && damping < 1))
        return report(error, TARVELIN_BAD_REQUEST, "the damping ratio must be >= 0 and < 1 (Q > 0.5)");
    for (std::size_t k = 0; k < count; ++k) {
        // The same form refuses NaN: every natural frequency must be finite and above 0, and the
        // first that is not is reported with its value.
        if (fn[k] > 0 && std::isfinite(fn[k])) continue;
        const int status = report(error, TARVELIN_BAD_REQUEST,
                                  format_text("natural frequency %llu is %g Hz: each must be a finite number above 0",
                                              static_cast<unsigned long long>(k), fn[k]));
        if (error != nullptr && error->size >= sizeof(tarvelin_error)) error->value = fn[k];
        return status;
    }
    const std::vector<double> f(fn, fn + count), v(pv, pv + count);
    const std::optional<HalfSineFit> found = fit_half_sine(f, v, damping);
    // The pseudo-velocity values pass to the fit as given; when none is positive the fit finds
    // nothing and the call reports TARVELIN_BAD_SAMPLES.
    if (!found)
        return report(error, TARVELIN_BAD_SAMPLES, "the pseudo-velocity spectrum is nowhere a positive number");
    // As tarvelin-batch describes its fit in run.json.
    fit->amplitude_m_s2 = found->amplitude;
    fit->amplitude_g = found->amplitude / standard_gravity;
    fit->duration_s = found->duration;
    // The half-sine's velocity change is its area, 2AT/π: an amplitude of 100 m/s² over 0.01 s
    // gives about 0.637 m/s.
    fit->delta_v_m_s = 2 * found->amplitude * found->duration / std::acos(-1.0);
    fit->max_overtest = found->max_overtest;
    fit->max_overtest_hz = found->max_overtest_hz;
    // Judged against the lowest natural frequency given, whatever the order of fn.
    fit->duration_determined = half_sine_duration_determined(*std::min_element(f.begin(), f.end()), found->duration);
    return TARVELIN_OK;
}

// A record as the caller gets it, with its storage.
struct RecordBlock {
    tarvelin_record view{};
    std::vector<double> times;
    std::vector<double> values;
    std::vector<std::string> names;
    std::vector<const char*> name_pointers;
    std::vector<int> columns;
};

StrictReadOptions strict_options(const tarvelin_read_options& given)
{
    // A sample rate that is not above 0, NaN included, means none; even steps are required only
    // when no rate is stated, since a stated rate fixes every sample's time. The unit is left for
    // read_record, which checks its text first.
    StrictReadOptions options;
    options.decimal_comma = given.decimal_comma != 0;
    options.sample_rate = given.sample_rate > 0 ? given.sample_rate : 0.0;
    options.time_column = given.no_time_column == 0;
    options.even_steps = options.sample_rate == 0;
    // Each channel name is copied into a string, so the caller's strings need only live during the
    // call.
    for (std::size_t c = 0; c < given.channel_count; ++c) options.channels.emplace_back(given.channels[c]);
    return options;
}

int report_problem(tarvelin_error* error, const RecordProblem& problem)
{
    // The reader's problem becomes TARVELIN_RECORD_PROBLEM with its worded reason, and its line,
    // column and value go into the error so a caller can point at the place.
    const int status = report(error, TARVELIN_RECORD_PROBLEM, problem_reason(problem, false));
    if (error == nullptr || error->size < sizeof(tarvelin_error)) return status;
    error->line = problem.line;
    error->column = problem.column;
    error->value = problem.value;
    return status;
}

// Every channel's samples out of its store, the times from the first.
bool take_samples(std::vector<RecordStore>& stores, RecordBlock& block, std::size_t count, int& failure)
{
    // Times come from store 0 alone, every channel holding the same sample times; values go
    // channel after channel, channel c starting at c × count, so with 10000 samples channel 2
    // begins at 20000.
    block.times.resize(count);
    block.values.resize(count * stores.size());
    // Chunks of 4096 through buffers reused for every channel, so the extra memory stays fixed
    // whatever the record's length.
    std::vector<double> times(4096), values(4096);
    for (std::size_t c = 0; c < stores.size(); ++c) {
        RecordCursor cursor;
        if (!rewind_store(stores[c], cursor)) {
            failure = stores[c].error;
            return false;
        }
        std::size_t done = 0;
        int got;
        // A positive return is the number of samples taken, 0 the end and a negative one a
        // failure, whose code the store keeps in error for strerror.
        while ((got = read_store_block(stores[c], cursor, times.data(), values.data(), 4096)) > 0) {
            if (c == 0) std::memcpy(block.times.data() + done, times.data(), static_cast<std::size_t>(got) * sizeof(double));
            std::memcpy(block.values.data() + c * count + done, values.data(), static_cast<std::size_t>(got) * sizeof(double));
            done += static_cast<std::size_t>(got);
        }
        if (got < 0) {
            failure = stores[c].error;
            return false;
        }
    }
    return true;
}

// Closes every store whenever read_record returns, a thrown exception included; it holds a
// reference, so it is declared after stores and destroyed before them.
struct StoresClosed {
    std::vector<RecordStore>& stores;
    ~StoresClosed()
    {
        for (RecordStore& store : stores) close_store(store);
    }
};

int read_record(const char* path, const tarvelin_read_options* given, tarvelin_record** result,
                tarvelin_error* error)
{
    // Options are checked and converted, the file is read once by the strict reader into one store
    // per channel, any problem is reported, and only then are the samples copied out into
    // contiguous arrays.
    if (result == nullptr) return invalid(error, "record is null");
    *result = nullptr;
    if (path == nullptr) return invalid(error, "path is null");
    tarvelin_read_options defaults;
    tarvelin_read_options_init(&defaults);
    // Null options mean every default, set by the same init a caller would use.
    if (given == nullptr) given = &defaults;
    if (!known_size(given)) return invalid(error, "the read options' size is not set (tarvelin_read_options_init)");
    if (given->channel_count > 0 && given->channels == nullptr) return invalid(error, "channels is null");
    // Without a time column the sample times come only from a stated rate, so a rate not above 0,
    // NaN included, is refused before the file is opened.
    if (given->no_time_column != 0 && !(given->sample_rate > 0))
        return report(error, TARVELIN_BAD_REQUEST, "a record without a time column needs its sample rate");
    StrictReadOptions options = strict_options(*given);
    // A unit the caller gives sets unit_given, so a header unit that contradicts it stops the read
    // as units_disagree.
    if (given->unit != nullptr) {
        const std::optional<AccelerationUnit> unit = acceleration_unit_from_text(given->unit);
        if (!unit) return report(error, TARVELIN_BAD_REQUEST, format_text("the unit '%s' is not understood (g, m/s2 or ft/s2)", given->unit));
        options.unit = *unit;
        options.unit_given = true;
    }
    // Binary mode hands every byte to the reader as written; the reader itself deals with Windows
    // line breaks.
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr)
        return report(error, TARVELIN_CANNOT_OPEN, format_text("cannot open: %s", std::strerror(errno)));
    std::vector<RecordStore> stores;
    StoresClosed closing{stores};
    StrictRecord found = read_strict_record(stream, options, stores);
    // The file is closed as soon as it is read; the samples now live in the stores until closing
    // runs.
    std::fclose(stream);
    if (found.problem.kind != RecordProblemKind::none) return report_problem(error, found.problem);
    // The reader lets a channel fail alone, but here the first failed channel fails the whole
    // call.
    for (const RecordProblem& problem : found.channel_problems)
        if (problem.kind != RecordProblemKind::none) return report_problem(error, problem);
    auto block = std::make_unique<RecordBlock>();
    int failure = 0;
    // A failure to read the temporary storage back is reported as TARVELIN_CANNOT_OPEN with the
    // store's error worded.
    if (!take_samples(stores, *block, static_cast<std::size_t>(found.count), failure))
        return report(error, TARVELIN_CANNOT_OPEN,
                      format_text("the record could not be kept in temporary storage: %s", std::strerror(failure)));
    for (const RecordChannel& channel : found.channels) {
        block->names.push_back(channel.name);
        block->columns.push_back(channel.column);
    }
    // The pointers are taken only once names is complete, since a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (const std::string& name : block->names) block->name_pointers.push_back(name.c_str());
    block->view.size = sizeof(tarvelin_record);
    block->view.channel_count = found.channels.size();
    block->view.sample_count = static_cast<std::size_t>(found.count);
    // A stated rate wins; otherwise the mean rate of the time column: 1001 samples from 0 s to 2 s
    // give 1000 / 2 = 500 samples/s.
    block->view.sample_rate = found.stated_rate > 0
                                  ? found.stated_rate
                                  : static_cast<double>(found.count - 1) / (found.last_time - found.first_time);
    block->view.times = block->times.data();
    block->view.values = block->values.data();
    block->view.names = block->name_pointers.data();
    block->view.columns = block->columns.data();
    *result = &block.release()->view;
    return TARVELIN_OK;
}

template <class Call>
int guarded(tarvelin_error* error, Call call)
{
    // Keeps every exception from reaching C: running out of memory becomes TARVELIN_OUT_OF_MEMORY,
    // anything else TARVELIN_INVALID_ARGUMENT with a general message.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return report(error, TARVELIN_OUT_OF_MEMORY, "not enough memory");
    } catch (...) {
        return report(error, TARVELIN_INVALID_ARGUMENT, "the call could not be completed");
    }
}

// Every field of this version's request at its default.
void set_request_defaults(tarvelin_request& r)
{
    // The C defaults are taken from the core's SpectraRequest so they follow it; fields with no
    // core counterpart stay zero from r = {}, matching read_request's "not set" values for q,
    // bandwidth, stop and the frequency list.
    const SpectraRequest defaults;
    r = {};
    r.size = sizeof(tarvelin_request);
    r.damping = defaults.damp;
    r.b = defaults.b;
    r.algorithm = defaults.algorithm == Algorithm::kelly_richman ? TARVELIN_KELLY_RICHMAN : TARVELIN_SMALLWOOD;
    r.start = defaults.start;
    r.octave = defaults.octave_fraction;
    // By default only the acceleration spectrum is asked for, on one thread.
    r.spectra = TARVELIN_ACCELERATION;
    r.threads = 1;
    r.fds_k = defaults.fds_k;
    r.fds_c = defaults.fds_c;
}

}  // namespace

}  // namespace tarvelin

using namespace tarvelin;

extern "C" {

void tarvelin_error_init(tarvelin_error* error)
{
    if (error == nullptr) return;
    *error = {};
    error->size = sizeof(tarvelin_error);
    // A channel or sample of -1 names none; report_failure and count_cycles set them when a
    // failure has a place.
    error->channel = -1;
    error->sample = -1;
}

const char* tarvelin_version(void)
{
    return TARVELIN_VERSION;
}

// A caller built against the header's first version holds a shorter
// request, and calls this function by its name: only that version's fields
// are written.
#undef tarvelin_request_init
void tarvelin_request_init(tarvelin_request* request)
{
    // Only the first version's fields are written, so a caller's shorter struct is never written
    // past its end.
    tarvelin_request_init_sized(request, first_request_size);
}

void tarvelin_request_init_sized(tarvelin_request* request, size_t size)
{
    // A size below the first version's is ignored. A size above this build's struct is cut to it,
    // so fields a later caller's struct holds beyond ours stay untouched; the size field records
    // the cut value, which read_request uses to decide whether fds_k and fds_c are present.
    if (request == nullptr || size < first_request_size) return;
    tarvelin_request defaults_request{};
    set_request_defaults(defaults_request);
    defaults_request.size = std::min(size, sizeof(tarvelin_request));
    std::memcpy(static_cast<void*>(request), &defaults_request, defaults_request.size);
}

int tarvelin_processors(void)
{
    // The usable processor count, kept within 1 and max_worker_threads.
    return std::clamp(static_cast<int>(usable_processors()), 1, max_worker_threads);
}

int tarvelin_spectra_compute(const tarvelin_channel* channels, size_t channel_count, double sample_rate,
                             const tarvelin_request* request, tarvelin_spectra** result, tarvelin_error* error)
{
    // The error is reset only when its size is set; an error without one is never written by
    // report either.
    if (error != nullptr && error->size >= sizeof(tarvelin_error)) tarvelin_error_init(error);
    return guarded(error, [&] { return compute(channels, channel_count, sample_rate, request, result, error); });
}

// Casting the view back to its block frees all of the result's storage at once; a null result
// becomes a null pointer, whose delete does nothing.
void tarvelin_spectra_free(tarvelin_spectra* result)
{
    // The view is the block's first member.
    delete reinterpret_cast<SpectraBlock*>(result);
}

int tarvelin_rainflow(const double* signal, size_t count, ptrdiff_t stride, tarvelin_cycles** cycles,
                      tarvelin_error* error)
{
    if (error != nullptr && error->size >= sizeof(tarvelin_error)) tarvelin_error_init(error);
    return guarded(error, [&] { return count_cycles(signal, count, stride, cycles, error); });
}

void tarvelin_cycles_free(tarvelin_cycles* cycles)
{
    // The view is CyclesBlock's first member, so the same cast frees the three arrays with it.
    delete reinterpret_cast<CyclesBlock*>(cycles);
}

void tarvelin_half_sine_init(tarvelin_half_sine* fit)
{
    // Zeroed and given its size, so fit_pulse's known_size check accepts it.
    if (fit == nullptr) return;
    *fit = {};
    fit->size = sizeof(tarvelin_half_sine);
}

int tarvelin_fit_half_sine(const double* fn, const double* pv, size_t count, double damping, tarvelin_half_sine* fit,
                           tarvelin_error* error)
{
    if (error != nullptr && error->size >= sizeof(tarvelin_error)) tarvelin_error_init(error);
    return guarded(error, [&] { return fit_pulse(fn, pv, count, damping, fit, error); });
}

void tarvelin_read_options_init(tarvelin_read_options* options)
{
    // Zero everywhere else: no decimal comma, no stated rate, a time column present, every value
    // column read and, with a null unit, the reader's default unit.
    if (options == nullptr) return;
    *options = {};
    options->size = sizeof(tarvelin_read_options);
}

int tarvelin_record_read(const char* path, const tarvelin_read_options* options, tarvelin_record** record,
                         tarvelin_error* error)
{
    // The same reset and guard as the other calls, so a read problem or a thrown exception both
    // come back as a status.
    if (error != nullptr && error->size >= sizeof(tarvelin_error)) tarvelin_error_init(error);
    return guarded(error, [&] { return read_record(path, options, record, error); });
}

void tarvelin_record_free(tarvelin_record* record)
{
    // The view is RecordBlock's first member, so this frees the times, values and names the view
    // points into.
    delete reinterpret_cast<RecordBlock*>(record);
}

}  // extern "C"
