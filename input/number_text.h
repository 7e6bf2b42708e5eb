#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelin {

// The program's one number grammar, for the time history and for the answers:
//   [+-] digits [. [digits]] | [+-] . digits, then optionally [eE] [+-] digits
// No inf, nan or hexadecimal forms.

// Length of the longest prefix of [p, end) that is a number of the grammar,
// 0 if none. "1e" gives 1 ("e" is not an exponent without digits); "1.2.3"
// gives 3.
std::size_t match_number(const char* p, const char* end);

// Converts text that match_number accepted in full to the correctly rounded
// double. False when the value overflows a double, which the program does not
// take as a number; values too small for a double round to zero or a
// subnormal as usual.
bool convert_number(const char* p, std::size_t length, double& value);

// A number of the grammar taken a piece at a time, for text too long to hold
// whole. Only its first significant digits are kept, with a mark for whether
// any digit dropped after them was nonzero: a double needs 767 significant
// digits at most to round correctly, so that keeps the value's rounding
// whatever the text's length.
inline constexpr std::size_t scan_digits_kept = 800;

enum class ScanState { start, sign, lone_point, whole, fraction, exponent_mark, exponent_sign, exponent };

struct NumberScan {
    ScanState state = ScanState::start;
    bool matched = false;      // some prefix taken so far is a number
    std::size_t pending = 0;   // characters taken since the last prefix that is one (at most 2)
    bool negative = false;
    bool exponent_negative = false;
    bool dropped_nonzero = false;
    std::size_t kept = 0;
    std::int64_t scale = 0;     // the kept digits as an integer times ten to this...
    std::int64_t exponent = 0;  // ...and to this written exponent, saturated far beyond any double
    char digits[scan_digits_kept];  // significant digits, leading zeros dropped
};

// Takes characters from [p, end) while they can continue the number and
// returns how many; fewer than all when the next one cannot. The longest
// number is then what was taken less the last scan.pending characters.
std::size_t scan_number(NumberScan& scan, const char* p, const char* end);

// The longest number taken as convert_number converts its text: false when
// it overflows a double. Only for a scan that matched.
bool convert_scanned(const NumberScan& scan, double& value);

// A whole answer token as a real number of the grammar.
bool parse_real_token(const std::string& token, double& value);

// A whole answer token as an integer: optional sign and digits, within
// [min, max].
bool parse_integer_token(const std::string& token, long min, long max, long& value);

}  // namespace tarvelin
