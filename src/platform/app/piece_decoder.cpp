#include "platform/app/piece_decoder.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vordan::platform {
namespace {

constexpr std::size_t kInputWindowBytes = 4096;

}  // namespace

PieceDecoder::PieceDecoder(std::span<const std::uint8_t> stored)
    : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)),
      next_in_(stored.data()),
      avail_in_(stored.size()) {}

PieceDecoder::~PieceDecoder() {
  if (state_) BrotliDecoderDestroyInstance(state_);
}

PieceDecoder::Step PieceDecoder::decode(std::vector<std::uint8_t>& out, std::size_t limit) {
  if (over_) return Step::damaged;
  if (!state_) {
    over_ = true;
    return Step::damaged;
  }
  const std::size_t before = out.size();
  out.resize(before + limit);
  std::uint8_t* next_out = out.data() + before;
  std::size_t avail_out = limit;
  Step step = Step::damaged;
  for (;;) {
    // The input goes in small windows: the decoder hands out what it has decoded each time it
    // runs out of input, while given all of it at once it would keep a whole meta-block (often
    // the whole file) before the first byte.
    std::size_t avail_in = std::min(kInputWindowBytes, avail_in_);
    const std::uint8_t* in = next_in_;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state_, &avail_in, &in, &avail_out, &next_out, nullptr);
    avail_in_ -= static_cast<std::size_t>(in - next_in_);
    next_in_ = in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      step = Step::done;
      break;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) break;
    // Wanting more input when all was given: the stream is cut short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in_ == 0) break;
    if (avail_out == 0) {
      step = Step::more;
      break;
    }
  }
  out.resize(before + limit - avail_out);
  if (step != Step::more) over_ = true;
  return step;
}

}  // namespace vordan::platform
