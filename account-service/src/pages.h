#pragma once
// The few HTML pages a browser sees during sign-in. Every value put into them is escaped.
#include <string>
#include <string_view>

namespace qm::account {

std::string html_escape(std::string_view text);

struct ConsentPage {
  std::string provider_label;  // "Google" or "GitHub": what the user clicked in the application
  std::string request_id;
  std::string csrf;
  std::string name;
  std::string email;
  std::string error;  // shown above the form after a refused submission
  std::string nonce;  // for the page's style element under the content security policy
};

std::string consent_page_html(const ConsentPage& page);
std::string message_page_html(std::string_view title, std::string_view message,
                              std::string_view nonce);
// The page under a redirect to the application, for a browser that does not follow it.
std::string return_page_html(std::string_view link, std::string_view nonce);

}  // namespace qm::account
