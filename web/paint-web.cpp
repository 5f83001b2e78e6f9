// The page's painting and project opening: pictures read and written as the
// builder does, hardness by rule, and packs opened as files to edit.
//
// Pictures cross as shade indexes, one byte a pixel, top row first: 0 black,
// 8 dark grey, 7 light grey, 15 white; a hardness picture is 0 where solid
// and 15 where empty. A rule is a set of look shades that are solid, one bit
// each: 1 black, 2 dark grey, 4 light grey, 8 white (7, the default: all but
// white). Pointers are into the module's memory: the page's own or the
// static buffers of paint_buffer. Texts are valid until the next call.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image/bitmap.h"
#include "image/bmpwrite.h"
#include "image/hardness_rule.h"
#include "image/picture.h"
#include "image/shadefile.h"
#include "project.h"
#include "vga.h"
#include "writefiles.h"

namespace {

// What the last call had to say, for paint_error and paint_warnings.
std::string Error, Warnings, First;
int Width, Height;

// Sizes the frame buffer holds at its top-left without wrapping, and that a
// picture read by colour may take.
bool FitsScreen(int width, int height) {
  return width > 0 && height > 0 && width <= kScreenWidth && height <= kScreenHeight &&
         static_cast<std::size_t>(width) * height <= kColourPictureRoom;
}

void Refuse(const std::string& why) { Error = why; }

// A failed write: the reason kept, the status 1.
int Fail(const std::string& why) {
  Refuse(why);
  return 1;
}

std::string SizeRefusal(int width, int height) {
  return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is no level picture";
}

}  // namespace

extern "C" {

/// Static buffers of kColourPictureRoom (13312) bytes each, `which` 0-3, for
/// the pictures the page hands in and out; null for another `which`.
EMSCRIPTEN_KEEPALIVE unsigned char* paint_buffer(int which) {
  static BYTE buffers[4][kColourPictureRoom];
  return which >= 0 && which < 4 ? buffers[which] : nullptr;
}

/// Why the last call failed, one line without line end ("" after success).
EMSCRIPTEN_KEEPALIVE const char* paint_error() { return Error.c_str(); }
/// The warnings of the last paint_read_picture, each ending in "\n" (the
/// builder's own: pixels of no shade, a colour table that misleads, too few
/// rows), or what the last paint_open_pack printed.
EMSCRIPTEN_KEEPALIVE const char* paint_warnings() { return Warnings.c_str(); }
/// The size of the last picture paint_read_picture read.
EMSCRIPTEN_KEEPALIVE int paint_width() { return Width; }
EMSCRIPTEN_KEEPALIVE int paint_height() { return Height; }

/// Reads the picture file `path` (PNG or any BMP form) of `width` x `height`
/// pixels (256 x 52 for a look or hardness, 72 x 8 for a strip) exactly as
/// a build imports it. Returns its shade indexes, width x height bytes in a
/// static buffer kept until the next read, or null when the build would
/// refuse the file: paint_error says why, as the builder says it.
EMSCRIPTEN_KEEPALIVE const unsigned char* paint_read_picture(const char* path, int width,
                                                             int height) {
  static BYTE shades[kColourPictureRoom];
  static ShadeFileFindings found;
  Error.clear();
  Warnings.clear();
  Width = Height = 0;
  if (!FitsScreen(width, height)) {
    Refuse(SizeRefusal(width, height));
    return nullptr;
  }
  const bool read =
      ReadPictureShades(path, static_cast<WORD>(width), static_cast<BYTE>(height), shades, &found);
  Warnings = found.warnings;
  if (!read) {
    Refuse(found.error);
    return nullptr;
  }
  Width = width;
  Height = height;
  return shades;
}

/// Writes `indexes` (width x height palette indexes 0-15, top row first) to
/// `path` as the builder's BMP writer lays them out (16 colours, 4 bits a
/// pixel, data at byte 118), through a temporary file renamed into place.
/// 0 when written; 1 with paint_error otherwise.
EMSCRIPTEN_KEEPALIVE int paint_write_bmp(const char* path, const unsigned char* indexes, int width,
                                         int height) {
  Error.clear();
  if (!FitsScreen(width, height)) return Fail(SizeRefusal(width, height));
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i)
    if (indexes[i] > 15)
      return Fail("pixel " + std::to_string(i) + " has the index " + std::to_string(indexes[i]) +
                  "; a 16-colour picture has 0-15");
  // Emscripten starts with umask 0777, which would leave the file unreadable.
  umask(022);
  std::string bytes(BMPFileSize(static_cast<WORD>(width), static_cast<WORD>(height)), '\0');
  WriteBMP(indexes, static_cast<WORD>(width), static_cast<WORD>(height),
           reinterpret_cast<BYTE*>(bytes.data()));
  std::string error;
  return WriteFileSafely(path, bytes, &error) ? 0 : Fail(error);
}

/// The rule of a list of shade names, "black,dark,light" (also "white";
/// "none": the empty set), as pibpack hardness --solid reads it; -1 with
/// paint_error when a word is no shade.
EMSCRIPTEN_KEEPALIVE int paint_rule(const char* names) {
  Error.clear();
  HardnessRule rule;
  char bad[64];
  if (ParseHardnessRule(names, &rule, bad, sizeof bad)) return static_cast<int>(rule);
  Refuse(std::string("\"") + bad + "\" is no shade: black, dark, light, white or none");
  return -1;
}

/// Writes into `hardness` the hardness `rule` gives each of `count` look
/// pixels: 0 (solid) or 15 (empty).
EMSCRIPTEN_KEEPALIVE void paint_derive_hardness(const unsigned char* look, int count, unsigned rule,
                                                unsigned char* hardness) {
  DeriveHardness(look, static_cast<std::size_t>(count), rule & kEveryShade, hardness);
}

/// Writes 1 into `exceptions` where `hardness` departs from what `rule`
/// makes of `look`, 0 elsewhere. Returns how many pixels depart.
EMSCRIPTEN_KEEPALIVE int paint_find_exceptions(const unsigned char* look,
                                               const unsigned char* hardness, int count,
                                               unsigned rule, unsigned char* exceptions) {
  return static_cast<int>(FindHardnessExceptions(look, hardness, static_cast<std::size_t>(count),
                                                 rule & kEveryShade, exceptions));
}

/// Rewrites `hardness` in place for a changed `look`: the rule's hardness
/// where `exceptions` is 0, the painted pixel of `hardness` where it is not.
EMSCRIPTEN_KEEPALIVE void paint_apply_exceptions(const unsigned char* look,
                                                 const unsigned char* exceptions, int count,
                                                 unsigned rule, unsigned char* hardness) {
  ApplyHardnessExceptions(look, exceptions, static_cast<std::size_t>(count), rule & kEveryShade,
                          hardness);
}

/// How many of `count` pixels are solid in both hardness pictures or empty
/// in both.
EMSCRIPTEN_KEEPALIVE int paint_agreement(const unsigned char* first, const unsigned char* second,
                                         int count) {
  return static_cast<int>(CountHardnessAgreement(first, second, static_cast<std::size_t>(count)));
}

/// Opens the pack file `pack` as a project in the directory `dir`, as
/// `pibpack extract -o dir pack` does: a script per level and its three
/// BMPs, from which the build makes the same pack again. With `force` zero,
/// other files standing where these go are left and nothing is written.
/// Returns the first level's script ("dir/level01.txt"), or null with
/// paint_error; paint_warnings has what the extract printed either way.
EMSCRIPTEN_KEEPALIVE const char* paint_open_pack(const char* pack, const char* dir, int force) {
  Error.clear();
  umask(022);
  std::string said;
  const bool opened = OpenProject(pack, dir, force != 0, &First, &said);
  Warnings = said;
  if (!opened) {
    // The first line that says why, without the program's name.
    std::string line = said.substr(0, said.find('\n'));
    const std::string prefix = "pibpack: ";
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    Refuse(line.empty() ? std::string(pack) + ": can't be opened as a project" : line);
    return nullptr;
  }
  return First.c_str();
}

}  // extern "C"
