// Colours are lists of numbers in 0..1; the panels show them as #rrggbb.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::model {

// The default shape fill, stroke and text colours.
const std::vector<double>& defaultShapeColor();   // [134/255, 160/255, 1, 1]
const std::vector<double>& defaultStrokeColor();  // [0.16, 0.14, 0.22, 1]
const std::vector<double>& defaultTextColor();    // [0.17, 0.15, 0.2]

// #rrggbb from the first three components, clamped to 0..1.
std::string colorToHex(const std::vector<double>& color);
// The colour a #rrggbb string stands for, keeping the fourth and later
// components of the colour it replaces; none for a malformed string.
std::optional<std::vector<double>> colorFromHex(std::string_view hex,
                                                const std::vector<double>& previous);

}  // namespace qm::model
