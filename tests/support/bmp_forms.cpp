// A BMP writer for the forms that common tools seldom write.
#include "bmp_forms.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/little_endian.h"
#include "palette.h"

namespace {

void Put16(std::string& out, std::uint16_t value) {
  std::uint8_t field[2];
  WriteLE16(field, value);
  out.append(reinterpret_cast<const char*>(field), sizeof field);
}

void Put32(std::string& out, std::uint32_t value) {
  std::uint8_t field[4];
  WriteLE32(field, value);
  out.append(reinterpret_cast<const char*>(field), sizeof field);
}

// Drops alpha, so pixels that differ only in alpha share one table entry. The 0xRRGGBB result has
// the same form as the entries of BmpForm::table.
std::uint32_t Rgb(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// A channel of 0-255 put into the bits of `mask`, rounded.
std::uint32_t Fit(std::uint8_t value, std::uint32_t mask) {
  // An absent channel adds no bits; without this return the search for the lowest set bit would
  // find none.
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  // The mask's set bits must be adjacent for this to be the channel's largest value. With mask
  // 0x3E0 the shift is 5 and the top 31, so 128 becomes (128 * 31 + 127) / 255 = 16, stored as
  // 0x200. 64 bits keep the product from overflowing under a wide mask.
  const std::uint64_t top = mask >> shift;
  return static_cast<std::uint32_t>((value * top + 127) / 255) << shift;
}

// Run-length codes of one row of indexes: runs of equal indexes, and plain
// runs where runs would be short.
void EncodeRleRow(std::string& out, const std::vector<int>& row, bool four) {
  const std::size_t n = row.size();
  std::size_t x = 0;
  // Length of the run that starts at `at`, at most 255 because the count is one byte. In RLE4 the
  // odd offsets are compared with the second pixel, so 1 2 1 2 3 gives 4, and two pixels of any
  // colours already make a run of 2.
  auto runAt = [&](std::size_t at) {
    // A run of one index (RLE8) or of two alternating ones (RLE4).
    std::size_t end = at + 1;
    while (end < n && end - at < 255 &&
           row[end] == (four && (end - at) % 2 ? row[at + 1 < n ? at + 1 : at] : row[at]))
      ++end;
    return end - at;
  };
  while (x < n) {
    std::size_t run = runAt(x);
    // A plain run needs at least three pixels, since a zero byte followed by 0, 1 or 2 is an
    // escape code. With one or two pixels left, even a short run must therefore be coded as a run.
    if (run >= 3 || n - x < 3) {
      run = std::min(run, n - x);
      out += static_cast<char>(run);
      out += static_cast<char>(four ? row[x] << 4 | (x + 1 < n ? row[x + 1] : 0) : row[x]);
      x += run;
      continue;
    }
    // A plain run until a long run begins, 3 to 255 pixels.
    std::size_t end = x;
    while (end < n && end - x < 255 && (end - x < 3 || runAt(end) < 3)) ++end;
    // At least 3 here, as the first three pixels are taken untested. The RLE8 row 1 2 3 3 3
    // becomes one plain run of 5: the third pixel is taken at once, and the two left are too short
    // for a run of their own.
    const std::size_t count = end - x;
    out += '\0';
    out += static_cast<char>(count);
    std::string data;
    for (std::size_t i = 0; i < count; ++i) {
      if (!four) {
        data += static_cast<char>(row[x + i]);
      } else if (i % 2 == 0) {
        data += static_cast<char>(row[x + i] << 4 | (i + 1 < count ? row[x + i + 1] : 0));
      }
    }
    // Plain data must fill whole 16-bit words. The pad byte is not in the count: five RLE4 pixels
    // take 3 bytes and are padded to 4.
    if (data.size() % 2) data += '\0';
    out += data;
    x = end;
  }
}

}  // namespace

std::string EncodeBmp(const ColourPicture& picture, const BmpForm& form) {
  const int w = picture.width, h = picture.height;
  const bool indexed = form.bits <= 8;
  // The colour table and each pixel's index.
  std::vector<std::uint32_t> table = form.table;
  std::map<std::uint32_t, int> index;
  for (std::size_t i = 0; i < table.size(); ++i) index.emplace(table[i], static_cast<int>(i));
  if (indexed)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t c = Rgb(picture.At(x, y));
        if (index.count(c)) continue;
        if (!form.table.empty()) throw std::invalid_argument("a colour the table lacks");
        index.emplace(c, static_cast<int>(table.size()));
        table.push_back(c);
      }
  if (indexed && table.size() > (std::size_t{1} << form.bits))
    throw std::invalid_argument("more colours than the bits can index");
  if (!indexed) table.clear();

  std::string pixels;
  auto rowOf = [&](int r) { return form.topDown ? r : h - 1 - r; };
  if (form.compression == 1 || form.compression == 2) {
    for (int r = 0; r < h; ++r) {
      std::vector<int> row;
      for (int x = 0; x < w; ++x) row.push_back(index[Rgb(picture.At(x, rowOf(r)))]);
      EncodeRleRow(pixels, row, form.compression == 2);
      pixels += std::string("\0\0", 2);  // end of the row
    }
    pixels += std::string("\0\1", 2);  // end of the picture
  } else {
    std::uint32_t masks[4] = {form.masks[0], form.masks[1], form.masks[2], form.masks[3]};
    if (form.compression == 0 && form.bits == 16)
      masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
    if (form.compression == 0 && form.bits >= 24)
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    const std::size_t stride = (std::size_t(w) * form.bits + 31) / 32 * 4;
    for (int r = 0; r < h; ++r) {
      std::string row(stride, '\0');
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = picture.At(x, rowOf(r));
        if (indexed) {
          const std::size_t bit = std::size_t(x) * form.bits;
          row[bit / 8] =
              static_cast<char>(row[bit / 8] | index[Rgb(p)] << (8 - form.bits - bit % 8));
          continue;
        }
        std::uint32_t value = 0;
        for (int c = 0; c < 4; ++c) value |= Fit(p[c], masks[c]);
        std::uint8_t field[4];  // the pixel is its low bytes
        WriteLE32(field, value);
        row.replace(std::size_t(form.bits / 8) * x, form.bits / 8,
                    reinterpret_cast<const char*>(field), form.bits / 8);
      }
      pixels += row;
    }
  }

  const bool core = form.headerSize == 12;
  const bool fieldsAfter =
      form.headerSize == 40 && (form.compression == 3 || form.compression == 6);
  const std::size_t maskBytes = fieldsAfter ? (form.compression == 6 ? 16 : 12) : 0;
  const std::size_t tableBytes = table.size() * (core ? 3 : 4);
  const std::size_t dataAt = 14 + form.headerSize + maskBytes + tableBytes + form.gap;
  std::string out = "BM";
  Put32(out, static_cast<std::uint32_t>(dataAt + pixels.size()));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(dataAt));
  std::string info;
  Put32(info, form.headerSize);
  if (core) {
    Put16(info, w);
    Put16(info, h);
    Put16(info, 1);
    Put16(info, form.bits);
  } else {
    Put32(info, w);
    Put32(info, static_cast<std::uint32_t>(form.topDown ? -h : h));
    Put16(info, 1);
    Put16(info, form.bits);
    Put32(info, form.compression);
    Put32(info, static_cast<std::uint32_t>(pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, form.countTable ? static_cast<std::uint32_t>(table.size()) : 0);
    Put32(info, 0);
    if (form.headerSize >= 52 && form.headerSize != 64)
      for (int c = 0; c < (form.headerSize >= 56 ? 4 : 3); ++c) Put32(info, form.masks[c]);
  }
  info.resize(static_cast<std::size_t>(form.headerSize), '\0');
  if (form.headerSize == 108 || form.headerSize == 124) info.replace(56, 4, "BGRs");  // sRGB
  out += info;
  if (fieldsAfter)
    for (int c = 0; c < (form.compression == 6 ? 4 : 3); ++c) Put32(out, form.masks[c]);
  for (std::uint32_t c : table) {
    std::uint8_t entry[4];  // blue, green, red and, but in the OS/2 core form, a zero
    WriteLE32(entry, c & 0xFFFFFF);
    out.append(reinterpret_cast<const char*>(entry), core ? 3 : 4);
  }
  out += std::string(static_cast<std::size_t>(form.gap), '\x55');
  return out + pixels;
}

ColourPicture ColoursOfExactBmp(const std::string& bmp, int width, int height) {
  ColourPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(4) * width * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are taken as width / 2 bytes without padding, so the width must be a multiple of 8.
      const std::size_t at = 118 + std::size_t(height - 1 - y) * (width / 2) + x / 2;
      // A file that is too short gives index 15 for its missing pixels instead of a read past the
      // end.
      const auto pair = static_cast<std::uint8_t>(at < bmp.size() ? bmp[at] : 0xFF);
      const int pixel = x % 2 ? pair & 15 : pair >> 4;
      std::uint8_t* p = &picture.rgba[4 * (std::size_t(y) * width + x)];
      for (int c = 0; c < 3; ++c) p[c] = kStandardColours[pixel][c];
      p[3] = 255;
    }
  return picture;
}
