/*
 * Performs one blocking HTTPS GET on a private event loop run by the calling thread. The address
 * is split and checked first, then a coroutine resolves, connects, shakes hands, sends the request
 * and reads the answer into a result held by the caller's frame. One deadline, fixed before the
 * coroutine starts, bounds both the stream and the loop. Network errors leave the coroutine as an
 * exception pointer and are turned into FetchError after the loop ends. The HTTP status is only
 * passed on: a 404 returns normally.
 */
#include "shell/update_fetch.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>
#include <exception>
#include <filesystem>

namespace qm::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

namespace {

struct Target {
  std::string host, port, path;
};

// Host, path and query stay percent-encoded, ready for the request line. An empty path becomes
// "/", so an address with only the query "v=2" asks for "/?v=2".
Target target_of(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) throw FetchError("the update address is not a URL");
  std::string scheme(parsed->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https") throw FetchError("the update address is not https");
  if (parsed->has_userinfo()) throw FetchError("the update address carries credentials");
  Target out;
  out.host = std::string(parsed->encoded_host());
  // An IPv6 host comes in square brackets, which the address parser and the certificate check do
  // not accept.
  if (out.host.size() > 1 && out.host.front() == '[')
    out.host = out.host.substr(1, out.host.size() - 2);
  if (out.host.empty()) throw FetchError("the update address has no host");
  out.port = parsed->has_port() ? std::string(parsed->port()) : "443";
  out.path = std::string(parsed->encoded_path());
  if (out.path.empty()) out.path = "/";
  if (parsed->has_query()) out.path += "?" + std::string(parsed->encoded_query());
  return out;
}

// The reference parameters must outlive the coroutine; https_get keeps them alive while the loop
// runs.
asio::awaitable<void> get(ssl::context& context, const Target& target, const FetchOptions& options,
                          std::chrono::steady_clock::time_point deadline, FetchResult& out) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  beast::ssl_stream<beast::tcp_stream> stream(executor, context);

  boost::system::error_code not_address;
  // Called only for its error code, which tells a literal address from a host name.
  asio::ip::make_address(target.host, not_address);
  X509_VERIFY_PARAM* param = SSL_get0_param(stream.native_handle());
  // The expected identity must be set before the handshake, which checks it. Server name
  // indication is sent for names only, as it does not allow literal addresses.
  if (!not_address) {
    X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, target.host.c_str(), 0);
    SSL_set_tlsext_host_name(stream.native_handle(), target.host.c_str());
  }

  auto endpoints = co_await resolver.async_resolve(target.host, target.port, asio::use_awaitable);
  // An absolute expiry, so connect, handshake, write and reads share the time left instead of each
  // getting a fresh limit.
  beast::get_lowest_layer(stream).expires_at(deadline);
  co_await beast::get_lowest_layer(stream).async_connect(endpoints, asio::use_awaitable);
  co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);

  http::request<http::empty_body> request(http::verb::get, target.path, 11);
  request.set(http::field::host,
              target.port == "443" ? target.host : target.host + ":" + target.port);
  request.set(http::field::user_agent, "QuillMote Desktop updater");
  request.set(http::field::accept, "*/*");
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(options.max_body);
  // The header is read on its own so that on_start runs before the first on_chunk.
  co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
  out.status = parser.get().result_int();
  if (out.status == 200 && options.on_start) {
    auto length = parser.content_length();
    options.on_start(length ? std::optional<std::uint64_t>(*length) : std::nullopt);
  }
  std::size_t seen = 0;
  while (!parser.is_done()) {
    co_await http::async_read_some(stream, buffer, parser, asio::use_awaitable);
    // The body string grows in place, so the news is the difference: from 1000 to 1800 bytes
    // reports 800. Bodies of other statuses are kept but not reported.
    const std::size_t now = parser.get().body().size();
    if (now > seen && out.status == 200 && options.on_chunk) options.on_chunk(now - seen);
    seen = now;
  }
  out.body = std::move(parser.get().body());
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace

FetchResult https_get(std::string_view url, const FetchOptions& options) {
  const Target target = target_of(url);
  ssl::context context(ssl::context::tls_client);
  context.set_default_verify_paths();
  if (options.extra_ca_file) {
    std::error_code ec;
    // This authority is added to the system's; if the file is missing or does not load, the
    // system's still apply.
    if (std::filesystem::exists(*options.extra_ca_file, ec)) {
      boost::system::error_code load;
      context.load_verify_file(*options.extra_ca_file, load);
    }
  }
  // Without this the handshake would go on even when the certificate or the host match set up in
  // get fails.
  context.set_verify_mode(ssl::verify_peer);

  asio::io_context io;
  FetchResult out;
  std::exception_ptr failure;
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  asio::co_spawn(io, get(context, target, options, deadline, out),
                 [&](std::exception_ptr e) { failure = e; });
  // The resolver has no time-out of its own; the whole run is bounded here too.
  io.run_until(deadline + std::chrono::milliseconds(200));
  // The loop counts as stopped once it runs out of work, so a loop still live here means the time
  // ran out. The extra 200 ms lets the stream's own time-out report first.
  if (!io.stopped()) {
    io.stop();
    throw FetchError("the update service did not answer in time");
  }
  // Only Boost system errors are translated; others, such as one thrown by a callback, reach the
  // caller unchanged.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
      if (e.code() == beast::error::timeout)
        throw FetchError("the update service did not answer in time");
      if (e.code() == http::error::body_limit) throw FetchError("the update package is too large");
      throw FetchError(std::string("the update service could not be reached: ") +
                       e.code().message());
    }
  }
  return out;
}

}  // namespace qm::shell
