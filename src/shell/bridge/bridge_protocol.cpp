// Reading the calls of the page API, writing the host's answers, and the two scripts of the page
// API.
#include "shell/bridge/bridge_protocol.hpp"

#include "util/json/reader.hpp"
#include "util/json/writer.hpp"
#include "util/utf8.hpp"

#include <utility>

namespace tolvex::shell {
namespace {

// peek gives nothing at the end of the text, which never equals `wanted`. The error reports the
// byte offset where the expected character was missing.
Result<void> expect_byte(json::Reader& reader, char wanted) {
    if (reader.peek() != wanted) {
        return unexpected(std::string("malformed call: expected '") + wanted + "' at byte " +
                          std::to_string(reader.offset()));
    }
    reader.take();
    return {};
}

// Checks for the opening quote first so a non-string gets a call-specific message. A string with
// bad content reports the reader's own error text.
Result<std::string> read_string(json::Reader& reader) {
    if (reader.peek() != '"') {
        return unexpected("malformed call: expected a string at byte " +
                          std::to_string(reader.offset()));
    }
    auto text = reader.read_string();
    if (!text) {
        return unexpected("malformed call: " + json::format_error(text.error()));
    }
    return std::move(text).value();
}

/// Reads the separator before a member and the member's key with its colon.
Result<void> read_key(json::Reader& reader, char separator, std::string_view key) {
    // The envelope's members are read in one fixed order, id, cmd and then args, exactly as the
    // page API's call() writes them. Any other order fails with "expected the member".
    if (auto opened = expect_byte(reader, separator); !opened) {
        return opened;
    }
    auto found = read_string(reader);
    if (!found) {
        return unexpected(std::move(found).error());
    }
    if (*found != key) {
        return unexpected("malformed call: expected the member \"" + std::string(key) + "\"");
    }
    return expect_byte(reader, ':');
}

// Expects hex digits that the reader has already checked. `c | 0x20` lowercases 'A'–'F', so "00E9"
// and "00e9" both give 0xE9.
std::uint32_t hex4(std::string_view digits) {
    std::uint32_t value = 0;
    for (const char c : digits.substr(0, 4)) {
        const auto digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

/// Decodes a JSON string that the reader has checked (`raw` with its quotes). Unlike the strict
/// reader it keeps a lone surrogate, in its three-byte form: JSON.stringify writes one as an
/// escape, and a command name is to be given back exactly as the page sent it.
std::string decode_checked_string(std::string_view raw) {
    std::string out;
    // Drops the surrounding quotes. Indices below run over the string's content only.
    const std::string_view body = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            out += body[i++];
            continue;
        }
        const char escape = body[i + 1];
        i += 2;
        if (escape != 'u') {
            // Each simple escape letter maps to the character at the same position in `to`. 'n' is
            // at index 5 in both strings, so "\n" gives a line feed.
            static constexpr std::string_view from = "\"\\/bfnrt";
            static constexpr std::string_view to = "\"\\/\b\f\n\r\t";
            out += to[from.find(escape)];
            continue;
        }
        std::uint32_t code = hex4(body.substr(i));
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF && body.substr(i, 2) == "\\u") {
            const std::uint32_t low = hex4(body.substr(i + 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                // The second escape (six characters) is consumed only when it pairs. Otherwise it
                // is decoded by itself on the next pass.
                i += 6;
            }
        }
        util::append_utf8(out, code);
    }
    return out;
}

/// Whether `rest` starts with the three-byte form of a surrogate (ED A0..BF 80..BF).
bool starts_with_surrogate(std::string_view rest) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(rest[i]);
    };
    // ED A0..BF is where UTF-8's three-byte pattern would put U+D800–U+DFFF. This is the form
    // decode_checked_string produces for a lone surrogate, so write_page_string can turn it back
    // into an escape.
    return rest.size() >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
           (byte(2) & 0xC0) == 0x80;
}

void append_escape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex[(code >> shift) & 0xF];
    }
}

/// Appends `text` as a JSON string for the page: quotes, backslashes and control characters
/// escaped, a surrogate's three-byte form as its \u escape, any other byte outside UTF-8 as U+FFFD.
void write_page_string(std::string& out, std::string_view text) {
    out += '"';
    // plain_from marks the start of a run that needs no escaping. Such runs of ASCII and
    // well-formed UTF-8 are copied in one append when the next special byte or the end is reached.
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A nonzero length means the bytes form a sequence utf8_sequence_length accepts, which
            // is kept whole. Other bytes at or above 0x80 fall through to the surrogate and
            // replacement branches below.
            if (const std::size_t length = util::utf8_sequence_length(text.substr(i)); length > 0) {
                i += length;
                continue;
            }
        }
        // Flushes the pending plain run before writing the escape for byte `i`.
        out.append(text, plain_from, i - plain_from);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i += 1;
        } else if (c < 0x20) {
            append_escape(out, c);
            i += 1;
        } else if (starts_with_surrogate(text.substr(i))) {
            const auto byte = [&](std::size_t k) {
                return static_cast<unsigned char>(text[k]);
            };
            append_escape(out, 0xD000U | (byte(i + 1) & 0x3FU) << 6 | (byte(i + 2) & 0x3FU));
            i += 3;
        } else {
            // Each byte that starts no accepted sequence becomes one U+FFFD (EF BF BD), so the
            // page always receives valid JSON.
            out += "\xEF\xBF\xBD";
            i += 1;
        }
        plain_from = i;
    }
    // Appends the final plain run.
    out.append(text, plain_from);
    out += '"';
}

// Uses the JSON writer's string form, which is also a valid JavaScript string literal. This lets
// origins, event names and texts be pasted into the scripts below.
std::string js_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

} // namespace

// The same text is used by the page API's own length check and by parse_address_argument, so both
// refusals read alike.
std::string open_too_long_text() {
    return "the address is longer than the " + std::to_string(max_open_address_bytes) +
           " bytes that can be handed to the browser";
}

Result<CallEnvelope> parse_call_envelope(CallText text) {
    const std::string_view frame = text.view();
    CallEnvelope call;
    json::Reader reader(frame);
    // The braces and separators are checked one by one rather than with a general object reader,
    // because the page API always writes this exact shape.
    if (auto key = read_key(reader, '{', "id"); !key) {
        return unexpected(std::move(key).error());
    }
    // The id only has to be a valid string and is not kept. The bridge world matches answers to
    // calls by their position in the batch.
    if (auto id = read_string(reader); !id) {
        return unexpected(std::move(id).error());
    }
    if (auto key = read_key(reader, ',', "cmd"); !key) {
        return unexpected(std::move(key).error());
    }
    if (reader.peek() != '"') {
        return unexpected(std::string("malformed call: the command is no string"));
    }
    // skip_value checks the string and returns its raw text with the quotes. The strict
    // read_string would refuse a lone surrogate, which decode_checked_string keeps.
    auto command = reader.skip_value();
    if (!command) {
        return unexpected("malformed call: " + json::format_error(command.error()));
    }
    call.command = decode_checked_string(*command);
    if (auto key = read_key(reader, ',', "args"); !key) {
        return unexpected(std::move(key).error());
    }
    // The peek's result is not needed. offset() is read after it, where the argument value begins.
    reader.peek();
    const std::size_t args_begin = reader.offset();
    // The arguments must be at least one byte long and the frame must end in the envelope's
    // closing brace. The argument text is taken as everything between the colon and that last '}'
    // without being parsed here. For {"id":"a-1","cmd":"open","args":"x"} it is `"x"`.
    if (args_begin + 1 >= frame.size() || frame.back() != '}') {
        return unexpected(std::string("malformed call: no argument object"));
    }
    // The arguments stay where they are: the text may be megabytes of file content.
    call.args = std::move(text).part(args_begin, frame.size() - 1 - args_begin);
    return call;
}

Result<bool> parse_flag_argument(std::string_view args) {
    json::Reader reader(args);
    const auto next = reader.peek();
    // Only a bare true or false with nothing after it is accepted. Any other value, or trailing
    // text, gives the same refusal.
    if (next == 't' || next == 'f') {
        if (auto flag = reader.read_bool(); flag && !reader.peek().has_value()) {
            return *flag;
        }
    }
    return unexpected(std::string("setFullscreen takes a flag"));
}

Result<std::string> parse_address_argument(std::string_view args) {
    // Every byte of the address takes at most six bytes of JSON (\u0041), so a longer text need not
    // be decoded to be refused.
    if (args.size() > 6 * max_open_address_bytes + 2) {
        return unexpected(open_too_long_text());
    }
    json::Reader reader(args);
    if (reader.peek() == '"') {
        if (auto address = reader.read_string(); address && !reader.peek().has_value()) {
            // The first check only bounds the JSON text. This one bounds the decoded bytes that
            // would actually be handed on.
            if (address->size() > max_open_address_bytes) {
                return unexpected(open_too_long_text());
            }
            return std::move(address).value();
        }
    }
    return unexpected(std::string("open takes an address"));
}

// Each answer is a JSON array whose first element tells success. The bridge world later splices
// the call id in front of it by dropping the leading '['.
std::string answer_null() {
    return "[true,null]";
}

std::string answer_flag(bool flag) {
    return flag ? "[true,true]" : "[true,false]";
}

// The failure text goes through write_page_string so a lone surrogate or a stray byte in it cannot
// break the page's JSON.parse.
std::string answer_failure(std::string_view text) {
    std::string out = "[false,";
    write_page_string(out, text);
    out += ']';
    return out;
}

std::string batch_reply(std::optional<std::uint64_t> ticket, std::span<const std::string> answers) {
    // 24 bytes cover the '#' and up to 20 ticket digits (the largest 64-bit value). One more byte
    // per answer covers its line feed.
    std::size_t size = 24 + answers.size();
    for (const std::string& answer : answers) {
        size += answer.size();
    }
    std::string out;
    out.reserve(size);
    out += '#';
    if (ticket) {
        out += std::to_string(*ticket);
    }
    for (const std::string& answer : answers) {
        out += '\n';
        out += answer;
    }
    return out;
}

namespace {

// The DOM events between the two worlds. Only scripts that can reach this document (its own, and
// those of its same-origin frames) can send them; what they carry are strings.
constexpr std::string_view call_event = "tolvex:call";
constexpr std::string_view answer_event = "tolvex:answer";
// Sent by the page API when the document has set document.domain. A page that sends it itself only
// turns its own bridge off.
constexpr std::string_view domain_event = "tolvex:domain";

} // namespace

// The origin is inserted as a quoted string. The script returns at once in frames and in documents
// of any other origin, so only the top-level page of that origin gets window.__TOLVEX__.
std::string page_api_script(std::string_view origin) {
    // Nothing here is secret: this world reaches the host only through the bridge's world, which
    // judges every call itself. What the page could replace later (JSON, events, Reflect) is taken
    // at document start so that the page API keeps working whatever the page does to them.
    std::string script = R"js((() => {
  'use strict';
  if (window !== window.top || location.origin !== )js";
    script += js_string(origin);
    script += R"js() {
    return;
  }
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const PromiseOf = Promise;
  const later = queueMicrotask;
  const doc = document;
  const callEvent = )js";
    // The event names and command names are inserted through js_string, so the scripts and the
    // host share one definition of each.
    script += js_string(call_event);
    script += R"js(;
  // Setting document.domain, even to itself, lets same-site pages that set it too reach this
  // document. The bridge's world is told at once, before any of them can; it also reads the domain
  // itself at every call.
  const domain = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
  Object.defineProperty(Document.prototype, 'domain', {
    configurable: true,
    enumerable: domain.enumerable,
    get: domain.get,
    set: function (value) {
      apply(domain.set, this, [value]);
      if (this === doc) {
        apply(dispatch, doc, [new Custom()js";
    // Dispatched synchronously from the setter, so the bridge's world records the change before
    // any later call from the same document.
    script += js_string(domain_event);
    script += R"js()]);
      }
    },
  });
  // Call identifiers of this run: WebKit runs this script again on document.open(), and answers
  // to the calls of an earlier run must not settle the calls of this one.
  const run = Math.random().toString(36).slice(2);
  let count = 0;
  const pending = Object.create(null);
  const failed = (text) => new PromiseOf((resolve, reject) => reject(text));
  const reason = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string'
      ? error.message : String(error);
  apply(listen, doc, [)js";
    script += js_string(answer_event);
    script += R"js(, (event) => {
    // Answers come in batches, one JSON text a line (JSON text holds no raw line feed). They
    // settle the promises right here, so that the page's code runs in this task's microtasks.
    for (const line of event.detail.split('\n')) {
      let answer;
      try {
        answer = parse(line);
      } catch (error) {
        continue;
      }
      const entry = pending[answer[0]];
      if (entry === undefined) {
        continue;
      }
      delete pending[answer[0]];
      (answer[1] === true ? entry.resolve : entry.reject)(answer[2]);
    }
  }]);
  // The calls made in one turn of the page's script go over in one event, and on to the host in
  // one message; a lone call goes at the end of its turn, waiting for nothing else.
  const outbox = [];
  const send = () => {
    const detail = outbox.join('\n');
    outbox.length = 0;
    apply(dispatch, doc, [new Custom(callEvent, { detail })]);
  };
  const call = (command, args) => {
    const id = run + '-' + (++count);
    let text;
    try {
      const argsText = stringify(args === undefined ? {} : args);
      if (typeof argsText !== 'string') {
        return failed('the arguments cannot be sent as JSON');
      }
      text = '{"id":"' + id + '","cmd":' + stringify(String(command)) + ',"args":' + argsText + '}';
    } catch (error) {
      return failed(reason(error));
    }
    return new PromiseOf((resolve, reject) => {
      pending[id] = { resolve, reject };
      if (outbox.push(text) === 1) {
        later(send);
      }
    });
  };
  window.__TOLVEX__ = Object.freeze({
    invoke: (command, args) => call(command, args),
    currentWindow: Object.freeze({
      startDragging: () => call()js";
    // Each window helper sends a fixed command name. setFullscreen coerces its argument with
    // Boolean so that parse_flag_argument receives true or false.
    script += js_string(shell_command::start_dragging);
    script += R"js(),
      isFullscreen: () => call()js";
    script += js_string(shell_command::is_fullscreen);
    script += R"js(),
      setFullscreen: (flag) => call()js";
    script += js_string(shell_command::set_fullscreen);
    script += R"js(, Boolean(flag)),
    }),
    open: (address) => {
      const text = String(address);
      // Each UTF-16 unit is at least one byte: such an address can never be launched.
      return text.length > )js";
    // The byte limit is inlined so that an over-long address fails in the page without a round
    // trip. The comparison against UTF-16 length is sound because each unit encodes to at least
    // one byte.
    script += std::to_string(max_open_address_bytes);
    script += R"js( ? failed()js";
    // Produces the same refusal text that parse_address_argument gives, so the page sees one
    // message either way.
    script += js_string(open_too_long_text());
    script += R"js() : call()js";
    script += js_string(shell_command::open);
    script += R"js(, text);
    },
  });
})();
)js";
    // The returned script is complete and self-invoking, with every inserted value already quoted.
    return script;
}

// Like page_api_script, the script exits for other origins. The bridge object is built only the
// first time and then reused, which lets the listeners below be added again without doubling.
std::string bridge_world_script(std::string_view origin) {
    // Page script never runs in this world, so its globals, prototypes and `location` are the
    // engine's own. The bridge is made once per window object and kept in this world's global: on
    // document.open() WebKit runs this script again and removes the listeners, and adding the same
    // listener again adds it once.
    std::string script = R"js((() => {
  'use strict';
  const origin = )js";
    // The origin is compared against location in this world, whose `location` the page cannot
    // replace.
    script += js_string(origin);
    script += R"js(;
  if (location.origin !== origin) {
    return;
  }
  const bridge = globalThis.tolvexBridge || (globalThis.tolvexBridge = (() => {
    const refused = )js";
    // The refusals are prebuilt as full answer texts. line() later replaces their leading '[' with
    // the call id, exactly as for the host's own answers.
    script += js_string(answer_failure(refused_text));
    script += R"js(;
    const domainRefused = )js";
    script += js_string(answer_failure(domain_refused_text));
    script += R"js(;
    const reason = (error) =>
      error !== null && typeof error === 'object' && typeof error.message === 'string'
        ? error.message : String(error);
    const handler = window.webkit.messageHandlers.)js";
    // The handler name is inserted unquoted after a dot, so it has to be a valid JavaScript
    // identifier.
    script += bridge_handler_name;
    script += R"js(;
    let domainSet = false;
    // Whether pages of other origins may reach this document: it has set document.domain, as the
    // page API reported or as this world reads it.
    const reachable = () => domainSet || document.domain !== location.hostname;
    // The answers go to the page API from this task: its promises settle in this task's
    // microtasks.
    const deliver = (lines) => {
      if (lines.length > 0) {
        document.dispatchEvent(new CustomEvent()js";
    // The answer event name matches the listener that the page API script registers.
    script += js_string(answer_event);
    script += R"js(, { detail: lines.join('\n') }));
      }
    };
    // The host's answers are arrays ([true,null], [false,"text"]): the call's id goes first.
    const line = (id, answer) => '["' + id + '",' + answer.slice(1);
    // One message of calls, whose ids are `ids` in order, or a wait for more of its answers. The
    // host answers through the rejection (WebKit carries an error message faster than a value);
    // a message that the host dropped resolves with nothing and settles no call.
    const post = (message, ids) => {
      handler.postMessage(message).then(() => {}, (error) => {
        const reply = reason(error);
        if (!reply.startsWith('#')) {
          const failure = JSON.stringify([false, reply]);
          deliver(ids.map((id) => line(id, failure)));
          return;
        }
        // An answer that comes after the document set document.domain could be read by the
        // pages that can now reach it.
        const replaced = reachable();
        const answers = reply.split('\n');
        const lines = [];
        for (let i = 0; i < ids.length; i++) {
          const answer = answers[i + 1];
          if (answer) {
            lines.push(line(ids[i], replaced ? domainRefused : answer));
          }
        }
        deliver(lines);
        if (answers[0].length > 1) {
          post(Number(answers[0].slice(1)), ids);
        }
      });
    };
    const idOf = (text) => {
      const id = text.startsWith('{"id":"') ? text.slice(7, text.indexOf('"', 7)) : '';
      return /^[0-9a-z-]{1,40}$/.test(id) ? id : '';
    };
    const carry = (event) => {
      if (typeof event.detail !== 'string') {
        return;
      }
      // The document that made the calls, judged at the moment of the calls: no script of the
      // page runs between the calls of one event.
      const refusal = window !== window.top || location.origin !== origin ? refused
        : reachable() ? domainRefused : null;
      const texts = event.detail.split('\n');
      const ids = texts.map(idOf);
      if (refusal !== null) {
        deliver(ids.filter((id) => id !== '').map((id) => line(id, refusal)));
      } else if (!ids.includes('')) {
        post(event.detail, ids);
      } else if (ids.some((id) => id !== '')) {
        // Lines that are no call of the page API are left out.
        post(texts.filter((text, i) => ids[i] !== '').join('\n'), ids.filter((id) => id !== ''));
      }
    };
    const domainSetNow = () => {
      domainSet = true;
    };
    return { carry, domainSetNow };
  })());
  document.addEventListener()js";
    // The same bridge.carry function is added on each run. Since the bridge object is kept, a
    // repeated add registers the listener only once.
    script += js_string(call_event);
    script += R"js(, bridge.carry);
  document.addEventListener()js";
    script += js_string(domain_event);
    script += R"js(, bridge.domainSetNow);
})();
)js";
    // Returns the bridge world's script, complete and self-invoking.
    return script;
}

} // namespace tolvex::shell
