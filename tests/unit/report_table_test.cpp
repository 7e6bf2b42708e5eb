// The folder a campaign's records share, from which the report names them,
// and the quality checks the campaign's table shows.
#include "results/report_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelin {
namespace {

TEST(CommonFolder, DeepestFolderEveryRecordLiesIn)
{
    const struct {
        std::vector<std::string> paths;
        std::string folder;
    } cases[] = {
        {{"/lab/drops/d01.csv"}, "/lab/drops"},
        {{"/lab/drops/a/d01.csv", "/lab/drops/b/d02.csv", "/lab/drops/d03.csv"}, "/lab/drops"},
        // Folder names are compared whole: /lab/drop is not in /lab/drops.
        {{"/lab/drops/d01.csv", "/lab/drop/d02.csv"}, "/lab"},
        {{"/lab/x/../drops/d01.csv", "/lab/drops/d02.csv"}, "/lab/drops"},
        // Sharing the root alone is sharing nothing worth leaving out.
        {{"/lab/d01.csv", "/tmp/d02.csv"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(common_folder(c.paths), c.folder) << c.paths.size() << " paths";
}

SummaryRow ok_row(const std::string& record, const std::string& quality)
{
    SummaryRow row;
    row.record = record;
    row.status = "ok";
    row.numbers.assign(8, "1");
    row.quality = quality;
    return row;
}

// A quality ok throughout is said once above the table; a check raised
// gets the column, marked, whatever the other rows say.
TEST(CampaignTable, QualityColumnOnlyWhenSomethingWasRaised)
{
    const std::string clean = campaign_table_html({ok_row("/lab/a.txt", "ok"), ok_row("/lab/b.txt", "ok")});
    EXPECT_NE(clean.find("no quality check raised"), std::string::npos) << clean;
    EXPECT_EQ(clean.find("<th>quality</th>"), std::string::npos) << clean;

    const std::string raised =
        campaign_table_html({ok_row("/lab/a.txt", "ok"), ok_row("/lab/b.txt", "zero_shift; clipping")});
    EXPECT_EQ(raised.find("no quality check raised"), std::string::npos) << raised;
    EXPECT_NE(raised.find("<th>quality</th>"), std::string::npos) << raised;
    EXPECT_NE(raised.find("<td class=\"quality\">ok</td>"), std::string::npos) << raised;
    EXPECT_NE(raised.find("<td class=\"quality raised\">zero_<wbr>shift; clipping</td>"), std::string::npos) << raised;
}

}  // namespace
}  // namespace tarvelin
