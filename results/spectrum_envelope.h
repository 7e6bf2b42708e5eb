#pragma once
#include <vector>

#include "results/svg_chart.h"

namespace tarvelin {

// The upper envelope of spectra drawn together on log-log axes: at every
// frequency of any of them, the highest of their values there. A spectrum
// without a point at that frequency gives the value of the straight line
// (on log-log axes, as it is drawn) between its points around it, and
// nothing outside its own range or across a break (a value a log axis
// cannot show); where none has a value the envelope breaks too (a point
// of no value). Spectra on one grid thus give the greatest value at each
// frequency, exactly. Each spectrum's frequencies ascend.
std::vector<ChartPoint> upper_envelope(const std::vector<const std::vector<ChartPoint>*>& spectra);

}  // namespace tarvelin
