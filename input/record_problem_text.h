#pragma once
#include <string>

#include "input/strict_record.h"

namespace tarvelin {

// What stopped a strict read, in words, without where it was: the batch's
// message after the record's name and line, and the library's. resampling:
// the record was read to be resampled, so the hints at --resample go.
std::string problem_reason(const RecordProblem& p, bool resampling);

}  // namespace tarvelin
