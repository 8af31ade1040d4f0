#pragma once
// Which Content-Type headers announce a JSON body.

#include <string_view>

namespace supply::web {

// True for a well-formed media type whose subtype is "json" or ends in "+json", in any letter
// case, with or without parameters: "application/json", "application/vnd.api+json;
// charset=utf-8", "text/json".
bool is_json_content_type(std::string_view header);

}  // namespace supply::web
