#pragma once

#include <string>

namespace grelvane {

// One form or query field of a web request, decoded completely ("+" and every %XX).
struct FormField {
  std::string name;
  std::string value;
};

}  // namespace grelvane
