#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/form_field.h"

namespace grelvane {

// One ticked check box of a box page's form: restore or delete the message of a row.
struct TickedBox {
  bool restore = false;
  int row = 0;  // 0 to 10000
  // The message the page showed in the row (the UIDL or the spam file's name), from the box's value; none for the
  // value 1, which means the row as the row table holds it.
  std::optional<std::string> named;
};

// The boxes ticked in a submitted box page, in the order sent: the fields after the submit field
// ("SUBMIT3=DELETE" or else the first "SUBMIT3=RESTORE-DELETE") up to the first field whose name begins with "END".
// A box is a field named "R" or "D" and a row number 0 to 10000, with the value 1 or the percent-encoded name of its
// message; other fields there are no boxes. Names and values are compared ignoring letter case. Without the submit field, or without an END field after it,
// the form is not whole and no box counts.
std::vector<TickedBox> tickedBoxes(const std::vector<FormField>& fields);

}  // namespace grelvane
