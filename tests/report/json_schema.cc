/*
 * Parses JSON text into Json trees by recursive descent, then walks a value beside a schema,
 * itself such a tree, and collects what does not fit. parse_json runs a Reader over the text and
 * turns what it throws into an empty result with a message. schema_errors hands both trees to
 * check, which recurses through members and elements and appends to one shared list.
 * documented_schema cuts the schema out of the manual page's source and puts it through parse_json
 * too, so the schema meets the same strict reading as other text.
 */
#include "report/json_schema.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace skev::testing {
namespace {

// The methods share one position and move it past what they accept, so the order of their calls is
// the grammar. Nothing resets the position, so a Reader serves for one document() call.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json document() {
    Json value = read_value(0);
    blanks();
    if (at_ != text_.size()) fail("bytes after the document");
    return value;
  }

 private:
  // Must not return: callers go on to read text_[at_] or to use a count on the strength of the
  // check before it.
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " at byte " + std::to_string(at_));
  }
  void blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(std::string_view word) {
    // substr shortens its result near the end of the text, so a word cut off there compares
    // unequal and the position stays put.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  Json read_value(int depth) {
    // Bounds the recursion, so that deeply nested input ends in an error and not in an exhausted
    // stack. The outermost value has depth 0.
    if (depth > 64) fail("nesting too deep");
    blanks();
    if (at_ >= text_.size()) fail("end of text");
    Json value;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::kObject;
      ++at_;
      blanks();
      if (take("}")) return value;
      std::set<std::string> keys;
      for (;;) {
        blanks();
        if (at_ >= text_.size() || text_[at_] != '"') fail("a key");
        std::string key = read_string();
        if (!keys.insert(key).second) fail("duplicate key " + key);
        blanks();
        if (!take(":")) fail("':'");
        // The value and its key are appended in the same round, which keeps members[i] beside
        // keys[i]; Json::field relies on that.
        value.members.push_back(read_value(depth + 1));
        value.keys.push_back(std::move(key));
        blanks();
        if (take("}")) return value;
        // After a comma the loop demands another key, so {"a":1,} fails at the brace.
        if (!take(",")) fail("',' or '}'");
      }
    }
    if (c == '[') {
      value.kind = Json::kArray;
      ++at_;
      blanks();
      if (take("]")) return value;
      for (;;) {
        value.items.push_back(read_value(depth + 1));
        blanks();
        if (take("]")) return value;
        if (!take(",")) fail("',' or ']'");
      }
    }
    if (c == '"') {
      value.kind = Json::kString;
      value.string = read_string();
      return value;
    }
    if (take("true") || take("false")) {
      value.kind = Json::kBoolean;
      // Both words end in 'e', so the last four bytes decide: "true" against "alse". At least four
      // bytes were just taken, so at_ - 4 stays in range.
      value.boolean = text_[at_ - 1] == 'e' && text_.substr(at_ - 4, 4) == "true";
      return value;
    }
    if (take("null")) return value;
    // Whatever starts no other value ends up here, and read_number refuses it when it finds no
    // digit.
    return read_number();
  }
  Json read_number() {
    const std::size_t start = at_;
    Json value;
    value.kind = Json::kNumber;
    value.integer = true;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
        ++at_;
      return at_ - from;
    };
    const std::size_t first = at_;
    const std::size_t whole = digits();
    // first lies after the sign, so 0 and -0.5 pass while 01 and -01 fail.
    if (whole == 0 || (whole > 1 && text_[first] == '0')) fail("a value");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      value.integer = false;
      if (digits() == 0) fail("digits after '.'");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      value.integer = false;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) fail("digits of an exponent");
    }
    // stod throws on a number beyond double's range, such as 1e999, and parse_json reports that
    // like any other error.
    value.number = std::stod(std::string(text_.substr(start, at_ - start)));
    return value;
  }
  void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  std::string read_string() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("an unclosed string");
      // Unsigned, because with a signed char bytes from 0x80 up would be negative and taken for
      // control bytes below.
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) fail("a control byte in a string");
      if (c == '\\') {
        if (at_ + 1 >= text_.size()) fail("an escape");
        const char e = text_[at_ + 1];
        at_ += 2;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out += e;
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            if (at_ + 4 > text_.size()) fail("a \\u escape");
            const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
            at_ += 4;
            append_utf8(out, code);
            break;
          }
          default:
            fail("an unknown escape");
        }
        continue;
      }
      // UTF-8: the length its first byte announces, continuation bytes after.
      std::size_t length = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
      // Length 0 means a byte that cannot start a character, such as 0x80. The lead bytes c0 and
      // c1 could only spell ASCII in two bytes, an overlong form.
      if (length == 0 || (length == 2 && c < 0xc2)) fail("invalid UTF-8");
      // Has to come before the loop, which reads the continuation bytes without a bounds check.
      if (at_ + length > text_.size()) fail("truncated UTF-8");
      for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text_[at_ + i]) >> 6) != 2) fail("invalid UTF-8");
      out += text_.substr(at_, length);
      at_ += length;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

const char* kind_name(const Json& value) {
  switch (value.kind) {
    case Json::kNull:
      return "null";
    case Json::kBoolean:
      return "boolean";
    case Json::kNumber:
      return value.integer ? "integer" : "number";
    case Json::kString:
      return "string";
    case Json::kArray:
      return "array";
    case Json::kObject:
      return "object";
  }
  return "?";
}

// kind_name calls 3 an "integer" and 3.0 a "number"; the second test lets 3 satisfy "number" as
// well, while 3.0 does not satisfy "integer".
bool has_type(const Json& value, const std::string& type) {
  const std::string kind = kind_name(value);
  return kind == type || (type == "number" && value.kind == Json::kNumber);
}

bool same(const Json& a, const Json& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Json::kNull:
      return true;
    case Json::kBoolean:
      return a.boolean == b.boolean;
    case Json::kNumber:
      // The written form does not count: 1 and 1.0 are the same.
      return a.number == b.number;
    case Json::kString:
      return a.string == b.string;
    default:
      return false;  // the schema's enums list scalars only
  }
}

void check(const Json& value, const Json& schema, const std::string& path,
           std::vector<std::string>& errors) {
  if (const Json* type = schema.field("type")) {
    bool ok = false;
    if (type->kind == Json::kString) ok = has_type(value, type->string);
    // A schema may list several types, of which one is enough. For a single name items is empty
    // and the loop adds nothing.
    for (const Json& one : type->items)
      ok = ok || has_type(value, one.string);
    if (!ok) {
      errors.push_back(path + ": a " + kind_name(value) + " where the schema wants another type");
      // With the wrong type, the remaining rules would only pile further errors on the same cause.
      return;
    }
  }
  if (const Json* choices = schema.field("enum")) {
    bool ok = false;
    for (const Json& choice : choices->items)
      ok = ok || same(value, choice);
    if (!ok) errors.push_back(path + ": not one of the values the schema lists");
  }
  // A value equal to the minimum passes, and values that are not numbers are left to the type
  // rule.
  if (const Json* minimum = schema.field("minimum");
      minimum != nullptr && value.kind == Json::kNumber && value.number < minimum->number)
    errors.push_back(path + ": below the minimum " + std::to_string(minimum->number));
  if (value.kind == Json::kObject) {
    const Json* properties = schema.field("properties");
    if (const Json* required = schema.field("required")) {
      for (const Json& name : required->items)
        if (value.field(name.string) == nullptr) errors.push_back(path + ": no " + name.string);
    }
    const Json* additional = schema.field("additionalProperties");
    for (std::size_t i = 0; i < value.keys.size(); ++i) {
      const std::string& name = value.keys[i];
      const Json& member = value.members[i];
      // A member without a rule is an error only where additionalProperties is false; otherwise it
      // passes unchecked.
      const Json* rule = properties != nullptr ? properties->field(name) : nullptr;
      if (rule != nullptr) {
        check(member, *rule, path + "." + name, errors);
      } else if (additional != nullptr && additional->kind == Json::kBoolean &&
                 !additional->boolean) {
        errors.push_back(path + ": " + name + " is not in the schema");
      }
    }
  }
  if (value.kind == Json::kArray) {
    if (const Json* items = schema.field("items")) {
      for (std::size_t i = 0; i < value.items.size(); ++i)
        check(value.items[i], *items, path + "[" + std::to_string(i) + "]", errors);
    }
  }
}

}  // namespace

// Gives nullptr for a missing name and for values that are not objects, whose keys are empty. The
// pointer leads into members, so it holds only while this value lives unchanged.
const Json* Json::field(std::string_view name) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == name) return &members[i];
  return nullptr;
}

std::optional<Json> parse_json(std::string_view text, std::string& error) {
  try {
    return Reader(text).document();
  } catch (const std::exception& failure) {
    error = failure.what();
    return std::nullopt;
  }
}

std::vector<std::string> schema_errors(const Json& value, const Json& schema) {
  std::vector<std::string> errors;
  // "$" stands for the whole document, so a nested error reads like "$.a[0]: ...".
  check(value, schema, "$", errors);
  return errors;
}

Json documented_schema() {
  std::ifstream page(SKEV_SOURCE_DIR "/man/skev-report.1");
  std::string line, text;
  bool inside = false;
  while (std::getline(page, line)) {
    if (line == ".\\\" json-schema-end") break;
    if (inside && line != ".nf" && line != ".fi") {
      // groff's escape for a minus sign stands for the sign itself.
      for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at))
        line.erase(at, 1);
      text += line + "\n";
    }
    // Tested after the append above, so the marker line itself stays out of the text.
    if (line == ".\\\" json-schema-begin") inside = true;
  }
  std::string error;
  std::optional<Json> schema = parse_json(text, error);
  // A page that cannot be opened ends here too: its text is empty, which does not parse.
  if (!schema) throw std::runtime_error("the manual's schema does not parse: " + error);
  return *schema;
}

}  // namespace skev::testing
