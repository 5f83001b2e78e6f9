// pibpack render: every picture of a pack drawn and written as PNG files,
// the large ones a band of rows at a time, side by side within a memory bound.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "commands.h"
#include "image/bitmap.h"
#include "messages.h"
#include "parallel.h"
#include "render.h"
#include "writefiles.h"

namespace {

// What the pictures drawn side by side may hold at once, in bytes.
constexpr std::size_t kMemoryBound = 32u << 20;
// The pixels of a band of a picture written a band at a time: enough that
// a band costs little more than its drawing, few enough that many pictures
// are drawn side by side within the bound, and below the threshold past
// which glibc maps fresh pages (set below), so that the next band reuses
// the last one's memory instead of faulting in new pages.
constexpr std::size_t kBandPixels = 128u << 10;

// A picture to write: its size, the most of it held at once, and its drawing.
struct Job {
  std::string path;
  PictureSize size;
  std::function<bool(std::string* bytes)> encode;
};

// Bytes a picture holds while drawn and encoded: the pixels held at once,
// its PNG bytes (flat colours: a small part of its pixels) and zlib's own.
std::size_t Cost(const PictureSize& size) { return size.held + size.pixels() / 16 + (512u << 10); }

int BandRows(int width) { return static_cast<int>(std::max<std::size_t>(1, kBandPixels / width)); }

std::size_t Bands(int height, int rows) {
  return static_cast<std::size_t>((height + rows - 1) / rows);
}

}  // namespace

PictureSize SheetSize(const Record& record, const SheetTitle& title, int scale) {
  const SheetLayout laid = LayOutSheet(record, title, scale);
  const int rows = std::min(BandRows(laid.width), laid.height);
  // A band, and the rows of a panel in it, drawn apart before they go on.
  return {laid.width, laid.height, 2 * std::size_t(laid.width) * rows};
}

PictureSize OverviewSize(const Overview& overview) {
  const int rows = std::min(BandRows(overview.width()), overview.height());
  // The bands looked at to choose the palette, and a panel's rows.
  return {overview.width(), overview.height(), 3 * std::size_t(overview.width()) * rows};
}

std::string RefuseScale(const std::vector<PictureSize>& sizes, int scale,
                        const std::function<std::vector<PictureSize>(int scale)>& at,
                        std::size_t most) {
  auto fits = [most](const std::vector<PictureSize>& all) {
    return std::all_of(all.begin(), all.end(),
                       [most](const PictureSize& size) { return size.pixels() <= most; });
  };
  if (fits(sizes)) return "";
  const PictureSize& largest = *std::max_element(
      sizes.begin(), sizes.end(),
      [](const PictureSize& a, const PictureSize& b) { return a.pixels() < b.pixels(); });
  int largestFit = scale - 1;
  while (largestFit > 0 && !fits(at(largestFit))) --largestFit;
  char words[200];
  std::snprintf(words, sizeof words,
                "--scale %d: a picture would be %d x %d pixels (%.1f million), more than the %.1f "
                "million a picture may have; ",
                scale, largest.width, largest.height, largest.pixels() / 1e6, most / 1e6);
  return words + (largestFit ? "--scale " + std::to_string(largestFit) + " is the largest that fits"
                             : std::string("no scale fits"));
}

int RunRender(const std::string& path, int level, const std::string& dir, int scale, bool force) {
  LoadedPack loaded;
  if (!OpenPack(path, level, &loaded)) return 1;
  const int count = static_cast<int>(loaded.records.size());
  const int first = level ? level - 1 : 0;
  const int last = level ? level : count;
  const std::string name = VariableName(loaded.header);
  const bool overview = !level && count > 1;
  // The size of every level's pictures at a scale, in the order they are
  // named. The overview is left out: as long as the chain is, it is drawn
  // a band at a time and two panels wide.
  auto sizes = [&](int s) {
    std::vector<PictureSize> all;
    for (int i = first; i < last; ++i) {
      const std::size_t plane = std::size_t(kPictureWidth) * s * kPictureHeight * s;
      all.push_back({kPictureWidth * s, kPictureHeight * s, plane});
      all.push_back(all.back());
      all.push_back(
          {kStripWidth * s, kStripHeight * s, std::size_t(kStripWidth) * s * kStripHeight * s});
      all.push_back(SheetSize(loaded.records[i], {i + 1, count, name}, s));
    }
    return all;
  };
  // A scale at which a sheet would be absurdly large is refused.
  std::vector<PictureSize> measured = sizes(scale);
  if (const std::string refusal = RefuseScale(measured, scale, sizes); !refusal.empty()) {
    Complain(refusal);
    return 2;
  }
  if (overview) measured.push_back(OverviewSize(Overview(loaded.records, name, scale)));
  std::vector<Job> jobs;
  auto add = [&](const std::string& file, auto encode) {
    jobs.push_back({(std::filesystem::path(dir) / file).string(), measured[jobs.size()], encode});
  };
  for (int i = first; i < last; ++i) {
    const Record& record = loaded.records[i];
    char stem[32];
    std::snprintf(stem, sizeof stem, "level%02d", i + 1);
    const std::string base = stem;
    add(base + "-look.png", [&record, scale](std::string* bytes) {
      return EncodePng(RenderLook(record, scale), bytes);
    });
    add(base + "-hard.png", [&record, scale](std::string* bytes) {
      return EncodePng(RenderHardness(record, scale), bytes);
    });
    add(base + "-anim.png", [&record, scale](std::string* bytes) {
      return EncodePng(RenderFrames(record, scale), bytes);
    });
    // A sheet, large at the large scales, is drawn a band at a time.
    const SheetTitle title{i + 1, count, name};
    add(base + "-sheet.png", [&record, title, scale](std::string* bytes) {
      const PictureSize size = SheetSize(record, title, scale);
      const int rows = BandRows(size.width);
      return EncodePngBands(
          size.width, size.height, Bands(size.height, rows),
          [&](std::size_t band) {
            return RenderSheetBand(record, title, scale, static_cast<int>(band) * rows, rows);
          },
          bytes);
    });
  }
  // The overview, long with many levels, is laid out once and drawn a band at a time.
  if (overview)
    add("overview.png", [&](std::string* bytes) {
      const Overview plan(loaded.records, name, scale);
      const int rows = BandRows(plan.width());
      return EncodePngBands(
          plan.width(), plan.height(), Bands(plan.height(), rows),
          [&](std::size_t band) { return plan.Draw(static_cast<int>(band) * rows, rows); }, bytes);
    });
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    Complain(dir + ": " + error.message());
    return 1;
  }
  // Each picture is written as soon as it is made, while the next are drawn,
  // and its bytes dropped: as many at once as the memory bound lets.
  std::vector<OutputFile> files(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) files[i].path = jobs[i].path;
  OutputSet set(files.size(), force);
  MemoryBudget budget(kMemoryBound);
#if defined(__GLIBC__)
  // Each large picture in pages of its own, given back when it goes: glibc
  // would raise its threshold after the first and keep the next in its heaps.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  std::vector<char> encoded(files.size(), true);
  // The last first: the overview, the largest, then does not finish alone.
  ForEachInParallel(files.size(), [&](std::size_t n) {
    const std::size_t i = files.size() - 1 - n;
    if (set.Interrupted()) return;
    const std::size_t cost = Cost(jobs[i].size);
    budget.Take(cost);
    encoded[i] = jobs[i].encode(&files[i].bytes);
    if (encoded[i]) set.Stage(i, files[i]);
    std::string().swap(files[i].bytes);  // an assignment would keep the room
    budget.Give(cost);
  });
  if (set.Interrupted()) return 1;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!encoded[i]) {
      Complain(files[i].path + ": the picture can't be made into a PNG file");
      return 1;
    }
  std::vector<std::string> problems;
  if (!set.Finish(&problems)) {
    for (const std::string& problem : problems) Complain(problem);
    return 1;
  }
  for (const OutputFile& file : files) std::cout << file.path << "\n";
  return 0;
}
