// What the download body tests share: a real temporary download folder, the fake shell with its
// main window, and a look at what the folder holds.
#pragma once

#include "fakes/fake_command_shell.hpp"
#include "fakes/fake_known_folders.hpp"
#include "shell/temp_folder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex::testing {

class DownloadFixture : public ::testing::Test {
protected:
    DownloadFixture() : m_window(m_app->add_window("welk")) {
        set_download_dir(m_folder.path().string());
    }
    ~DownloadFixture() override { set_download_dir(std::nullopt); }

    /// Every entry of the download folder, hidden ones included, with its content.
    [[nodiscard]] std::map<std::string, std::string> folder_content() const {
        std::map<std::string, std::string> content;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            content[entry.path().filename().string()] = bytes.str();
        }
        return content;
    }

    void empty_folder() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            std::filesystem::remove_all(entry.path());
        }
    }

    /// The scripts posted to the main window since the last call.
    [[nodiscard]] std::vector<std::string> new_toasts() {
        auto scripts = m_window->scripts();
        scripts.erase(scripts.begin(), scripts.begin() + static_cast<long>(m_toasts_seen));
        m_toasts_seen += scripts.size();
        return scripts;
    }

    void put_file(const std::string& name, const std::string& content) const {
        std::ofstream(m_folder.path() / name, std::ios::binary) << content;
    }

    shell::testing::TempFolder m_folder;
    std::shared_ptr<FakeAppHandle> m_app = std::make_shared<FakeAppHandle>();
    std::shared_ptr<FakeWindowHandle> m_window;
    std::size_t m_toasts_seen = 0;
};

inline const std::string start_toast = toast_call("Start downloading~");
inline const std::string success_toast =
    toast_call("Download successful, saved to download directory~");
inline const std::string failure_toast =
    toast_call("Download failed, please check your network connection~");

} // namespace tolvex::testing
