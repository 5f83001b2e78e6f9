// Names for the cases of value-parameterized tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

/// The letters and digits of `text`, each run of them starting with a capital:
/// "no-such-driver" gives "NoSuchDriver", "the script's end" "TheScriptsEnd".
inline std::string TestName(const std::string& text) {
  std::string name;
  bool wordStart = true;
  for (unsigned char c : text) {
    if (c == '\'') continue;  // an apostrophe stays inside its word
    if (!std::isalnum(c)) {
      wordStart = true;
      continue;
    }
    name += static_cast<char>(wordStart ? std::toupper(c) : c);
    wordStart = false;
  }
  return name;
}

/// Names each case after what its printer (PrintTo) shows, so that test names
/// read well and stay the same from build to build.
struct CaseName {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    std::string text = testing::PrintToString(info.param);
    // Without a printer gtest shows the case's bytes, pointers included; handed
    // back as it is, that is not a valid name and gtest stops at start-up.
    if (text.find("-byte object <") != std::string::npos) return text;
    return TestName(text);
  }
};
