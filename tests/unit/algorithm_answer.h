// Test tables name the algorithms by the dialogue's answers.
#pragma once

#include "results/run_settings.h"

using namespace tarvelin;

// 1 for Kelly-Richman, 2 (or anything else) for Smallwood.
inline Algorithm algorithm_answer(int answer)
{
    return answer == 1 ? Algorithm::kelly_richman : Algorithm::smallwood;
}
