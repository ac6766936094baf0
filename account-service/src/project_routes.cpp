// The cloud project calls. Every one needs a bearer token and reaches only its user's projects;
// saves name the version they replace in If-Match (0 to create).
#include <boost/beast/http/field.hpp>
#include <boost/json.hpp>
#include <cctype>

#include "api.h"
#include "replies.h"
#include "request_readers.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

namespace {

constexpr std::string_view kProjects = "/api/projects";
constexpr std::size_t kMaxIdBytes = 200;
// Documents nest deeper than a configuration file would; the reader keeps no stack per level.
constexpr std::size_t kMaxDocumentDepth = 1000;

json::object meta_json(const ProjectMeta& m) {
  return json::object{{"id", m.id},
                      {"name", m.name},
                      {"version", m.version},
                      {"updatedAt", utc_timestamp(m.updated_at)}};
}

// The id of "/api/projects/{id}", decoded; none when it cannot be a project id.
std::optional<std::string> project_id(std::string_view encoded) {
  auto id = path_decode(encoded);
  // The length limit applies to the decoded bytes, not to the longer percent-encoded form. Control
  // characters are refused as well, NUL among them, which the database layer could not pass on in
  // a text parameter.
  if (!id || id->empty() || id->size() > kMaxIdBytes || !valid_utf8(*id)) return std::nullopt;
  for (unsigned char c : *id)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return id;
}

// If-Match as the application sends it: the version as decimal text (a quoted form is taken
// too). -1 when it is missing, -2 when it is not a version.
std::int64_t expected_version(const Request& req) {
  // `7` and `"7"` both give 7, while `""`, `-1` and `W/"7"` give -2. A minus sign is not a digit,
  // so no header text can produce one of the negative markers by itself.
  auto it = req.find(http::field::if_match);
  if (it == req.end()) return -1;
  std::string text = trim(it->value());
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  // Fifteen digits reach at most 999,999,999,999,999, far below the limit of a 64-bit integer, so
  // the sum below cannot overflow.
  if (text.empty() || text.size() > 15) return -2;
  std::int64_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -2;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

constexpr const char* kShape =
    "The body must be a JSON object with the text name, the object document and, optionally, "
    "the text thumb.";

// The body of a save: checked as JSON, then taken apart without re-encoding, so the document is
// stored byte for byte as it came.
std::optional<ProjectDraft> read_draft(std::string_view body) {
  json::parse_options options;
  // Boost.JSON stops at 32 levels by default, which would refuse deeply nested documents.
  options.max_depth = kMaxDocumentDepth;
  // Backs the parsed tree and releases it in one go. It must be declared before `parsed`, which
  // uses its memory until destroyed.
  json::monotonic_resource scratch;
  boost::system::error_code ec;
  json::value parsed = json::parse(body, ec, &scratch, options);
  if (ec || !parsed.is_object()) return std::nullopt;
  // The parsed tree serves for checking types and for reading the short texts. The document is
  // taken from these raw slices instead, since serializing the tree again could change spacing or
  // the way numbers are written.
  auto members = raw_members(body);
  if (!members) return std::nullopt;
  const auto& object = parsed.as_object();
  auto* name = object.if_contains("name");
  auto* document = object.if_contains("document");
  auto* thumb = object.if_contains("thumb");
  if (!name || !name->is_string() || has_nul(name->as_string())) return std::nullopt;
  if (!document || !document->is_object()) return std::nullopt;
  ProjectDraft draft;
  draft.name = std::string(name->as_string());
  draft.document = std::string(members->at("document"));
  // A null `thumb` counts as an absent one; any other value that is not text refuses the whole
  // save.
  if (thumb && !thumb->is_null()) {
    if (!thumb->is_string() || has_nul(thumb->as_string())) return std::nullopt;
    draft.thumb = std::string(thumb->as_string());
  }
  return draft;
}

Response too_large(const Request& req) {
  return json_response(req, http::status::payload_too_large,
                       json::object{{"error", "payload_too_large"},
                                    {"message", "The project is too large to save."},
                                    {"limit", kMaxProjectBody}});
}

// The store looks only among the user's own rows, so an id that belongs to someone else gets this
// same answer and its existence is not revealed.
Response no_such_project(const Request& req) {
  return json_error(req, http::status::not_found, "not_found",
                    "There is no cloud project with this id. It may have been deleted.");
}

}  // namespace

// `path` must be exactly `kProjects` or continue it with a slash. The path and method are settled
// first, then the user, then the rate limit, which needs the user's id as its key. An empty `id`
// from there on means the list was asked for.
Response Api::projects(const Request& req, std::string_view path) {
  auto method = req.method();
  bool get = method == http::verb::get || method == http::verb::head;
  std::optional<std::string> id;
  if (path != kProjects) {
    // "/api/projects/abc" leaves "abc". A bare trailing slash leaves an empty text, which
    // `project_id` refuses.
    std::string_view encoded = path.substr(kProjects.size() + 1);
    if (encoded.find('/') != std::string_view::npos)
      return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
    if (!get && method != http::verb::put && method != http::verb::delete_)
      return method_not_allowed(req, "GET, PUT, DELETE");
    id = project_id(encoded);
    if (!id)
      return json_error(req, http::status::bad_request, "invalid_request",
                        "The project id must be 1 to 200 bytes of UTF-8 text without control "
                        "characters.");
  } else if (!get) {
    return method_not_allowed(req, "GET");
  }

  auto user = accounts_.authenticate(bearer(req));
  if (!user) return sign_in_again(req);
  if (auto refused = limited(project_limiter_, "user:" + user->id, false, req)) return *refused;

  if (!id) return list_projects(req, *user);
  if (get) return load_project(req, *user, *id);
  if (method == http::verb::put) return save_project(req, *user, *id);
  return remove_project(req, *user, *id);
}

Response Api::list_projects(const Request& req, const User& user) {
  json::array list;
  for (const auto& m : projects_.list(user.id)) list.push_back(meta_json(m));
  return json_response(req, http::status::ok, json::object{{"projects", std::move(list)}});
}

Response Api::load_project(const Request& req, const User& user, const std::string& id) {
  auto project = projects_.load(user.id, id);
  if (!project) return no_such_project(req);
  // The reply is joined as text: metadata `{"id":"a","version":3}` loses its last brace, then
  // `,"document":` and the stored text follow, and the final `}}` closes both the project and the
  // outer object. The comma relies on the metadata having at least one member.
  json::object meta = meta_json(project->meta);
  if (project->thumb) meta["thumb"] = *project->thumb;
  // The stored document goes out as the text it was saved as.
  std::string meta_text = json::serialize(meta);
  meta_text.pop_back();  // the closing brace
  std::string body;
  // The fixed pieces added around the two texts come to 25 bytes, so 32 spare bytes avoid a second
  // allocation.
  body.reserve(meta_text.size() + project->document.size() + 32);
  body += "{\"project\":";
  body += meta_text;
  body += ",\"document\":";
  body += project->document;
  body += "}}";
  return json_text_response(req, http::status::ok, std::move(body));
}

Response Api::save_project(const Request& req, const User& user, const std::string& id) {
  // Size comes first so that an oversized body is never parsed. The header checks follow, and the
  // body is read only once they have passed.
  if (req.body().size() > kMaxProjectBody) return too_large(req);
  std::int64_t expected = expected_version(req);
  if (expected == -1)
    return json_error(req, http::status::precondition_required, "precondition_required",
                      "Send If-Match with the version this save replaces (0 for a new project).");
  if (expected < 0)
    return json_error(req, http::status::bad_request, "invalid_request",
                      "If-Match must be a version number (0 for a new project).");
  if (!is_json(req))
    return json_error(req, http::status::unsupported_media_type, "unsupported_media_type",
                      "Send the body as application/json.");
  auto draft = read_draft(req.body());
  if (!draft) return json_error(req, http::status::bad_request, "invalid_request", kShape);

  auto saved = projects_.save(user.id, id, expected, *draft, accounts_.clock().now_ms());
  // `project` is filled for `saved` and `conflict`, so it may be dereferenced there; `missing`
  // leaves it empty and falls out to the not-found reply. A conflict returns the stored metadata,
  // which tells the application the version it is up against.
  switch (saved.outcome) {
    case SaveOutcome::saved:
      return json_response(req, http::status::ok,
                           json::object{{"project", meta_json(*saved.project)}});
    case SaveOutcome::conflict:
      return json_response(
          req, http::status::conflict,
          json::object{{"error", "conflict"},
                       {"message", "The cloud project was saved elsewhere since this version."},
                       {"project", meta_json(*saved.project)}});
    case SaveOutcome::missing:
      break;
  }
  return no_such_project(req);
}

Response Api::remove_project(const Request& req, const User& user, const std::string& id) {
  // The reply is the same whether or not a project was there, so a repeated DELETE succeeds too.
  projects_.remove(user.id, id, accounts_.clock().now_ms());
  return no_content(req);
}

}  // namespace qm::account
