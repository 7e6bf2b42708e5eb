#pragma once
#include <string_view>

namespace tarvelin {

// The shock spectra a run can give. The acceleration's is the classic one;
// the other three follow the displacement of the mass relative to the base,
// z, which obeys z'' + 2 zeta wn z' + wn^2 z = -a(t): relative displacement
// z, relative velocity z', and pseudo-velocity wn z.
enum class Spectrum { acceleration, pvss, reldisp, relvel };

inline constexpr Spectrum all_spectra[] = {Spectrum::acceleration, Spectrum::pvss, Spectrum::reldisp,
                                           Spectrum::relvel};

// The name a user types for a spectrum, which also begins the names of its
// columns.
constexpr const char* spectrum_name(Spectrum s)
{
    switch (s) {
    case Spectrum::acceleration:
        return "acceleration";
    case Spectrum::pvss:
        return "pvss";
    case Spectrum::reldisp:
        return "reldisp";
    case Spectrum::relvel:
        return "relvel";
    }
    return "";
}

// False when name is none of the spectra.
constexpr bool spectrum_named(std::string_view name, Spectrum& s)
{
    for (Spectrum each : all_spectra)
        if (name == spectrum_name(each)) {
            s = each;
            return true;
        }
    return false;
}

// A choice of spectra. The acceleration's is computed in every run (the
// classic files hold it) whether chosen or not.
struct SpectrumSet {
    unsigned bits = 1u << static_cast<unsigned>(Spectrum::acceleration);
    // The fatigue damage spectrum (rainflow counting of the relative
    // displacement) and the extreme response spectrum (the pseudo-
    // acceleration's peaks): measures of z rather than shock spectra.
    bool fds = false;
    bool ers = false;

    constexpr bool has(Spectrum s) const { return (bits >> static_cast<unsigned>(s) & 1u) != 0; }
    constexpr void add(Spectrum s) { bits |= 1u << static_cast<unsigned>(s); }
    // Whether any spectrum needs the relative state stepped.
    constexpr bool relative() const
    {
        return has(Spectrum::pvss) || has(Spectrum::reldisp) || has(Spectrum::relvel) || fds || ers;
    }
};

// Records are in G; the relative spectra are in SI units.
inline constexpr double standard_gravity = 9.80665;  // m/s^2 in one G

}  // namespace tarvelin
