// The WebAssembly runner's engine: JavaScriptCore through its GLib API, one virtual machine per
// calling thread. The shell and the reader child install it with `wasm::install`.
#pragma once

#include <memory>

#include "wasm/wasm.h"

namespace shell {

std::shared_ptr<wasm::Engine> make_wasm_engine();

}  // namespace shell
