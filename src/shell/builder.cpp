// The builder's setters; its run, which needs GTK, is in shell/gtk/run.cpp.
#include "shell/builder.hpp"

#include <utility>

namespace tolvex::shell {

// Each setter works only on an rvalue builder and moves it back out, so calls chain as
// Builder{}.tray(t).plugin(p).run(ctx).
Builder Builder::tray(Tray tray) && {
    m_parts.tray = std::move(tray);
    return std::move(*this);
}

Builder Builder::on_tray_event(TrayEventHandler handler) && {
    m_parts.tray_handler = handler;
    return std::move(*this);
}

// Plug-ins pile up in the order given, and the application visits them in that order.
Builder Builder::plugin(std::unique_ptr<Plugin> plugin) && {
    m_parts.plugins.push_back(std::move(plugin));
    return std::move(*this);
}

// A later call replaces the earlier handler; with none, the application rejects every command.
Builder Builder::command_handler(CommandHandler handler) && {
    m_parts.command_handler = handler;
    return std::move(*this);
}

Builder Builder::page_file_handler(PageFileHandler handler) && {
    m_parts.page_file_handler = handler;
    return std::move(*this);
}

Builder Builder::setup(SetupStep step) && {
    m_parts.setup = std::move(step);
    return std::move(*this);
}

Builder Builder::on_window_event(WindowEventHandler handler) && {
    // Handlers pile up and are called in the order added, after every plug-in has seen the event.
    m_parts.window_event_handlers.push_back(handler);
    return std::move(*this);
}

// The claim and its handler are set together; a second call replaces both.
Builder Builder::later_starts(DataFolderClaim claim, LaterStartHandler handler) && {
    m_parts.claim = std::move(claim);
    m_parts.later_start_handler = handler;
    return std::move(*this);
}

} // namespace tolvex::shell
