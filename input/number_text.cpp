/*
 * Reads decimal text as doubles and longs. scan_number feeds characters, possibly over several
 * calls, through a state machine into a NumberScan, which holds a bounded run of significant
 * digits, the power of ten of the last one, the exponent and whether nonzero digits were dropped.
 * convert_scanned writes these as canonical text for convert_number. match_number and
 * parse_real_token instead take one whole token, and parse_integer_token reads a bounded integer
 * without overflowing.
 */
#include "input/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvelin {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char* skip_digits(const char* p, const char* end)
{
    while (p < end && is_digit(*p)) ++p;
    return p;
}

// Beyond any exponent a double can use with 800 digits, yet far from
// overflowing the sums it enters.
constexpr std::int64_t exponent_limit = 1'000'000'000'000'000;
constexpr std::int64_t power_limit = 100'000;

// The states where the text taken so far is a complete number; 12. ends in the fraction state and
// so counts.
bool accepts(ScanState s)
{
    return s == ScanState::whole || s == ScanState::fraction || s == ScanState::exponent;
}

// Where a digit takes the scan from each state.
ScanState state_for_digit(ScanState s)
{
    switch (s) {
    case ScanState::lone_point:
    case ScanState::fraction: return ScanState::fraction;
    case ScanState::exponent_mark:
    case ScanState::exponent_sign:
    case ScanState::exponent: return ScanState::exponent;
    default: return ScanState::whole;
    }
}

// Where any other character takes it; the start state means it ends the number.
ScanState state_for_other(NumberScan& scan, char c)
{
    bool sign = c == '+' || c == '-';
    bool mark = c == 'e' || c == 'E';
    switch (scan.state) {
    case ScanState::start:
        if (sign) {
            scan.negative = c == '-';
            return ScanState::sign;
        }
        return c == '.' ? ScanState::lone_point : ScanState::start;
    case ScanState::sign: return c == '.' ? ScanState::lone_point : ScanState::start;
    case ScanState::whole:
        if (c == '.') return ScanState::fraction;
        return mark ? ScanState::exponent_mark : ScanState::start;
    case ScanState::fraction: return mark ? ScanState::exponent_mark : ScanState::start;
    case ScanState::exponent_mark:
        // Set even if no digit follows: the exponent then stays 0.
        if (sign) scan.exponent_negative = c == '-';
        return sign ? ScanState::exponent_sign : ScanState::start;
    default: return ScanState::start;
    }
}

const char* take_whole_digits(NumberScan& scan, const char* p, const char* end)
{
    // Leading zeros before any kept digit carry no value and are skipped, so 00123 keeps 123.
    if (scan.kept == 0) p = std::find_if(p, end, [](char c) { return c != '0'; });
    for (; p < end && is_digit(*p); ++p) {
        if (scan.kept < scan_digits_kept) {
            scan.digits[scan.kept++] = *p;
        } else {
            // Past the kept digits, each further whole digit still multiplies the value by ten, so
            // the scale rises; whether a dropped digit was nonzero is kept for rounding.
            scan.dropped_nonzero |= *p != '0';
            ++scan.scale;
        }
    }
    return p;
}

const char* take_fraction_digits(NumberScan& scan, const char* p, const char* end)
{
    if (scan.kept == 0) {
        const char* nonzero = std::find_if(p, end, [](char c) { return c != '0'; });
        // Zeros between the point and the first significant digit each shift the value down a
        // place: 0.0045 skips two zeros, keeps 45 and ends at scale -4, i.e. 45e-4.
        scan.scale -= nonzero - p;
        p = nonzero;
    }
    for (; p < end && is_digit(*p); ++p) {
        if (scan.kept < scan_digits_kept) {
            scan.digits[scan.kept++] = *p;
            --scan.scale;
        } else {
            scan.dropped_nonzero |= *p != '0';
        }
    }
    return p;
}

const char* take_exponent_digits(NumberScan& scan, const char* p, const char* end)
{
    // The clamp keeps exponent * 10 + 9 within int64 at every step.
    for (; p < end && is_digit(*p); ++p) scan.exponent = std::min(scan.exponent * 10 + (*p - '0'), exponent_limit);
    return p;
}

const char* take_digits(NumberScan& scan, const char* p, const char* end)
{
    switch (scan.state) {
    case ScanState::whole: return take_whole_digits(scan, p, end);
    case ScanState::fraction: return take_fraction_digits(scan, p, end);
    default: return take_exponent_digits(scan, p, end);
    }
}

}  // namespace

// Consumes what can continue the number held in scan and stops before the first character that
// cannot, returning how many were taken. pending counts characters taken since the last accepting
// state: 12e+ takes 4, sets matched and leaves pending at 2.
std::size_t scan_number(NumberScan& scan, const char* p, const char* end)
{
    const char* q = p;
    while (q < end) {
        if (is_digit(*q)) {
            scan.state = state_for_digit(scan.state);
            q = take_digits(scan, q, end);
        } else {
            ScanState next = state_for_other(scan, *q);
            if (next == ScanState::start) break;
            scan.state = next;
            ++q;
        }
        if (accepts(scan.state)) {
            scan.matched = true;
            scan.pending = 0;
        } else {
            ++scan.pending;
        }
    }
    return static_cast<std::size_t>(q - p);
}

bool convert_scanned(const NumberScan& scan, double& value)
{
    // No significant digit was kept, so the value is zero, keeping a written minus: -0.000 gives
    // -0.0.
    if (scan.kept == 0) {
        value = scan.negative ? -0.0 : 0.0;
        return true;
    }
    // The canonical text: sign, the kept digits, a 1 standing for the
    // nonzero digits dropped, and the power of ten of the last digit.
    char text[1 + scan_digits_kept + 1 + 1 + 24];
    char* t = text;
    if (scan.negative) *t++ = '-';
    t = std::copy(scan.digits, scan.digits + scan.kept, t);
    // 1.23e3 scans to digits 123, scale -2 and exponent 3, so the power is 1 and the text 123e1.
    std::int64_t power = scan.scale + (scan.exponent_negative ? -scan.exponent : scan.exponent);
    // The appended 1 moves the last kept digit up one place, hence the power falls by one: were
    // only 123 kept of 12345, scale 2 gives 1231e1, just above the truncated 12300 as 12345 is.
    if (scan.dropped_nonzero) {
        *t++ = '1';
        --power;
    }
    *t++ = 'e';
    t = std::to_chars(t, text + sizeof text, std::clamp(power, -power_limit, power_limit)).ptr;
    return convert_number(text, static_cast<std::size_t>(t - text), value);
}

// The length of the number at p: optional sign, digits, optional point and fraction, at least one
// digit in all, and an exponent only if digits follow its e. +.5 gives 3, 1e+ gives 1, and a lone
// sign or point gives 0.
std::size_t match_number(const char* p, const char* end)
{
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* int_end = skip_digits(q, end);
    bool digits = int_end > q;
    q = int_end;
    if (q < end && *q == '.') {
        const char* frac_end = skip_digits(q + 1, end);
        if (!digits && frac_end == q + 1) return 0;  // a lone "." is no number
        digits = true;
        q = frac_end;
    }
    if (!digits) return 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        const char* exp_end = skip_digits(e, end);
        if (exp_end > e) q = exp_end;
    }
    return static_cast<std::size_t>(q - p);
}

bool convert_number(const char* p, std::size_t length, double& value)
{
    const char* end = p + length;
    if (p < end && *p == '+') ++p;  // from_chars takes no plus sign
    auto [ptr, ec] = std::from_chars(p, end, value);
    if (ec == std::errc()) return true;
    if (ec != std::errc::result_out_of_range) return false;
    // from_chars refuses underflow as well as overflow; strtod rounds the
    // former correctly to zero or a subnormal and reports the latter as inf.
    std::string text(p, end);
    double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return false;
    value = v;
    return true;
}

// The match must cover the whole token: 1.5x matches 3 of 4 characters and 1e only 1 of 2, so both
// fail.
bool parse_real_token(const std::string& token, double& value)
{
    const char* p = token.data();
    std::size_t n = match_number(p, p + token.size());
    return n > 0 && n == token.size() && convert_number(p, n, value);
}

bool parse_integer_token(const std::string& token, long min, long max, long& value)
{
    const char* p = token.data();
    const char* end = p + token.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || skip_digits(p, end) != end) return false;
    long v = 0;
    for (; p < end; ++p) {
        int d = *p - '0';
        // Accumulate toward the sign so the most negative long fits too.
        if (negative ? v < (min + d) / 10 : v > (max - d) / 10) return false;
        v = v * 10 + (negative ? -d : d);
    }
    // This catches a value on the wrong side of a bound of its own sign, which the digit test lets
    // through, such as 0 when min is 1.
    if (v < min || v > max) return false;
    value = v;
    return true;
}

}  // namespace tarvelin
