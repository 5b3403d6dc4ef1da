// The road by which the page scripts hand a page's own file (a blob, a data address) to the host:
// POST requests to a scheme of the shell's own, carrying the bytes in pieces.
#pragma once

#include "shell/gtk/handed_over_addresses.hpp"

#include <string_view>
#include <webkit2/webkit2.h>

namespace tolvex::shell::gtk {

class Application;

/// Where the page scripts send their handovers.
inline constexpr std::string_view page_file_address = "tolvex-page-file://localhost/";

/// Main thread, once per web context, before any view loads. Answers POST requests of documents
/// whose origin (the request's Origin header, which the engine sets for the requesting frame) is
/// the granted origin of the window that shows them; every other request is refused before its body
/// is touched and runs nothing. The requests, each answered with a text:
/// - begin?name=<percent-encoded name>, body the page's address of the file: starts a handover
///   through the program's PageFileHandler and answers its identifier;
/// - piece?session=<id>&offset=<n>, body the next bytes (not a Blob): written in order;
/// - end?session=<id>&size=<n>: the file is complete, published, reported;
/// - abort?session=<id>: the page could not read the file; nothing is kept, the failure reported.
/// A handover that hears nothing for a while is ended as abandoned and keeps nothing.
void receive_page_files(WebKitWebContext* context, Application& app);

/// The addresses whose handover `context` has just received, or null when it receives none. Main
/// thread.
[[nodiscard]] HandedOverAddresses* handed_over_addresses(WebKitWebContext* context);

} // namespace tolvex::shell::gtk
