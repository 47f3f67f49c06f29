// A strict JSON reader and a validator for the part of JSON Schema that
// skev-report's manual page uses (type, enum, properties, required,
// additionalProperties false, items, minimum), so that the tests check the
// --json output against the schema as documented, with no new dependency.
#ifndef SKEV_TESTS_REPORT_JSON_SCHEMA_H_
#define SKEV_TESTS_REPORT_JSON_SCHEMA_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skev::testing {

struct Json {
  enum Kind { kNull, kBoolean, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  bool integer = false;  // a number written without fraction or exponent
  std::string string;
  std::vector<Json> items;        // kArray
  std::vector<std::string> keys;  // kObject, in order
  std::vector<Json> members;      // kObject, beside their keys
  const Json* field(std::string_view name) const;
};

// The document, or nullopt with `error` set: trailing bytes, control bytes in
// strings, invalid UTF-8 and duplicate keys are errors.
std::optional<Json> parse_json(std::string_view text, std::string& error);

// Every way `value` breaks `schema`, each with the path to the value.
std::vector<std::string> schema_errors(const Json& value, const Json& schema);

// The schema that man/skev-report.1 documents, read from the page.
Json documented_schema();

}  // namespace skev::testing

#endif  // SKEV_TESTS_REPORT_JSON_SCHEMA_H_
