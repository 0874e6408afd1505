/*
 * Compares two pictures of equal size and turns a part of one into PNG bytes and then Base64 text.
 * DiffRects works in tiles: it marks the dirty ones, joins neighbours into runs and stacks equal
 * runs downwards. EncodePng packs one rectangle into a string through libpng callbacks, and Base64
 * makes such bytes fit for text. The functions share no state, and the pixel buffers stay the
 * caller's.
 */
#include "host/web/Frames.h"

#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace orv {

std::vector<PixelRect> DiffRects(const uint32_t* before, const uint32_t* after, int width, int height, int tile) {
  std::vector<PixelRect> out;
  if (width <= 0 || height <= 0 || tile <= 0) return out;
  // Rounded up so a partial edge tile counts: width 40 with tile 16 gives 3 columns, the last
  // covering pixels 32..39.
  const int cols = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  std::vector<PixelRect> open;  // runs of the previous tile row, still growing downwards
  for (int ty = 0; ty < rows; ++ty) {
    const int y0 = ty * tile, y1 = std::min(height, y0 + tile);
    std::vector<bool> dirty(size_t(cols), false);
    for (int y = y0; y < y1; ++y) {
      const uint32_t* a = before + size_t(y) * size_t(width);
      const uint32_t* b = after + size_t(y) * size_t(width);
      for (int tx = 0; tx < cols; ++tx) {
        if (dirty[size_t(tx)]) continue;
        const int x0 = tx * tile, x1 = std::min(width, x0 + tile);
        // All 32 bits count, so a difference in the unused top byte also marks the tile.
        if (memcmp(a + x0, b + x0, size_t(x1 - x0) * sizeof(uint32_t)) != 0) dirty[size_t(tx)] = true;
      }
    }
    std::vector<PixelRect> runs;
    for (int tx = 0; tx < cols;) {
      if (!dirty[size_t(tx)]) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end < cols && dirty[size_t(end)]) ++end;
      const int x0 = tx * tile, x1 = std::min(width, end * tile);
      runs.push_back(PixelRect{x0, y0, x1 - x0, y1 - y0});
      tx = end;
    }
    std::vector<PixelRect> next;
    for (PixelRect& run : runs) {
      // Only the same x and width continue a rectangle; a run that widens or narrows starts a new
      // one, which keeps the results from overlapping.
      auto same = std::find_if(open.begin(), open.end(), [&](const PixelRect& r) { return r.x == run.x && r.w == run.w; });
      if (same != open.end()) {
        PixelRect grown = *same;
        // Height runs from the original top: begun at y 16 and continued to y1 48, it is 32.
        grown.h = y1 - grown.y;
        open.erase(same);
        next.push_back(grown);
      } else {
        next.push_back(run);
      }
    }
    for (const PixelRect& r : open) out.push_back(r);  // not continued: finished
    open = std::move(next);
  }
  for (const PixelRect& r : open) out.push_back(r);
  return out;
}

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(const uint32_t* pixels, int width, int height, const PixelRect& rect) {
  // A rectangle reaching outside the picture is refused, not clipped.
  if (rect.w <= 0 || rect.h <= 0 || rect.x < 0 || rect.y < 0 || rect.x + rect.w > width || rect.y + rect.h > height)
    return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  std::string out;
  std::vector<png_byte> row(size_t(rect.w) * 3);
  // libpng reports errors by jumping back here; `out` and `row` are constructed earlier, so the
  // jump bypasses neither's destructor.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  // Speed over size: frames go out many times a second.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);  // one filter tried, not five
  png_set_IHDR(png, info, png_uint_32(rect.w), png_uint_32(rect.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < rect.h; ++y) {
    const uint32_t* src = pixels + size_t(rect.y + y) * size_t(width) + size_t(rect.x);
    for (int x = 0; x < rect.w; ++x) {
      // Shifts fix the order as R, G, B on any byte order: 0x00F08000 becomes F0, 80, 00.
      row[size_t(x) * 3] = png_byte(src[x] >> 16);
      row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
      row[size_t(x) * 3 + 2] = png_byte(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string Base64(const std::string& bytes) {
  // The length includes a terminating NUL: 3 bytes need 5 characters here, and the resize below
  // leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace orv
