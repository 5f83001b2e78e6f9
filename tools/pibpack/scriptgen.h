// Planning script statements that give a text or name field its exact bytes.
#pragma once

#include <string>
#include <vector>

#include "core/piblev.h"

/// One value as a statement writes it: the text and the line end behind it.
struct FieldWrite {
  std::string text;
  std::string ending;  ///< "\n" or "\r\n"
};

/// The writes for one field, in script order (the visible text last), and
/// what of the field they can't give.
struct FieldPlan {
  std::vector<FieldWrite> writes;
  std::vector<std::string> notes;
};

/// Writes that leave the 50-byte field `field` as it stands. A statement
/// overwrites the field from its start and ends its text with zeros (two for
/// a line ending in LF, three for CR LF), so the bytes behind the visible
/// text are the tails of earlier, longer texts.
FieldPlan PlanTextField(const BYTE* field);

/// Writes that leave the 8 name bytes of the file as they stand. A name ends
/// with one zero, and the name carries over the whole chain.
FieldPlan PlanName(const BYTE* name);
