// The script the shell injects into the top frame of every page before the interface's own.
// It defines `window.__drovantaShell`, the page's only way to the host.
#include "shell/bridge.h"

#include <nlohmann/json.hpp>

namespace shell {

namespace {

// Kept in a closure so frames and other scripts cannot read the call token. Bodies go out as
// bytes, never as a Blob: a Blob request body crashes this WebKit inside the scheme handler.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__drovantaShell) return;
  const token = __TOKEN__;
  const listeners = new Map();
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  async function invoke(name, payload, options) {
    const headers = { 'x-drovanta-bridge': token };
    const extra = (options && options.headers) || {};
    for (const key of Object.keys(extra)) headers[key.toLowerCase()] = String(extra[key]);
    let body;
    if (isBytes(payload)) {
      body = payload instanceof ArrayBuffer ? new Uint8Array(payload)
        : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      headers['content-type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(payload === undefined ? {} : payload);
      headers['content-type'] = 'application/json';
    }
    const response = await fetch('ipc://localhost/' + encodeURIComponent(name), {
      method: 'POST', body, headers,
    });
    const type = response.headers.get('content-type') || '';
    if (response.ok && type.startsWith('application/octet-stream')) return response.arrayBuffer();
    const text = await response.text();
    const value = text ? JSON.parse(text) : null;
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

  Object.defineProperty(window, '__drovantaShell', {
    value: Object.freeze({ invoke, listen, emit, emitTo, __dispatch: dispatch, label: __LABEL__ }),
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
