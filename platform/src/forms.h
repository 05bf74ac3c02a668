// The built-in forms of the local print server.
#pragma once
#include "plat/base.h"

namespace plat {
namespace spool {

struct BuiltinForm {
  const char16_t* name;
  LONG cx;  // 0.001 mm
  LONG cy;
};
// The table in paper-number order: entry i is paper number i + 1.
const BuiltinForm* BuiltinForms(DWORD* count);

}  // namespace spool
}  // namespace plat
