// The download_file_by_binary command body: write the page's bytes under a free name.
#include "app/invoke/download_file_by_binary.hpp"

#include "app/invoke/download_target.hpp"
#include "app/invoke/toast.hpp"
#include "util/download/staged_file.hpp"

#include <optional>

namespace tolvex::app::invoke {
namespace {

// One run of the body: the bytes may come in one piece or in many. The first failure (of the
// placement, of a write) is kept and decides the end; the staged file goes with it.
class BinaryDownload final : public shell::PageFileReceiver {
public:
    // Nothing (and no message) when there is no window or the loop has ended.
    static std::unique_ptr<BinaryDownload> start(const std::shared_ptr<shell::AppHandle>& app,
                                                 std::string_view filename) {
        auto window = app->get_window(main_window_label);
        if (!window || !show_download_message(*window, util::DownloadMessage::start)) {
            return nullptr;
        }
        auto download = std::unique_ptr<BinaryDownload>(new BinaryDownload(std::move(window)));
        download->stage(filename);
        return download;
    }

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        if (m_file) {
            if (auto written = m_file->write(bytes); !written) {
                fail(std::move(written).error());
            }
        }
        return m_failure ? Result<void>(unexpected(*m_failure)) : Result<void>{};
    }

    CommandOutcome finish(Result<void> handed_over) override {
        if (!handed_over && !m_failure) {
            fail(std::move(handed_over).error());
        }
        if (m_file) {
            if (auto published = m_file->publish(m_placed_path); !published) {
                fail(std::move(published).error());
            }
        }
        return report_download(*m_window,
                               m_failure ? Result<void>(unexpected(*m_failure)) : Result<void>{});
    }

private:
    explicit BinaryDownload(std::shared_ptr<shell::WindowHandle> window)
        : m_window(std::move(window)) {}

    void stage(std::string_view filename) {
        auto target = locate_download(filename);
        if (!target) {
            fail(std::move(target).error());
            return;
        }
        auto file = util::StagedFile::create(target->folder);
        if (!file) {
            fail(std::move(file).error());
            return;
        }
        m_file.emplace(std::move(*file));
        m_placed_path = std::move(target->placed_path);
    }

    void fail(std::string text) {
        m_failure = std::move(text);
        m_file.reset(); // nothing of a failed download stays
    }

    std::shared_ptr<shell::WindowHandle> m_window;
    std::optional<util::StagedFile> m_file;
    std::string m_placed_path;
    std::optional<std::string> m_failure;
};

} // namespace

CommandOutcome download_file_by_binary_task(const std::shared_ptr<shell::AppHandle>& app,
                                            const BinaryDownloadParams& params) {
    auto download = BinaryDownload::start(app, params.filename);
    if (!download) {
        return std::nullopt;
    }
    // A failed write is kept by the download and reported by finish.
    static_cast<void>(download->write(params.binary));
    return download->finish({});
}

std::unique_ptr<shell::PageFileReceiver> receive_page_file(std::shared_ptr<shell::AppHandle> app,
                                                           std::string filename) {
    return BinaryDownload::start(app, filename);
}

} // namespace tolvex::app::invoke
