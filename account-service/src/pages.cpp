#include "pages.h"

namespace qm::account {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

std::string frame(std::string_view title, std::string_view nonce, const std::string& body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>";
  out += html_escape(title);
  out += "</title><style nonce=\"";
  out += html_escape(nonce);
  out +=
      "\">"
      "body{font:15px/1.45 system-ui,sans-serif;background:#f4f2ee;color:#1d1b19;margin:0;"
      "display:flex;min-height:100vh;align-items:center;justify-content:center}"
      "main{background:#fff;border-radius:12px;box-shadow:0 2px 16px rgba(0,0,0,.08);"
      "padding:28px 32px;width:min(380px,90vw)}"
      "h1{font-size:20px;margin:0 0 6px}"
      ".badge{display:inline-block;font-size:12px;font-weight:600;letter-spacing:.02em;"
      "background:#fff3cd;color:#6b4e00;border-radius:999px;padding:2px 10px;margin-bottom:12px}"
      "p{margin:0 0 14px}label{display:block;font-weight:600;margin:12px 0 4px}"
      "input[type=text],input[type=email]{box-sizing:border-box;width:100%;padding:8px 10px;"
      "border:1px solid #c9c4bc;border-radius:6px;font:inherit}"
      ".error{background:#fde8e8;color:#8a1c1c;border-radius:6px;padding:8px 10px}"
      ".actions{display:flex;flex-direction:row-reverse;gap:10px;margin-top:20px}"
      "button{font:inherit;padding:8px 16px;border-radius:6px;border:1px solid #c9c4bc;"
      "background:#fff;cursor:pointer}button.primary{background:#1d1b19;color:#fff;"
      "border-color:#1d1b19}a{color:#1d4ed8}"
      "</style></head><body><main>";
  out += body;
  out += "</main></body></html>\n";
  return out;
}

}  // namespace

std::string consent_page_html(const ConsentPage& p) {
  std::string body = "<span class=\"badge\">Local account</span><h1>Sign in to QuillMote</h1>";
  body += "<p>This account service runs in local mode: there is no ";
  body += html_escape(p.provider_label);
  body +=
      " sign-in here. Continuing creates or reuses a local account on this service with the "
      "name and e-mail address you enter. Nothing is checked with ";
  body += html_escape(p.provider_label);
  body += ".</p>";
  if (!p.error.empty())
    body += "<p class=\"error\" role=\"alert\">" + html_escape(p.error) + "</p>";
  body += "<form method=\"post\" action=\"consent\">";
  body += "<input type=\"hidden\" name=\"request\" value=\"" + html_escape(p.request_id) + "\">";
  body += "<input type=\"hidden\" name=\"csrf\" value=\"" + html_escape(p.csrf) + "\">";
  body +=
      "<label for=\"name\">Name</label><input type=\"text\" id=\"name\" name=\"name\" "
      "maxlength=\"100\" autocomplete=\"name\" required value=\"" +
      html_escape(p.name) + "\">";
  body +=
      "<label for=\"email\">E-mail</label><input type=\"email\" id=\"email\" name=\"email\" "
      "maxlength=\"254\" autocomplete=\"email\" required value=\"" +
      html_escape(p.email) + "\">";
  body +=
      // Continue comes first in the markup so that Enter in a field continues rather than
      // cancels; the row is reversed on screen.
      "<div class=\"actions\"><button type=\"submit\" name=\"action\" value=\"continue\" "
      "class=\"primary\">Continue</button><button type=\"submit\" name=\"action\" "
      "value=\"cancel\" formnovalidate>Cancel</button></div></form>";
  return frame("Sign in to QuillMote (local account)", p.nonce, body);
}

std::string message_page_html(std::string_view title, std::string_view message,
                              std::string_view nonce) {
  std::string body = "<h1>" + html_escape(title) + "</h1><p>" + html_escape(message) + "</p>";
  return frame(title, nonce, body);
}

std::string return_page_html(std::string_view link, std::string_view nonce) {
  std::string body =
      "<h1>Returning to QuillMote</h1><p>You can close this tab. If QuillMote did not open, "
      "<a href=\"" +
      html_escape(link) + "\">open it here</a>.</p>";
  return frame("Returning to QuillMote", nonce, body);
}

}  // namespace qm::account
