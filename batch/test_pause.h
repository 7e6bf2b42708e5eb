#pragma once

namespace tarvelin {

// A test's way to stop the batch at an exact point, where timing alone
// could never be relied on to find it: with TARVELIN_TEST_PAUSE=POINT:FOLDER
// in the environment, reaching POINT creates FOLDER/POINT.reached, then
// waits until FOLDER/POINT.go exists or a signal has been caught. The
// points: "staged" (a record's sets all written, before their renames),
// "commit" (a record's first channel renamed, the others not yet),
// "folder-busy" (a record's folder found held by another run, before the
// wait), "summary" and "report" (each written, before its rename). Without
// the variable nothing is ever waited for.
bool test_pause_at(const char* point);
void test_pause(const char* point);

}  // namespace tarvelin
