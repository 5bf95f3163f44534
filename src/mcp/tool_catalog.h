// The tools the server offers the model: each name with its description,
// written for the model, and the JSON Schemas of its arguments and of its
// structured result, as tools/list hands them out.
//
// Thread safety: the catalog is built once and only read.
#pragma once

#include <string_view>

#include "mcp/json_rpc.h"

namespace kiv::mcp {

// {"tools": [...]}, the result of tools/list.
const Json& tool_list();

bool is_known_tool(std::string_view name);

// The names of the members a tool accepts, to refuse a misspelt one.
const Json& input_schema(std::string_view name);

}  // namespace kiv::mcp
