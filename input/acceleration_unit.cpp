/*
 * Recognizes a record's acceleration unit text: g or G, or the m/s2 and ft/s2 names with their
 * square written in any of several ways.
 */
#include "input/acceleration_unit.h"

#include <string>

namespace tarvelin {

std::optional<AccelerationUnit> acceleration_unit_from_text(std::string_view text)
{
    if (text == "g" || text == "G") return AccelerationUnit::g;
    for (const AccelerationUnit unit : {AccelerationUnit::m_per_s2, AccelerationUnit::ft_per_s2}) {
        const std::string name = acceleration_unit_name(unit);  // "m/s2"
        // Dropping the name's final 2 leaves the base, m/s from m/s2, to which each spelling of
        // the square is added.
        const std::string base = name.substr(0, name.size() - 1);
        for (const char* square : {"2", "^2", "\xC2\xB2", "**2"})
            if (text == base + square) return unit;
    }
    return std::nullopt;
}

}  // namespace tarvelin
