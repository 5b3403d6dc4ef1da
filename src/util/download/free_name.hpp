// Where a download lands: the page's name placed directly in the download folder, then the first
// free numbered name (report.pdf, report-1.pdf, report-2.pdf, ...).
#pragma once

#include "util/result.hpp"

#include <string>
#include <string_view>

namespace tolvex::util {

/// The path of `name`'s last component directly inside `folder`: folder parts and a drive letter
/// ("C:") are dropped; "\" and "/" both separate. Fails when no usable component is left (empty, or
/// only dots and blanks). Touches no file system. Any thread.
[[nodiscard]] Result<std::string> place_download_name(std::string_view folder,
                                                      std::string_view name);

/// The path that follows `path` in the numbering sequence: a stem ending in "-N" counts on to N+1
/// (in 32 bits), any other stem gets "-1"; the extension is kept. Any thread.
[[nodiscard]] std::string following_download_path(std::string_view path);

/// `path` itself when nothing is there, else the first free path of the numbering sequence. An
/// entry counts as there when its attributes can be read, following links; an error of that query
/// counts as free. Any thread.
[[nodiscard]] std::string next_free_download_path(std::string_view path);

} // namespace tolvex::util
