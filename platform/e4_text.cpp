#include "platform/e4_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/format.h"

namespace tarvelin {

namespace {

// Powers of ten that doubles hold exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largest_exact_power = 22;

// magnitude * 10^k in one correctly rounded operation, so within half an
// ulp of the exact product; false when 10^|k| is not a double.
bool scale_by_power_of_ten(double magnitude, int k, double& scaled)
{
    if (k > largest_exact_power || k < -largest_exact_power) return false;
    scaled = k >= 0 ? magnitude * exact_powers_of_ten[k] : magnitude / exact_powers_of_ten[-k];
    return true;
}

// floor(log10(magnitude)) or one less, from the binary exponent alone: a
// log10 would cost more than the rest of the number.
int decimal_exponent_estimate(double magnitude)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary_exponent = static_cast<int>(bits >> 52) - 1023;  // subnormals fall back later
    return static_cast<int>(std::floor(binary_exponent * 0.30102999566398120));
}

// The five significant digits of magnitude (10000 to 99999) and its decimal
// exponent, correctly rounded. The scaled value lies in [10^4, 10^5), within
// 1.2e-11 of the exact one; a fraction farther than 1e-6 from one half
// therefore rounds as the exact value does. Nearer, the caller falls back.
bool five_digits(double magnitude, std::uint32_t& digits, int& exponent)
{
    exponent = decimal_exponent_estimate(magnitude);
    double scaled = 0;
    if (!scale_by_power_of_ten(magnitude, 4 - exponent, scaled)) return false;
    // The estimate may be one off.
    if (scaled < 1e4) --exponent;
    if (scaled >= 1e5) ++exponent;
    if ((scaled < 1e4 || scaled >= 1e5) && !scale_by_power_of_ten(magnitude, 4 - exponent, scaled)) return false;
    if (scaled < 1e4 || scaled >= 1e5) return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact: scaled is far below 2^52
    if (std::fabs(fraction - 0.5) < 1e-6) return false;
    digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits == 100000) {
        digits = 10000;
        ++exponent;
    }
    return true;
}

// [-]d.dddde[+-]ddd, at least three exponent digits; returns its length.
std::size_t spell(char* out, bool negative, std::uint32_t digits, int exponent)
{
    char* p = out;
    if (negative) *p++ = '-';
    char mantissa[5];
    for (int i = 4; i >= 0; --i) {
        mantissa[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    *p++ = mantissa[0];
    *p++ = '.';
    std::memcpy(p, mantissa + 1, 4);
    p += 4;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
    return static_cast<std::size_t>(p - out);
}

std::size_t right_justify(char* out, std::size_t length, int width)
{
    if (width <= 0 || length >= static_cast<std::size_t>(width)) return length;
    const std::size_t fill = static_cast<std::size_t>(width) - length;
    std::memmove(out + fill, out, length);
    std::memset(out, ' ', fill);
    return static_cast<std::size_t>(width);
}

std::size_t general_path(char* out, double value, int width)
{
    const std::string text = format_text("%*.4e", width, value);
    // The longest text, a width's worth or "-1.0000e+308", fits the capacity.
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

}  // namespace

std::size_t write_e4(char* out, double value, int width)
{
    if (!std::isfinite(value)) return general_path(out, value, width);
    const double magnitude = std::fabs(value);
    std::uint32_t digits = 0;
    int exponent = 0;
    if (magnitude != 0 && !five_digits(magnitude, digits, exponent)) return general_path(out, value, width);
    return right_justify(out, spell(out, std::signbit(value), digits, exponent), width);
}

}  // namespace tarvelin
