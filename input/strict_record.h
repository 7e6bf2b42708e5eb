#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/acceleration_unit.h"
#include "input/sha256.h"
#include "input/record_store.h"

namespace tarvelin {

// The record format tarvelin-batch reads, where every line is one of:
//   a sample: a time, then one value per channel, all numbers of the
//     program's grammar, as many fields as the first sample line has;
//   a header: any line before the first sample whose first field is not a
//     number; the last one with as many fields as a sample names the columns;
//   a comment: a line whose first non-blank character is '#' or '%';
//   a blank line.
// Without a time column (a rate stated instead), a sample is one value per
// channel and nothing else.
// The steps are even when they lie within 5 % of each other, or when the
// times are printed in fixed notation with one number of decimals on every
// line and every step lies within one unit of that last digit of the mean
// step: a 51.2 kHz record printed to the microsecond has steps of 19 and
// 20 us.
// Fields are separated by blanks (spaces and tabs, in any mix), ',' or ';',
// found from the first sample line and then required of every line; when
// the first sample line ends with the separator, each line may too (a
// spreadsheet's export), and lines of separators alone may end the record.
// A header field may be quoted, and may end with its unit in brackets or
// parentheses. Columns that are not channels read are only counted, and a
// value field that is not a number fails its channel alone. With a decimal comma
// the comma is the decimal point and never a separator. Times must ascend;
// a line break may be a Windows one and the file may start with a UTF-8
// byte order mark. A last line without a line break and with too few fields
// is dropped, and said to be. Anything else stops the read at its line, so no sample
// is ever dropped in silence.

enum class RecordProblemKind {
    none,
    not_a_number,         // text: the field; column
    out_of_range,         // text: the field; column: beyond a double
    field_count,          // text: the line; count: its fields; expected: a sample's
    time_without_value,   // text: the line; expected: a sample's fields
    time_goes_back,       // value: the time; other: the one before
    uneven_step,          // value: the step; other: the step it differs from
    line_too_long,        // count: the longest line taken
    no_samples,
    one_sample,
    no_time_step,         // value, other: the first and last time
    no_such_channel,      // text: the channel as asked for
    time_is_not_a_channel,// text: the channel as asked for
    read_failed,          // error: errno
    storage_failed,       // error: errno of the temporary file
    lone_carriage_return, // a line break of '\r' alone (classic Mac OS), not read as one
    unknown_unit,         // text: the unit as written; column, name: the column's
    units_disagree,       // text: the header's unit; other_text: the option's; column, name
};

// What stopped a read, as data the front end words: where (line 0 when the
// problem is the whole record's), the offending text and what was expected.
struct RecordProblem {
    RecordProblemKind kind = RecordProblemKind::none;
    std::uint64_t line = 0;
    int column = 0;  // the field's number, the time being 1
    std::string text;
    std::uint64_t count = 0;
    std::uint64_t expected = 0;
    std::uint64_t expected_line = 0;  // the first sample line, which set the count
    char separator = ' ';             // the record's, for the field count's message
    double value = 0.0;
    double other = 0.0;
    int error = 0;
    bool decimal_comma_reads_it = false;  // not_a_number: the field is one with a decimal comma
    double printed_unit = 0.0;  // uneven_step of printed time stamps: one unit of their last digit
    std::string name;           // the column's name, for a problem of a column's unit
    std::string other_text;
};

struct StrictReadOptions {
    bool decimal_comma = false;
    bool even_steps = true;     // steps may differ by 5 % at most (off when resampling evens them)
    // The unit of a value column: the one its header writes after its name
    // ("az [m/s^2]"), else the one given for its name, else `unit`. Each
    // value is divided by one G in its unit before it is kept. A unit
    // given (unit_given, or by name) that the header contradicts is a
    // problem, as is one the header writes that is not understood.
    AccelerationUnit unit = AccelerationUnit::g;
    bool unit_given = false;
    std::vector<ColumnUnit> column_units;
    std::vector<std::string> channels;  // header names or column numbers; empty: every value column
    // A rate the user states (samples/s): sample k is then at k / sample_rate
    // s, and the time column, if any, is only checked against it. 0: the
    // time column's rate.
    double sample_rate = 0.0;
    bool time_column = true;  // false: every column a channel, sample_rate required
    Sha256* digest = nullptr;  // when given, fed every byte of the record as it is read
};

// A value column the read kept, in the order asked for.
struct RecordChannel {
    int column = 0;    // the column's number in the file, the time being 1
    std::string name;  // its header name without its unit, empty without a header
    AccelerationUnit unit = AccelerationUnit::g;
    double divide_by = 1.0;  // one G in its unit
};

struct StrictRecord {
    RecordProblem problem;
    int columns = 0;  // fields of a sample line
    std::vector<RecordChannel> channels;
    // A field of a channel's column that is not a number fails that channel
    // alone: the first one, for channels[k] (kind none while it is sound).
    // Its samples from there on are not numbers and are not to be used.
    std::vector<RecordProblem> channel_problems;
    std::uint64_t count = 0;
    double first_time = 0.0;
    double last_time = 0.0;
    double dtmin = 0.0;  // smallest and largest step
    double dtmax = 0.0;
    bool time_column = true;
    // The steps broke the 5 % rule but every one lies within one unit of
    // the time stamps' last printed digit (this unit, s) of the mean step:
    // the record is even as printed. 0 when the 5 % rule held.
    double printed_unit = 0.0;
    double stated_rate = 0.0;       // the rate stated, when one was: first_time 0, last_time (count-1)/rate
    double time_column_rate = 0.0;  // with a stated rate: the time column's mean rate, 0 without one
    std::uint64_t bytes_read = 0;  // the whole record's, once it is read without a problem
    // The last line, when it ended without a line break and with fewer
    // fields than a sample (an acquisition stopped mid-write): dropped.
    std::uint64_t cut_off_line = 0;
    std::string cut_off_text;
    std::uint64_t cut_off_fields = 0;
};

// The columns that are channels: all but the time column.
inline int value_columns(const StrictRecord& record) { return record.columns - (record.time_column ? 1 : 0); }

// Longest line the reader holds whole; longer ones are refused.
inline constexpr std::size_t longest_record_line = std::size_t{1} << 20;

// Reads the whole record from stream once and keeps each channel's samples
// (time, value) in its own store, stores[k] for channels[k]: memory grows
// with the channels, never with the record's length. Stops at the first
// problem, which it describes.
StrictRecord read_strict_record(std::FILE* stream, const StrictReadOptions& options,
                                std::vector<RecordStore>& stores);

// Only as far as the first sample line: the record's columns and the
// channels the read keeps, as read_strict_record finds them, or the problem
// met before them; a record with no sample line has no channels.
StrictRecord read_record_channels(std::FILE* stream, const StrictReadOptions& options);

// A line of another small file the user writes beside the records (a
// requirement), read by the records' own rules: its fields as a sample
// line's are split (the separator found from the line itself), and a field
// as a number of the program's grammar (false for anything else, one
// beyond a double included).
std::vector<std::string> record_fields(const std::string& line, bool decimal_comma);
bool record_number(const std::string& field, bool decimal_comma, double& value);

}  // namespace tarvelin
