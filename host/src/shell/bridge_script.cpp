// The script the shell injects into the top frame of every page before the interface's own.
// It defines `window.__drovantaShell`, the page's only way to the host.
#include "shell/bridge.h"

#include "lib/json.h"

namespace shell {

namespace {

// The token lives only in this closure and in the requests the script builds: the page never
// sees it. Everything the script needs is taken before the page's own scripts run, and the
// objects handed to `fetch` have no prototype, so neither a wrapped `fetch` nor a getter or
// setter planted on Object.prototype can read the token. Only the top frame of a page of the
// application's origin gets the shell object; frames and other origins get nothing.
//
// A frame of the same origin can reach this window's globals through `parent` and `top`, and a
// function called from there runs here, looking like the page's own call. So while the page
// holds any frame, the shell object is withheld (`__drovantaShell` reads as undefined) and
// every function of it refuses, also through a reference taken before the frame came: frames
// get nothing, and the interface itself never frames a page. Frames are counted twice: the
// window's own count of child frames, and every frame document that the frame script (injected
// into all frames) reported and that has not gone since, which also finds frames the count
// leaves out, such as those inside a shadow tree.
//
// Bodies go out as bytes, never as a Blob: a Blob request body crashes this WebKit inside the
// scheme handler.
constexpr std::string_view kScript = R"JS((() => {
  if (window.top !== window || location.origin !== 'drovanta://localhost' ||
      Object.getOwnPropertyDescriptor(window, '__drovantaShell')) return;
  const token = __TOKEN__;
  const send = window.fetch.bind(window);
  const { create, keys, freeze, defineProperty, getOwnPropertyDescriptor, getPrototypeOf } = Object;
  const { stringify, parse } = JSON;
  const call = Reflect.apply;
  const isView = ArrayBuffer.isView;
  const encode = encodeURIComponent;
  const U8 = Uint8Array;
  const AB = ArrayBuffer;
  const listeners = new Map();
  const isBytes = (v) => v instanceof AB || isView(v);

  // The window's own getters, taken before a page or frame script could replace them.
  const nativeGetter = (name) => {
    for (let o = window; o; o = getPrototypeOf(o)) {
      const d = getOwnPropertyDescriptor(o, name);
      if (d) return d.get;
    }
    return undefined;
  };
  const childCount = nativeGetter('length');
  const closedOf = nativeGetter('closed');
  const reported = new Set();
  const { add: setAdd, delete: setDelete, forEach: setForEach } = Set.prototype;
  const framed = () => {
    try {
      if (!childCount || call(childCount, window, []) !== 0) return true;
      let live = false;
      call(setForEach, reported, [(w) => {
        if (closedOf && call(closedOf, w, [])) call(setDelete, reported, [w]);
        else live = true;
      }]);
      return live;
    } catch (e) {
      return true;
    }
  };
  defineProperty(window, '__drovantaFrame', {
    value: freeze((w) => { call(setAdd, reported, [w]); }),
    configurable: false, writable: false, enumerable: false,
  });
  const withheld = () => new Error('no host access while the page holds a frame');

  async function invoke(name, payload, options) {
    if (framed()) throw withheld();
    const headers = create(null);
    const extra = (options && options.headers) || {};
    for (const key of keys(extra)) {
      const lower = String(key).toLowerCase();
      if (lower !== 'x-drovanta-bridge') headers[lower] = String(extra[key]);
    }
    headers['x-drovanta-bridge'] = token;
    const init = create(null);
    init.method = 'POST';
    init.headers = headers;
    // A call without arguments carries no body at all, which the host takes for an empty object:
    // neither side then builds, sends or reads one.
    if (isBytes(payload)) {
      init.body = payload instanceof AB ? new U8(payload) : new U8(payload.buffer, payload.byteOffset, payload.byteLength);
      headers['content-type'] = 'application/octet-stream';
    } else if (payload !== undefined) {
      init.body = stringify(payload);
      headers['content-type'] = 'application/json';
    }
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
    if (framed()) throw withheld();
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
    if (framed()) return;
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler(payload, event); } catch (e) { console.error(e); }
    }
  }

  // The page's answerers of the host's questions (App::ask), one per name: the host awaits the
  // answer and gets it back as JSON text in the same call. Null when there is none to give.
  const answerers = new Map();
  function answer(name, handler) {
    if (framed()) throw withheld();
    answerers.set(name, handler);
    return () => {
      if (answerers.get(name) === handler) answerers.delete(name);
    };
  }
  async function ask(name, payload) {
    if (framed()) return null;
    const handler = answerers.get(name);
    if (!handler) return null;
    const result = await handler(payload);
    return result === undefined ? null : stringify(result);
  }

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null });
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });

  const shell = freeze({ invoke, listen, answer, emit, emitTo, __dispatch: dispatch, __ask: ask, label: __LABEL__ });
  defineProperty(window, '__drovantaShell', {
    get: freeze(() => (framed() ? undefined : shell)),
    configurable: false, enumerable: false,
  });
})();)JS";

// Injected into every frame of every page: a frame document of the application's origin
// reports itself to the top frame's bridge. Elsewhere the top frame is out of reach and the
// call fails quietly.
constexpr std::string_view kFrameScript = R"JS((() => {
  if (window.top === window) return;
  try { window.top.__drovantaFrame(window); } catch (e) { /* another origin */ }
})();)JS";

std::string replace(std::string s, std::string_view what, std::string_view with) {
    auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
}

// A JavaScript string literal.
std::string quoted(std::string_view s) { return cmd::Json(std::string(s)).dump(); }

}  // namespace

std::string frame_script() { return std::string(kFrameScript); }

std::string bridge_script(std::string_view token, std::string_view label) {
    return replace(replace(std::string(kScript), "__TOKEN__", quoted(token)), "__LABEL__", quoted(label));
}

}  // namespace shell
