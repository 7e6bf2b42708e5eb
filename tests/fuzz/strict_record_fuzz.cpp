// tarvelin-batch's strict reader on arbitrary bytes, against the slow model
// of the same rules: the same samples of every channel, bit for bit, or the
// same first line that stops the record, for the same reason; the same
// channels failed alone, at the same lines, and the same cut-off last line. The first
// byte chooses a decimal comma and whether steps must be even.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input/strict_record.h"
#include "record_model.h"

using namespace tarvelin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    StrictReadOptions options;
    options.decimal_comma = (data[0] & 1) != 0;
    options.even_steps = (data[0] & 2) == 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const model::RecordRead want = model::read_record({text, length}, options.decimal_comma, options.even_steps);

    std::FILE* stream = std::tmpfile();
    FUZZ_CHECK(stream != nullptr);
    FUZZ_CHECK(std::fwrite(text, 1, length, stream) == length);
    std::rewind(stream);
    // One set of stores for every input, as a batch worker keeps one.
    static std::vector<RecordStore> stores;
    const StrictRecord got = read_strict_record(stream, options, stores);
    std::fclose(stream);

    // The units a header writes after its names are its parser's business,
    // not this model's: a unit not understood stops the read at the first
    // sample line, every line before it accepted.
    if (got.problem.kind == RecordProblemKind::unknown_unit) {
        FUZZ_CHECK(want.first_sample_line != 0);
        FUZZ_CHECK(want.problem == RecordProblemKind::none || want.problem == RecordProblemKind::one_sample ||
                   want.line == 0 || want.line > want.first_sample_line);
        return 0;
    }
    FUZZ_CHECK(got.problem.kind == want.problem);
    FUZZ_CHECK(got.problem.line == want.line);
    if (want.problem != RecordProblemKind::none) return 0;
    FUZZ_CHECK(got.count == want.rows.size());
    FUZZ_CHECK(got.channels.size() + 1 == want.rows.front().size());
    FUZZ_CHECK(got.cut_off_line == want.cut_off);
    for (std::size_t k = 0; k < got.channels.size(); ++k) {
        FUZZ_CHECK(got.channel_problems[k].kind == want.channel_problems[k]);
        FUZZ_CHECK(got.channel_problems[k].line == want.channel_lines[k]);
        if (want.channel_lines[k] != 0) continue;  // its samples are not to be used
        RecordCursor cursor;
        FUZZ_CHECK(rewind_store(stores[k], cursor));
        std::vector<double> times(got.count), values(got.count);
        FUZZ_CHECK(read_store_block(stores[k], cursor, times.data(), values.data(), static_cast<int>(got.count)) ==
                   static_cast<int>(got.count));
        for (std::size_t i = 0; i < got.count; ++i) {
            FUZZ_CHECK(model::same_double(times[i], want.rows[i][0]));
            FUZZ_CHECK(model::same_double(values[i], want.rows[i][k + 1]));
        }
    }
    return 0;
}
