#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

namespace qm::shell {

namespace {

// Answers one app:// request from the asset table, with the content security policy.
void serve(WebKitURISchemeRequest* request, gpointer options_ptr) {
  const auto* options = static_cast<const ShellOptions*>(options_ptr);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // The bare origin without a trailing slash is accepted explicitly. Any other foreign URL leaves
  // path empty and so ends in the 404 below, as does an asset that is found but cannot be read.
  const bool own = is_own_page(uri) || (uri && std::string_view(uri) == "app://localhost");
  std::optional<std::string> path;
  if (own && options->assets)
    path = asset_path_for_url_path(raw_path ? raw_path : "/", "desktop.html");
  const AssetEntry* entry = path ? options->assets->find(*path) : nullptr;
  std::optional<std::string> body;
  if (entry) body = options->assets->read(*entry);

  const int status = body ? 200 : 404;
  // Moving the string out leaves body engaged, so the test of body on the next line still holds.
  std::string bytes = body ? std::move(*body) : std::string("Not found");
  const char* mime = body ? entry->mime : "text/plain; charset=utf-8";
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, mime);
  // set_http_headers replaces every header, Content-Type included: set them all here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Length", std::to_string(bytes.size()).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              options->content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

bool is_own_page(const char* uri) {
  return uri && std::string_view(uri).substr(0, kOwnOrigin.size()) == kOwnOrigin;
}

void register_app_scheme(WebKitWebContext* context, const ShellOptions& options) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  // The handler gets the address of options, not a copy, and no destroy callback, so options must
  // stay alive and in place as long as the context may serve requests. The const_cast only fits
  // the gpointer parameter; serve reads it back as const.
  webkit_web_context_register_uri_scheme(context, "app", &serve,
                                         const_cast<ShellOptions*>(&options), nullptr);
}

}  // namespace qm::shell
