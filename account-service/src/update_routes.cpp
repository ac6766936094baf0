// The desktop application's update calls: the manifest of the latest release and its package.
#include <boost/beast/http/field.hpp>
#include <fstream>
#include <sstream>

#include "api.h"
#include "replies.h"
#include "updates.h"

namespace qm::account {
namespace http = boost::beast::http;

// No updates folder configured and no valid published record give the same empty reply, which
// tells the application there is nothing to offer.
Response Api::latest_update(const Request& req) {
  std::optional<boost::json::object> release;
  if (options_.updates_dir) release = published_release(*options_.updates_dir);
  if (!release) return no_content(req);
  Response res =
      json_response(req, http::status::ok, update_manifest(*release, options_.public_origin));
  // Without this, a cache could go on answering with an older release after a new one is
  // published.
  res.set(http::field::cache_control, "no-store");
  return res;
}

Response Api::update_package(const Request& req, std::string_view name) {
  auto missing = [&] {
    return json_error(req, http::status::not_found, "not_found", "There is no such package.");
  };
  // The name is checked before it joins a path. It can hold no slash and no leading dot, so
  // "../latest.json" and the hidden partial copies made while publishing are both answered as
  // missing.
  if (!options_.updates_dir || !is_package_name(name)) return missing();
  std::ifstream in(*options_.updates_dir / "packages" / std::string(name), std::ios::binary);
  if (!in) return missing();
  std::ostringstream bytes;
  // Reads the whole package into memory, since the reply carries its body as one string.
  bytes << in.rdbuf();
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, "application/octet-stream");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(bytes).str();
  return res;
}

}  // namespace qm::account
