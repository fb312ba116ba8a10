// The script the shell injects into the top frame of every page before the interface's own.
// It defines `window.__drovantaShell`, the page's only way to the host.
#include "shell/bridge.h"

#include <nlohmann/json.hpp>

namespace shell {

namespace {

// The token lives only in this closure and in the requests the script builds: the page never
// sees it. Everything the script needs is taken before the page's own scripts run, and the
// objects handed to `fetch` have no prototype, so neither a wrapped `fetch` nor a getter or
// setter planted on Object.prototype can read the token. Only the top frame of a page of the
// application's origin gets the shell object; frames and other origins get nothing.
// Bodies go out as bytes, never as a Blob: a Blob request body crashes this WebKit inside the
// scheme handler.
constexpr std::string_view kScript = R"JS((() => {
  if (window.top !== window || location.origin !== 'drovanta://localhost' || window.__drovantaShell) return;
  const token = __TOKEN__;
  const send = window.fetch.bind(window);
  const { create, keys, freeze, defineProperty } = Object;
  const { stringify, parse } = JSON;
  const isView = ArrayBuffer.isView;
  const encode = encodeURIComponent;
  const U8 = Uint8Array;
  const AB = ArrayBuffer;
  const listeners = new Map();
  const isBytes = (v) => v instanceof AB || isView(v);

  async function invoke(name, payload, options) {
    const headers = create(null);
    const extra = (options && options.headers) || {};
    for (const key of keys(extra)) {
      const lower = String(key).toLowerCase();
      if (lower !== 'x-drovanta-bridge') headers[lower] = String(extra[key]);
    }
    headers['x-drovanta-bridge'] = token;
    let body;
    if (isBytes(payload)) {
      body = payload instanceof AB ? new U8(payload) : new U8(payload.buffer, payload.byteOffset, payload.byteLength);
      headers['content-type'] = 'application/octet-stream';
    } else {
      body = stringify(payload === undefined ? {} : payload);
      headers['content-type'] = 'application/json';
    }
    const init = create(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    const response = await send('ipc://localhost/' + encode(name), init);
    const type = response.headers.get('content-type') || '';
    if (response.ok && type.startsWith('application/octet-stream')) return response.arrayBuffer();
    const text = await response.text();
    const value = text ? parse(text) : null;
    if (!response.ok) throw value;
    return value;
  }

  // While the page listens for "close-requested", the shell leaves closing this window to it.
  const closeHandled = (handled) =>
    invoke('plugin:window|set_close_handled', { handled }).catch((e) => console.error(e));

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    if (event === 'close-requested' && set.size === 1) closeHandled(true);
    return () => {
      if (set.delete(handler) && event === 'close-requested' && set.size === 0) closeHandled(false);
    };
  }

  // Called by the host for every event it sends to this window.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler(payload, event); } catch (e) { console.error(e); }
    }
  }

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null });
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });

  defineProperty(window, '__drovantaShell', {
    value: freeze({ invoke, listen, emit, emitTo, __dispatch: dispatch, label: __LABEL__ }),
    configurable: false, writable: false,
  });
})();)JS";

std::string replace(std::string s, std::string_view what, std::string_view with) {
    auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
}

// A JavaScript string literal.
std::string quoted(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

}  // namespace

std::string bridge_script(std::string_view token, std::string_view label) {
    return replace(replace(std::string(kScript), "__TOKEN__", quoted(token)), "__LABEL__", quoted(label));
}

}  // namespace shell
