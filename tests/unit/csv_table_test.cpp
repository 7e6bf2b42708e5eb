// Reading CSV back: the report's table is the summary's text read again.
#include "results/csv_table.h"

#include <gtest/gtest.h>

#include "results/campaign_summary.h"

namespace tarvelin {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// LF and CRLF both end a row, and a final line end opens no new row: empty text gives no rows, a
// lone line end one row of one empty field. Quoted fields keep commas, doubled quotes and line
// breaks.
TEST(CsvRows, UndoesQuotingAndTakesEveryLineEnd)
{
    struct Case {
        const char* text;
        Rows rows;
    };
    const Case cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,\r\n", {{"a", "b"}, {"1", ""}}},
        {"a,\"b,c\"\n\"x \"\"y\"\"\",\"two\nlines\"", {{"a", "b,c"}, {"x \"y\"", "two\nlines"}}},
        {"", {}},
        {"\n", {{""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_rows(c.text), c.rows) << c.text;
}

// A quote and comma in the record, a comma in the channel and a line break in the message must all
// survive writing and reading back.
TEST(CsvRows, ReadsTheSummaryBackFieldForField)
{
    SummaryRow row = failed_row("/d/a \"b\",c.txt", "a.txt:3: 'x' is not a number (column 2)\nsecond");
    row.channel = "ax, G";
    const Rows rows = csv_rows(summary_text({row}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], row.record);
    EXPECT_EQ(rows[1][1], row.channel);
    EXPECT_EQ(rows[1][3], row.message);
    EXPECT_EQ(rows[1].size(), rows[0].size());
}

}  // namespace
}  // namespace tarvelin
