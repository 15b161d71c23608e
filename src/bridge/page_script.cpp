/*
 * Builds the script that the shell injects into each page from a fixed JavaScript template,
 * filling in the per-run key and the call scheme by plain text replacement. At run time the script
 * defines a frozen, non-configurable bridge object once per window. `invoke` gives each call an
 * increasing id and keeps its resolve and reject in `pending`. It posts one request whose body is
 * a JSON head line (command, key, payload kind, headers) followed by either JSON text or raw
 * bytes. Calls made while `fetch` is not a function wait in a queue that a 50 ms timer drains in
 * order. A reply with status 200 resolves the promise and any other status rejects it; JSON
 * replies are parsed and the rest stay text. `transformCallback` gives functions numbers that the
 * shell later calls through `callback`, and `listen` uses both to subscribe to application events.
 */
#include "bridge/page_script.hpp"

namespace bridge {
namespace {

// Everything the script relies on is taken at document start, before the page's own scripts can
// replace it; the key lives only inside this closure.
constexpr std::string_view kScript = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVANE__')) return;
  const KEY = '@KEY@';
  const ENDPOINT = '@SCHEME@://localhost/call';
  const post = window.fetch.bind(window);
  const encoder = new TextEncoder();
  const Uint8ArrayOf = Uint8Array;
  const MapOf = Map;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const fromEntries = Object.fromEntries;
  const warn = console.warn.bind(console);
  const setTimer = window.setTimeout.bind(window);

  const pending = new MapOf();
  let lastId = 0;
  const queued = [];
  const ready = () => typeof post === 'function';

  // Nested maps become objects and nested byte arrays become arrays of numbers.
  const toJson = (value) => stringify(value, (name, v) => {
    if (v instanceof MapOf) return fromEntries(v);
    if (v instanceof ArrayBuffer) return Array.from(new Uint8ArrayOf(v));
    if (isView(v)) return Array.from(new Uint8ArrayOf(v.buffer, v.byteOffset, v.byteLength));
    return v;
  });

  const settle = (id, ok, value) => {
    const callbacks = pending.get(id);
    if (!callbacks) {
      warn(`[__QUORVANE__] reply for call ${id} dropped: no caller is waiting for it`);
      return;
    }
    pending.delete(id);
    (ok ? callbacks.resolve : callbacks.reject)(value);
  };

  const send = ({ id, cmd, args, options }) => {
    let kind = 'json';
    let payload;
    if (args instanceof ArrayBuffer) {
      kind = 'bytes'; payload = new Uint8ArrayOf(args);
    } else if (isView(args)) {
      kind = 'bytes'; payload = new Uint8ArrayOf(args.buffer, args.byteOffset, args.byteLength);
    } else if (isArray(args)) {
      kind = 'bytes'; payload = Uint8ArrayOf.from(args);
    } else {
      payload = toJson(args === undefined ? null : args);
    }
    const headers = options && options.headers ? fromEntries(
        options.headers instanceof MapOf ? options.headers
            : (typeof options.headers.entries === 'function' ? options.headers.entries()
                                                              : Object.entries(options.headers))) : {};
    const head = stringify({ cmd: String(cmd), key: KEY, kind, headers });
    let body = `${head}\n`;
    if (kind === 'bytes') {
      const start = encoder.encode(body);
      body = new Uint8ArrayOf(start.length + payload.length);
      body.set(start);
      body.set(payload, start.length);
    } else {
      body += payload;
    }
    post(ENDPOINT, { method: 'POST', body })
      .then(async (response) => {
        const type = response.headers.get('content-type') || '';
        const text = await response.text();
        settle(id, response.status === 200, type.startsWith('application/json') ? parse(text) : text);
      })
      .catch((error) => settle(id, false, `the call could not reach the app: ${error}`));
  };

  const flush = () => {
    if (!ready()) { setTimer(flush, 50); return; }
    while (queued.length) send(queued.shift());
  };

  const invoke = (cmd, args = {}, options) => new Promise((resolve, reject) => {
    const id = ++lastId;
    pending.set(id, { resolve, reject });
    const call = { id, cmd, args, options };
    if (ready() && !queued.length) { send(call); return; }
    queued.push(call);
    if (queued.length === 1) setTimer(flush, 50);
  });

  // Functions the shell calls back into by number, such as event listeners.
  const callbacks = new MapOf();
  let lastCallback = 0;
  const transformCallback = (fn, once = false) => {
    const id = ++lastCallback;
    callbacks.set(id, { fn, once });
    return id;
  };
  const callback = (id, message) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(message);
  };
  // Subscribes `handler` to an application event; resolves to the function that unsubscribes it.
  const listen = async (event, handler) => {
    const handlerId = transformCallback(handler);
    const eventId = await invoke('plugin:event|listen',
                                 { event, target: { kind: 'Any' }, handler: handlerId });
    return async () => {
      callbacks.delete(handlerId);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  };

  Object.defineProperty(window, '__QUORVANE__', {
    value: Object.freeze({ invoke, transformCallback, callback, listen }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

// Replaces every occurrence of `from` in `text`, left to right. The next search starts just past
// the inserted text, so a replacement that itself contains `from` is not replaced again. For
// example, turning "ab" into "xab" in "ab ab" gives "xab xab" in two steps and then stops.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Each call copies the template afresh, so the constant is never modified. Every occurrence of
// each placeholder is filled.
std::string page_bridge_script(std::string_view run_key) {
  std::string script(kScript);
  // Z85 text holds no quote or backslash, so it sits safely inside the single-quoted literal.
  replace_all(script, "@KEY@", run_key);
  // The scheme completes the endpoint `<scheme>://localhost/call`, which the script's `fetch`
  // posts every call to.
  replace_all(script, "@SCHEME@", kCallScheme);
  return script;
}

}  // namespace bridge
