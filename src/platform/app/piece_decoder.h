// Decoding one stored file of the bundle a piece at a time, so that its first bytes can be served
// before the rest is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct BrotliDecoderStateStruct;

namespace vordan::platform {

// Decodes one complete brotli stream a piece at a time. One thread at a time.
class PieceDecoder {
 public:
  enum class Step { more, done, damaged };

  // `stored` must outlive the decoder (the bundle's constant data does).
  explicit PieceDecoder(std::span<const std::uint8_t> stored);
  ~PieceDecoder();
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  // Appends up to `limit` (> 0) decoded bytes to `out`. `done` once the stream has ended
  // (bytes after its end are ignored); `damaged` for a stream that is corrupt or cut short,
  // after which nothing more is decoded.
  Step decode(std::vector<std::uint8_t>& out, std::size_t limit);

 private:
  BrotliDecoderStateStruct* state_;
  const std::uint8_t* next_in_;
  std::size_t avail_in_;
  bool over_ = false;
};

}  // namespace vordan::platform
