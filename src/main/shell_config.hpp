// Reading the shell configuration document, of which the program needs only the product name.
#pragma once

#include "util/json/reader.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

/// The `productName` of the `package` section of a shell configuration document, or nothing when
/// the document has none (or gives null). Everything else is read over, but the whole text must be
/// one JSON object: a syntax fault, a section that is not an object, a product name that is not a
/// text, a key given twice or anything after the object fails with the reader's error. Any thread.
[[nodiscard]] Result<std::optional<std::string>, json::Error>
read_product_name(std::string_view document);

} // namespace tolvex
