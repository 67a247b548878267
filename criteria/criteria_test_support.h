// Fixtures of the criterion tests: a field table laid out by the record layout rule, and
// a data record whose fields are set by name.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/conversions.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"
#include "values/field_types.h"

namespace criteria::testing {

struct FieldShape {
  const char* name;
  std::uint8_t type;
  std::int16_t length = 0;  // texts: characters; raw fields: bytes
  std::int16_t decimals = 0;
};

// Descriptors with the offsets the data dictionary would give them.
class TestFields {
 public:
  TestFields(std::initializer_list<FieldShape> shapes) {
    int running = 0;
    for (const FieldShape& shape : shapes) {
      values::FieldDescriptor d{};
      d.name.assign(shape.name);
      d.type = shape.type;
      d.length = shape.length;
      d.decimals = shape.decimals;
      d.offset = static_cast<std::int16_t>(
          values::NextFieldOffset(running, values::FieldStorageSize(shape.type, shape.length)));
      fields_.push_back(d);
    }
    recordSize_ = running;
  }
  const values::FieldDescriptor* data() const { return fields_.data(); }
  values::FieldDescriptor* data() { return fields_.data(); }
  std::int16_t last() const { return static_cast<std::int16_t>(fields_.size() - 1); }
  int recordSize() const { return recordSize_; }
  const values::FieldDescriptor& operator[](std::string_view name) const {
    for (const auto& d : fields_) {
      if (d.name.view() == name) return d;
    }
    throw std::invalid_argument("no test field " + std::string(name));
  }

 private:
  std::vector<values::FieldDescriptor> fields_;
  int recordSize_ = 0;
};

// A data record of the fields' layout.
class TestRecord {
 public:
  explicit TestRecord(const TestFields& fields) : fields_(fields), bytes_(interchange::kMaxDataRecordSize, 0) {}

  std::uint8_t* data() { return bytes_.data(); }
  std::span<std::uint8_t> span() { return bytes_; }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

  void Text(std::string_view name, std::string_view s) {
    auto& d = fields_[name];
    std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(d.length));
    bytes_[d.offset] = static_cast<std::uint8_t>(n);
    std::memcpy(&bytes_[d.offset + 1], s.data(), n);
  }
  void Long(std::string_view name, std::int32_t v) { host::PutInt32(&bytes_[fields_[name].offset], v); }
  void Short(std::string_view name, std::int16_t v) { host::PutInt16(&bytes_[fields_[name].offset], v); }
  void Byte(std::string_view name, std::uint8_t v) { bytes_[fields_[name].offset] = v; }
  void Money(std::string_view name, std::int16_t scale, std::int64_t value) {
    host::Amount a{scale, value};
    std::memcpy(&bytes_[fields_[name].offset], &a, sizeof a);
  }
  void Date(std::string_view name, int year, int month, int day) {
    Long(name, host::DayNumberOf(year, month, day));
  }
  void Account(std::string_view name, std::int16_t a, std::int16_t b, std::int16_t c) {
    host::Account acct{{a, b, c}};
    std::memcpy(&bytes_[fields_[name].offset], &acct, sizeof acct);
  }

 private:
  const TestFields& fields_;
  std::vector<std::uint8_t> bytes_;
};

// Gives the data file an export-mark field, or takes it away, for the tests of @Exported().
inline void SetExportMark(bool present) {
  values::FieldDescriptor& mark = interchange::ExportMarkField();
  mark = values::FieldDescriptor{};
  if (present) {
    mark.name.assign("xlpqExported");
    mark.type = values::kLogical;
  }
}

}  // namespace criteria::testing
