// The long check of the result files' number writer (make e4-check):
// write_e4 against format_text's "%*.4e", byte for byte, on 10^8 values by
// default, at both widths the files use, with the time per value of each.
// The values mix every binary exponent, the magnitudes results take, the
// doubles nearest the rounding ties of five significant digits and their
// neighbours, and the neighbours of the powers of ten. Exits 1 on any
// difference.
//
//   e4_check [values [seed]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "platform/e4_text.h"
#include "platform/format.h"

using namespace tarvelin;

namespace {

double any_finite(std::mt19937_64& random)
{
    for (;;) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) return value;
    }
}

double result_like(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> decades(-12.0, 9.0);
    const double value = std::pow(10.0, decades(random));
    return random() & 1 ? value : -value;
}

// A tie of five significant digits, d.dddd5 x 10^e, moved by a few ulps.
double near_tie(std::mt19937_64& random)
{
    std::uniform_int_distribution<int> digits(10000, 99999);
    std::uniform_int_distribution<int> exponent(-20, 24);
    std::uniform_int_distribution<int> ulps(-3, 3);
    double value = (digits(random) + 0.5) * std::pow(10.0, exponent(random) - 4);
    for (int n = ulps(random); n != 0; n += n > 0 ? -1 : 1) value = std::nextafter(value, n > 0 ? 1e308 : 0.0);
    return value;
}

double near_power_of_ten(std::mt19937_64& random)
{
    std::uniform_int_distribution<int> exponent(-25, 25);
    std::uniform_int_distribution<int> ulps(-2, 2);
    double value = std::pow(10.0, exponent(random));
    if (random() & 1) value *= 0.99999 + 0.000005;  // 9.99995e(k-1), the carry's edge
    for (int n = ulps(random); n != 0; n += n > 0 ? -1 : 1) value = std::nextafter(value, n > 0 ? 1e308 : 0.0);
    return value;
}

double next_value(std::mt19937_64& random, long i)
{
    switch (i % 4) {
    case 0: return any_finite(random);
    case 1: return result_like(random);
    case 2: return near_tie(random);
    default: return near_power_of_ten(random);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 100000000L;
    const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261213UL;
    std::mt19937_64 random(seed);
    const double fixed[] = {0.0, -0.0, 0.5, 1.0, 9.99995, 9.99994999999, 1.00005, 1.00015, 12345.5,
                            5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, INFINITY, -INFINITY, NAN};

    long differences = 0;
    // Times by kind of value: only the magnitudes results take show the
    // writer's own speed, the others fall back often by design.
    double fast_seconds[4] = {}, general_seconds[4] = {};
    char text[e4_text_capacity];
    for (long i = 0; i < count; ++i) {
        const double value = i < static_cast<long>(std::size(fixed)) ? fixed[i] : next_value(random, i);
        const int width = i % 2 ? 14 : 10;
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t length = write_e4(text, value, width);
        const auto t1 = std::chrono::steady_clock::now();
        const std::string reference = format_text("%*.4e", width, value);
        const auto t2 = std::chrono::steady_clock::now();
        fast_seconds[i % 4] += std::chrono::duration<double>(t1 - t0).count();
        general_seconds[i % 4] += std::chrono::duration<double>(t2 - t1).count();
        if (reference != std::string(text, length) && ++differences <= 10)
            std::printf("differs: %a width %d: '%.*s' against '%s'\n", value, width, static_cast<int>(length), text,
                        reference.c_str());
    }
    std::printf("%ld values, %ld differences\n", count, differences);
    const char* kinds[] = {"any finite double", "result magnitudes", "near five-digit ties", "near powers of ten"};
    for (int k = 0; k < 4; ++k)
        std::printf("%-22s %6.1f ns a value written, %6.1f ns by format_text\n", kinds[k],
                    fast_seconds[k] / (count / 4.0) * 1e9, general_seconds[k] / (count / 4.0) * 1e9);
    return differences == 0 ? 0 : 1;
}
