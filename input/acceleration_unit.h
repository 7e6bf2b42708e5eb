#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/spectra.h"

namespace tarvelin {

// The acceleration units a record may be written in; results are in G.
enum class AccelerationUnit { g, m_per_s2, ft_per_s2 };

// The foot, exact in metres (standard gravity is with the spectra' units).
inline constexpr double metres_per_foot = 0.3048;

// The unit's name as options and results spell it: g, m/s2 or ft/s2.
inline const char* acceleration_unit_name(AccelerationUnit unit)
{
    switch (unit) {
    case AccelerationUnit::g:
        break;
    case AccelerationUnit::m_per_s2:
        return "m/s2";
    case AccelerationUnit::ft_per_s2:
        return "ft/s2";
    }
    return "g";
}

// One G in the unit, what a value in that unit is divided by to be in G.
inline double one_g_in(AccelerationUnit unit)
{
    switch (unit) {
    case AccelerationUnit::g:
        break;
    case AccelerationUnit::m_per_s2:
        return standard_gravity;
    case AccelerationUnit::ft_per_s2:
        return standard_gravity / metres_per_foot;
    }
    return 1.0;
}

// A unit given for the columns of one name, whatever their header says
// (which must then say the same or nothing).
struct ColumnUnit {
    std::string name;
    AccelerationUnit unit = AccelerationUnit::g;
};

// A unit as people and acquisition systems write it: the option's names,
// and the square written ^2, ² or **2 (m/s^2, ft/s², m/s**2); G for g.
// None for anything else.
std::optional<AccelerationUnit> acceleration_unit_from_text(std::string_view text);

}  // namespace tarvelin
