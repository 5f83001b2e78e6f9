// The manual pages: every keyword the script reader knows and every option
// the programs list is documented, and man renders each page without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/record.h"
#include "test_support.h"

namespace {

std::string ManualPage(const std::string& name) {
  return ReadFile(std::string(PIBLEV_MAN_DIR) + "/" + name);
}

// Standard output of a shell command, and its exit status.
std::string Capture(const std::string& command, int* status = nullptr) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

// The page as text: font changes dropped, roff's escaped dashes made plain.
std::string Unescaped(const std::string& roff) {
  std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// True when `word` stands in `text` on its own, not inside a longer option or name.
bool HasWord(const std::string& text, const std::string& word) {
  std::string quoted = std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\-])"), R"(\$&)");
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + quoted + "([^A-Za-z0-9-]|$)"));
}

// The options a --help text lists: words that start with a dash.
std::set<std::string> ListedOptions(const std::string& help) {
  std::set<std::string> options;
  std::regex option(R"((?:^|[\s,\[])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (std::sregex_iterator i(help.begin(), help.end(), option), end; i != end; ++i)
    options.insert((*i)[1]);
  return options;
}

// The subcommands a CLI11 --help text lists under "Subcommands:".
std::vector<std::string> ListedSubcommands(const std::string& help) {
  std::vector<std::string> names;
  std::size_t at = help.find("Subcommands:");
  if (at == std::string::npos) return names;
  std::string rest = help.substr(at);
  std::regex line(R"(\n  ([a-z][a-z0-9-]*)\s)");
  for (std::sregex_iterator i(rest.begin(), rest.end(), line), end; i != end; ++i)
    names.push_back((*i)[1]);
  return names;
}

// The source of a page's subsection `.SS name ...`, up to the next heading.
std::string Subsection(const std::string& roff, const std::string& name) {
  std::smatch found;
  if (!std::regex_search(roff, found, std::regex("\n\\.SS " + name + "[ \n]"))) return "";
  std::size_t from = found.position(0) + 1;
  std::size_t to = roff.find("\n.S", from + 1);
  return roff.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The keywords the reader's dispatch tries before the keyword table: the
// strings of its table kBuiltins.
std::vector<std::string> BuiltInKeywords() {
  std::string source = ReadFile(SourcePath("builder/script/keywords.h"));
  std::vector<std::string> keywords;
  std::smatch table;
  if (!std::regex_search(source, table, std::regex(R"(kBuiltins\[[^\]]*\] = \{([^}]*)\};)")))
    return keywords;
  std::string names = table[1];
  std::regex name(R"re("([a-z0-9]+)")re");
  for (std::sregex_iterator i(names.begin(), names.end(), name), end; i != end; ++i)
    keywords.push_back((*i)[1]);
  return keywords;
}

TEST(ScriptManualPage, GivesEveryTableKeywordItsSlot) {
  const std::string page = ManualPage("piblev-script.5");
  ASSERT_FALSE(page.empty());
  for (int slot = 0; slot < kKeywordCount; ++slot) {
    const std::string keyword = ScriptVal[slot];
    if (keyword.empty()) continue;  // the last slot, which claims what no keyword does
    // A row of the numeric keyword table: slot, keyword, range, meaning.
    std::regex row("\n" + std::to_string(slot) + "\t\\\\fB" + keyword + "\\\\fP\t");
    EXPECT_TRUE(std::regex_search(page, row))
        << keyword << " has no row for slot " << slot << " in piblev-script(5)";
  }
}

TEST(ScriptManualPage, DocumentsEveryBuiltInKeyword) {
  const std::string page = ManualPage("piblev-script.5");
  std::vector<std::string> keywords = BuiltInKeywords();
  // lookbmp, hardbmp, animbmp, next, name, description, generate and the five directions.
  ASSERT_GE(keywords.size(), 12u) << "the dispatch's table kBuiltins was not found";
  for (const std::string& keyword : keywords) {
    // In bold: inline, or as a word of a line of the bold font macros.
    std::regex shown("\\\\fB" + keyword + "\\\\fP|\n\\.(B|BR|RB)( [^\n]*)? \"?" + keyword +
                     "[ \n\"]");
    EXPECT_TRUE(std::regex_search(page, shown)) << keyword << " is not in piblev-script(5)";
  }
}

TEST(PiblevManualPage, DocumentsEveryOptionOfHelp) {
  int status = -1;
  std::string help = Capture(std::string("'") + PIBLEV_BINARY + "' --help", &status);
  ASSERT_EQ(status, 0) << help;
  std::set<std::string> options = ListedOptions(help);
  ASSERT_TRUE(options.count("--help")) << help;
  const std::string page = Unescaped(ManualPage("piblev.1"));
  for (const std::string& option : options)
    EXPECT_TRUE(HasWord(page, option)) << option << " is not in piblev(1)";
}

TEST(PibpackManualPage, DocumentsEveryCommandAndItsOptions) {
  int status = -1;
  std::string help = Capture(std::string("'") + PIBPACK_BINARY + "' --help", &status);
  ASSERT_EQ(status, 0) << help;
  const std::string roff = ManualPage("pibpack.1");
  const std::string page = Unescaped(roff);
  for (const std::string& option : ListedOptions(help))
    EXPECT_TRUE(HasWord(page, option)) << option << " is not in pibpack(1)";

  std::vector<std::string> commands = ListedSubcommands(help);
  ASSERT_GE(commands.size(), 5u) << help;
  for (const std::string& command : commands) {
    std::string section = Unescaped(Subsection(roff, command));
    EXPECT_FALSE(section.empty()) << "pibpack(1) has no subsection for " << command;
    std::string commandHelp =
        Capture(std::string("'") + PIBPACK_BINARY + "' " + command + " --help", &status);
    ASSERT_EQ(status, 0) << commandHelp;
    for (const std::string& option : ListedOptions(commandHelp)) {
      // Help is the same for every command and is told once, under OPTIONS.
      const std::string& where = option == "-h" || option == "--help" ? page : section;
      EXPECT_TRUE(HasWord(where, option))
          << "pibpack " << command << " " << option << " is not in its part of pibpack(1)";
    }
  }
}

class ManualPageRendering : public testing::TestWithParam<const char*> {};

TEST_P(ManualPageRendering, HasNoWarnings) {
  int status = -1;
  std::string page = std::string(PIBLEV_MAN_DIR) + "/" + GetParam();
  ASSERT_TRUE(FileExists(page));
  Capture("command -v man", &status);
  ASSERT_EQ(status, 0) << "man is missing (scripts/setup --tests installs man-db)";
  // What man and groff say goes to standard error; the page itself is dropped.
  std::string warnings =
      Capture("MANWIDTH=80 man --warnings -l '" + page + "' 2>&1 >/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(warnings, "");
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPageRendering,
                         testing::Values("piblev.1", "pibpack.1", "piblev-script.5"), CaseName());

}  // namespace
