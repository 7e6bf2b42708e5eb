#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tarvelin {

// Powers of ten that a double holds exactly.
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual number of a record, read in one sweep: at most 19 digits and an
// exponent of at most three digits. When its digits fit in 53 bits and its
// power of ten is within 1e22, both are exact doubles, so the one
// multiplication or division is correctly rounded: the value the general
// converter of number_text gives. Returns the length read, or 0 to leave the
// number to the general path (which also has the last word on anything this
// does not take). The character after the number must lie before end, so
// that a number cut by the end of a buffer is never taken for a whole one;
// what may follow it is the caller's rule. p must be below end. Inline: both
// readers call it once per number.
inline std::size_t read_plain_number(const char* p, const char* end, double& value)
{
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* q = p;
    // Signs are taken without branches: their presence varies at random
    // from number to number in a record, which a branch would mispredict.
    const bool negative = *q == '-';
    q += int(negative) | int(*q == '+');
    std::uint64_t digits = 0;
    const char* first_digit = q;
    while (q < end && is_digit(*q)) digits = digits * 10 + unsigned(*q++ - '0');
    long count = q - first_digit;
    long fraction = 0;
    if (q < end && *q == '.') {
        const char* after_point = ++q;
        while (q < end && is_digit(*q)) digits = digits * 10 + unsigned(*q++ - '0');
        fraction = q - after_point;
        count += fraction;
    }
    if (count == 0 || count > 19) return 0;
    long exponent = 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        const bool exponent_negative = e < end && *e == '-';
        e += int(exponent_negative) | int(e < end && *e == '+');
        const char* first = e;
        while (e < end && is_digit(*e) && e - first < 3) exponent = exponent * 10 + (*e++ - '0');
        if (e == first || (e < end && is_digit(*e))) return 0;
        exponent = (exponent ^ -long(exponent_negative)) + long(exponent_negative);
        q = e;
    }
    if (q == end) return 0;
    long power = exponent - fraction;
    if (digits > (std::uint64_t(1) << 53) || power < -22 || power > 22) return 0;
    double v = static_cast<double>(digits);
    v = power < 0 ? v / exact_powers_of_ten[-power] : v * exact_powers_of_ten[power];
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) | std::uint64_t(negative) << 63);
    return static_cast<std::size_t>(q - p);
}

}  // namespace tarvelin
