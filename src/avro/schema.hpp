#pragma once
// An Avro schema parsed from its JSON text: the tree of types that the codec walks. Named types
// (record, enum) may be referred to by name further down the same text, which allows recursive
// schemas; the nodes live in the Schema that owns them and point at each other without owning.
//
// Parsing bounds the nesting of the JSON text, so a hostile schema cannot exhaust the stack.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vx::avro {

enum class Kind { null, boolean, int_, long_, string, bytes, enum_, array, map, union_, record };

struct Node;

struct Field {
  std::string name;
  const Node* type = nullptr;
};

struct Node {
  Kind kind = Kind::null;
  std::string full_name;              // record, enum
  std::vector<Field> fields;          // record
  std::vector<std::string> symbols;   // enum
  std::vector<const Node*> branches;  // union
  const Node* items = nullptr;        // array items, map values

  // Position of a record's field or an enum's symbol; npos when absent.
  std::size_t field_index(std::string_view name) const;
  std::size_t symbol_index(std::string_view symbol) const;
};

class Schema {
 public:
  const Node& root() const { return *root_; }
  const std::string& full_name() const { return root_->full_name; }

 private:
  friend class SchemaParser;
  std::vector<std::unique_ptr<Node>> nodes_;
  const Node* root_ = nullptr;
};

// Fails with the JSON parser's error or with what makes the text no Avro schema.
Expected<std::shared_ptr<const Schema>> parse_schema(std::string_view json_text);

}  // namespace vx::avro
