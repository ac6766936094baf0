/*
 * Builds the JSON object an agent reads after a tool call, from either an editor reply or a bare
 * failure text. tool_result sends failed replies and refused images through tool_failure, so both
 * end in the same shape: one text item and isError true. The caller works out allow_images with
 * allows_images beforehand.
 */
#include "tool_result.h"

#include <boost/json/array.hpp>

#include "json_text.h"

namespace qm::mcp {
namespace json = boost::json;

namespace {

json::object text_item(std::string text) {
  json::object item;
  item["type"] = "text";
  item["text"] = std::move(text);
  return item;
}

}  // namespace

// The action is compared exactly, so a missing, non-string or differently cased one gives false.
bool allows_images(bool tool_returns_images, const json::value& input) {
  if (!tool_returns_images || !input.is_object()) return false;
  const auto* action = input.get_object().if_contains("action");
  return action && action->is_string() && action->get_string() == "capture";
}

json::object tool_failure(std::string_view text) {
  json::object result;
  json::array content;
  content.push_back(text_item(std::string(text)));
  result["content"] = std::move(content);
  result["isError"] = true;
  return result;
}

json::object tool_result(const editor::EditorReply& reply, bool allow_images) {
  if (!reply.ok) {
    if (!reply.error.is_null()) return tool_failure(json_text(reply.error));
    json::object fallback;
    fallback["message"] = kEditorCouldNotFinish;
    return tool_failure(json_text(fallback));
  }
  // A reply without images passes whatever allow_images says. Otherwise exactly one PNG or JPEG
  // passes, so two images are refused even for a capture.
  bool acceptable = reply.content.empty();
  if (!acceptable && reply.content.size() == 1 && allow_images) {
    const auto& mime = reply.content.front().mime_type;
    acceptable = mime == "image/png" || mime == "image/jpeg";
  }
  if (!acceptable) return tool_failure(kImagesRefused);

  json::object result;
  json::array content;
  content.push_back(text_item(json_text(reply.data)));
  for (const auto& image : reply.content) {
    json::object item;
    item["type"] = "image";
    item["data"] = image.data;
    item["mimeType"] = image.mime_type;
    content.push_back(std::move(item));
  }
  result["content"] = std::move(content);
  if (reply.data.is_object()) result["structuredContent"] = reply.data;
  result["isError"] = false;
  return result;
}

}  // namespace qm::mcp
