// What a campaign's summary and report say of each record, rebuilt from its
// folder: a failure stays a failure, warnings stay on record, and a name
// that is not UTF-8 reads the same in every row.

#include "run_batch.h"

namespace {

namespace fs = std::filesystem;
using batch_test::run_batch;
using batch_test::TempDir;
using e2e::read_file;

void copy_example(const fs::path& to) { fs::copy_file(batch_test::examples_path() / "half_sine.txt", to); }

bool holds_byte_above_ascii(const std::string& text, unsigned char byte) {
    return text.find(static_cast<char>(byte)) != std::string::npos;
}

// Two names that differ in a byte that is no UTF-8, one of them run twice
// (ok, then failed), and a third that never opens: each keeps its own
// escaped form in every table, whichever run wrote the row.
TEST(CampaignRecords, NamesThatAreNotUtf8ReadAlikeAndStayApart) {
    TempDir work;
    copy_example(work.path() / "\xff.txt");
    copy_example(work.path() / "\xfe.txt");
    ASSERT_EQ(run_batch(work.path(), {"-o", "out", "\xff.txt", "\xfe.txt"}).status, "0");
    const std::string dir = work.path().string();
    EXPECT_NE(read_file(work.path() / "out" / "\xff" / "run.json").find("\"path\": \"" + dir + "/\\\\xff.txt\""),
              std::string::npos);
    // The first fails now; the third never opened.
    fs::remove(work.path() / "\xff.txt");
    const auto run = run_batch(work.path(), {"--report", "-o", "out", "\xff.txt", "\xfd.txt"});
    EXPECT_EQ(run.status, "1");
    const std::string summary = read_file(work.path() / "out" / "summary.csv");
    const std::string report = read_file(work.path() / "out" / "report.html");
    for (const std::string& table : {summary, report})
        for (unsigned char byte : {0xfd, 0xfe, 0xff}) EXPECT_FALSE(holds_byte_above_ascii(table, byte)) << table;
    EXPECT_NE(summary.find(dir + "/\\xff.txt,,failed,\\xff.txt: cannot open: "), std::string::npos) << summary;
    EXPECT_NE(summary.find(dir + "/\\xfd.txt,,failed,\\xfd.txt: cannot open: "), std::string::npos) << summary;
    EXPECT_NE(summary.find(dir + "/\\xfe.txt,,ok,"), std::string::npos) << summary;
    // Rebuilt from the folders alone, the same rows (in name order).
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "-o", "out"}).status, "0");
    const std::string rebuilt = read_file(work.path() / "out" / "summary.csv");
    for (const char* name : {"\\xfd", "\\xfe", "\\xff"}) {
        const std::string row = dir + "/" + name + ".txt,";
        ASSERT_NE(summary.find(row), std::string::npos) << row;
        const std::string line = summary.substr(summary.find(row), summary.find('\n', summary.find(row)) - summary.find(row));
        EXPECT_NE(rebuilt.find(line), std::string::npos) << line;
    }
    for (const char* name : {"\\xfd.txt", "\\xfe.txt", "\\xff.txt"})
        EXPECT_NE(report.find(name), std::string::npos) << name;
}

// The report rebuilt after split runs: the failure of a record's latest run
// is shown failed, its earlier spectrum not drawn as current; the warnings
// of a record that ran are listed in its section.
TEST(CampaignRecords, ReportShowsFailuresAndWarningsFromTheFolders) {
    TempDir work;
    copy_example(work.path() / "a.txt");
    copy_example(work.path() / "b.txt");
    ASSERT_EQ(run_batch(work.path(), {"--quiet", "-o", "out", "a.txt"}).status, "0");
    ASSERT_EQ(run_batch(work.path(), {"--quiet", "--start=4900", "-o", "out", "b.txt"}).status, "0");
    e2e::write_file(work.path() / "a.txt", "0 1\n");
    ASSERT_EQ(run_batch(work.path(), {"--quiet", "-o", "out", "a.txt"}).status, "1");
    fs::remove(work.path() / "out" / "summary.csv");
    ASSERT_EQ(run_batch(work.path(), {"--summarize", "--report", "-o", "out"}).status, "0");
    const std::string report = read_file(work.path() / "out" / "report.html");
    EXPECT_NE(report.find("2 results, 1 failed"), std::string::npos);
    EXPECT_NE(report.find("a.txt:1: only one sample; a record needs two"), std::string::npos);
    EXPECT_EQ(report.find("<h3>a"), std::string::npos) << "the earlier spectrum of a is drawn";
    EXPECT_NE(report.find("<ul class=\"warnings\">\n<li>warning: the grid has only 2 frequencies</li>\n</ul>"),
              std::string::npos);
}

}  // namespace
