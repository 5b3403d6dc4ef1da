// The program's icon and embedded assets, compiled in at build time from assets/.
#pragma once

#include <string_view>

namespace tolvex::assets {

inline constexpr int icon_size = 192;
/// The icon, icon_size square, 8-bit RGBA rows from top to bottom (drawn by assets/icon).
extern const std::string_view icon_rgba;

extern const std::string_view dev_js;     ///< served as "/dev.js"
extern const std::string_view cli_js;     ///< served as "/cli.js"
extern const std::string_view dev_js_map; ///< served as "/dev.js.map"

} // namespace tolvex::assets
