#include "input/strict_record.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "input/column_header.h"
#include "input/number_text.h"
#include "input/plain_number.h"
#include "input/scan_time_history.h"

namespace tarvelin {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The record read a line at a time from chunks of a fixed buffer, one byte
// beyond which is always there to hold a line's end: a number at the end of
// a line is then followed by a character inside the buffer, as the number
// reader needs.
struct LineSource {
    std::FILE* stream = nullptr;
    // Uninitialised: only the pages a short record fills cost memory.
    std::unique_ptr<char[]> buffer{new char[longest_record_line + 1]};
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_eof = false;
    bool at_start = true;
    bool failed = false;
    int error = 0;
    std::uint64_t line = 0;
    std::size_t last_break = 0;  // the last '\n' read, at or after pos; len when there is none
    Sha256* digest = nullptr;    // fed every byte read, when given
    std::uint64_t bytes_read = 0;
    std::size_t chunk = longest_record_line;  // the most one refill reads
    bool unbroken = false;  // the line last read ended the source without a line break
};

// Where the last whole line in the buffer ends, found once a refill.
void find_last_break(LineSource& s)
{
    s.last_break = s.len;
    for (std::size_t i = s.len; i > s.pos; --i) {
        if (s.buffer[i - 1] == '\n') {
            s.last_break = i - 1;
            return;
        }
    }
}

// Keeps the unread bytes and reads more behind them; false when nothing
// more could be read.
bool refill(LineSource& s)
{
    const std::size_t unread = s.len - s.pos;
    if (s.pos > 0 && unread > 0) std::memmove(s.buffer.get(), s.buffer.get() + s.pos, unread);
    s.pos = 0;
    s.len = unread;
    errno = 0;
    const std::size_t got =
        std::fread(s.buffer.get() + s.len, 1, std::min(s.chunk, longest_record_line - s.len), s.stream);
    if (s.digest) s.digest->update(s.buffer.get() + s.len, got);
    s.bytes_read += got;
    s.len += got;
    if (got == 0) {
        s.at_eof = true;
        s.failed = std::ferror(s.stream) != 0;
        s.error = errno;
    }
    // Editors on Windows start a text file with a UTF-8 byte order mark,
    // which is no part of the record. fread stops short only at the end, so
    // the first read holds the mark whole if there is one.
    if (s.at_start && s.len >= 3 && std::memcmp(s.buffer.get(), "\xEF\xBB\xBF", 3) == 0) s.pos = 3;
    s.at_start = false;
    find_last_break(s);
    return got > 0;
}

enum class LineRead { line, end, too_long };

// The next line, [begin, end), without its line break; *end is readable.
LineRead next_line(LineSource& s, const char*& begin, const char*& end)
{
    for (;;) {
        const char* from = s.buffer.get() + s.pos;
        if (const void* nl = std::memchr(from, '\n', s.len - s.pos)) {
            begin = from;
            end = static_cast<const char*>(nl);
            s.pos = static_cast<std::size_t>(end - s.buffer.get()) + 1;
            ++s.line;
            return LineRead::line;
        }
        if (s.pos == 0 && s.len == longest_record_line) return LineRead::too_long;
        if (s.at_eof || !refill(s)) {
            if (s.pos == s.len) return LineRead::end;
            s.buffer[s.len] = '\n';  // the last line, without a break of its own
            begin = s.buffer.get() + s.pos;
            end = s.buffer.get() + s.len;
            s.pos = s.len;
            s.unbroken = true;
            ++s.line;
            return LineRead::line;
        }
    }
}

// A line's fields, split by the record's separator: ' ' for any run of
// blanks (spaces and tabs alike), else the character, with blanks around
// each field dropped.
struct Fields {
    const char* at;
    const char* end;
    char separator;
};

bool next_field(Fields& f, const char*& begin, const char*& end)
{
    if (f.at > f.end) return false;
    if (f.separator == ' ') {
        while (f.at < f.end && is_blank(*f.at)) ++f.at;
        if (f.at == f.end) return false;
        begin = f.at;
        while (f.at < f.end && !is_blank(*f.at)) ++f.at;
        end = f.at;
        return true;
    }
    const void* sep = std::memchr(f.at, f.separator, static_cast<std::size_t>(f.end - f.at));
    const char* stop = sep ? static_cast<const char*>(sep) : f.end;
    begin = f.at;
    end = stop;
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    f.at = stop + 1;  // past the end once the last field is taken
    return true;
}

enum class Number { ok, not_number, out_of_range };

// A whole field as a number of the program's grammar, converted as the
// interactive reader converts the same text. With a decimal comma the comma
// stands for the point and a point is no part of a number.
Number read_field(const char* begin, const char* end, bool decimal_comma, double& value)
{
    if (begin == end) return Number::not_number;
    if (!decimal_comma && read_plain_number(begin, end + 1, value) == static_cast<std::size_t>(end - begin))
        return Number::ok;
    std::string text(begin, end);
    if (decimal_comma) {
        if (text.find('.') != std::string::npos) return Number::not_number;
        for (char& c : text)
            if (c == ',') c = '.';
    }
    if (text.empty() || match_number(text.data(), text.data() + text.size()) != text.size())
        return Number::not_number;
    return convert_number(text.data(), text.size(), value) ? Number::ok : Number::out_of_range;
}

// The text a message quotes: at most 40 characters, a cut one marked.
std::string quoted_text(const char* begin, const char* end)
{
    constexpr std::size_t most = 40;
    if (static_cast<std::size_t>(end - begin) <= most) return std::string(begin, end);
    std::size_t cut = most;
    // Not inside a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(begin[cut]) & 0xC0) == 0x80) --cut;
    return std::string(begin, begin + cut) + "...";
}

// Tabs count as blanks: files written by hand or by old programs mix them
// with spaces, and the interactive program reads those.
char find_separator(std::string_view line, bool decimal_comma)
{
    if (line.find(';') != std::string_view::npos) return ';';
    if (!decimal_comma && line.find(',') != std::string_view::npos) return ',';
    return ' ';
}

// The first field before any separator is known: up to the first blank or
// possible separator.
bool starts_with_number(const char* begin, const char* end, bool decimal_comma)
{
    const char* stop = begin;
    while (stop < end && !is_blank(*stop) && *stop != ';' && (decimal_comma || *stop != ',')) ++stop;
    double ignored;
    return read_field(begin, stop, decimal_comma, ignored) != Number::not_number;
}

std::vector<std::string> split_names(const std::string& line, char separator)
{
    std::vector<std::string> names;
    Fields f{line.data(), line.data() + line.size(), separator};
    const char* begin;
    const char* end;
    while (next_field(f, begin, end)) names.emplace_back(begin, end);
    return names;
}

bool all_digits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The steps of time stamps as they were printed: once the 5 % rule breaks,
// a time column in fixed notation with one number of decimals may still be
// even to within one unit of its last digit.
struct PrintedSteps {
    int first_decimals = -1;  // the first sample's time, -1 when not in fixed notation
    int decimals = -1;        // once the rule broke: every time's from then on
    double unit = 0.0;        // 10^-decimals s, 0 until the rule broke
    std::uint64_t broke_line = 0;  // the first line that broke the 5 % rule
    double broke_step = 0.0;
    double broke_other = 0.0;
    std::uint64_t dtmin_line = 0;  // where the smallest and largest step end
    std::uint64_t dtmax_line = 0;
};

// Header lines are kept until the first sample names the separator; a
// record that never reaches one keeps only its last few.
constexpr std::size_t headers_kept = 16;

// A field of a column read as a number that is not one, judged once the
// line's fields are counted: the time's fails the record, a channel's the
// channel.
struct FieldFault {
    int column;
    Number kind;
    std::string text;
    bool decimal_comma_reads_it;
};

struct Reader {
    Reader(const StrictReadOptions& o, std::vector<RecordStore>& s) : options(o), stores(s)
    {
        found.time_column = o.time_column;
    }
    const StrictReadOptions& options;
    std::vector<RecordStore>& stores;
    StrictRecord found;
    LineSource source;
    char separator = ' ';
    std::uint64_t first_sample_line = 0;
    std::vector<std::string> headers;
    std::vector<double> values;  // the current sample's fields
    std::vector<char> read_as_number;  // per column, once known: the time and the channels read
    bool every_column_read = true;     // so far as known
    std::vector<FieldFault> faults;    // the current line's fields that are not numbers
    bool trailing_separator = false;   // every line ends with the separator
    std::uint64_t empty_row_line = 0;  // the first of the lines of separators alone met last
    std::string empty_row_text;
    bool channels_only = false;  // stop once the first sample line has named the channels
    const char* line_begin = nullptr;  // the sample line being taken, its time first
    double previous = 0.0;
    double dtmin = +1e90;
    double dtmax = -1e90;
    PrintedSteps printed;
};

bool stop(Reader& r, RecordProblemKind kind)
{
    r.found.problem.kind = kind;
    r.found.problem.line = r.source.line;
    return false;
}

bool stop_at_text(Reader& r, RecordProblemKind kind, const char* begin, const char* end)
{
    r.found.problem.text = quoted_text(begin, end);
    return stop(r, kind);
}

// Digits after the decimal point of the time at the start of a sample line
// when it is printed in fixed notation ("0.000019": 6, "12": 0); -1 for one
// with an exponent or anything else. The line's end is readable, as every
// line's is.
int fixed_decimals(const char* p, bool decimal_comma)
{
    while (is_blank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    const char point = decimal_comma ? ',' : '.';
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    int decimals = 0;
    if (*p == point) {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++decimals;
    }
    const bool letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    return digits + decimals == 0 || letter ? -1 : decimals;
}

// How far a step may lie from the mean step when times are printed to
// unit: one unit, and the few units in the last place that reading the
// times into doubles and subtracting them can add.
double printed_tolerance(double unit, double first, double last)
{
    return unit * (1 + 1e-9) + 8 * DBL_EPSILON * std::max(std::fabs(first), std::fabs(last));
}

bool stop_printed_uneven(Reader& r, double step, double other)
{
    r.found.problem.value = step;
    r.found.problem.other = other;
    r.found.problem.printed_unit = r.printed.unit;
    return stop(r, RecordProblemKind::uneven_step);
}

// Each time after the 5 % rule broke: printed with the same decimals, and
// no two steps further apart than two units of the last digit (both within
// one of a mean that can only lie between them). A time printed otherwise
// leaves the 5 % rule broken where it broke.
bool check_printed_step(Reader& r, double time, bool widened)
{
    PrintedSteps& printed = r.printed;
    if (fixed_decimals(r.line_begin, r.options.decimal_comma) != printed.decimals) {
        r.found.problem.value = printed.broke_step;
        r.found.problem.other = printed.broke_other;
        stop(r, RecordProblemKind::uneven_step);
        r.found.problem.line = printed.broke_line;
        return false;
    }
    if (!widened || r.dtmax - r.dtmin <= 2 * printed_tolerance(printed.unit, r.found.first_time, time)) return true;
    const double step = time - r.previous;
    return stop_printed_uneven(r, step, step == r.dtmin ? r.dtmax : r.dtmin);
}

// The 5 % rule has just broken at this line (the problem holds the step
// and the one it differs from): false unless this time and the first are
// printed in fixed notation with one number of decimals.
bool start_printed_steps(Reader& r)
{
    PrintedSteps& printed = r.printed;
    const int decimals = fixed_decimals(r.line_begin, r.options.decimal_comma);
    // Beyond 300 decimals the unit is below the smallest normal double.
    if (decimals < 0 || decimals > 300 || decimals != printed.first_decimals) return false;
    printed.decimals = decimals;
    printed.unit = std::pow(10.0, -decimals);
    printed.broke_line = r.source.line;
    printed.broke_step = r.found.problem.value;
    printed.broke_other = r.found.problem.other;
    return true;
}

// Once every time is read: the smallest and largest step within one unit
// of the mean step, else the earlier of the two that is not (and the other,
// which it differs from by more than 5 %).
bool check_printed_mean(Reader& r)
{
    StrictRecord& f = r.found;
    const double mean = (f.last_time - f.first_time) / static_cast<double>(f.count - 1);
    const double tolerance = printed_tolerance(r.printed.unit, f.first_time, f.last_time);
    const bool low = !(mean - r.dtmin <= tolerance);
    const bool high = !(r.dtmax - mean <= tolerance);
    if (!low && !high) {
        f.printed_unit = r.printed.unit;
        return true;
    }
    const bool name_low = low && (!high || r.printed.dtmin_line < r.printed.dtmax_line);
    r.source.line = name_low ? r.printed.dtmin_line : r.printed.dtmax_line;
    return stop_printed_uneven(r, name_low ? r.dtmin : r.dtmax, name_low ? r.dtmax : r.dtmin);
}

// With a stated rate the record is timed by it, from 0; the time column, if
// any, only gives its own mean rate to check it against.
void take_stated_rate(Reader& r)
{
    StrictRecord& f = r.found;
    const double steps = static_cast<double>(f.count - 1);
    if (r.options.time_column && f.last_time > f.first_time) f.time_column_rate = steps / (f.last_time - f.first_time);
    f.stated_rate = r.options.sample_rate;
    f.first_time = 0.0;
    f.last_time = steps / r.options.sample_rate;
}

// A line without the separator a spreadsheet leaves at the end of each.
std::string_view without_trailing_separator(const Reader& r, std::string_view line)
{
    if (!r.trailing_separator || line.empty() || line.back() != r.separator) return line;
    line.remove_suffix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    return line;
}

// The columns' titles from the last header with a sample's number of fields.
std::vector<ColumnTitle> column_titles(const Reader& r)
{
    for (auto h = r.headers.rbegin(); h != r.headers.rend(); ++h) {
        const std::vector<std::string> fields = header_fields(without_trailing_separator(r, *h), r.separator);
        if (fields.size() != static_cast<std::size_t>(r.found.columns)) continue;
        std::vector<ColumnTitle> titles;
        for (const std::string& field : fields) titles.push_back(column_title(field));
        return titles;
    }
    return {};
}

int first_value_column(const Reader& r) { return r.options.time_column ? 2 : 1; }

bool stop_at_column(Reader& r, RecordProblemKind kind, const RecordChannel& channel)
{
    r.found.problem.column = channel.column;
    r.found.problem.name = channel.name;
    stop(r, kind);
    r.found.problem.line = 0;  // the header's, whichever line it was
    return false;
}

// The unit given for a channel by the options, if any.
const AccelerationUnit* given_unit(const Reader& r, const RecordChannel& channel)
{
    for (const ColumnUnit& named : r.options.column_units)
        if (!channel.name.empty() && named.name == channel.name) return &named.unit;
    return r.options.unit_given ? &r.options.unit : nullptr;
}

// The channel's unit from its header's annotation and the options.
bool set_channel_unit(Reader& r, RecordChannel& channel, const ColumnTitle* title)
{
    const AccelerationUnit* given = given_unit(r, channel);
    channel.unit = given ? *given : r.options.unit;
    if (title && title->annotated) {
        const std::optional<AccelerationUnit> written = acceleration_unit_from_text(title->unit);
        r.found.problem.text = title->unit;
        if (!written) return stop_at_column(r, RecordProblemKind::unknown_unit, channel);
        if (given && *given != *written) {
            r.found.problem.other_text = acceleration_unit_name(*given);
            return stop_at_column(r, RecordProblemKind::units_disagree, channel);
        }
        r.found.problem.text.clear();
        channel.unit = *written;
    }
    channel.divide_by = one_g_in(channel.unit);
    return true;
}

bool add_channel(Reader& r, int column, const std::vector<ColumnTitle>& titles)
{
    const ColumnTitle* title = titles.empty() ? nullptr : &titles[static_cast<std::size_t>(column) - 1];
    RecordChannel channel{column, title ? title->name : std::string()};
    if (!set_channel_unit(r, channel, title)) return false;
    r.found.channels.push_back(std::move(channel));
    return true;
}

bool pick_channel(Reader& r, const std::string& wanted, const std::vector<ColumnTitle>& titles)
{
    int column = 0;
    if (all_digits(wanted)) {
        column = wanted.size() < 6 ? std::stoi(wanted) : -1;
    } else {
        // By its name, or by the whole field as written, unit included.
        for (auto k = static_cast<std::size_t>(first_value_column(r)) - 1; k < titles.size() && column == 0; ++k)
            if (titles[k].name == wanted || titles[k].field == wanted) column = static_cast<int>(k) + 1;
    }
    r.found.problem.text = wanted;
    const bool names_time = column == 1 || (!titles.empty() && (titles[0].name == wanted || titles[0].field == wanted));
    if (r.options.time_column && names_time) return stop(r, RecordProblemKind::time_is_not_a_channel);
    if (column < first_value_column(r) || column > r.found.columns) return stop(r, RecordProblemKind::no_such_channel);
    r.found.problem.text.clear();
    return add_channel(r, column, titles);
}

// Once the first sample line sets the columns: which of them to keep, and
// so which to read as numbers.
bool pick_channels(Reader& r)
{
    const std::vector<ColumnTitle> titles = column_titles(r);
    r.headers.clear();
    r.found.channels.clear();
    if (r.options.channels.empty()) {
        for (int column = first_value_column(r); column <= r.found.columns; ++column)
            if (!add_channel(r, column, titles)) return false;
    } else {
        for (const std::string& wanted : r.options.channels)
            if (!pick_channel(r, wanted, titles)) return false;
    }
    if (r.channels_only) return false;  // what was wanted is known; no problem is set
    r.found.channel_problems.assign(r.found.channels.size(), RecordProblem{});
    r.read_as_number.assign(static_cast<std::size_t>(r.found.columns), 0);
    r.read_as_number[0] = r.options.time_column ? 1 : 0;
    for (const RecordChannel& channel : r.found.channels)
        r.read_as_number[static_cast<std::size_t>(channel.column) - 1] = 1;
    r.every_column_read = std::find(r.read_as_number.begin(), r.read_as_number.end(), 0) == r.read_as_number.end();
    r.stores.resize(r.found.channels.size());
    for (RecordStore& store : r.stores) clear_store(store);
    return true;
}

// The fields of a sample line into r.values, each checked.
enum class PlainField { taken, no_more, other };

// The usual field, a plain number, read in the one sweep that also finds
// where the field ends; no_more at the end of a line of blank-separated
// fields; other, with nothing taken, to leave anything else to next_field
// and read_field.
PlainField take_plain_field(Fields& f, double& value)
{
    const char* p = f.at;
    while (p < f.end && is_blank(*p)) ++p;
    if (p == f.end) return f.separator == ' ' ? PlainField::no_more : PlainField::other;
    const std::size_t n = read_plain_number(p, f.end + 1, value);
    if (n == 0) return PlainField::other;
    p += n;
    if (f.separator == ' ') {
        if (p < f.end && !is_blank(*p)) return PlainField::other;
        f.at = p;
        return PlainField::taken;
    }
    while (p < f.end && is_blank(*p)) ++p;
    if (p < f.end && *p != f.separator) return PlainField::other;
    f.at = p + 1;  // past the end once the last field is taken
    return PlainField::taken;
}

// Before the columns are known every field is read as a number.
bool is_read_as_number(const Reader& r, std::size_t column_index)
{
    return r.read_as_number.empty() ||
           (column_index < r.read_as_number.size() && r.read_as_number[column_index] != 0);
}

// A field that is not a plain number, or of a column not read: read by
// the whole grammar into r.values (NaN, and noted in r.faults, when it is
// not a number), or only counted (0). False at the end of the line. Out of
// line, so that the sweep over plain fields keeps its registers.
[[gnu::noinline]] bool take_other_field(Reader& r, Fields& f)
{
    const char* field;
    const char* field_end;
    if (!next_field(f, field, field_end)) return false;
    double value = 0.0;
    const Number number =
        is_read_as_number(r, r.values.size()) ? read_field(field, field_end, r.options.decimal_comma, value) : Number::ok;
    if (number != Number::ok) {
        double ignored;
        r.faults.push_back({static_cast<int>(r.values.size()) + 1, number, quoted_text(field, field_end),
                            !r.options.decimal_comma && read_field(field, field_end, true, ignored) == Number::ok});
        value = std::nan("");
    }
    r.values.push_back(value);
    return true;
}

// The line's fields into r.values; those that are not numbers are NaN
// there, and in r.faults. A column that is not read holds 0.
void read_fields(Reader& r, const char* begin, const char* end)
{
    r.values.clear();
    if (!r.faults.empty()) r.faults.clear();
    Fields f{begin, end, r.separator};
    const bool plain = !r.options.decimal_comma;
    for (;;) {
        double value;
        if (plain && f.at <= f.end && (r.every_column_read || is_read_as_number(r, r.values.size()))) {
            const PlainField taken = take_plain_field(f, value);
            if (taken == PlainField::no_more) break;
            if (taken == PlainField::taken) {
                r.values.push_back(value);
                continue;
            }
        }
        if (f.at > f.end || !take_other_field(r, f)) break;  // past a separated line's last field
    }
}

void describe_fault(RecordProblem& p, const FieldFault& fault, std::uint64_t line)
{
    p.kind = fault.kind == Number::not_number ? RecordProblemKind::not_a_number : RecordProblemKind::out_of_range;
    p.line = line;
    p.column = fault.column;
    p.text = fault.text;
    p.decimal_comma_reads_it = fault.decimal_comma_reads_it;
}

// The line's faults once its fields are counted: the time's stops the
// read; a channel's fails the channel, at its first.
bool judge_faults(Reader& r)
{
    for (const FieldFault& fault : r.faults) {
        if (fault.column == 1 && r.options.time_column) {
            describe_fault(r.found.problem, fault, r.source.line);
            return false;
        }
        for (std::size_t k = 0; k < r.found.channels.size(); ++k)
            if (r.found.channels[k].column == fault.column &&
                r.found.channel_problems[k].kind == RecordProblemKind::none)
                describe_fault(r.found.channel_problems[k], fault, r.source.line);
    }
    return true;
}

bool check_field_count(Reader& r, const char* begin, const char* end)
{
    const std::size_t count = r.values.size();
    RecordProblem& p = r.found.problem;
    p.count = count;
    p.expected = r.found.columns != 0 ? static_cast<std::uint64_t>(r.found.columns) : 2;
    p.expected_line = r.found.columns != 0 ? r.first_sample_line : 0;
    p.separator = r.separator;
    if (count == 1 && r.options.time_column) return stop_at_text(r, RecordProblemKind::time_without_value, begin, end);
    if (r.found.columns == 0) return true;  // the first sample line sets the count
    return stop_at_text(r, RecordProblemKind::field_count, begin, end);
}

// The step rule of the interactive scan, which compares the smallest step
// with the largest once the record is read, checked as each step comes:
// once broken it stays broken, so the first line that breaks it is named.
// Only a new smallest or largest step can break it. Where it breaks, time
// stamps printed with one number of decimals may still be even as printed
// (see PrintedSteps), checked from then on and once the mean is known.
bool check_time(Reader& r, double time)
{
    if (r.found.count == 0) {
        r.found.first_time = time;
        if (r.options.even_steps) r.printed.first_decimals = fixed_decimals(r.line_begin, r.options.decimal_comma);
    } else {
        RecordProblem& p = r.found.problem;
        if (time < r.previous) {
            p.value = time;
            p.other = r.previous;
            return stop(r, RecordProblemKind::time_goes_back);
        }
        const double step = time - r.previous;
        bool widened = false;
        if (step < r.dtmin) {
            r.dtmin = step;
            r.printed.dtmin_line = r.source.line;
            widened = true;
        }
        if (step > r.dtmax) {
            r.dtmax = step;
            r.printed.dtmax_line = r.source.line;
            widened = true;
        }
        if (r.printed.unit != 0.0 && !check_printed_step(r, time, widened)) return false;
        if (widened && r.options.even_steps && r.printed.unit == 0.0 && r.dtmin < 0.95 * r.dtmax) {
            p.value = step;
            p.other = step == r.dtmin ? r.dtmax : r.dtmin;
            // Steps already too far apart for any printing to explain are
            // refused by the 5 % rule alone.
            if (!start_printed_steps(r) ||
                r.dtmax - r.dtmin > 2 * printed_tolerance(r.printed.unit, r.found.first_time, time)) {
                r.printed.unit = 0.0;
                return stop(r, RecordProblemKind::uneven_step);
            }
        }
    }
    r.previous = time;
    return true;
}

// Sample k's time when the rate is stated.
double stated_time(const Reader& r)
{
    return static_cast<double>(r.found.count) / r.options.sample_rate;
}

bool keep_sample(Reader& r)
{
    double time = r.values[0];
    if (r.options.time_column && !check_time(r, time)) return false;
    if (r.options.sample_rate > 0) time = stated_time(r);
    const double* values = r.values.data();
    const RecordChannel* channels = r.found.channels.data();
    RecordStore* stores = r.stores.data();
    const std::size_t count = r.found.channels.size();
    for (std::size_t k = 0; k < count; ++k) {
        const double value = values[channels[k].column - 1];
        const double unit = channels[k].divide_by;
        if (!store_sample(stores[k], time, unit == 1.0 ? value : value / unit)) {
            r.found.problem.error = stores[k].error;
            stop(r, RecordProblemKind::storage_failed);
            r.found.problem.line = 0;  // the temporary file's failure, not the line's
            return false;
        }
    }
    ++r.found.count;
    return true;
}

// A line of the record's separators alone, as a spreadsheet writes an
// empty row.
bool is_empty_row(const Reader& r, const char* begin, const char* end)
{
    if (r.separator == ' ' || *begin != r.separator) return false;
    for (const char* p = begin; p < end; ++p)
        if (*p != r.separator && !is_blank(*p)) return false;
    return true;
}

// Where the line's fields end: before the separator that ends every line.
const char* fields_end(const Reader& r, const char* begin, const char* end)
{
    const std::string_view line = without_trailing_separator(r, std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return begin + line.size();
}

bool take_first_sample_line(Reader& r, const char* begin, const char* end)
{
    r.separator = find_separator(std::string_view(begin, static_cast<std::size_t>(end - begin)),
                                 r.options.decimal_comma);
    r.trailing_separator = r.separator != ' ' && end[-1] == r.separator;
    const char* stop_at = fields_end(r, begin, end);
    read_fields(r, begin, stop_at);
    if (!r.faults.empty() && r.faults.front().column == 1) return judge_faults(r);
    if (!check_field_count(r, begin, end)) return false;
    r.found.columns = static_cast<int>(r.values.size());
    r.first_sample_line = r.source.line;
    return pick_channels(r) && judge_faults(r) && keep_sample(r);
}

// A line after the first sample's, its blanks around trimmed. Inline: it
// is every line's path but the plain sweep's.
[[gnu::always_inline]] inline bool take_sample_line(Reader& r, const char* begin, const char* end)
{
    read_fields(r, begin, fields_end(r, begin, end));
    if (!r.faults.empty() && r.faults.front().column == 1 && !r.source.unbroken) return judge_faults(r);
    if (r.values.size() != static_cast<std::size_t>(r.found.columns)) {
        // An acquisition stopped mid-write leaves a last line that is short.
        if (r.source.unbroken && r.values.size() < static_cast<std::size_t>(r.found.columns)) {
            r.found.cut_off_line = r.source.line;
            r.found.cut_off_text = quoted_text(begin, end);
            r.found.cut_off_fields = r.values.size();
            return true;
        }
        if (!check_field_count(r, begin, end)) return false;
    }
    return (r.faults.empty() || judge_faults(r)) && keep_sample(r);
}

// The first of the rows of separators alone met before a line that is not
// one, read, and refused, as any line: such rows only end a record.
[[gnu::noinline]] bool take_empty_rows_met(Reader& r)
{
    const std::string row = r.empty_row_text;
    const std::uint64_t line = r.source.line;
    const bool unbroken = r.source.unbroken;
    r.source.line = r.empty_row_line;
    r.source.unbroken = false;
    const bool taken = take_sample_line(r, row.data(), row.data() + row.size());
    r.source.unbroken = unbroken;
    if (!taken) return false;
    r.source.line = line;
    r.empty_row_line = 0;
    return true;
}

bool take_line(Reader& r, const char* begin, const char* end)
{
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    // A '\r' left inside the line ends lines of its own, which would else
    // be read as one line of every sample's fields ("only one sample").
    if (std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)))
        return stop(r, RecordProblemKind::lone_carriage_return);
    if (begin == end || *begin == '#' || *begin == '%') return true;
    r.line_begin = begin;
    if (r.found.columns == 0) {
        if (starts_with_number(begin, end, r.options.decimal_comma)) return take_first_sample_line(r, begin, end);
        if (r.headers.size() == headers_kept) r.headers.erase(r.headers.begin());
        r.headers.emplace_back(begin, end);
        return true;
    }
    if (is_empty_row(r, begin, end)) {
        if (r.empty_row_line == 0) {
            r.empty_row_line = r.source.line;
            r.empty_row_text.assign(begin, end);
        }
        return true;
    }
    if (r.empty_row_line != 0 && !take_empty_rows_met(r)) return false;
    return take_sample_line(r, begin, end);
}

// What the whole record must hold once every line is read.
void check_whole_record(Reader& r)
{
    StrictRecord& f = r.found;
    f.last_time = r.previous;
    f.dtmin = r.dtmin;
    f.dtmax = r.dtmax;
    if (r.source.failed) {
        f.problem.error = r.source.error;
        r.source.line = 0;  // the system's failure, not a line's
        stop(r, RecordProblemKind::read_failed);
    } else if (f.count == 0) {
        r.source.line = 0;
        stop(r, RecordProblemKind::no_samples);
    } else if (f.count == 1) {
        r.source.line = r.first_sample_line;
        stop(r, RecordProblemKind::one_sample);
    } else if (r.printed.unit != 0.0 && !check_printed_mean(r)) {
        return;
    } else if (r.options.sample_rate > 0) {
        take_stated_rate(r);
    } else {
        RecordTiming timing;
        if (!set_record_timing(timing, static_cast<std::uint32_t>(f.count), f.first_time, f.last_time)) {
            f.problem.value = f.first_time;
            f.problem.other = f.last_time;
            r.source.line = 0;
            stop(r, RecordProblemKind::no_time_step);
        }
    }
}

// The usual line of a record of blank-separated plain numbers, read in one
// sweep with no search for its end first: true when it was such a line,
// its fields in r.values and the source past it; false, with nothing
// taken, to leave the line to next_line and take_line, which read any line
// and word what is wrong with it.
bool take_plain_line(Reader& r)
{
    LineSource& s = r.source;
    const char* p = s.buffer.get() + s.pos;
    // A line break there stops every blank skip and ends every number.
    const char* limit = s.buffer.get() + s.last_break;
    r.line_begin = p;
    double* values = r.values.data();
    for (int k = 0; k < r.found.columns; ++k) {
        // A '\r' before a field ends a line of its own: take_line says so.
        while (is_blank(*p) && *p != '\r') ++p;
        const std::size_t n = read_plain_number(p, limit + 1, values[k]);
        if (n == 0) return false;
        p += n;
        if (!is_blank(*p) && *p != '\n') return false;
    }
    while (is_blank(*p)) ++p;
    if (*p != '\n') return false;
    s.pos = static_cast<std::size_t>(p - s.buffer.get()) + 1;
    ++s.line;
    return true;
}

// Whether the next line may be taken by take_plain_line: the record's
// columns known, blank-separated, with decimal points, and a whole line
// in the buffer.
bool plain_line_ahead(const Reader& r)
{
    return r.found.columns != 0 && r.separator == ' ' && !r.options.decimal_comma &&
           r.source.last_break < r.source.len && r.source.pos <= r.source.last_break &&
           r.values.size() == static_cast<std::size_t>(r.found.columns);
}

// The usual lines ahead, each taken by take_plain_line, in a loop of its
// own: its few registers are not shared with the rest of the read. False
// when a sample could not be kept.
[[gnu::noinline]] bool take_plain_lines(Reader& r)
{
    while (plain_line_ahead(r) && take_plain_line(r))
        if (!keep_sample(r)) return false;
    return true;
}

}  // namespace

StrictRecord read_strict_record(std::FILE* stream, const StrictReadOptions& options, std::vector<RecordStore>& stores)
{
    Reader r(options, stores);
    r.source.stream = stream;
    r.source.digest = options.digest;
    const char* begin = nullptr;
    const char* end = nullptr;
    for (;;) {
        if (plain_line_ahead(r) && !take_plain_lines(r)) return r.found;
        const LineRead read = next_line(r.source, begin, end);
        if (read == LineRead::end) break;
        if (read == LineRead::too_long) {
            r.found.problem.count = longest_record_line;
            ++r.source.line;
            const bool lone_returns = std::memchr(r.source.buffer.get(), '\r', longest_record_line - 1) != nullptr;
            stop(r, lone_returns ? RecordProblemKind::lone_carriage_return : RecordProblemKind::line_too_long);
            return r.found;
        }
        if (!take_line(r, begin, end)) return r.found;
    }
    check_whole_record(r);
    r.found.bytes_read = r.source.bytes_read;
    return r.found;
}

StrictRecord read_record_channels(std::FILE* stream, const StrictReadOptions& options)
{
    std::vector<RecordStore> none;
    Reader r(options, none);
    r.channels_only = true;
    r.source.stream = stream;
    // The header and first sample are near the start: a campaign's check
    // reads little of each record.
    r.source.chunk = std::size_t{1} << 16;
    const char* begin = nullptr;
    const char* end = nullptr;
    for (;;) {
        const LineRead read = next_line(r.source, begin, end);
        if (read != LineRead::line || !take_line(r, begin, end)) break;
    }
    return r.found;
}

std::vector<std::string> record_fields(const std::string& line, bool decimal_comma)
{
    return split_names(line, find_separator(line, decimal_comma));
}

bool record_number(const std::string& field, bool decimal_comma, double& value)
{
    return read_field(field.data(), field.data() + field.size(), decimal_comma, value) == Number::ok;
}

}  // namespace tarvelin
