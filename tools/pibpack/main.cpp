// pibpack: look inside a PibblerZ pack without a calculator.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "commands.h"
#include "platform/platform.h"
#include "script/keywords.h"

// What render, show, info and check read.
static const char kSource[] =
    "TI-86 string file (.86s), or the first level script of a chain, which is built in memory as "
    "piblev builds it";

// The command a line names: its first word that is no option and no option's
// value; empty when there is none, or when help is asked for first.
static std::string CommandWord(int argc, char** argv) {
  // Runs over the raw arguments before the parser sees them, so it has to know by itself which
  // option takes a value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The empty word makes main skip RefuseCommand, so that "-h nonsense" still prints the help.
    // In "nonsense -h" the word comes first and is refused.
    if (arg == "-h" || arg == "--help") return "";
    // Steps over the directory too: "-C levels show a.86s" names the command show, not levels. The
    // joined form "-Clevels" begins with a dash and is passed over whole.
    if (arg == "-C") ++i;
    if (arg[0] != '-') return arg;
  }
  return "";
}

// Unless `given` is one of `app`'s commands, says that it is none, with the
// nearest in spelling or else every command, and returns the exit status of
// a usage error; else -1.
static int RefuseCommand(CLI::App& app, const std::string& given) {
  std::vector<std::string> names;
  // With a filter, get_subcommands lists the commands that are defined. Without one it gives those
  // already parsed, and nothing has been parsed yet.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    names.push_back(command->get_name());
  if (std::find(names.begin(), names.end(), given) != names.end()) return -1;
  const char* nearest = nullptr;
  // One above the limit, so that the strict comparison below still accepts a name at exactly
  // CloseDistance. Of several equally near names the first one stays.
  int best = CloseDistance(given.size()) + 1;
  for (const std::string& name : names) {
    const int distance = SpellingDistance(given.c_str(), name.c_str());
    // A distance as long as the word itself could mean that no letter of it is kept, so such a
    // name is not offered. For a word of three letters the distance must be 2 or less.
    if (distance < best && distance < static_cast<int>(given.size())) {
      best = distance;
      // Points into `names`, which must not change until the message is built.
      nearest = name.c_str();
    }
  }
  std::string message = "unknown command \"" + given + "\"; ";
  if (nearest) {
    message += std::string("did you mean \"") + nearest + "\"?";
  } else {
    message += "the commands are ";
    // Commas stand between the names and " and " before the last, so the list ends in "hardness
    // and set".
    for (std::size_t i = 0; i < names.size(); ++i)
      message += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  Complain(message);
  return 2;
}

int main(int argc, char** argv) {
  // The options below write into locals of this function, which the Run calls at the end pass on.
  // The steps after the definitions depend on their order: refuse an unknown command, parse,
  // change directory, check the level, run.
  CLI::App app{"Reads the TI-86 string files that piblev writes and shows the levels they hold.",
               "pibpack"};
  // Exactly one command must be given; the last return relies on it.
  app.require_subcommand(1);
  // On Windows too a name such as /tmp/pack.86s is a file, not an option.
  app.allow_windows_style_options(false);
  std::string workDir;
  // -C may stand before the command or among its options.
  app.fallthrough();
  app.add_option("-C", workDir,
                 "Work in DIR, as make -C does: the source, the output directory and the names "
                 "in the scripts are found from there, and messages name files as seen from there")
      ->type_name("DIR");
  // Shared by the commands: as only one is parsed, `path` holds whichever SOURCE, PACK, LOOK or
  // SCRIPT that command names.
  std::string path, dir;
  int level = 0;
  int scale = 3;
  bool json = false;
  bool force = false;

  CLI::App* info = app.add_subcommand(
      "info", "The file's header, its checksum, and each level's stream length and ratio");
  info->add_option("SOURCE", path, kSource)->required();

  CLI::App* show =
      app.add_subcommand("show", "Each level's parameters by keyword name and its four texts");
  show->add_option("SOURCE", path, kSource)->required();
  CLI::Option* showLevel = show->add_option("--level", level, "Only this level (1 is the first)");
  show->add_flag("--json", json, "Print one JSON document");

  CLI::App* render = app.add_subcommand("render",
                                        "PNG pictures of each level: look, hardness, frames and a "
                                        "labelled sheet, and an overview of the chain");
  render->add_option("SOURCE", path, kSource)->required();
  CLI::Option* renderLevel =
      render->add_option("--level", level, "Only this level (1 is the first)");
  render->add_option("-o,--output", dir, "Directory for the pictures")->default_val(".");
  render->add_option("--scale", scale, "Screen pixels per level pixel")
      ->check(CLI::Range(1, 16))
      ->default_val(3);
  render->add_flag("--force", force,
                   "Replace other files and links that stand where the pictures go");

  CLI::App* extract = app.add_subcommand(
      "extract", "Scripts and bitmaps from which piblev builds the same pack again");
  extract->add_option("PACK", path, "TI-86 string file (.86s)")->required();
  // Required, because `dir` is shared with render, whose default of "." is not meant for this
  // command.
  extract->add_option("-o,--output", dir, "Directory for the scripts and bitmaps")->required();
  extract->add_flag("--force", force,
                    "Replace other files and links that stand where the scripts and bitmaps go");

  CLI::App* verify = app.add_subcommand(
      "verify", "Decode every level and check the file; exit status 0 only for a sound pack");
  verify->add_option("PACK", path, "TI-86 string file (.86s)")->required();

  CLI::App* check =
      app.add_subcommand("check",
                         "Check each level's doors, exits, flames, skills and texts; status 0 when "
                         "nothing is found");
  check->add_option("SOURCE", path, kSource)->required();
  check->add_flag("--json", json, "Print one JSON document");

  std::string solid, compare, out;
  CLI::App* hardness = app.add_subcommand(
      "hardness", "The hardness picture a rule derives from a look picture, as a 16-colour BMP");
  hardness->add_option("LOOK", path, "Look picture, 256 x 52 (PNG or BMP), read as piblev reads it")
      ->required();
  hardness->add_option("OUT", out, "BMP file to write")->required();
  // default_str only sets the text that the help shows. Without --solid the string stays empty,
  // and RunHardness then keeps kDefaultHardnessRule.
  hardness
      ->add_option("--solid", solid,
                   "The look's shades that are solid, separated by commas: black, dark, light, "
                   "white, or none")
      ->default_str("black,dark,light");
  hardness
      ->add_option("--compare", compare,
                   "A hardness picture: tell how many pixels agree with the rule's")
      ->type_name("HARD");
  std::vector<std::string> assignments;
  bool dryRun = false;
  bool dropGenerate = false;
  CLI::App* set = app.add_subcommand(
      "set",
      "Set values in a level script where its statements stand, adding the keywords it lacks");
  set->add_option("SCRIPT", path, "The level script to rewrite")->required();
  set->add_option("ASSIGNMENTS", assignments,
                  "KEYWORD=VALUE, as the script writes it (ifpibin1=20, message)")
      ->required()
      ->type_name("KEY=VALUE ...");
  set->add_flag("--dry-run", dryRun,
                "Print the rewritten script on standard output and leave the file as it is");
  set->add_flag("--drop-generate", dropGenerate,
                "Remove the generate statements, so that the positions are kept, not picked");

  const std::string command = CommandWord(argc, argv);
  // Comes before the parser so that a misspelt command is answered with the nearest name. -1 means
  // the command is known; an empty word is left to the parser, which prints the help or its own
  // error.
  if (!command.empty())
    if (int status = RefuseCommand(app, command); status >= 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help arrives here as an exception too, with status 0. The library's various
    // error codes all become 2, the status RefuseCommand gives.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  // Must come after parsing, since -C may stand behind the command, and before any Run call, since
  // those resolve relative paths from the new directory.
  if (!workDir.empty() && !ChangeDirectory(workDir.c_str())) {
    Complain("can't work in the directory \"" + workDir + "\": " + std::strerror(errno));
    return 2;
  }
  // Checked here rather than by the option, whose message is about doubles;
  // 0 stands for no --level.
  if ((showLevel->count() || renderLevel->count()) && level < 1) return RefuseLevel(path);
  // A subcommand converts to true when it was the one parsed.
  if (*info) return RunInfo(path);
  if (*show) return RunShow(path, level, json);
  if (*check) return RunCheck(path, json);
    // Past a file size limit a write must fail and be reported like any other.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  if (*set) return RunSet(path, assignments, dropGenerate, dryRun);
  if (*render) return RunRender(path, level, dir, scale, force);
  if (*extract) return RunExtract(path, dir, force);
  if (*hardness) return RunHardness(path, solid, compare, out);
  // Only verify is left, since one command is required and the other seven have been tested above.
  return RunVerify(path);
}
