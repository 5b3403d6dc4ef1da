// The download_file_by_binary command body: write the page's bytes under a free name.
#include "app/invoke/download_file_by_binary.hpp"

#include "app/invoke/download_target.hpp"
#include "app/invoke/toast.hpp"
#include "util/download/staged_file.hpp"

namespace tolvex::app::invoke {
namespace {

Result<void> save_bytes(const BinaryDownloadParams& params) {
    auto target = locate_download(params.filename);
    if (!target) {
        return unexpected(std::move(target).error());
    }
    auto file = util::StagedFile::create(target->folder);
    if (!file) {
        return unexpected(std::move(file).error());
    }
    if (auto written = file->write(params.binary); !written) {
        return written;
    }
    if (auto published = file->publish(target->placed_path); !published) {
        return unexpected(std::move(published).error());
    }
    return {};
}

} // namespace

CommandOutcome download_file_by_binary_task(const std::shared_ptr<shell::AppHandle>& app,
                                            const BinaryDownloadParams& params) {
    const auto window = app->get_window(main_window_label);
    if (!window || !show_download_message(*window, util::DownloadMessage::start)) {
        return std::nullopt;
    }
    return report_download(*window, save_bytes(params));
}

} // namespace tolvex::app::invoke
