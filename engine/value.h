// A value stored into a field: a text, a whole number or a logical.
#pragma once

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

// A field named in a command. Names match without regard to case.
struct FieldName {
  std::string_view name;
};

}  // namespace confmerge
