// The two configuration documents compiled into this program variant (generated per variant).
#pragma once

#include <string_view>

namespace tolvex::embedded {

/// The program configuration document, UTF-8 JSON text.
extern const std::string_view program_config_document;
/// The shell configuration document, UTF-8 JSON text.
extern const std::string_view shell_config_document;
/// The host of the start address: the site whose pages may use the bridge.
extern const std::string_view site_host;
/// `package.productName` and `package.version` of the shell configuration document, taken at build
/// time for the shell context (empty when the document lacks them).
extern const std::string_view context_product_name;
extern const std::string_view context_version;

} // namespace tolvex::embedded
