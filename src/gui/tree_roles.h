#pragma once
// The main window's tree nodes carry their level (0 department, 1 group,
// 2 scale) and number.
#include <Qt>

namespace steelyard::gui {

inline constexpr int kLevelRole = Qt::UserRole;
inline constexpr int kNumberRole = Qt::UserRole + 1;

}  // namespace steelyard::gui
