// The web view's cookies as the HTTP client's cookie engine takes them, read through WebKit's
// cookie manager, which asks the network process for the whole store.
#include "shell/gtk/request_session.hpp"

#include "shell/gtk/site_origin.hpp"

#include <algorithm>
#include <cctype>
#include <libsoup/soup.h>
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::shell::gtk {
namespace {

// A site as SameSite rules compare them: the registrable domain, or the host itself where it has
// none (an IP address, localhost, a public suffix).
std::string site_of(std::string_view host) {
    std::string lowered(host.substr(host.starts_with('.') ? 1 : 0));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const char* base = soup_tld_get_base_domain(lowered.c_str(), nullptr);
    return base != nullptr ? std::string(base) : lowered;
}

// The site of the page's address, or the empty text for a page that is not on http or https.
std::string page_site(const char* address) {
    const auto origin = address != nullptr ? site_origin_of(address) : std::nullopt;
    return origin ? site_of(origin->host) : std::string();
}

HttpCookie http_cookie(SoupCookie* cookie) {
    HttpCookie converted{soup_cookie_get_domain(cookie),
                         soup_cookie_get_path(cookie),
                         soup_cookie_get_name(cookie),
                         soup_cookie_get_value(cookie),
                         0,
                         soup_cookie_get_secure(cookie) != FALSE,
                         soup_cookie_get_http_only(cookie) != FALSE};
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
        converted.expires = std::max<std::int64_t>(1, g_date_time_to_unix(expires)); // 0: session
    }
    return converted;
}

struct PendingRead {
    RequestSessionCompletion& completion;
    std::string site;
    std::string user_agent;
};

void on_cookies(GObject* manager, GAsyncResult* result, gpointer data) noexcept {
    const std::unique_ptr<PendingRead> read(static_cast<PendingRead*>(data));
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                                  result, &error);
    if (error != nullptr) {
        std::string text =
            std::string("the web view's cookies could not be read: ") + error->message;
        g_error_free(error);
        read->completion.complete(unexpected(std::move(text)));
        return;
    }
    RequestSession session{{}, std::move(read->user_agent)};
    for (GList* item = cookies; item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        // A top-level GET carries Lax and None cookies whoever starts it, Strict ones only when
        // it starts on a page of the cookie's own site.
        if (soup_cookie_get_same_site_policy(cookie) != SOUP_SAME_SITE_POLICY_STRICT ||
            (!read->site.empty() && site_of(soup_cookie_get_domain(cookie)) == read->site)) {
            session.cookies.push_back(http_cookie(cookie));
        }
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    read->completion.complete(std::move(session));
}

} // namespace

void read_request_session(WebKitWebView* view, RequestSessionCompletion& completion) {
    auto* read =
        new PendingRead{completion, page_site(webkit_web_view_get_uri(view)),
                        webkit_settings_get_user_agent(webkit_web_view_get_settings(view))};
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(
        webkit_web_view_get_website_data_manager(view));
    webkit_cookie_manager_get_all_cookies(manager, nullptr, on_cookies, read);
}

} // namespace tolvex::shell::gtk
