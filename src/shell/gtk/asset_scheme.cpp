// Serving Context::assets at tolvex://localhost/<path>.
#include "shell/gtk/asset_scheme.hpp"

#include <gio/gio.h>

namespace tolvex::shell::gtk {
namespace {

constexpr const char* scheme = "tolvex";

using Assets = decltype(Context::assets);

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Runs for each request to the scheme, with the assets map given at registration. A request that
// reports no HTTP method is treated like a GET.
void on_request(WebKitURISchemeRequest* request, gpointer assets_data) noexcept {
    const auto& assets = *static_cast<const Assets*>(assets_data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) != "GET") {
        refuse(request, G_IO_ERROR_NOT_SUPPORTED, "only GET requests are answered");
        return;
    }
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The lookup runs only for addresses under app_address, so another host on the same scheme
    // gets not-found. The key is the path as requested, for example "/index.html".
    const auto found =
        uri.starts_with(app_address) && path != nullptr ? assets.find(path) : assets.end();
    if (found == assets.end()) {
        refuse(request, G_IO_ERROR_NOT_FOUND, "no asset at " + std::string(uri));
        return;
    }
    const auto bytes = found->second;
    // The bytes are compiled in, so the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    // The content type is guessed from both the path's name and the leading bytes, then turned
    // into the MIME type that the answer carries.
    gchar* type = g_content_type_guess(path, bytes.data(), bytes.size(), nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), mime);
    g_free(mime);
    g_free(type);
    // The finished request holds what it needs, so this call's own references are dropped here.
    g_object_unref(stream);
}

} // namespace

Result<std::string> resolve_app_address(std::string_view url) {
    const std::string text(url);
    if (g_uri_peek_scheme(text.c_str()) != nullptr) {
        return text;
    }
    GError* error = nullptr;
    gchar* resolved = g_uri_resolve_relative(std::string(app_address).c_str(), text.c_str(),
                                             G_URI_FLAGS_NONE, &error);
    if (resolved == nullptr) {
        std::string description = error->message;
        g_error_free(error);
        return unexpected("cannot resolve the address \"" + text + "\": " + description);
    }
    std::string address(resolved);
    g_free(resolved);
    return address;
}

void register_asset_scheme(WebKitWebContext* web_context, const Assets& assets) {
    // The destroy notify is null, so the context never frees the assets. on_request only reads
    // them, which is why const can be cast away for the gpointer.
    webkit_web_context_register_uri_scheme(web_context, scheme, on_request,
                                           const_cast<Assets*>(&assets), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context), scheme);
}

} // namespace tolvex::shell::gtk
