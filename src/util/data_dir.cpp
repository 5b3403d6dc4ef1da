// Finds or creates the data directory and makes sure the web view can keep the site's data in it;
// the test and the creation are two separate system calls.
#include "util/data_dir.hpp"

#include "util/fatal.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::util {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Where the byte after a lead byte must lie, and how many bytes the sequence has; {0, 0, 0} for a
// byte that cannot start a sequence.
struct LeadByte {
    int length;
    unsigned char second_min;
    unsigned char second_max;
};

LeadByte classify_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) { // no surrogates
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (lead == 0xF4) { // nothing above U+10FFFF
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// Paths are bytes; a message is text. Each maximal ill-formed part becomes one U+FFFD, as the
// Unicode standard recommends, so that nothing else of the path is lost.
std::string to_text_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += bytes[i++];
            continue;
        }
        const LeadByte kind = classify_lead(lead);
        std::size_t valid = 1; // the lead and the continuation bytes that fit it
        for (int k = 1; k < kind.length && i + valid < bytes.size(); ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            const unsigned char min = k == 1 ? kind.second_min : 0x80;
            const unsigned char max = k == 1 ? kind.second_max : 0xBF;
            if (next < min || next > max) {
                break;
            }
            ++valid;
        }
        if (kind.length != 0 && valid == static_cast<std::size_t>(kind.length)) {
            text += bytes.substr(i, valid);
        } else {
            text += replacement_character;
        }
        i += valid;
    }
    return text;
}

} // namespace

std::string prepare_data_dir(const Result<std::string>& roaming_folder,
                             std::string_view product_name) {
    if (!roaming_folder) {
        raise_fatal("Failed to get data dirname");
    }
    std::string path = *roaming_folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += product_name;
    const auto refuse = [&](std::string_view reason) {
        raise_fatal("Can't use dir " + to_text_lossy(path), reason);
    };
    // WebKit takes its folders as UTF-8 and quietly keeps nothing for any other path.
    if (!is_valid_utf8(path)) {
        refuse("the path is not valid UTF-8");
    }

    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        // Cookies and local storage are the user's alone.
        if (::mkdir(path.c_str(), 0700) != 0) {
            raise_fatal("Can't create dir " + to_text_lossy(path));
        }
        return path;
    }
    if (!S_ISDIR(metadata.st_mode)) {
        refuse("it is not a folder");
    }
    // A folder that an earlier version made open to every local user is closed now.
    if (metadata.st_uid == ::geteuid() && (metadata.st_mode & 077U) != 0 &&
        ::chmod(path.c_str(), metadata.st_mode & 07700U) != 0) {
        refuse("its access cannot be limited to its owner: " + os_error_text(errno));
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        refuse("the site's data cannot be written there: " + os_error_text(errno));
    }
    return path;
}

} // namespace tolvex::util
