// A value stored into a field: a text, a whole number or a logical.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace confmerge {

class Value {
 public:
  enum class Kind { Text, Number, Logical };

  Value(const char* text) : kind_(Kind::Text), text_(text) {}
  Value(std::string_view text) : kind_(Kind::Text), text_(text) {}
  Value(const std::string& text) : kind_(Kind::Text), text_(text) {}
  Value(int number) : kind_(Kind::Number), number_(number) {}
  Value(long long number) : kind_(Kind::Number), number_(number) {}
  Value(bool logical) : kind_(Kind::Logical), logical_(logical) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  long long number() const { return number_; }
  bool logical() const { return logical_; }

 private:
  Kind kind_;
  std::string_view text_;
  long long number_ = 0;
  bool logical_ = false;
};

// Where a field name was found in the last two tables it was used on (by
// their serial numbers), so that the name is looked up once per table and
// not on every read and store. Two, because the merges read one field of
// two tables in turn.
struct FieldSlot {
  struct Seen {
    std::uint64_t table = 0;  // no table has serial 0
    int index = -1;
  };
  Seen seen[2];
  int next = 0;  // the entry the next lookup replaces
};

// A field named in a command. Names match without regard to case. The
// named constants (line_table.h) carry a slot of their own; a name made at
// run time carries none and is looked up on every use.
struct FieldName {
  std::string_view name;
  FieldSlot* slot = nullptr;
};

}  // namespace confmerge
