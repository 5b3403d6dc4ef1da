// The page scripts, embedded at build time from page-scripts/*.js.
#pragma once

#include <string_view>

namespace tolvex::page_scripts {

extern const std::string_view toast; ///< defines welkToast at DOMContentLoaded
extern const std::string_view
    events; ///< download capture, shortcuts and zoom, drag element, pop-ups
extern const std::string_view style; ///< site style adjustments

} // namespace tolvex::page_scripts
