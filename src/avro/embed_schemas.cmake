# Writes OUTPUT, a C++ source that holds each schema text of SCHEMAS as data under its file name.
# Runs at build time (cmake -P), so an edited schema is embedded again on the next build.
set(arrays "")
set(entries "")
set(index 0)
foreach(path IN LISTS SCHEMAS)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr char kText${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kText${index}, sizeof kText${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the schema files; do not edit.
#include \"avro/asset_table.hpp\"

namespace vx::avro {
namespace {
${arrays}}  // namespace

const std::vector<Asset>& asset_table() {
  static const std::vector<Asset> table = {
${entries}  };
  return table;
}

}  // namespace vx::avro
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
