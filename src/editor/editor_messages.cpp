// The relay records exchanged with the editor page: reading its replies and tool catalogue, and
// writing the messages sent on its channel.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_bridge.h"

namespace qm::editor {

namespace json = boost::json;

namespace {

// Returns false every time, so a checker can record the reason and fail in one statement. The
// functions that return an optional ignore the result and return nullopt themselves. A null `why`
// drops the reason.
bool refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return false;
}

// An object schema as the protocol defines `inputSchema` and `outputSchema`.
bool check_object_schema(const json::value& v, const std::string& where, std::string* why) {
  const auto* schema = v.if_object();
  if (!schema) return refuse(why, "the " + where + " must be an object");
  const auto* type = schema->if_contains("type");
  if (!type || !type->is_string() || type->get_string() != "object") {
    return refuse(why, "the " + where + " must have the type \"object\"");
  }
  // An absent member passes, but one that is present as null is refused, since null is not an
  // object.
  if (const auto* props = schema->if_contains("properties"); props && !props->is_object()) {
    return refuse(why, "the properties of the " + where + " must be an object");
  }
  if (const auto* required = schema->if_contains("required")) {
    const auto* list = required->if_array();
    if (!list) return refuse(why, "the required list of the " + where + " must hold texts");
    // Checks that the items are texts, not that they name existing properties.
    for (const auto& item : *list) {
      if (!item.is_string())
        return refuse(why, "the required list of the " + where + " must hold texts");
    }
  }
  return true;
}

// Stops at the first fault, so `why` holds a single reason. Members not named here pass unchecked.
bool check_tool(const json::value& v, std::size_t index, std::string* why) {
  // For index 3 this is "its tool 3"; where.substr(4) drops "its " so that longer messages can
  // read "the inputSchema of tool 3 must be an object".
  const std::string where = "its tool " + std::to_string(index);
  const auto* tool = v.if_object();
  if (!tool) return refuse(why, where + " must be an object");
  const auto* name = tool->if_contains("name");
  if (!name || !name->is_string()) return refuse(why, where + " must have a text name");
  const auto* input_schema = tool->if_contains("inputSchema");
  if (!input_schema) return refuse(why, where + " has no inputSchema");
  if (!check_object_schema(*input_schema, "inputSchema of " + where.substr(4), why)) return false;
  if (const auto* output = tool->if_contains("outputSchema")) {
    if (!check_object_schema(*output, "outputSchema of " + where.substr(4), why)) return false;
  }
  for (const char* key : {"title", "description"}) {
    if (const auto* m = tool->if_contains(key); m && !m->is_string()) {
      return refuse(why, "the " + std::string(key) + " of " + where.substr(4) + " must be a text");
    }
  }
  for (const char* key : {"annotations", "execution", "_meta"}) {
    if (const auto* m = tool->if_contains(key); m && !m->is_object()) {
      return refuse(why,
                    "the " + std::string(key) + " of " + where.substr(4) + " must be an object");
    }
  }
  if (const auto* icons = tool->if_contains("icons"); icons && !icons->is_array()) {
    return refuse(why, "the icons of " + where.substr(4) + " must be a list");
  }
  return true;
}

}  // namespace

// A refusal discards whatever was read so far, so the caller gets a complete reply or none. `why`
// is written only on refusal.
std::optional<EditorReply> EditorReply::from_json(const json::value& v, std::string* why) {
  const auto* object = v.if_object();
  if (!object) {
    refuse(why, "it must be an object");
    return std::nullopt;
  }
  EditorReply reply;
  const auto* ok = object->if_contains("ok");
  if (!ok || !ok->is_bool()) {
    refuse(why, "its member ok must be a boolean");
    return std::nullopt;
  }
  reply.ok = ok->get_bool();
  // Both members are copied whatever their kind; when absent, the default null stays.
  if (const auto* data = object->if_contains("data")) reply.data = *data;
  if (const auto* error = object->if_contains("error")) reply.error = *error;
  // A null content counts as absent and leaves the image list empty.
  if (const auto* content = object->if_contains("content"); content && !content->is_null()) {
    const auto* list = content->if_array();
    if (!list) {
      refuse(why, "its member content must be a list of images");
      return std::nullopt;
    }
    reply.content.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string where = "its image " + std::to_string(i);
      const auto* image = (*list)[i].if_object();
      // An entry that is not an object leaves both pointers null, so it meets the same refusal as
      // one with missing texts.
      const json::value* data = image ? image->if_contains("data") : nullptr;
      const json::value* mime = image ? image->if_contains("mimeType") : nullptr;
      if (!data || !data->is_string() || !mime || !mime->is_string()) {
        refuse(why, where + " must have the texts data and mimeType");
        return std::nullopt;
      }
      reply.content.push_back(
          PreviewImage{std::string(data->get_string()), std::string(mime->get_string())});
    }
  }
  return reply;
}

// One bad tool refuses the whole catalogue. An empty list is accepted and gives an empty array.
std::optional<json::array> parse_tool_definitions(const json::value& v, std::string* why) {
  const auto* list = v.if_array();
  if (!list) {
    refuse(why, "it must be a list of tool definitions");
    return std::nullopt;
  }
  json::array tools;
  tools.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (!check_tool((*list)[i], i, why)) return std::nullopt;
    // Copies the tool only after it passed the check, with nested schemas sorted too.
    tools.push_back(sorted_json((*list)[i]));
  }
  return tools;
}

// Works from the outside in, calling itself for each member and item: {"b":1,"a":{"d":2,"c":3}}
// becomes {"a":{"c":3,"d":2},"b":1}. Lists keep their order, and other kinds are copied as they
// are.
json::value sorted_json(const json::value& v) {
  switch (v.kind()) {
    case json::kind::object: {
      const auto& in = v.get_object();
      // Sorting pointers avoids moving whole values about; they stay valid because `v` is not
      // changed here.
      std::vector<const json::key_value_pair*> members;
      members.reserve(in.size());
      for (const auto& m : in) members.push_back(&m);
      // string_view compares as unsigned bytes (char_traits<char>::compare), which is the
      // byte order that agents see.
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->key() < b->key(); });
      json::object out(v.storage());
      out.reserve(members.size());
      // The object keeps insertion order, so adding the members in sorted order is what fixes the
      // order of the result.
      for (const auto* m : members) out.emplace(m->key(), sorted_json(m->value()));
      return out;
    }
    case json::kind::array: {
      const auto& in = v.get_array();
      json::array out(v.storage());
      out.reserve(in.size());
      for (const auto& item : in) out.push_back(sorted_json(item));
      return out;
    }
    default:
      return v;
  }
}

// Edits `tools` in place, so the registering code must call it before storing the catalogue. Tools
// without an annotations object are passed over.
std::vector<std::string> take_image_result_tools(json::array& tools) {
  std::vector<std::string> marked;
  for (auto& tool : tools) {
    auto* object = tool.if_object();
    auto* annotations = object ? object->if_contains("annotations") : nullptr;
    auto* hints = annotations ? annotations->if_object() : nullptr;
    if (!hints) continue;
    auto it = hints->find(kImageResultAnnotation);
    if (it == hints->end()) continue;
    // Read before the erase below, which invalidates the iterator. Only a boolean true marks the
    // tool; false or a text is removed all the same without marking it.
    const bool flagged = it->value().is_bool() && it->value().get_bool();
    hints->stable_erase(it);  // keeps the remaining hints in their order
    const auto* name = object->if_contains("name");
    // A marked tool without a text name loses the annotation but cannot be reported.
    if (flagged && name && name->is_string()) marked.emplace_back(name->get_string());
  }
  return marked;
}

// The input goes in unchanged, even when null; the bridge's call() replaces null with an empty
// object beforehand. The message holds its own copies of the texts and the input.
json::object call_message(std::string_view id, std::string_view name, const json::value& input) {
  json::object message;
  message.reserve(4);
  message["type"] = "call";
  message["id"] = id;
  message["name"] = name;
  message["input"] = input;
  return message;
}

json::object cancel_message(std::string_view id) {
  json::object message;
  message["type"] = "cancel";
  // The same id as in the call message, which is how the two can be matched.
  message["id"] = id;
  return message;
}

}  // namespace qm::editor
