/* The yardstick of the bridge benchmark: the engine's own cost of the bridge's road, with nothing
 * of the program in it. The page's main world hands the calls of one turn to a document-start
 * script of an isolated world as one CustomEvent carrying JSON text; that script posts them to a
 * script-message handler with reply as one message; the host answers each as an unknown command,
 * all in the reply's error message; the answers go back to the main world as another CustomEvent.
 *
 * Usage: tolvex-bench-bridge-probe <address>; it runs until it is ended. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char main_world_script[] =
    "(() => {\n"
    "  if (window !== window.top) return;\n"
    "  const pending = new Map();\n"
    "  const outbox = [];\n"
    "  let count = 0;\n"
    "  document.addEventListener('probe:answer', (event) => {\n"
    "    for (const line of event.detail.split('\\n')) {\n"
    "      const answer = JSON.parse(line);\n"
    "      const entry = pending.get(answer[0]);\n"
    "      pending.delete(answer[0]);\n"
    "      (answer[1] ? entry.resolve : entry.reject)(answer[2]);\n"
    "    }\n"
    "  });\n"
    "  const send = () => {\n"
    "    const detail = outbox.join('\\n');\n"
    "    outbox.length = 0;\n"
    "    document.dispatchEvent(new CustomEvent('probe:call', {detail}));\n"
    "  };\n"
    "  window.__TOLVEX__ = {invoke: (cmd, args) => new Promise((resolve, reject) => {\n"
    "    const id = String(++count);\n"
    "    pending.set(id, {resolve, reject});\n"
    "    if (outbox.push(JSON.stringify({id, cmd, args})) === 1) queueMicrotask(send);\n"
    "  })};\n"
    "})();\n";

static const char isolated_world_script[] =
    "(() => {\n"
    "  const handler = window.webkit.messageHandlers.probe;\n"
    "  document.addEventListener('probe:call', (event) => {\n"
    "    const ids = event.detail.split('\\n').map((text) => text.slice(7, text.indexOf('\"', "
    "7)));\n"
    "    handler.postMessage(event.detail).catch((error) => {\n"
    "      const answers = error.message.split('\\n');\n"
    "      const detail = answers.map((answer, i) => '[\"' + ids[i] + '\",' + answer.slice(1));\n"
    "      document.dispatchEvent(new CustomEvent('probe:answer', {detail: detail.join('\\n')}));\n"
    "    });\n"
    "  });\n"
    "})();\n";

/* Appends the refusal of the call `text` ({"id":"…","cmd":"…","args":…}): the command name is read
 * as a JSON string and written back as one, as the program's answer of an unknown command does. */
static void answer_unknown(GString* answers, const char* text, const char* end) {
    const char* name = g_strstr_len(text, end - text, "\"cmd\":\"");
    if (answers->len > 0) {
        g_string_append_c(answers, '\n');
    }
    g_string_append(answers, "[false,\"command ");
    if (name != NULL) {
        for (const char* c = name + 7; c < end && *c != '"'; ++c) {
            if (*c == '\\' && c + 1 < end) {
                g_string_append_c(answers, *c++);
            }
            g_string_append_c(answers, *c);
        }
    }
    g_string_append(answers, " not found\"]");
}

static gboolean on_call(WebKitUserContentManager* manager, JSCValue* value,
                        WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* text = g_bytes_get_data(bytes, &size);
    const char* end = text + size;
    GString* answers = g_string_new(NULL);
    while (text < end) {
        const char* line_end = memchr(text, '\n', end - text);
        if (line_end == NULL) {
            line_end = end;
        }
        answer_unknown(answers, text, line_end);
        text = line_end + 1;
    }
    webkit_script_message_reply_return_error_message(reply, answers->str);
    g_string_free(answers, TRUE);
    g_bytes_unref(bytes);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: %s <address>\n", argv[0]);
        return 2;
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::probe", G_CALLBACK(on_call),
                     NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "probe",
                                                                           "probe");
    WebKitUserScript* scripts[] = {
        webkit_user_script_new_for_world(
            isolated_world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "probe", NULL, NULL),
        webkit_user_script_new(main_world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL),
    };
    for (size_t i = 0; i < G_N_ELEMENTS(scripts); ++i) {
        webkit_user_content_manager_add_script(manager, scripts[i]);
        webkit_user_script_unref(scripts[i]);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
