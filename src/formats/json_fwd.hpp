#pragma once
// The names of the program's JSON value trees, for a header that only passes them on; their
// reading and writing is "formats/json.hpp".
#include <nlohmann/json_fwd.hpp>

namespace ruv::formats {

// A JSON value of any kind: the library's tree. An object holds its members in ascending byte
// order of their keys, a repeated key keeping its last value.
using JsonValue = nlohmann::json;
// An object's members in the order the text gives them, a repeated key kept: for the readers
// that refuse a repeated key.
using JsonValueInTextOrder = nlohmann::ordered_json;

}  // namespace ruv::formats
