// What sqlcolmn records of the fields of a user's data file.
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "xbase/xbase.h"

namespace dict {

RecordedField recordedField(const xb::Field& f) {
  const char type = f.type();
  switch (type) {
    case 'F':  // floats are recorded as numeric
      return {"N", f.width(), f.decimals()};
    case 'L':
    case 'D':
    case 'M':
    case 'G':
    case 'B':
      return {std::string(1, type), f.width(), 0};
    case 'C':  // the engine already reads long widths through the decimal byte
      return {"C", f.width(), 0};
    default:
      // N and the types of later dialects keep their decimals in the
      // decimal byte (a FoxPro currency field: width 8, decimals 4).
      return {std::string(1, type), f.width(), f.decimals()};
  }
}

std::vector<const xb::Field*> userColumns(xb::Table& data) {
  std::vector<const xb::Field*> columns;
  for (int i = 1; i <= data.fieldCount(); ++i)
    if (!data.field(i)->system()) columns.push_back(data.field(i));
  return columns;
}

}  // namespace dict
