// The level script reader: statements into the record, file names and texts.
#include "script.h"

#include <cstring>

#include "console.h"
#include "scan.h"

// Passes after which the reader gives up: it can only be stuck on a character.
constexpr WORD kMaxPasses = 1000;
constexpr int kTokenSize = 256;

void KillExtra(char* String) {
  int i = static_cast<int>(std::strlen(String)) - 1;
  while (i > 0 && (String[i] == '\n' || String[i] == '\r')) String[i--] = '\0';
}

// Reads the rest of the line into `line` (50 bytes) and lower-cases it.
static void ReadDirectionLine(char (&line)[50]) {
  ReadLine(In, line, sizeof line);
  for (char* c = line; *c; ++c) *c = static_cast<char>(*c | 0x20);
}

void ParseFlame(BYTE* Val) {
  char line[50] = {};
  ReadDirectionLine(line);
  if (std::strstr(line, "up"))
    *Val = static_cast<BYTE>(*Val + 0);
  else if (std::strstr(line, "down"))
    *Val = static_cast<BYTE>(*Val + 64);
  else if (std::strstr(line, "left"))
    *Val = static_cast<BYTE>(*Val + 128);
  else if (std::strstr(line, "right"))
    *Val = static_cast<BYTE>(*Val + 192);
  else
    Print("Error : Unknown flame direction '%s'", line);
}

void ParseLR(BYTE* Val) {
  char line[50] = {};
  ReadDirectionLine(line);
  if (std::strstr(line, "left"))
    *Val = static_cast<BYTE>(*Val + 128);
  else if (std::strstr(line, "right"))
    *Val = static_cast<BYTE>(*Val + 0);
  else
    Print("Error : Unknown flame direction '%s'", line);
}

// Reads a word value into `field`; false (reported) when it does not fit.
static bool ReadWordValue(const char* format, char* field, std::size_t fieldSize,
                          const char* what) {
  char word[kTokenSize];
  std::size_t length = 0;
  if (ScanFormat(In, format, word, sizeof word, nullptr, &length) < 1) return true;
  if (length + 1 > fieldSize) {
    Report("Error : The %s \"%s\" is too long (%zu characters, at most %zu)\n", what, Shorten(word),
           length, fieldSize - 1);
    return false;
  }
  std::memcpy(field, word, length + 1);
  return true;
}

// The description line is stored whole, bytes behind a NUL included, as far
// as the field holds it; a text of more than 49 characters keeps 49.
static void ReadDescription() {
  ScanFormat(In, " = \t", nullptr, 0, nullptr);
  char line[78];
  int raw = 0;
  if (ReadLine(In, line, sizeof line, &raw)) {
    std::memcpy(Desc, line, raw + 1 < int(sizeof Desc) ? raw + 1 : sizeof Desc);
    Desc[sizeof Desc - 1] = '\0';
    KillExtra(line);
    std::size_t length = std::strlen(line);
    if (length > sizeof Desc - 1)
      Report(
          "Warning : The description \"%s\" is longer than %zu characters; only its first "
          "%zu are kept\n",
          Shorten(line), sizeof Desc - 1, sizeof Desc - 1);
  }
  KillExtra(Desc);
}

static void ReadNumber(int slot) {
  SWORD Val = 0;  // a statement without a number adds 0
  ScanFormat(In, " =%d\t\n\r", nullptr, 0, &Val);
  BYTE& target = BufI[kParams + slot];
  target = static_cast<BYTE>(target + static_cast<BYTE>(Val));
  if (slot >= kIfPibIn1 && slot < kIfPibIn1 + 3) {
    char* message = PibIn[slot - kIfPibIn1];
    ScanFormat(In, ", ", nullptr, 0, nullptr);
    ReadLine(In, message, kTextFieldSize);
    KillExtra(message);
  }
}

// Runs the statement of the first keyword the token holds; the empty keyword
// of the last slot claims every token that no other keyword does. False when
// the build stops.
static bool Dispatch(const char* token, BYTE& Gen) {
  if (std::strstr(token, "lookbmp"))
    return ReadWordValue(" =%s\t\n\r", Look, sizeof Look, "lookbmp file name");
  if (std::strstr(token, "hardbmp"))
    return ReadWordValue(" =%s\t\n\r", Hard, sizeof Hard, "hardbmp file name");
  if (std::strstr(token, "animbmp"))
    return ReadWordValue(" =%s\r\n\r", Wave, sizeof Wave, "animbmp file name");
  if (std::strstr(token, "next"))
    return ReadWordValue(" =%s\t\n\r", Next, sizeof Next, "next script name");
  if (std::strstr(token, "name"))
    return ReadWordValue(" =%s\t\n\r", Name, sizeof Name, "variable name");
  if (std::strstr(token, "description"))
    ReadDescription();
  else if (std::strstr(token, "generate"))
    Gen = 1;
  else if (std::strstr(token, "flame1direction"))
    ParseFlame(&BufI[kParams + kFlame1Start]);
  else if (std::strstr(token, "flame2direction"))
    ParseFlame(&BufI[kParams + kFlame2Start]);
  else if (std::strstr(token, "flame3direction"))
    ParseFlame(&BufI[kParams + kFlame3Start]);
  else if (std::strstr(token, "start1direction"))
    ParseLR(&BufI[kParams + kStartY1]);
  else if (std::strstr(token, "start2direction"))
    ParseLR(&BufI[kParams + kStartY2]);
  else
    for (int slot = 0; slot < kKeywordCount; ++slot)
      if (std::strstr(token, ScriptVal[slot])) {
        ReadNumber(slot);
        break;
      }
  return true;
}

// The reader made no progress: report where it stands.
static void ReportStuck(char (&String)[kTokenSize]) {
  Print("Error parsing the script : We're stuck in a loop\r\n");
  Print("It's probably because you've entered illegal characters!\r\n");
  long at = std::ftell(In);
  bool read = ReadLine(In, String, kTokenSize);
  auto first = static_cast<unsigned char>(String[0]);
  std::size_t length = std::strlen(String);
  if (length > 0) String[length - 1] = '\0';
  Print("Parser was trying to parse \"%s\"\r\n", String);
  // A control character does not show in that text (a NUL even ends it): name it.
  if (read && (first < 0x20 || first == 0x7F) && !IsWhiteSpace(first)) {
    if (at >= 0)
      Report("Error : The script holds the control character 0x%02X at offset %ld\n", first, at);
    else
      Report("Error : The script holds the control character 0x%02X\n", first);
  }
}

bool ReadStatements(BYTE* generate) {
  char String[kTokenSize] = {};
  WORD Lines = 0;
  BYTE Gen = 0;
  *generate = 0;
  Print("Scanning script...\r\n");
  while (ScanFormat(In, "%[ ;\r\n]\t", String, sizeof String, nullptr) != -1) {
    if (std::strchr(String, ';')) {
      ReadLine(In, String, 255);
      String[0] = '\0';
    } else {
      ScanFormat(In, "%[a-zA-Z0-9 ]\t\r\n", String, sizeof String, nullptr);
    }
    if (Lines++ == kMaxPasses) {
      ReportStuck(String);
      return false;
    }
    for (char* c = String; *c; ++c) *c = static_cast<char>(*c | 0x20);
    if (!Dispatch(String, Gen)) return false;
  }
  *generate = Gen;
  return true;
}
