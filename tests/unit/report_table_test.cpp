// The folder a campaign's records share, from which the report names them.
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

}  // namespace
}  // namespace tarvelin
