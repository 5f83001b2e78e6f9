// What every command shares for its words: complaints on standard error and
// text bytes shown as UTF-8.
#include "messages.h"

#include <iostream>

void Complain(const std::string& message) { std::cerr << "pibpack: " << message << "\n"; }

std::string Utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
