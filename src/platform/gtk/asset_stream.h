// A stored file served while it is still being decoded: a worker thread decodes the brotli
// stream piece by piece into an AssetFeed, and the engine reads the feed through a pollable
// GInputStream on the main thread, so its first bytes arrive long before the last are decoded.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/app/piece_decoder.h"

namespace vordan::platform::gtk {

// The decoded pieces of one file between the thread that decodes it and the stream that reads
// it. Every member is safe to call from any thread.
class AssetFeed {
 public:
  // One more piece of the file, in order.
  void push(std::vector<std::uint8_t> piece);
  // The file is complete: the reader gets the end of the stream after the last piece.
  void end();
  // The file cannot be decoded further: the reader gets an error, never the end of the stream.
  void fail();
  // Whether the reader still wants the rest: false once the stream is closed or finalized.
  bool wanted() const;

  // Decodes the rest of `decoder` into the feed, then ends or fails it; stops early once the
  // reader is gone. Runs on the decoding thread.
  void decode_rest(PieceDecoder& decoder);

  // ---- the reading side (the stream) ----
  enum class Read { bytes, would_block, end, failed };
  // Copies up to `count` decoded bytes to `buffer`; `copied` is set for Read::bytes.
  Read read(std::uint8_t* buffer, std::size_t count, std::size_t& copied);
  // Waits until read would not block (for blocking reads).
  void wait_readable();
  bool readable();
  // `wake` is cancelled as soon as read would not block, on the thread-default main context of
  // the caller (the one that polls); it replaces the previous waiter. Takes a reference.
  void set_waiter(GCancellable* wake);
  void close();

 private:
  bool readable_locked() const { return !pieces_.empty() || ended_ || failed_; }
  template <class Change>
  void change_and_wake(Change change);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> pieces_;  // decoded and not yet read
  std::size_t offset_ = 0;                        // bytes of pieces_.front() already read
  bool ended_ = false;
  bool failed_ = false;
  bool closed_ = false;
  GCancellable* waiter_ = nullptr;
  GMainContext* waiter_context_ = nullptr;  // where waiter_ is cancelled; a reference of its own
};

// A new pollable input stream reading `feed`; the caller owns the reference. A read after a
// failed feed gives G_IO_ERROR_FAILED. Main thread (reads may be blocking from any thread).
GInputStream* new_asset_stream(std::shared_ptr<AssetFeed> feed);

}  // namespace vordan::platform::gtk
