#pragma once
#include <string>

namespace tarvelin {

// Appends the shortest decimal text that reads back as the same double
// ("0.05", "1e-07", "165.15287218932013"), so a table read by Python, R or
// a spreadsheet holds exactly the numbers computed. Infinities and NaN come
// out as "inf", "-inf" and "nan", which Python's float() reads.
void append_shortest(std::string& text, double value);

std::string shortest_text(double value);

}  // namespace tarvelin
