#include "shell/wasm_runner.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <jsc/jsc.h>

namespace shell {

namespace {

// The bytes of an ArrayBuffer handed to the engine that it frees itself.
void free_bytes(void* bytes) { std::free(bytes); }

std::string message_of(JSCException* e) {
    if (!e) return "WebAssembly: unknown error";
    const char* m = jsc_exception_get_message(e);
    return m && *m ? std::string(m) : std::string("WebAssembly: unknown error");
}

// One thread's engine: its virtual machine, one context, and the modules compiled in it.
struct ThreadVm {
    JSCVirtualMachine* vm = nullptr;
    JSCContext* context = nullptr;
    std::map<std::string, bool> ready;  // module name -> glue evaluated and code compiled
    std::map<std::string, std::uint64_t> compiles;

    ThreadVm() {
        vm = jsc_virtual_machine_new();
        context = jsc_context_new_with_virtual_machine(vm);
        // What the glue expects of a page and the engine alone lacks.
        evaluate_quietly(
            "globalThis.__drovantaModules = {};"
            "if (typeof globalThis.console === 'undefined') globalThis.console = { log() {}, warn() {}, error() {} };"
            "if (typeof globalThis.performance === 'undefined') globalThis.performance = { now: () => Date.now() };");
    }
    ~ThreadVm() {
        g_clear_object(&context);
        g_clear_object(&vm);
    }

    // The script's value, or the message of the exception it threw.
    fsops::Result<JSCValue*> evaluate(std::string_view script) {
        jsc_context_clear_exception(context);
        JSCValue* v = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
        if (JSCException* e = jsc_context_get_exception(context)) {
            auto text = message_of(e);
            jsc_context_clear_exception(context);
            if (v) g_object_unref(v);
            return fsops::own_error(std::move(text));
        }
        return v;
    }

    // A script run for its effect alone: its value is let go, a failure changes nothing after it.
    void evaluate_quietly(std::string_view script) {
        if (auto v = evaluate(script)) g_object_unref(*v);
    }

    // A new ArrayBuffer over a copy of the bytes, set as the global `name`.
    bool set_bytes(const char* name, std::string_view bytes) {
        void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!copy) return false;
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        JSCValue* buffer = jsc_value_new_array_buffer(context, copy, bytes.size(), free_bytes, copy);
        if (!buffer) {
            std::free(copy);
            return false;
        }
        jsc_context_set_value(context, name, buffer);
        g_object_unref(buffer);
        return true;
    }

    fsops::Result<bool> load(const wasm::Module& module) {
        if (ready[module.name]) return true;
        auto glue = wasm::glue(module);
        if (!glue) return glue.error();
        auto code = wasm::code(module);
        if (!code) return code.error();
        auto evaluated = evaluate(*glue);
        if (!evaluated) return evaluated.error();
        g_object_unref(*evaluated);
        if (!set_bytes("__drovantaCode", *code)) return fsops::own_error("WebAssembly: out of memory");
        ++compiles[module.name];
        // A synchronous compile: the asynchronous one never settles without the web view's loop.
        const std::string compile = "globalThis.__drovantaModules[" + quoted(module.name) +
                                    "] = new WebAssembly.Module(globalThis.__drovantaCode); delete globalThis.__drovantaCode; 0";
        auto compiled = evaluate(compile);
        evaluate_quietly("delete globalThis.__drovantaCode; 0");
        if (!compiled) return compiled.error();
        g_object_unref(*compiled);
        ready[module.name] = true;
        return true;
    }

    static std::string quoted(std::string_view s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }

    fsops::Result<std::string> run(const wasm::Module& module, std::string_view job, const std::vector<std::string_view>& inputs) {
        auto loaded = load(module);
        if (!loaded) return loaded.error();
        std::string script = "globalThis.__drovantaInputs = [];";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::string name = "__drovantaInput" + std::to_string(i);
            if (!set_bytes(name.c_str(), inputs[i])) return fsops::own_error("WebAssembly: out of memory");
            script += "globalThis.__drovantaInputs.push(globalThis." + name + "); delete globalThis." + name + ";";
        }
        // A fresh instance through the glue's own hook, synchronously; the job runs once the
        // module's start-up promise settles, which happens before the evaluation returns.
        script += "globalThis.__drovantaOut = (() => {"
                  "  const out = { done: false, value: undefined, error: undefined };"
                  "  const code = globalThis.__drovantaModules[" + quoted(module.name) + "];"
                  "  const inputs = globalThis.__drovantaInputs; globalThis.__drovantaInputs = undefined;"
                  "  const log = [];"
                  "  const job = (" + std::string(job) + ");"
                  "  const fail = (e) => { out.error = String(e && e.message !== undefined ? e.message : e); out.done = true; };"
                  "  let started;"
                  "  try {"
                  "    started = globalThis." + module.factory + "({"
                  "      instantiateWasm(imports, receive) { const i = new WebAssembly.Instance(code, imports); receive(i, code); return i.exports; },"
                  "      locateFile: (p) => p,"
                  "      print: (t) => { if (log.length < 200) log.push(String(t)); },"
                  "      printErr: (t) => { if (log.length < 200) log.push(String(t)); },"
                  "      noExitRuntime: true,"
                  "    });"
                  "  } catch (e) { fail(e); return out; }"
                  "  Promise.resolve(started).then((M) => {"
                  "    try { out.value = job(M, inputs, log); out.done = true; } catch (e) { fail(e); }"
                  "  }, fail);"
                  "  return out;"
                  "})(); 0";
        auto started = evaluate(script);
        if (!started) return started.error();
        g_object_unref(*started);
        // Promise jobs run at the end of each evaluation; a few empty ones settle any that a
        // settled promise queued in turn.
        JSCValue* out = nullptr;
        for (int round = 0; round < 8; ++round) {
            auto v = evaluate("globalThis.__drovantaOut");
            if (!v) return v.error();
            JSCValue* done = jsc_value_object_get_property(*v, "done");
            const bool finished = done && jsc_value_to_boolean(done);
            if (done) g_object_unref(done);
            if (finished) {
                out = *v;
                break;
            }
            g_object_unref(*v);
        }
        evaluate_quietly("globalThis.__drovantaOut = undefined; 0");
        if (!out) return fsops::own_error("WebAssembly: the module did not start");
        JSCValue* error = jsc_value_object_get_property(out, "error");
        JSCValue* value = jsc_value_object_get_property(out, "value");
        g_object_unref(out);
        fsops::Result<std::string> answer = std::string();
        if (error && jsc_value_is_string(error)) {
            char* t = jsc_value_to_string(error);
            answer = fsops::own_error(t ? t : "WebAssembly: unknown error");
            g_free(t);
        } else if (value && jsc_value_is_typed_array(value)) {
            // The data pointer already counts the view's offset; the size is in bytes.
            gsize elements = 0;
            const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(value, &elements));
            answer = data ? std::string(data, jsc_value_typed_array_get_size(value)) : std::string();
        } else if (value && jsc_value_is_string(value)) {
            char* t = jsc_value_to_string(value);
            answer = std::string(t ? t : "");
            g_free(t);
        } else if (!value || !jsc_value_is_undefined(value)) {
            answer = fsops::own_error("WebAssembly: the job gave neither bytes nor text");
        }
        if (error) g_object_unref(error);
        if (value) g_object_unref(value);
        return answer;
    }
};

class JscEngine final : public wasm::Engine {
public:
    fsops::Result<std::string> run(const wasm::Module& module, std::string_view job, const std::vector<std::string_view>& inputs) override {
        return vm().run(module, job, inputs);
    }
    std::uint64_t compiles(const wasm::Module& module) override { return vm().compiles[module.name]; }

private:
    static ThreadVm& vm() {
        thread_local ThreadVm v;
        return v;
    }
};

}  // namespace

std::shared_ptr<wasm::Engine> make_wasm_engine() {
    static std::once_flag once;
    std::call_once(once, [] {
        // By default the engine checks WebAssembly memory bounds by catching faults in a signal
        // handler, which the application log's crash handler (installed later in some processes)
        // would take over, turning a reader's out-of-bounds access into a crash of the process.
        // Explicit checks keep a failing reader a failing job; they must be set before the first
        // machine exists.
        jsc_options_set_boolean("useWasmFastMemory", FALSE);
        jsc_options_set_boolean("useWasmFaultSignalHandler", FALSE);
    });
    return std::make_shared<JscEngine>();
}

}  // namespace shell
