// A file that a page hands to the host in pieces, as the program receives it.
#pragma once

#include "shell/app.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tolvex::shell {

/// The program's side of one handover. The shell calls it on worker threads, one call at a time
/// and in this order: any number of `write`s, then `finish` once. Destroying it unfinished (the
/// page went away) leaves nothing behind.
class PageFileReceiver {
public:
    virtual ~PageFileReceiver() = default;

    /// Appends the next bytes of the file; a failure ends the handover (`finish` follows with it).
    [[nodiscard]] virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;

    /// Ends the handover: `handed_over` is success when the page sent every byte, else why not.
    /// Returns the outcome for the page, or nothing when the program is closing.
    [[nodiscard]] virtual std::optional<Result<void>> finish(Result<void> handed_over) = 0;
};

/// Starts a handover of a file that the page wants saved as `filename`. Called on a worker thread.
using PageFileHandler = std::unique_ptr<PageFileReceiver> (*)(std::shared_ptr<AppHandle> app,
                                                              std::string filename);

} // namespace tolvex::shell
