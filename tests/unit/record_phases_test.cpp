// The run's phases where a front end cannot see them: which files count as
// the run's own, and the peak a front end reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "results/output_file.h"
#include "results/spectrum_files.h"
#include "run/record_phases.h"

using namespace tarvelin;

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        char pattern[] = "/tmp/tarvelin_phases_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDir() { fs::remove_all(path); }
};

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string read(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only files the run itself created are listed, and removing them never
// takes a file that has come to bear one of their names since.
TEST(CreatedFiles, OnlyWhatTheRunMadeAndStillIsIt)
{
    ScratchDir dir;
    OutputPlace place;
    place.dir = dir.path.string();
    fs::create_directory(dir.path / "taken");  // a folder where a result would go

    OutputFile made, refused, replaced;
    ASSERT_EQ(create_output_file(made, place, "made.txt").kind, FileError::none);
    EXPECT_EQ(create_output_file(refused, place, "taken").kind, FileError::create_failed);
    ASSERT_EQ(create_output_file(replaced, place, "replaced.txt").kind, FileError::none);
    close_output_file(made);
    close_output_file(replaced);
    ASSERT_EQ(place.created.size(), 2u);

    // Someone else's file now bears the second name (the run's is moved
    // aside, not deleted, so the system cannot give its number to the new one).
    fs::rename(dir.path / "replaced.txt", dir.path / "moved.txt");
    write(dir.path / "replaced.txt", "someone else's");
    remove_created_files(place);

    EXPECT_FALSE(fs::exists(dir.path / "made.txt"));
    EXPECT_TRUE(fs::is_directory(dir.path / "taken"));
    EXPECT_EQ(read(dir.path / "replaced.txt"), "someone else's");
    EXPECT_TRUE(fs::exists(dir.path / "moved.txt"));
    EXPECT_TRUE(place.created.empty());
}

// The peak is the largest of each channel's positive peak and negative
// peak's magnitude, the first channel to reach it; writing the files does
// not change the bank it is read from.
TEST(SpectrumPeak, LargestMagnitudeOfEitherSignFirstReached)
{
    auto bank = std::make_unique<OscillatorBank>();
    bank->channel_count = 4;
    const double fn[] = {10, 20, 30, 40};
    const double pos[] = {1.0, 2.0, 0.5, 3.0};
    const double neg[] = {-0.5, -1.0, -3.0, -0.25};
    for (int m = 0; m < 4; ++m) {
        bank->fn[m] = fn[m];
        bank->pos_srs[m] = pos[m];
        bank->neg_srs[m] = neg[m];
    }
    const SpectrumPeak before = spectrum_peak(*bank);
    EXPECT_EQ(before.channel_count, 4);
    EXPECT_EQ(before.peak, 3.0);
    EXPECT_EQ(before.fn, 30.0);  // -3 at 30 Hz comes before +3 at 40 Hz

    ScratchDir dir;
    RunState run;
    run.place.dir = dir.path.string();
    ASSERT_FALSE(failed(create_report(run)));
    ASSERT_EQ(create_output_file(run.fatigue, run.place, "fatigue.txt").kind, FileError::none);
    ASSERT_EQ(write_result_files(run.s, *bank, run.report, run.fatigue, run.place).kind, FileError::none);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(bank->pos_srs[m], pos[m]);
        EXPECT_EQ(bank->neg_srs[m], neg[m]);
    }
    const SpectrumPeak after = spectrum_peak(*bank);
    EXPECT_EQ(after.peak, before.peak);
    EXPECT_EQ(after.fn, before.fn);
}

}  // namespace
