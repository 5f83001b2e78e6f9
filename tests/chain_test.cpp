// The chain build as the front ends call it: each level, the texts by kind,
// the messages as data, a script in memory and planes in place of pictures.
#include "driver/chain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compress/stream.h"
#include "display_double.h"
#include "test_support.h"

namespace {

constexpr char kPictures[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n";

// A directory with a level's pictures, worked in while the object lives.
class ChainDir {
 public:
  ChainDir() {
    WriteFile(dir_ / "look.bmp",
              MakeBmp(256, 52, [](int x, int y) { return (x + y) % 3 ? 0 : 15; }));
    WriteFile(dir_ / "hard.bmp", MakeBmp(256, 52, [](int, int y) { return y > 40 ? 0 : 15; }));
    WriteFile(dir_ / "strip.bmp", MakeBmp(72, 8, [](int x, int) { return x % 2 ? 7 : 8; }));
    // The old directory has to be noted before the chdir, as the destructor goes back to it. The
    // change itself lets scripts name their pictures without a path.
    EXPECT_NE(getcwd(here_, sizeof here_), nullptr);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    ResetBuildState();
    scripted::Reset();
  }
  // Leaves the directory in the destructor's body, thus before the member dir_ is destroyed, so
  // the scratch directory is no longer the working one by then.
  ~ChainDir() {
    ResetBuildState();
    EXPECT_EQ(chdir(here_), 0);
  }
  void Script(const std::string& name, const std::string& text) { WriteFile(dir_ / name, text); }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  char here_[4096] = "";
};

// What a build told through the options' calls.
struct Heard {
  std::vector<LevelReport> levels;              // their names copied into `names`
  std::vector<std::vector<std::string>> names;  // script, look, hard, wave, next
  std::vector<std::vector<BYTE>> records;
  std::vector<std::pair<TextKind, std::string>> texts;
  std::vector<std::string> diagnostics;  // "severity line:column text"
};

// The lambdas capture nothing and reach the Heard object through options.context. The options keep
// only pointers, so both heard and sink must outlive the build.
ChainOptions Listening(Heard* heard, const ConsoleSink* sink) {
  ChainOptions options;
  options.context = heard;
  options.console = sink;
  options.level = [](void* context, const LevelReport& level) {
    auto* h = static_cast<Heard*>(context);
    h->levels.push_back(level);
    h->names.push_back({level.script, level.look, level.hard, level.wave, level.next});
    // Copied on every report, also for a level that failed, so record must point to kRecordSize
    // readable bytes there too.
    h->records.emplace_back(level.record, level.record + kRecordSize);
  };
  options.diagnostic = [](void* context, const Diagnostic& d) {
    const char* kind = d.severity == Severity::kWarning ? "warning"
                       : d.severity == Severity::kError ? "error"
                                                        : "note";
    // A diagnostic without a place has a null where and is noted as "-".
    std::string place =
        d.where ? std::to_string(d.where->line) + ":" + std::to_string(d.where->column) : "-";
    static_cast<Heard*>(context)->diagnostics.push_back(std::string(kind) + " " + place + " " +
                                                        d.text);
  };
  return options;
}

// Gets its Heard from the sink's own context, not from options.context; the tests set both to the
// same object. The text is taken by its length, without relying on a terminator.
void TakeText(void* context, TextKind kind, const char* text, std::size_t length) {
  static_cast<Heard*>(context)->texts.emplace_back(kind, std::string(text, length));
}

TEST(BuildChain, TellsEachLevelWithTheStreamThatDecodesToItsRecord) {
  ChainDir chain;
  chain.Script("a.txt", std::string(kPictures) + "climber = 5\nnext = b.txt\n");
  chain.Script("b.txt", std::string(kPictures) + "climber = 9\n");
  Heard heard;
  const ConsoleSink sink{TakeText, &heard};
  ChainOptions options = Listening(&heard, &sink);
  options.script = "a.txt";
  ChainResult result;
  ASSERT_TRUE(BuildChain(options, &result)) << result.reason;

  EXPECT_TRUE(result.built);
  EXPECT_EQ(result.levels, 2);
  EXPECT_EQ(result.fileSize, result.packLength + 75);
  EXPECT_EQ(result.room, 32767 - result.packLength);
  ASSERT_EQ(heard.levels.size(), 2u);
  EXPECT_EQ(heard.names[0],
            (std::vector<std::string>{"a.txt", "look.bmp", "hard.bmp", "strip.bmp", "b.txt"}));
  EXPECT_EQ(heard.names[1][0], "b.txt");
  EXPECT_EQ(heard.names[1][4], "");
  // The parameters follow directly behind the kParams bytes of planes, with climber as the first.
  EXPECT_EQ(heard.records[0][kParams], 5);
  EXPECT_EQ(heard.records[1][kParams], 9);
  // The streams follow one another from the magic on, and each decodes to
  // the record it was told with, and zeros behind it.
  EXPECT_EQ(heard.levels[0].streamStart, 2);
  // streamEnd is the index of a stream's last byte, so the next stream starts one further. One
  // more byte follows the last stream: if that ends at 100, packLength is 102.
  EXPECT_EQ(heard.levels[1].streamStart, heard.levels[0].streamEnd + 1);
  EXPECT_EQ(heard.levels[1].streamEnd + 2, result.packLength);
  for (std::size_t i = 0; i < heard.levels.size(); ++i) {
    // Larger than a record because the last match may run on into the zeros behind it, making
    // produced exceed kRecordSize.
    std::vector<BYTE> decoded(kRecordBufferSize);
    DWORD produced = 0, end = 0;
    ASSERT_TRUE(DecodeStream(result.pack, result.packLength, heard.levels[i].streamStart,
                             decoded.data(), decoded.size(), &produced, &end));
    EXPECT_EQ(end, heard.levels[i].streamEnd);
    // Has to stop the test here: with fewer bytes the ranges below would end before they begin.
    ASSERT_GE(produced, kRecordSize);
    EXPECT_EQ(std::vector<BYTE>(decoded.begin() + kRecordSize, decoded.begin() + produced),
              std::vector<BYTE>(produced - kRecordSize, 0));
    decoded.resize(kRecordSize);
    EXPECT_EQ(decoded, heard.records[i]) << "level " << i + 1;
  }
  // The three pictures and two scripts that the test itself put there.
  EXPECT_EQ(ListDirectory(chain.dir().path()).size(), 5u) << "nothing written";
}

TEST(BuildChain, HandsEveryTextToTheSinkByItsKindAndTheMessagesAsData) {
  ChainDir chain;
  chain.Script("a.txt", std::string(kPictures) + "climbr = 3\n");
  Heard heard;
  const ConsoleSink sink{TakeText, &heard};
  ChainOptions options = Listening(&heard, &sink);
  options.script = "a.txt";
  ChainResult result;
  ConsoleCapture streams;
  ASSERT_TRUE(BuildChain(options, &result)) << result.reason;
  // With a sink set, nothing may reach the standard streams as well, or a front end would show its
  // texts twice.
  EXPECT_EQ(streams.text(), "") << "the sink takes everything";
  EXPECT_EQ(result.warnings, 1);

  std::vector<std::pair<TextKind, std::string>> progress, added;
  // Splits by kAdded alone; the loop below then proves that no third kind was among the rest.
  for (const auto& text : heard.texts)
    (text.first == TextKind::kAdded ? added : progress).push_back(text);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0].second.rfind("PibblerZ level creator by ", 0), 0u);
  for (const auto& [kind, text] : progress) EXPECT_EQ(kind, TextKind::kProgress) << text;
  ASSERT_EQ(added.size(), 1u);
  // rfind with position 0 tests for a beginning, so the message may go on after the part given
  // here.
  EXPECT_EQ(added[0].second.rfind("a.txt:4:1: warning: \"climbr\" is no keyword", 0), 0u)
      << added[0].second;
  ASSERT_EQ(heard.diagnostics.size(), 1u);
  // The diagnostic's own text starts at the quoted word. Severity and place were put in front by
  // Listening, whereas the console text carries them, and the script's name, itself.
  EXPECT_EQ(heard.diagnostics[0].rfind("warning 4:1 \"climbr\" is no keyword", 0), 0u)
      << heard.diagnostics[0];
}

TEST(BuildChain, ReadsTheFirstScriptFromMemoryAndTakesPlanesInPlaceOfPictures) {
  ChainDir chain;
  // No picture of these names exists: the planes come from the caller.
  const std::string text = "lookbmp = none.bmp\nhardbmp = none.bmp\nspeed = 4\n";
  // Holds a pointer into text rather than a copy, so text must stay alive and unchanged until the
  // build is over.
  const MemoryScript script{
      "piped.txt", reinterpret_cast<const BYTE*>(text.data()), text.size(), {1, 1}};
  // Static so that the lambda below can use it without a capture.
  static BYTE planes[kParams];
  // The cast keeps the low eight bits: i = 37 gives 259, stored as 3. Neighbouring bytes differ,
  // so shifted planes would show in the comparison.
  for (std::size_t i = 0; i < sizeof planes; ++i) planes[i] = static_cast<BYTE>(i * 7);
  Heard heard;
  const ConsoleSink sink{TakeText, &heard};
  ChainOptions options = Listening(&heard, &sink);
  options.script = "piped.txt";
  options.memory = &script;
  // Levels count from 1. Only the first gets planes; a null pointer is the answer for others.
  options.planes = [](void*, int level) -> const BYTE* { return level == 1 ? planes : nullptr; };
  ChainResult result;
  ASSERT_TRUE(BuildChain(options, &result)) << result.reason;
  ASSERT_EQ(heard.records.size(), 1u);
  EXPECT_EQ(std::memcmp(heard.records[0].data(), planes, kParams), 0);
  // The script's parameters still apply when the planes come from the caller.
  EXPECT_EQ(heard.records[0][kParams + 32], 4) << "speed";
}

TEST(BuildChain, ALevelThatStopsIsToldAndTheReasonGiven) {
  ChainDir chain;
  chain.Script("a.txt", "lookbmp = gone.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n");
  Heard heard;
  const ConsoleSink sink{TakeText, &heard};
  ChainOptions options = Listening(&heard, &sink);
  options.script = "a.txt";
  // Queued before the build starts, since BuildChain doesn't return to the test while it waits for
  // the key.
  scripted::Key(' ');  // the key that the missing picture waits for
  ChainResult result;
  EXPECT_FALSE(BuildChain(options, &result));
  EXPECT_FALSE(result.built);
  EXPECT_STREQ(result.reason, "the build stopped at level 1, \"a.txt\"");
  ASSERT_EQ(heard.levels.size(), 1u);
  // A level that fails is still reported, with built false and the names read so far.
  EXPECT_FALSE(heard.levels[0].built);
  EXPECT_EQ(heard.names[0][1], "gone.bmp");
  ASSERT_EQ(heard.diagnostics.size(), 1u);
  // Column 11 is where the value begins: "lookbmp = " takes up the first ten.
  EXPECT_EQ(heard.diagnostics[0].rfind("error 1:11 can't open the lookbmp picture", 0), 0u)
      << heard.diagnostics[0];
}

}  // namespace
