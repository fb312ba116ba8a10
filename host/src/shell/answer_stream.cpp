/*
 * Serves a finished answer's body as a GIO input stream from memory. Synchronous and asynchronous
 * reads both copy through `take`, which advances the one position they share. An asynchronous read
 * copies its bytes at once and wraps the outcome in a result object; its callback then runs either
 * directly or from an idle source, and `read_finish` unpacks the result. The stream does no
 * locking, so its reads must stay on one thread.
 */
#include "shell/answer_stream.h"

#include <algorithm>
#include <cstring>

namespace shell {

namespace {

// ---------------------------------------------------------------------------------------------
// The result of one asynchronous read: what the read took, or its error.

struct DrovantaReadResult {
    // GObject needs the parent structure first, since the same pointer is used as both types.
    GObject parent;
    // A counted reference, which keeps the stream alive until the callback has run.
    GObject* source;
    // Handed back to the caller as it came; never freed here.
    gpointer user_data;
    GCancellable* cancellable;
    // Bytes copied, 0 at the end of the body, or -1 once `error` is set.
    gssize count;
    GError* error;
};

struct DrovantaReadResultClass {
    GObjectClass parent_class;
};

GType drovanta_read_result_get_type();

void drovanta_read_result_iface_init(GAsyncResultIface* iface) {
    iface->get_user_data = [](GAsyncResult* r) -> gpointer {
        return reinterpret_cast<DrovantaReadResult*>(r)->user_data;
    };
    iface->get_source_object = [](GAsyncResult* r) -> GObject* {
        // The interface gives the caller a reference of its own, hence the extra `g_object_ref`.
        return G_OBJECT(g_object_ref(reinterpret_cast<DrovantaReadResult*>(r)->source));
    };
    // Never a GTask of the stream base class: its read_finish hands the result to this stream's.
    iface->is_tagged = [](GAsyncResult*, gpointer) -> gboolean { return FALSE; };
}

G_DEFINE_TYPE_WITH_CODE(DrovantaReadResult, drovanta_read_result, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_ASYNC_RESULT, drovanta_read_result_iface_init))

void drovanta_read_result_init(DrovantaReadResult*) {}

void drovanta_read_result_class_init(DrovantaReadResultClass* klass) {
    // The clear functions accept null, so a result without a cancellable or an error needs no
    // special case. The parent's finalize comes last because it ends the object.
    G_OBJECT_CLASS(klass)->finalize = [](GObject* o) {
        auto* self = reinterpret_cast<DrovantaReadResult*>(o);
        g_clear_object(&self->source);
        g_clear_object(&self->cancellable);
        g_clear_error(&self->error);
        G_OBJECT_CLASS(drovanta_read_result_parent_class)->finalize(o);
    };
}

// ---------------------------------------------------------------------------------------------
// The stream.

struct DrovantaAnswerStream {
    GInputStream parent;
    // Owned by the stream; null only between the object's creation and the assignment in
    // `answer_stream_new`.
    BridgeAnswer* answer;
    gsize at;
};

struct DrovantaAnswerStreamClass {
    GInputStreamClass parent_class;
};

GType drovanta_answer_stream_get_type();

G_DEFINE_TYPE(DrovantaAnswerStream, drovanta_answer_stream, G_TYPE_INPUT_STREAM)

DrovantaAnswerStream* self_of(GInputStream* s) { return reinterpret_cast<DrovantaAnswerStream*>(s); }

// `at` never passes the body's size, because `take` advances by no more than this value, so the
// subtraction cannot wrap.
gsize left(const DrovantaAnswerStream* self) { return self->answer->size() - self->at; }

// A body of 10 bytes read 4 at a time gives 4, 4, 2 and then 0, which GIO takes as the end.
gssize take(DrovantaAnswerStream* self, void* buffer, gsize count) {
    const gsize n = std::min(count, left(self));
    if (n > 0) std::memcpy(buffer, self->answer->data() + self->at, n);
    self->at += n;
    return static_cast<gssize>(n);
}

// A read that was cancelled before its answer arrived answers the cancellation, as every GIO read.
void settle(DrovantaReadResult* r) {
    // Runs once when the read starts and again before a delayed callback. An error already set is
    // kept, as a GError must not be overwritten; a cancellation in between replaces the count with
    // -1.
    if (r->cancellable && !r->error && g_cancellable_set_error_if_cancelled(r->cancellable, &r->error))
        r->count = -1;
}

struct Later {
    GAsyncReadyCallback callback;
    DrovantaReadResult* result;
};

void read_async(GInputStream* stream, void* buffer, gsize count, int io_priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
    auto* self = self_of(stream);
    auto* r = static_cast<DrovantaReadResult*>(g_object_new(drovanta_read_result_get_type(), nullptr));
    r->source = G_OBJECT(g_object_ref(stream));
    r->user_data = user_data;
    r->cancellable = cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr;
    settle(r);
    if (!r->error) r->count = take(self, buffer, count);
    // The read that takes the last piece, and the one that finds the end after it, answer now:
    // at most two reads nest, whatever the size of the body.
    if (r->error || r->count == 0 || left(self) == 0) {
        callback(G_OBJECT(stream), G_ASYNC_RESULT(r), user_data);
        // Dropped only after the callback, which still reads the result through `read_finish`.
        g_object_unref(r);
        return;
    }
    // Only the callback waits; the bytes are already in the caller's buffer. The last function
    // frees `Later` and the result when the source goes, even if it never ran.
    g_idle_add_full(
        io_priority,
        [](gpointer p) -> gboolean {
            auto* later = static_cast<Later*>(p);
            settle(later->result);
            later->callback(later->result->source, G_ASYNC_RESULT(later->result), later->result->user_data);
            return G_SOURCE_REMOVE;
        },
        new Later{callback, r},
        [](gpointer p) {
            auto* later = static_cast<Later*>(p);
            g_object_unref(later->result);
            delete later;
        });
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    auto* r = reinterpret_cast<DrovantaReadResult*>(result);
    if (r->error) {
        // The caller gets a copy to free, as the result frees its own error when finalised.
        if (error) *error = g_error_copy(r->error);
        return -1;
    }
    return r->count;
}

void drovanta_answer_stream_init(DrovantaAnswerStream* self) {
    self->answer = nullptr;
    self->at = 0;
}

void drovanta_answer_stream_class_init(DrovantaAnswerStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = [](GObject* o) {
        delete self_of(G_INPUT_STREAM(o))->answer;
        G_OBJECT_CLASS(drovanta_answer_stream_parent_class)->finalize(o);
    };
    auto* in = G_INPUT_STREAM_CLASS(klass);
    in->read_fn = [](GInputStream* s, void* buffer, gsize count, GCancellable* cancellable, GError** error) -> gssize {
        // Checked before `take`, so a cancelled read leaves the position where it was.
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
        return take(self_of(s), buffer, count);
    };
    in->read_async = read_async;
    in->read_finish = read_finish;
}

}  // namespace

GInputStream* answer_stream_new(BridgeAnswer&& answer) {
    auto* stream = static_cast<DrovantaAnswerStream*>(g_object_new(drovanta_answer_stream_get_type(), nullptr));
    // The body is moved into a heap object that the stream's finalize deletes; the caller holds
    // the stream's only reference.
    stream->answer = new BridgeAnswer(std::move(answer));
    return G_INPUT_STREAM(stream);
}

}  // namespace shell
