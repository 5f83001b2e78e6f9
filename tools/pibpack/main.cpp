// pibpack: look inside a PibblerZ pack without a calculator.
#include <CLI/CLI.hpp>
#include <csignal>

#include "commands.h"

// What render, show, info and check read.
static const char kSource[] =
    "TI-86 string file (.86s), or the first level script of a chain, which is built in memory as "
    "piblev builds it";

// The subcommands bind their options to the same few locals, which works because one run parses
// exactly one subcommand. After parsing, the subcommands are tested in turn, and the result of the
// chosen one's Run function becomes the exit status.
int main(int argc, char** argv) {
  CLI::App app{"Reads the TI-86 string files that piblev writes and shows the levels they hold.",
               "pibpack"};
  // Exactly one, so a bare call is a usage error and the last return needs no test for verify.
  app.require_subcommand(1);
  // On Windows too a name such as /tmp/pack.86s is a file, not an option.
  app.allow_windows_style_options(false);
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
  // The option is kept so that its count can tell an explicit --level 0, which is refused, from no
  // --level at all, which leaves the same 0.
  CLI::Option* showLevel = show->add_option("--level", level, "Only this level (1 is the first)");
  show->add_flag("--json", json, "Print one JSON document");

  CLI::App* render = app.add_subcommand("render",
                                        "PNG pictures of each level: look, hardness, frames and a "
                                        "labelled sheet, and an overview of the chain");
  render->add_option("SOURCE", path, kSource)->required();
  CLI::Option* renderLevel =
      render->add_option("--level", level, "Only this level (1 is the first)");
  // This default serves render alone: extract shares dir, but its own -o is required and so
  // overwrites it.
  render->add_option("-o,--output", dir, "Directory for the pictures")->default_val(".");
  // The range includes both ends; at 16 the 256 columns of a level become 4096 screen pixels.
  render->add_option("--scale", scale, "Screen pixels per level pixel")
      ->check(CLI::Range(1, 16))
      ->default_val(3);
  render->add_flag("--force", force,
                   "Replace other files and links that stand where the pictures go");

  CLI::App* extract = app.add_subcommand(
      "extract", "Scripts and bitmaps from which piblev builds the same pack again");
  extract->add_option("PACK", path, "TI-86 string file (.86s)")->required();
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints the help or the error message. It returns 0 for --help, which is no failure, and
    // CLI11's own codes for errors, such as 106 for a missing required argument; those become 2.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  // Checked here rather than by the option, whose message is about doubles;
  // 0 stands for no --level.
  if ((showLevel->count() || renderLevel->count()) && level < 1) return RefuseLevel(path);
  // A subcommand converts to true when the command line named it. The first three return before
  // the signal setting below, which therefore covers render, extract and verify.
  if (*info) return RunInfo(path);
  if (*show) return RunShow(path, level, json);
  if (*check) return RunCheck(path, json);
    // Past a file size limit a write must fail and be reported like any other.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  if (*render) return RunRender(path, level, dir, scale, force);
  if (*extract) return RunExtract(path, dir, force);
  return RunVerify(path);
}
