// The shared rules by which a parameter record becomes a JSON value and is read back:
// how each kind of field is written and accepted, and the exact failure texts.
#include "look/record_form.hpp"

namespace tintaver::look {

// One name stands alone, two are joined by "or", and three give "one of `a`, `b`, `c`". An empty
// list yields the opening words with nothing after them.
std::string alternatives_text(std::span<const std::string_view> names) {
  const auto ticked = [](std::string_view n) { return fmt::format("`{}`", n); };
  if (names.size() == 1) return ticked(names[0]);
  if (names.size() == 2) return ticked(names[0]) + " or " + ticked(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += ticked(names[i]);
  }
  return out;
}

Value write_f32(float x) {
  // JSON has no infinity or NaN, so these become null, which read_f32 accepts.
  return std::isfinite(x) ? Value(static_cast<double>(x)) : Value(nullptr);
}

Status read_f32(const Value& v, float& out) {
  // Null leaves `out` as the caller set it, so a non-finite number does not come back as such.
  if (v.is_null()) return success();
  if (!v.is_number()) return invalid_type(v, "f32");
  out = json::nearest_f32(v.as_number());
  return success();
}

Status read_bool(const Value& v, bool& out) {
  if (v.kind() != json::Kind::Boolean) return invalid_type(v, "a boolean");
  out = v.as_bool();
  return success();
}

Status read_string(const Value& v, std::string& out) {
  if (v.kind() != json::Kind::String) return invalid_type(v, "a string");
  out = v.as_string();
  return success();
}

Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type) {
  switch (v.kind()) {
    case json::Kind::Unsigned:
      // The limit is checked before the caller narrows the number: with a maximum of 255, 300 is
      // refused and not wrapped to 44.
      if (v.as_unsigned() > max)
        return error("invalid value: integer `{}`, expected {}", v.as_unsigned(), type);
      return v.as_unsigned();
    case json::Kind::Negative:
      return error("invalid value: integer `{}`, expected {}", v.as_negative(), type);
    default:
      return invalid_type(v, type);
  }
}

// Returns the position in `names`. Both "Full" and {"Full": null} are accepted for a listed name
// `Full`.
Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  const auto match = [&](const std::string& text) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return i;
    }
    return error("unknown variant `{}`, expected {}", text, alternatives_text(names));
  };
  if (v.kind() == json::Kind::String) return match(v.as_string());
  if (v.kind() != json::Kind::Object) return invalid_type(v, "string or map");
  const json::Object& o = v.as_object();
  if (o.size() != 1) return Error{"invalid value: map, expected map with a single key"};
  const json::Member& only = *o.begin();
  auto i = match(only.key);
  // The key is judged before its value, so an unknown name is reported even when the value is
  // wrong too.
  if (!i) return i;
  if (!only.value.is_null()) return invalid_type(only.value, "unit");
  return i;
}

// The key is quoted here, but `value_text` goes in untouched and must already be JSON text.
void TextObjectWriter::member(std::string_view key, std::string_view value_text) {
  if (!body_.empty()) body_ += ',';
  body_ += "\n  ";
  body_ += json::quote(key);
  body_ += ": ";
  body_ += value_text;
}

std::string TextObjectWriter::finish() const {
  // The line break before the closing brace is left out when there are no members.
  return body_.empty() ? "{}" : "{" + body_ + "\n}";
}

}  // namespace tintaver::look
