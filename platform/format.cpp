#include "platform/format.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvelin {

namespace {

// What va_arg must read for an argument: the caller's promoted type.
enum class ArgType { unused, int_, long_, long_long, intmax, size, ptrdiff, wint, real, long_real, pointer };

struct Arg {
    ArgType type = ArgType::unused;
    long long integer = 0;  // int, long, long long, intmax_t, size_t, ptrdiff_t, wint_t: all fit by bits
    double real = 0;
    long double long_real = 0;
    void* pointer = nullptr;
};

struct Conversion {
    std::string flags;
    int width = -1;
    int width_arg = -1;  // index of the argument a '*' width comes from
    int precision = -1;
    int precision_arg = -1;
    std::string length;  // "hh", "l", "z", ...
    char type = 0;
    int value_arg = -1;
};

// A stretch of the format's literal text (text set), or one conversion.
struct Piece {
    const char* text = nullptr;
    size_t text_size = 0;
    Conversion conversion;
};

bool is_digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

int read_number(const char*& p)
{
    long long n = 0;
    while (is_digit(*p)) {
        if (n <= INT_MAX) n = n * 10 + (*p - '0');
        ++p;
    }
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// An "N$" argument number at p, taken when present; returns it zero-based,
// or -1 with p unmoved.
int read_position(const char*& p)
{
    const char* q = p;
    if (!is_digit(*q) || *q == '0') return -1;
    int n = read_number(q);
    if (*q != '$') return -1;
    p = q + 1;
    return n - 1;
}

bool is_floating(char type)
{
    return std::strchr("eEfFgGaA", type) != nullptr;
}

ArgType integer_type(const std::string& length)
{
    if (length == "l") return ArgType::long_;
    if (length == "ll" || length == "q" || length == "L") return ArgType::long_long;
    if (length == "j") return ArgType::intmax;
    if (length == "z" || length == "Z") return ArgType::size;
    if (length == "t") return ArgType::ptrdiff;
    return ArgType::int_;  // none, h and hh: promoted to int
}

ArgType value_type(const Conversion& c)
{
    if (c.type == 0) return ArgType::unused;
    if (std::strchr("diouxXbB", c.type)) return integer_type(c.length);
    if (is_floating(c.type)) return c.length == "L" ? ArgType::long_real : ArgType::real;
    if (c.type == 'c') return c.length == "l" ? ArgType::wint : ArgType::int_;
    if (c.type == 'C') return ArgType::wint;
    if (std::strchr("spnS", c.type)) return ArgType::pointer;
    return ArgType::unused;  // %%, %m
}

// Parses the conversion after a '%' (past any "N$"); returns the position
// after it. `next` numbers the arguments of a format without "N$".
const char* parse_conversion(const char* p, Conversion& c, int& next)
{
    int position = read_position(p);
    while (*p && std::strchr("-+ #0'I", *p)) c.flags += *p++;
    if (*p == '*') {
        ++p;
        int at = read_position(p);
        c.width_arg = at >= 0 ? at : next++;
    } else if (is_digit(*p)) {
        c.width = read_number(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            int at = read_position(p);
            c.precision_arg = at >= 0 ? at : next++;
        } else {
            c.precision = read_number(p);
        }
    }
    while (*p && std::strchr("hlLqjzZt", *p)) c.length += *p++;
    c.type = *p ? *p++ : 0;
    if (value_type(c) != ArgType::unused) c.value_arg = position >= 0 ? position : next++;
    return p;
}

void note_type(std::vector<Arg>& args, int index, ArgType type)
{
    if (index < 0) return;
    if (static_cast<size_t>(index) >= args.size()) args.resize(index + 1);
    args[index].type = type;
}

// wint_t is narrower than int on Windows, and arrives promoted.
using promoted_wint = decltype(+wint_t{});

// The arguments are read in their own order, which "N$" numbering may make
// different from the order of the conversions. A number the format skips
// cannot be read by its type; C leaves that undefined, and int is read.
void read_argument(Arg& a, va_list& ap)
{
    switch (a.type) {
    case ArgType::unused:
    case ArgType::int_: a.integer = va_arg(ap, int); break;
    case ArgType::long_: a.integer = va_arg(ap, long); break;
    case ArgType::long_long: a.integer = va_arg(ap, long long); break;
    case ArgType::intmax: a.integer = static_cast<long long>(va_arg(ap, intmax_t)); break;
    case ArgType::size: a.integer = static_cast<long long>(va_arg(ap, size_t)); break;
    case ArgType::ptrdiff: a.integer = static_cast<long long>(va_arg(ap, ptrdiff_t)); break;
    case ArgType::wint: a.integer = static_cast<long long>(va_arg(ap, promoted_wint)); break;
    case ArgType::real: a.real = va_arg(ap, double); break;
    case ArgType::long_real: a.long_real = va_arg(ap, long double); break;
    case ArgType::pointer: a.pointer = va_arg(ap, void*); break;
    }
}

void read_arguments(std::vector<Arg>& args, va_list& ap)
{
    for (Arg& a : args) read_argument(a, ap);
}

std::string spec_of(const Conversion& c, const std::string& flags, int width, int precision, char type)
{
    std::string spec(1, '%');
    spec += flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) {
        spec += '.';
        spec += std::to_string(precision);
    }
    spec += c.length;
    spec += type;
    return spec;
}

// The C library's text for one conversion; empty where it reports an error
// (a wide character with no multibyte form, a width beyond int).
template <typename T>
std::string snformat(const std::string& spec, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
    std::string big(n + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(n);
    return big;
}

// The C library writes at least two exponent digits; the program's files and
// console have always carried three.
void widen_exponent(std::string& s)
{
    size_t e = s.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= s.size()) return;
    size_t digits = e + 2;
    size_t count = s.size() - digits;
    if (count < 3) s.insert(digits, 3 - count, '0');
}

// The width is applied after the exponent is widened, so that it counts the
// added digit.
void pad_to_width(std::string& s, const std::string& flags, int width)
{
    if (width < 0 || s.size() >= static_cast<size_t>(width)) return;
    size_t fill = width - s.size();
    bool finite = s.find_first_of("niNI") == std::string::npos;  // inf and nan take no zeros
    if (flags.find('-') != std::string::npos) {
        s.append(fill, ' ');
    } else if (flags.find('0') != std::string::npos && finite) {
        size_t after_sign = (!s.empty() && std::strchr("+- ", s[0])) ? 1 : 0;
        s.insert(after_sign, fill, '0');
    } else {
        s.insert(0, fill, ' ');
    }
}

std::string format_exponent_style(const Conversion& c, const std::string& flags, const Arg& value, int width,
                                  int precision)
{
    std::string spec = spec_of(c, flags, -1, precision, c.type);
    std::string s = value.type == ArgType::long_real ? snformat(spec, value.long_real) : snformat(spec, value.real);
    widen_exponent(s);
    pad_to_width(s, flags, width);
    return s;
}

template <typename T>
void store_count(void* where, size_t count)
{
    *static_cast<T*>(where) = static_cast<T>(count);
}

// %n: the count written so far, stored through the pointer at the size its
// length modifier names, as C does.
void store_written(const Conversion& c, void* where, size_t count)
{
    if (where == nullptr) return;
    const std::string& l = c.length;
    if (l == "hh") store_count<signed char>(where, count);
    else if (l == "h") store_count<short>(where, count);
    else if (l == "l") store_count<long>(where, count);
    else if (l == "ll" || l == "q" || l == "L") store_count<long long>(where, count);
    else if (l == "j") store_count<intmax_t>(where, count);
    else if (l == "z" || l == "Z") store_count<std::make_signed_t<size_t>>(where, count);
    else if (l == "t") store_count<ptrdiff_t>(where, count);
    else store_count<int>(where, count);
}

std::string format_conversion(const Conversion& c, const Arg* args, int saved_errno)
{
    std::string flags = c.flags;
    long long width = c.width;
    if (c.width_arg >= 0) {
        width = static_cast<int>(args[c.width_arg].integer);
        if (width < 0) {
            flags += '-';  // a negative '*' width left-justifies
            width = -width;
        }
    }
    if (width > INT_MAX) return {};  // the C library fails such a conversion too
    int precision = c.precision;
    if (c.precision_arg >= 0) {
        precision = static_cast<int>(args[c.precision_arg].integer);
        if (precision < 0) precision = -1;  // a negative '*' precision is taken as none
    }
    int w = static_cast<int>(width);
    if (c.type == 'm') return snformat(spec_of(c, flags, w, precision, 's'), std::strerror(saved_errno));
    if (c.value_arg < 0) return {};
    const Arg& value = args[c.value_arg];
    if (std::strchr("eEgG", c.type)) return format_exponent_style(c, flags, value, w, precision);

    std::string spec = spec_of(c, flags, w, precision, c.type);
    switch (value.type) {
    case ArgType::int_: return snformat(spec, static_cast<int>(value.integer));
    case ArgType::long_: return snformat(spec, static_cast<long>(value.integer));
    case ArgType::long_long: return snformat(spec, value.integer);
    case ArgType::intmax: return snformat(spec, static_cast<intmax_t>(value.integer));
    case ArgType::size: return snformat(spec, static_cast<size_t>(value.integer));
    case ArgType::ptrdiff: return snformat(spec, static_cast<ptrdiff_t>(value.integer));
    case ArgType::wint: return snformat(spec, static_cast<wint_t>(value.integer));
    case ArgType::real: return snformat(spec, value.real);
    case ArgType::long_real: return snformat(spec, value.long_real);
    case ArgType::pointer:
        if (c.type == 's' && c.length.empty()) {
            const char* text = static_cast<const char*>(value.pointer);
            return snformat(spec, text ? text : "(null)");
        }
        return snformat(spec, value.pointer);
    case ArgType::unused: break;
    }
    return {};
}

// A format without "N$" numbering takes its arguments in the order of its
// conversions: each is read and written as it comes, with no list of
// either, which is what every format the program writes is.
std::string format_in_order(const char* fmt, va_list args, int saved_errno)
{
    va_list ap;
    va_copy(ap, args);
    std::string out;
    out.reserve(96);
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            const char* percent = std::strchr(p, '%');
            const size_t size = percent ? static_cast<size_t>(percent - p) : std::strlen(p);
            out.append(p, size);
            p += size;
            continue;
        }
        Conversion c;
        int next = 0;
        p = parse_conversion(p + 1, c, next);
        Arg values[3];
        if (c.width_arg >= 0) values[c.width_arg].type = ArgType::int_;
        if (c.precision_arg >= 0) values[c.precision_arg].type = ArgType::int_;
        if (c.value_arg >= 0) values[c.value_arg].type = value_type(c);
        for (int k = 0; k < next; ++k) read_argument(values[k], ap);
        if (c.type == '%') out += '%';
        else if (c.type == 'n') store_written(c, values[c.value_arg].pointer, out.size());
        else if (c.type != 0) out += format_conversion(c, values, saved_errno);
    }
    va_end(ap);
    return out;
}

}  // namespace

std::string vformat_text(const char* fmt, va_list args)
{
    // Kept for %m before anything here can change it.
    int saved_errno = errno;
    if (std::strchr(fmt, '$') == nullptr) return format_in_order(fmt, args, saved_errno);

    // Room for any format the program writes, so a call allocates once.
    std::vector<Piece> pieces;
    pieces.reserve(16);
    std::vector<Arg> values;
    values.reserve(8);
    int next = 0;
    for (const char* p = fmt; *p;) {
        Piece piece;
        if (*p != '%') {
            const char* percent = std::strchr(p, '%');
            piece.text = p;
            piece.text_size = percent ? static_cast<size_t>(percent - p) : std::strlen(p);
            p += piece.text_size;
        } else {
            Conversion& c = piece.conversion;
            p = parse_conversion(p + 1, c, next);
            note_type(values, c.width_arg, ArgType::int_);
            note_type(values, c.precision_arg, ArgType::int_);
            note_type(values, c.value_arg, value_type(c));
        }
        pieces.push_back(std::move(piece));
    }

    va_list ap;
    va_copy(ap, args);
    read_arguments(values, ap);
    va_end(ap);

    std::string out;
    out.reserve(96);
    for (const Piece& piece : pieces) {
        const Conversion& c = piece.conversion;
        if (piece.text) out.append(piece.text, piece.text_size);
        else if (c.type == '%') out += '%';
        else if (c.type == 'n') store_written(c, values[c.value_arg].pointer, out.size());
        else if (c.type != 0) out += format_conversion(c, values.data(), saved_errno);
    }
    return out;
}

std::string format_text(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = vformat_text(fmt, args);
    va_end(args);
    return s;
}

}  // namespace tarvelin
