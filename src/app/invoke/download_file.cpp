// The download_file command body: fetch the address, stream it to a staged file, publish it.
#include "app/invoke/download_file.hpp"

#include "app/invoke/download_target.hpp"
#include "app/invoke/toast.hpp"
#include "shell/http/http.hpp"
#include "shell/request_session.hpp"
#include "util/download/staged_file.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tolvex::app::invoke {
namespace {

// Streams the body into the staged file on the transfer thread; a failed write stops the transfer.
class StagedFileSink final : public shell::BodySink {
public:
    explicit StagedFileSink(util::StagedFile& file) : m_file(file) {}

    bool write(std::span<const std::uint8_t> bytes) override {
        auto written = m_file.write(bytes);
        if (!written) {
            m_error = std::move(written).error();
            return false;
        }
        return true;
    }

    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

private:
    util::StagedFile& m_file;
    std::optional<std::string> m_error;
};

std::string describe(const shell::HttpError& error) {
    const char* prefix =
        error.kind == shell::HttpError::Kind::status ? "HTTP error: " : "Network Error: ";
    return prefix + error.text;
}

// The session is read after the checks, so that a download that cannot be made asks nothing of
// the web view, and fresh for each download, so that a login made a moment ago counts.
shell::Task<Result<void>> save_response(shell::WindowHandle& window, DownloadFileParams params) {
    auto target = locate_download(params.filename);
    if (!target) {
        co_return unexpected(std::move(target).error());
    }
    if (auto address = shell::check_absolute_url(params.url); !address) {
        co_return unexpected(std::move(address).error());
    }
    auto session = co_await shell::request_session(window);
    if (!session) {
        co_return unexpected(std::move(session).error());
    }
    auto file = util::StagedFile::create(target->folder);
    if (!file) {
        co_return unexpected(std::move(file).error());
    }
    StagedFileSink sink(*file);
    shell::HttpRequest request{std::move(params.url), std::move(session->cookies),
                               std::move(session->user_agent),
                               std::filesystem::path(target->placed_path).filename().string()};
    const shell::HttpOutcome fetched = co_await shell::http_get(std::move(request), sink);
    if (sink.error()) {
        co_return unexpected(*sink.error());
    }
    if (!fetched) {
        co_return unexpected(describe(fetched.error()));
    }
    auto published = file->publish(target->placed_path);
    if (!published) {
        co_return unexpected(std::move(published).error());
    }
    co_return Result<void>{};
}

} // namespace

shell::Task<CommandOutcome> download_file_task(std::shared_ptr<shell::AppHandle> app,
                                               DownloadFileParams params) {
    const auto window = app->get_window(main_window_label);
    if (!window || !show_download_message(*window, util::DownloadMessage::start)) {
        co_return std::nullopt;
    }
    Result<void> saved = co_await save_response(*window, std::move(params));
    co_return report_download(*window, std::move(saved));
}

} // namespace tolvex::app::invoke
