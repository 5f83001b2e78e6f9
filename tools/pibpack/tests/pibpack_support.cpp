// Helpers for pibpack's tests: runs of both programs and fixture levels.
#include "pibpack_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "compress/compress.h"
#include "core/little_endian.h"
#include "driver/chain.h"
#include "output/tifile.h"

// Forks, points the child's three standard streams at their places, starts the program and
// collects its status and output. Output goes to files and not pipes, so a child that prints a lot
// can't block on a full pipe while the parent is still feeding it input.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const ProgramOptions& options) {
  ScratchDir io;
  std::string outPath = io / "stdout";
  std::string errPath = io / "stderr";
  int inputEnds[2] = {-1, -1};
  if (options.inputPipe && pipe(inputEnds) != 0) return {126, "", "pipe failed"};
  std::string path = ProgramForRun(program, options.unprivileged);
  pid_t child = fork();
  if (child == 0) {
    // Opened while the run may still be root: the files' directory stays its own.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    LimitTestChild(options.fileSizeLimit, options.unprivileged);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = options.inputPipe ? inputEnds[0] : open("/dev/null", O_RDONLY);
    // The child inherits the write end too. If it kept it open, its own standard input would never
    // reach end of file.
    if (options.inputPipe) close(inputEnds[1]);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The exec call takes pointers to writable characters, so the arguments are copied; the copies
    // must not change once argv points into them.
    std::vector<std::string> copies(args);
    std::vector<char*> argv{path.data()};
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ExecTestChild(path, argv.data(), options.unprivileged);
  }
  if (options.inputPipe) {
    // With the parent's read end closed, the child holds the last one, so writing after it has
    // gone fails instead of blocking.
    close(inputEnds[0]);
    // A program that stops reading early must not end the test.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    // A pipe may take less than it is offered, so the loop goes on from what was accepted. An
    // error ends the feeding without failing the run, since the child's status tells the outcome.
    for (std::size_t at = 0; at < options.input.size();) {
      ssize_t n = write(inputEnds[1], options.input.data() + at, options.input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // This must come before waitpid: a program that reads to end of file would otherwise wait for
    // the parent while the parent waits for it.
    close(inputEnds[1]);
    std::signal(SIGPIPE, previous);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A run ended by a signal has no exit status, so 128 is added as a shell does: SIGALRM, 14,
  // gives 142. The files are read only now that the child has finished writing.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(outPath),
          ReadFile(errPath)};
}

// Bands 4 pixels wide and 3 high: at (20, 9) the sum is 5 + 15 = 20, which gives index 4.
int FixtureLook(int x, int y) { return (x / 4 + y / 3 * 5) % 16; }

// The floor drops one row every 8 columns: solid starts below y 30 at x 0 and below y 37 at x 63,
// then begins again at x 64. Blocks of 16 by 4 are cut out where the block numbers add up to a
// multiple of 7, so (0, 31) is open and (0, 32) solid. Solid is index 0; open pixels are 15, or 7
// where x + y divides by 3.
int FixtureHard(int x, int y) {
  bool solid = y > 30 + (x % 64) / 8 && !((x / 16 + y / 4) % 7 == 0);
  return solid ? 0 : (x + y) % 3 ? 15 : 7;
}

// The strip is 72 wide, eight frames of 8 columns with a separator after each. At (10, 2), column
// 1 of frame 1, the sum is 1 + 2 + 2 = 5, which picks shade 1, index 8.
int FixtureAnim(int x, int y) {
  if (x % 9 == 8) return 4;  // the column behind each frame, never read
  static const int kShades[4] = {0, 8, 7, 15};
  return kShades[(x / 9 + x % 9 * y + y) % 4];
}

void WriteFixtureBitmaps(const std::string& dir) {
  WriteFile(dir + "/look.bmp", MakeBmp(256, 52, FixtureLook));
  WriteFile(dir + "/hard.bmp", MakeBmp(256, 52, FixtureHard));
  WriteFile(dir + "/anim.bmp", MakeBmp(72, 8, FixtureAnim));
}

const char kFixturePictures[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n";

// The scripts must not be empty, as the first one is what gets built; others count only if it
// leads to them by next. piblev runs inside the source directory because the bitmap lines name
// files without a path.
std::string BuildPack(const ScratchDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& scripts,
                      const std::string& name) {
  std::string source = dir / "source";
  std::filesystem::create_directories(source);
  WriteFixtureBitmaps(source);
  for (const auto& [file, text] : scripts) WriteFile(source + "/" + file, text);
  std::string pack = dir / name;
  ProgramRun build = RunProgram(PIBLEV_BINARY, {scripts.front().first, pack}, source);
  if (build.status != 0 || !FileExists(pack)) return "";
  return pack;
}

RoundTrip ExtractAndRebuild(const ScratchDir& dir, const std::string& pack) {
  RoundTrip trip;
  std::string out = dir / "extract";
  trip.extract = RunPibpack({"extract", pack, "-o", out}, dir.path());
  trip.rebuild = RunProgram(PIBLEV_BINARY, {"level01.txt", "rebuilt.86s"}, out);
  trip.rebuilt = ReadFile(out + "/rebuilt.86s");
  return trip;
}

// Drives piblev's own compressor and writer through their global buffers, so the state is reset
// first and two calls can't overlap. Each record must hold at least kRecordSize bytes.
void WriteRecordsAsPack(const std::string& path, const std::vector<std::vector<BYTE>>& records,
                        const char* name) {
  ResetBuildState();
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  for (const std::vector<BYTE>& record : records) {
    // Clears what the record before left in the buffer, beyond the part the copy covers.
    std::memset(BufI, 0, sizeof BufI);
    std::memcpy(BufI, record.data(), kRecordSize);
    FLen = kRecordSize;
    Compress();
  }
  // The zero byte behind the last level's stream, which ends the pack as a whole.
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  std::strncpy(Name, name, kNameSize - 1);
  Out = std::fopen(path.c_str(), "wb");
  WritePackFile();
  std::fclose(Out);
  Out = nullptr;
}

// The string is stored behind a two-byte length of its own, hence pack.size() + 2 for the variable
// and pack.size() for the string. The name may not be longer than kNameFieldSize: the padding is
// an unsigned difference and would wrap.
std::string WrapPack(const std::string& pack, const std::string& name) {
  std::string file(reinterpret_cast<const char*>(kSignature), kSignatureSize);
  file += kComment;
  auto word = [&](std::size_t value) {
    BYTE field[2];
    WriteLE16(field, static_cast<WORD>(value));
    file.append(reinterpret_cast<const char*>(field), sizeof field);
  };
  word(pack.size() + kDataSectionOverhead);
  word(kVarHeaderLength);
  word(pack.size() + 2);
  file += static_cast<char>(kStringType);
  file += static_cast<char>(name.size());
  file += name + std::string(kNameFieldSize - name.size(), '\0');
  word(pack.size() + 2);
  word(pack.size());
  file += pack;
  // The sum runs from the data section to the end of the string and is taken before the checksum
  // itself is appended. Bytes go in as unsigned, since a signed char above 127 would subtract; the
  // low 16 bits are kept.
  unsigned sum = 0;
  for (std::size_t i = kDataSectionOffset; i < file.size(); ++i)
    sum += static_cast<unsigned char>(file[i]);
  word(sum & 0xFFFF);
  return file;
}

// A byte from 1 to 63 announces that many literal bytes, so the input is cut into pieces of 63 at
// most. 130 bytes become runs of 63, 63 and 4, with the end byte 134 bytes in all. Empty input
// gives the end byte alone.
std::string LiteralStream(const std::string& bytes) {
  std::string stream;
  for (std::size_t at = 0; at < bytes.size(); at += 63) {
    std::string run = bytes.substr(at, 63);
    stream += static_cast<char>(run.size());
    stream += run;
  }
  return stream + std::string(1, '\0');
}

std::map<std::string, ino_t> Inodes(const std::string& dir) {
  std::map<std::string, ino_t> inodes;
  for (const std::string& name : ListDirectory(dir)) {
    struct stat info {};
    // lstat looks at a link itself and not at its target. A name that can't be examined is left
    // out of the map.
    if (lstat((dir + "/" + name).c_str(), &info) == 0) inodes[name] = info.st_ino;
  }
  return inodes;
}

// Names come out in sorted order, as the map holds them. A name that is only in before, a file
// since removed, is not reported.
std::vector<std::string> Replaced(const std::map<std::string, ino_t>& before,
                                  const std::map<std::string, ino_t>& after) {
  std::vector<std::string> replaced;
  for (const auto& [name, inode] : after)
    if (!before.count(name) || before.at(name) != inode) replaced.push_back(name);
  return replaced;
}
