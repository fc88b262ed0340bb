// Field values in the current record buffer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "xbase/expr_impl.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace {

// Right-aligns `text` in the field; kErrValue when it does not fit.
int storeRight(Field& f, uint8_t* rec, const std::string& text) {
  // The size is tested before a byte is written, so a refused value leaves the field's old content
  // in the record.
  if (static_cast<int>(text.size()) > f.width()) return kErrValue;
  uint8_t* p = rec + f.offset();
  size_t pad = static_cast<size_t>(f.width()) - text.size();
  std::memset(p, ' ', pad);
  std::memcpy(p + pad, text.data(), text.size());
  return kOk;
}

// Only types N and F carry a fraction; for other types the callers get 0 and write neither a point
// nor decimals.
int digitsAfterPoint(const Field& f) { return (f.type() == 'N' || f.type() == 'F') ? f.decimals() : 0; }

}  // namespace

std::string Field::text() const {
  table_->s_->loadRow();
  const uint8_t* rec = table_->s_->record.data();
  // The copy spans the full width, so padding spaces come along and the caller trims if it must.
  return std::string(reinterpret_cast<const char*>(rec + offset_), static_cast<size_t>(width_));
}

double Field::value() const {
  table_->s_->loadRow();
  return ex::parseNumber(table_->s_->record.data() + offset_, width_);
}

int Field::assignText(std::string_view text) {
  TableState& s = *table_->s_;
  if (!s.newRow) return s.fail(kErrNoRecord, "only a new row can be assigned");
  uint8_t* p = s.record.data() + offset_;
  // Longer text is cut to the width without an error, unlike the number setters, which refuse what
  // does not fit. Shorter text is padded with spaces, so nothing of an earlier value remains.
  size_t n = std::min(text.size(), static_cast<size_t>(width_));
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', static_cast<size_t>(width_) - n);
  return kOk;
}

int Field::assignNumber(int64_t value) {
  TableState& s = *table_->s_;
  if (!s.newRow) return s.fail(kErrNoRecord, "only a new row can be assigned");
  std::string t = std::to_string(value);
  int d = digitsAfterPoint(*this);
  // A whole number still fills its decimals: 12 in a field with 2 decimals becomes "12.00" and
  // needs a width of 5.
  if (d > 0) {
    t += '.';
    t.append(static_cast<size_t>(d), '0');
  }
  if (storeRight(*this, s.record.data(), t) != kOk)
    return s.fail(kErrValue, std::to_string(value) + " does not fit " + name_);
  return kOk;
}

int Field::assignDouble(double value) {
  TableState& s = *table_->s_;
  if (!s.newRow) return s.fail(kErrNoRecord, "only a new row can be assigned");
  if (!std::isfinite(value)) return s.fail(kErrValue, "not a number");
  int d = digitsAfterPoint(*this);
  // Round half away from zero on the decimal value: 15 significant digits
  // first, so that binary noise does not decide a 5.
  char buf[64];
  // With 2 decimals 1.005 scales to about 100.49999999999999; at 15 digits that prints as 100.5,
  // which rounds to 101 and is stored as 1.01.
  std::snprintf(buf, sizeof buf, "%.15g", value * std::pow(10.0, d));
  double scaled = 0;
  std::from_chars(buf, buf + std::strlen(buf), scaled);
  scaled = std::round(scaled);
  // The bound keeps the cast to int64_t in range, and also stops a product that overflowed to
  // infinity.
  if (std::fabs(scaled) > 1e18) return s.fail(kErrValue, "value does not fit " + name_);
  int64_t units = static_cast<int64_t>(scaled);
  // The sign is taken after rounding, so -0.001 with 2 decimals is stored as 0.00, without a
  // minus.
  bool negative = units < 0;
  uint64_t mag = negative ? static_cast<uint64_t>(-(units + 1)) + 1 : static_cast<uint64_t>(units);
  uint64_t scale = 1;
  for (int i = 0; i < d; ++i) scale *= 10;
  std::string digits;
  if (negative) digits += '-';
  digits += std::to_string(mag / scale);
  if (d > 0) {
    // to_string drops leading zeros, so they are put back: -1.05 gives mag 105, whole part 1 and
    // remainder 5, padded to "05".
    std::string frac = std::to_string(mag % scale);
    digits += '.';
    digits.append(static_cast<size_t>(d) - frac.size(), '0');
    digits += frac;
  }
  if (storeRight(*this, s.record.data(), digits) != kOk) return s.fail(kErrValue, "value does not fit " + name_);
  return kOk;
}

}  // namespace xb
