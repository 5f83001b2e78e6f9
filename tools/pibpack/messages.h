// What every command shares for its words: complaints on standard error and
// text bytes shown as UTF-8.
#pragma once

#include <string>

/// Prints "pibpack: " and the message on standard error.
void Complain(const std::string& message);

/// Text bytes as UTF-8, each byte taken as a Latin-1 character.
std::string Utf8(const std::string& bytes);
