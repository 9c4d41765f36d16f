// decode_image through libpng's simplified reader.
#include <png.h>

#include <cstring>
#include <string>

#include "platform/app/tray.h"

namespace vordan::platform {

Result<TrayImage> decode_image(std::span<const uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // This call reads only the header. On failure image.message holds libpng's text, which is copied
  // before png_image_free releases the image.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return fail("PNG image cannot be read: " + why);
  }
  // The format must be set before PNG_IMAGE_SIZE is taken. With 8-bit RGBA it is four bytes per
  // pixel, so 16 by 16 gives 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  // The 4096 cap bounds the pixel buffer at 4096 × 4096 × 4 bytes, which is 64 MiB.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return fail("PNG image has an unusable size");
  }
  TrayImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for the tight stride, width times four, which matches the buffer
  // size.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail("PNG image cannot be decoded: " + why);
  }
  return out;
}

}  // namespace vordan::platform
