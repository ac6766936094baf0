/*
 * Turns parsed JSON into a Message or a ready error response, and answers a request Message
 * according to its method. read_message comes first, and its variant tells the caller whether
 * there is a message to go on with. answer_request then hands tool work to EditorServer, wrapping
 * results through finish and failures through rpc_error, so that both carry the request's id. The
 * RequestScope decides whether initialize or server/discover is available. Nothing is remembered
 * here between calls.
 */
#include "protocol.h"

#include <boost/json/array.hpp>

#include "json_text.h"

namespace qm::mcp {
namespace asio = boost::asio;
namespace json = boost::json;

bool is_handshake_version(std::string_view v) {
  for (auto known : kHandshakeVersions) {
    if (v == known) return true;
  }
  return false;
}

bool is_per_request_version(std::string_view v) {
  for (auto known : kPerRequestVersions) {
    if (v == known) return true;
  }
  return false;
}

// A missing, non-string or unknown version is no error: the client is offered the newest handshake
// revision instead. "2025-06-18" comes back as itself, while a number or "2026-07-28" gives
// "2025-11-25".
std::string_view negotiate_version(const json::value* requested) {
  if (requested && requested->is_string() && is_handshake_version(requested->get_string())) {
    // Returns the constant's own view, not one into the request's JSON, so the result stays valid
    // after the request is gone.
    for (auto known : kHandshakeVersions) {
      if (known == requested->get_string()) return known;
    }
  }
  return kHandshakeVersions.front();
}

// The per-request list goes first because its revisions are newer: 2026-07-28, then 2025-11-25
// down to 2025-03-26.
json::array supported_versions() {
  json::array list;
  for (auto v : kPerRequestVersions) list.emplace_back(v);
  for (auto v : kHandshakeVersions) list.emplace_back(v);
  return list;
}

// The checks run from the outside in: object, id, jsonrpc, method, params. The id is looked at
// early so that the later errors can already carry it.
std::variant<Message, json::object> read_message(const json::value& value) {
  const json::value null_id;
  if (!value.is_object()) return rpc_error(null_id, rpc::kInvalidRequest, "Invalid Request");
  const auto& obj = value.get_object();
  const auto* id = obj.if_contains("id");
  // Null, booleans, objects and doubles are not usable ids. A 1.0 in the text is parsed as a
  // double, so it is refused although its value is whole.
  bool id_usable = id && (id->is_string() || id->is_int64() || id->is_uint64());
  const json::value& reply_id = id_usable ? *id : null_id;

  const auto* version = obj.if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0") {
    return rpc_error(reply_id, rpc::kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  }
  Message message;
  const auto* method = obj.if_contains("method");
  if (!method) {
    // A response to a request of ours. This server sends none, but the transport must accept
    // whatever a client answers with.
    if (id && (obj.contains("result") || obj.contains("error"))) {
      message.kind = Message::Kind::response;
      // Taken as it stands, without the id_usable check, so a response with a null id is accepted
      // too.
      message.id = *id;
      return message;
    }
    return rpc_error(reply_id, rpc::kInvalidRequest, "Invalid Request: no method");
  }
  if (!method->is_string()) {
    return rpc_error(reply_id, rpc::kInvalidRequest, "Invalid Request: method must be a string");
  }
  message.method = std::string(method->get_string());
  // Absent params leave an empty object, so later lookups need no separate test for them. Params
  // given by position, as an array, are refused.
  if (const auto* params = obj.if_contains("params")) {
    if (!params->is_object()) {
      return rpc_error(reply_id, rpc::kInvalidRequest, "Invalid Request: params must be an object");
    }
    message.params = params->get_object();
  }
  // Only a missing id makes a notification. An explicit `"id": null` goes on to the next check and
  // is an error.
  if (!id) {
    message.kind = Message::Kind::notification;
    return message;
  }
  if (!id_usable) {
    return rpc_error(null_id, rpc::kInvalidRequest,
                     "Invalid Request: id must be a string or an integer");
  }
  message.kind = Message::Kind::request;
  message.id = *id;
  return message;
}

json::object rpc_result(const json::value& id, json::object result) {
  json::object response;
  response["jsonrpc"] = "2.0";
  response["id"] = id;
  response["result"] = std::move(result);
  return response;
}

json::object rpc_error(const json::value& id, int code, std::string_view message,
                       const json::value* data) {
  json::object error;
  error["code"] = code;
  error["message"] = message;
  // Without `data` the member is left out altogether, not written as null.
  if (data) error["data"] = *data;
  json::object response;
  response["jsonrpc"] = "2.0";
  response["id"] = id;
  response["error"] = std::move(error);
  return response;
}

std::string id_key(const json::value& id) { return json_text(id); }

// Nullopt means that nothing was declared: `_meta` is missing or is not an object, or it lacks the
// version key. A declared value that is not a string must stay distinct from that.
std::optional<std::string> declared_version(const Message& message) {
  const auto* meta = message.params.if_contains("_meta");
  if (!meta || !meta->is_object()) return std::nullopt;
  const auto* v = meta->get_object().if_contains(kMetaProtocolVersion);
  if (!v) return std::nullopt;
  if (!v->is_string()) return std::string();  // declared, but unusable
  return std::string(v->get_string());
}

json::object initialize_result(std::string_view version) {
  json::object result;
  result["protocolVersion"] = version;
  result["capabilities"] = EditorServer::capabilities();
  result["serverInfo"] = EditorServer::server_info();
  result["instructions"] = kServerInstructions;
  return result;
}

namespace {

// Lists the per-request revisions only, unlike supported_versions, which adds the handshake ones.
json::object discover_result() {
  json::object result;
  json::array versions;
  for (auto v : kPerRequestVersions) versions.emplace_back(v);
  result["supportedVersions"] = std::move(versions);
  result["capabilities"] = EditorServer::capabilities();
  result["serverInfo"] = EditorServer::server_info();
  result["instructions"] = kServerInstructions;
  return result;
}

// Wraps a successful result. A `resultType` already set by the handler is kept, and under a
// handshake revision none is added.
json::object finish(const Message& request, const RequestScope& scope, json::object result) {
  // Per-request revisions mark a final answer as such (the other kind asks the client for input).
  if (scope.per_request && !result.contains("resultType")) result["resultType"] = "complete";
  return rpc_result(request.id, std::move(result));
}

json::object method_not_found(const Message& request) {
  return rpc_error(request.id, rpc::kMethodNotFound, "Method not found: " + request.method);
}

}  // namespace

// The parameters are references held across the co_awaits below, so the caller must keep server,
// request and scope alive until the coroutine has finished.
asio::awaitable<json::object> answer_request(const EditorServer& server, const Message& request,
                                             const RequestScope& scope) {
  const auto& method = request.method;
  // Covers the awaited server calls as well. A standard exception becomes -32603 with a fixed
  // text, so its own message does not reach the client.
  try {
    if (method == "ping") co_return finish(request, scope, {});
    // Under a per-request revision this falls through to method not found, as server/discover does
    // under a handshake revision.
    if (method == "initialize" && !scope.per_request) {
      auto version = negotiate_version(request.params.if_contains("protocolVersion"));
      co_return finish(request, scope, initialize_result(version));
    }
    if (method == "server/discover" && scope.per_request) {
      co_return finish(request, scope, discover_result());
    }
    if (method == "tools/list") {
      auto listed = co_await server.list_tools(scope.cancelled);
      // list_tools reports failure as a value, not by throwing, and its code and message are
      // passed on unchanged.
      if (auto* error = std::get_if<RpcError>(&listed)) {
        co_return rpc_error(request.id, error->code, error->message);
      }
      co_return finish(request, scope, std::move(std::get<json::object>(listed)));
    }
    if (method == "tools/call") {
      const auto* name = request.params.if_contains("name");
      if (!name || !name->is_string()) {
        co_return rpc_error(request.id, rpc::kInvalidParams,
                            "Invalid params: tools/call needs a tool name");
      }
      // Absent and null arguments both call the tool with an empty object; another non-object
      // value, such as an array, is an invalid-params error.
      json::value input = json::object();
      if (const auto* args = request.params.if_contains("arguments"); args && !args->is_null()) {
        if (!args->is_object()) {
          co_return rpc_error(request.id, rpc::kInvalidParams,
                              "Invalid params: arguments must be an object");
        }
        input = *args;
      }
      // Whatever object the tool call returns is sent as a JSON-RPC result. Errors come from here
      // only for bad params or an exception.
      auto result = co_await server.call_tool(std::string(name->get_string()), std::move(input),
                                              scope.cancelled);
      co_return finish(request, scope, std::move(result));
    }
  } catch (const std::exception&) {
    co_return rpc_error(request.id, rpc::kInternalError, "Internal error");
  }
  co_return method_not_found(request);
}

}  // namespace qm::mcp
