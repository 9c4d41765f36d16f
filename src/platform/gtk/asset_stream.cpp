#include "platform/gtk/asset_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vordan::platform::gtk {
namespace {

// Pieces after the first: large enough that handing one over costs little next to decoding it,
// small enough that the reader never waits long for the next.
constexpr std::size_t kPieceBytes = 64 * 1024;

// GLib 2.74 never frees a cancellable source whose cancellable is cancelled on another thread
// while the source is being disposed (its cancel handler brings it back to life), so the decoding
// thread has the waiter cancelled on the polling thread's context instead of cancelling it
// itself. Can go once GLib disposes such a source safely.
void cancel_on(GMainContext* context, GCancellable* wake) {
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      idle,
      [](gpointer cancellable) {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
      },
      wake, g_object_unref);
  g_source_attach(idle, context);
  g_source_unref(idle);
  g_main_context_unref(context);
}

}  // namespace

template <class Change>
void AssetFeed::change_and_wake(Change change) {
  GCancellable* woken = nullptr;
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    change();
    woken = std::exchange(waiter_, nullptr);
    context = std::exchange(waiter_context_, nullptr);
  }
  changed_.notify_all();
  if (woken) cancel_on(context, woken);
}

void AssetFeed::push(std::vector<std::uint8_t> piece) {
  if (piece.empty()) return;
  change_and_wake([&] { pieces_.push_back(std::move(piece)); });
}

void AssetFeed::end() {
  change_and_wake([this] { ended_ = true; });
}

void AssetFeed::fail() {
  change_and_wake([this] { failed_ = true; });
}

bool AssetFeed::wanted() const {
  std::lock_guard lock(mutex_);
  return !closed_;
}

void AssetFeed::decode_rest(PieceDecoder& decoder) {
  while (wanted()) {
    std::vector<std::uint8_t> piece;
    const PieceDecoder::Step step = decoder.decode(piece, kPieceBytes);
    push(std::move(piece));
    if (step == PieceDecoder::Step::done) return end();
    if (step == PieceDecoder::Step::damaged) return fail();
  }
}

AssetFeed::Read AssetFeed::read(std::uint8_t* buffer, std::size_t count, std::size_t& copied) {
  std::lock_guard lock(mutex_);
  // A damaged file is never handed on as if its decoded part were all of it.
  if (failed_) return Read::failed;
  copied = 0;
  while (copied < count && !pieces_.empty()) {
    const std::vector<std::uint8_t>& front = pieces_.front();
    const std::size_t n = std::min(count - copied, front.size() - offset_);
    std::memcpy(buffer + copied, front.data() + offset_, n);
    copied += n;
    offset_ += n;
    if (offset_ == front.size()) {
      pieces_.pop_front();
      offset_ = 0;
    }
  }
  if (copied > 0) return Read::bytes;
  return ended_ ? Read::end : Read::would_block;
}

void AssetFeed::wait_readable() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return readable_locked(); });
}

bool AssetFeed::readable() {
  std::lock_guard lock(mutex_);
  return readable_locked();
}

void AssetFeed::set_waiter(GCancellable* wake) {
  GCancellable* previous = nullptr;
  GMainContext* previous_context = nullptr;
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(waiter_, nullptr);
    previous_context = std::exchange(waiter_context_, nullptr);
    now = readable_locked();
    if (!now) {
      waiter_ = G_CANCELLABLE(g_object_ref(wake));
      waiter_context_ = g_main_context_ref_thread_default();
    }
  }
  if (previous) g_object_unref(previous);
  if (previous_context) g_main_context_unref(previous_context);
  // On the polling thread already: no other thread is involved.
  if (now) g_cancellable_cancel(wake);
}

void AssetFeed::close() {
  GCancellable* waiter = nullptr;
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiter = std::exchange(waiter_, nullptr);
    context = std::exchange(waiter_context_, nullptr);
  }
  if (waiter) g_object_unref(waiter);
  if (context) g_main_context_unref(context);
}

}  // namespace vordan::platform::gtk

// ---- the GInputStream ----

using vordan::platform::gtk::AssetFeed;

struct VordanAssetStream {
  GInputStream parent;
  std::shared_ptr<AssetFeed>* feed;
};

struct VordanAssetStreamClass {
  GInputStreamClass parent_class;
};

static void vordan_asset_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VordanAssetStream, vordan_asset_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              vordan_asset_stream_pollable_init))

namespace {

AssetFeed& feed_of(gpointer stream) { return **reinterpret_cast<VordanAssetStream*>(stream)->feed; }

// One read: the byte count, 0 at the end, or -1 with `error` set.
gssize finish_read(AssetFeed::Read result, std::size_t copied, GError** error) {
  switch (result) {
    case AssetFeed::Read::bytes:
      return static_cast<gssize>(copied);
    case AssetFeed::Read::end:
      return 0;
    case AssetFeed::Read::would_block:
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no decoded bytes yet");
      return -1;
    case AssetFeed::Read::failed:
      break;
  }
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the stored file is damaged");
  return -1;
}

gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                     GError** error) {
  AssetFeed& feed = feed_of(stream);
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    std::size_t copied = 0;
    const AssetFeed::Read result = feed.read(static_cast<std::uint8_t*>(buffer), count, copied);
    if (result != AssetFeed::Read::would_block) return finish_read(result, copied, error);
    feed.wait_readable();
  }
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  std::size_t copied = 0;
  const AssetFeed::Read result =
      feed_of(stream).read(static_cast<std::uint8_t*>(buffer), count, copied);
  return finish_read(result, copied, error);
}

gboolean close_stream(GInputStream* stream, GCancellable*, GError**) {
  feed_of(stream).close();
  return TRUE;
}

gboolean can_poll(GPollableInputStream*) { return TRUE; }

gboolean is_readable(GPollableInputStream* stream) { return feed_of(stream).readable(); }

// Ready once the feed has something to read: a private cancellable that the decoding thread has
// cancelled on this thread's context (see cancel_on).
GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  g_autoptr(GCancellable) wake = g_cancellable_new();
  g_autoptr(GSource) ready = g_cancellable_source_new(wake);  // given its dummy callback below
  feed_of(stream).set_waiter(wake);
  return g_pollable_source_new_full(stream, ready, cancellable);
}

void finalize_stream(GObject* object) {
  auto* self = reinterpret_cast<VordanAssetStream*>(object);
  if (self->feed) (*self->feed)->close();
  delete self->feed;
  G_OBJECT_CLASS(vordan_asset_stream_parent_class)->finalize(object);
}

}  // namespace

static void vordan_asset_stream_class_init(VordanAssetStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_stream;
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_blocking;
  G_INPUT_STREAM_CLASS(klass)->close_fn = close_stream;
}

static void vordan_asset_stream_init(VordanAssetStream* self) { self->feed = nullptr; }

static void vordan_asset_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = can_poll;
  iface->is_readable = is_readable;
  iface->create_source = create_source;
  iface->read_nonblocking = read_nonblocking;
}

namespace vordan::platform::gtk {

GInputStream* new_asset_stream(std::shared_ptr<AssetFeed> feed) {
  auto* stream =
      reinterpret_cast<VordanAssetStream*>(g_object_new(vordan_asset_stream_get_type(), nullptr));
  stream->feed = new std::shared_ptr<AssetFeed>(std::move(feed));
  return G_INPUT_STREAM(stream);
}

}  // namespace vordan::platform::gtk
