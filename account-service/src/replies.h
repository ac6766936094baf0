#pragma once
// Building answers: JSON, errors, pages, redirects, and the headers every answer carries.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "api.h"

namespace qm::account {

void common_headers(Response& res);
Response json_response(const Request& req, boost::beast::http::status status,
                       const boost::json::value& body);
// An answer whose JSON body is already text (a stored document spliced in unchanged).
Response json_text_response(const Request& req, boost::beast::http::status status,
                            std::string body);
Response json_error(const Request& req, boost::beast::http::status status, std::string_view code,
                    std::string_view message);
Response no_content(const Request& req);
// A 405 naming the methods the path takes.
Response method_not_allowed(const Request& req, std::string_view allow);
// A 401 that asks for a bearer token.
Response sign_in_again(const Request& req);
// Pages get a fresh nonce for their one style element; nothing else may run or load.
Response html_response(const Request& req, boost::beast::http::status status,
                       const std::string& html, const std::string& nonce);
Response message_page(const Request& req, boost::beast::http::status status, std::string_view title,
                      std::string_view message);
Response redirect_to_app(const Request& req, const std::string& link);

}  // namespace qm::account
