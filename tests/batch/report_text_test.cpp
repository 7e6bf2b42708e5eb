// The batch's texts that carry a judgement: failure reasons that give
// advice only where it applies, verdict lines that say what was checked,
// and names as the tables write them.

#include <gtest/gtest.h>

#include "batch/report.h"
#include "results/table_text.h"

using namespace tarvelin;

namespace {

// Advice to resample is no help to a record already resampled.
TEST(FailureReason, AdvisesResamplingOnlyWhenNotResampling) {
    PhaseOutcome step;
    step.failure = RunFailure::step_error;
    step.low = 1e-4;
    step.high = 2e-4;
    PhaseOutcome uneven;
    uneven.failure = RunFailure::record_problem;
    uneven.problem.kind = RecordProblemKind::uneven_step;
    uneven.problem.value = 2e-4;
    uneven.problem.other = 1e-4;
    for (const PhaseOutcome& o : {step, uneven}) {
        EXPECT_NE(failure_reason(o, false).find("--resample"), std::string::npos) << failure_reason(o, false);
        EXPECT_EQ(failure_reason(o, true).find("resample"), std::string::npos) << failure_reason(o, true);
    }
    RecordOutcome outcome;
    outcome.run = step;
    outcome.resampling = true;
    EXPECT_EQ(failure_text("r.txt", outcome),
              "r.txt: the time step is not constant: dtmax = 0.0002, dtmin = 0.0001");
}

TEST(VerdictText, SaysWhatWasChecked) {
    RequirementVerdict v;
    v.worst_low_db = -1.25;
    v.worst_high_db = 3.4;
    v.checked_from_hz = 10;
    v.checked_to_hz = 2560;
    v.required_from_hz = 10;
    v.required_to_hz = 10000;
    v.verdict = Verdict::pass;
    EXPECT_EQ(verdict_text(v), "requirement pass (margins -1.25 to +3.40 dB)");
    v.verdict = Verdict::fail;
    EXPECT_EQ(verdict_text(v), "requirement fail (margins -1.25 to +3.40 dB)");
    v.verdict = Verdict::incomplete;
    EXPECT_EQ(verdict_text(v), "requirement incomplete (checked 10-2560 Hz of 10-10000 Hz)");
}

// UTF-8 stays as it is; anything else is escaped byte by byte, so that two
// different names never read the same.
TEST(TableText, EscapesWhatIsNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/shot 1.txt", "/data/shot 1.txt"},
        {"/d/\xc3\xa9t\xc3\xa9\\x.txt", "/d/\xc3\xa9t\xc3\xa9\\x.txt"},
        {"/d/\xff.txt", "/d/\\xff.txt"},
        {"/d/\xfe.txt", "/d/\\xfe.txt"},
        // Once escaped, a backslash of the name is doubled.
        {"/d/\\xff\xff", "/d/\\\\xff\\xff"},
        // Beside valid sequences, a cut one, an overlong one, a surrogate.
        {"\xc3\xa9\xc3", "\xc3\xa9\\xc3"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(table_text(name), shown) << shown;
}

}  // namespace
