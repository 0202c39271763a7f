// Boats for the roster's cases: the player's boat of the demo (hull, "Rider", "Engine") with a
// windscreen whose material opacity is given, with or without the "ScrewBox" frame.
#pragma once
#include <cstdint>
#include <vector>

namespace datakit {

std::vector<uint8_t> RosterBoatFile(bool screwBox, float screenOpacity);

}  // namespace datakit
