/*
 * Turns the published JSON into an UpdateManifest and puts version strings in order.
 * parse_manifest reads its strings through text_member, uses compare_versions to reject a version
 * that does not parse, and decodes the signature from base64. A caller therefore gets a filled
 * manifest or an exception. The signature is only unpacked here; checking it against the package
 * takes the package bytes and a key, which this code does not have.
 */
#include "shell/update_manifest.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <vector>

#include "shell/update_signature.h"

namespace qm::shell {

namespace json = boost::json;

namespace {

// A missing key and a value that is not a string both give nullptr, so callers handle them alike.
// The result points into `object` and is valid only as long as that is.
const json::string* text_member(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

// The dotted numbers from left to right, and the text after the first '-', which is empty for a
// release.
struct Parsed {
  std::vector<unsigned long long> numbers;
  std::string pre_release;
};

// "v1.2.0-beta.1+x-y" gives the numbers 1, 2, 0 and the pre-release "beta.1". The part from '+' on
// is cut first, so a dash inside it cannot start a pre-release.
std::optional<Parsed> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  Parsed out;
  auto plus = text.find('+');  // build metadata does not order
  text = text.substr(0, plus);
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    out.pre_release = std::string(text.substr(dash + 1));
    if (out.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // Eighteen digits stay below 10^18, so `n` cannot overflow. The empty check refuses "", "1..2"
    // and "1.".
    if (part.empty() || part.size() > 18) return std::nullopt;
    unsigned long long n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    out.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  // The shorter version is padded with zeros, so "1.2" equals "1.2.0".
  const std::size_t n = std::max(x->numbers.size(), y->numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = i < x->numbers.size() ? x->numbers[i] : 0;
    const auto q = i < y->numbers.size() ? y->numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x->pre_release == y->pre_release) return 0;
  if (x->pre_release.empty()) return 1;
  if (y->pre_release.empty()) return -1;
  return x->pre_release < y->pre_release ? -1 : 1;
}

UpdateManifest parse_manifest(std::string_view json_text, std::string_view target) {
  boost::system::error_code ec;
  json::value value = json::parse(json_text, ec);
  if (ec || !value.is_object()) throw ManifestError("the update manifest is not a JSON object");
  const auto& object = value.get_object();
  UpdateManifest out;
  const auto* version = text_member(object, "version");
  // Comparing with "0" is a syntax test: the order is ignored and only nullopt counts.
  if (!version || !compare_versions(*version, "0"))
    throw ManifestError("the update manifest has no valid version");
  out.version = std::string(*version);
  // The notes and the date are optional and stay empty when absent.
  if (const auto* notes = text_member(object, "notes")) out.notes = std::string(*notes);
  if (const auto* date = text_member(object, "pub_date")) out.pub_date = std::string(*date);
  const auto* platforms = object.if_contains("platforms");
  if (!platforms || !platforms->is_object())
    throw ManifestError("the update manifest has no platforms");
  const auto* entry = platforms->get_object().if_contains(target);
  if (!entry || !entry->is_object())
    throw ManifestError("the update manifest offers nothing for " + std::string(target));
  const auto* url = text_member(entry->get_object(), "url");
  if (!url || url->empty())
    throw ManifestError("the update manifest has no url for " + std::string(target));
  const auto* signature = text_member(entry->get_object(), "signature");
  if (!signature || signature->empty())
    throw ManifestError("the update manifest has no signature for " + std::string(target));
  auto decoded = decode_base64(*signature);
  if (!decoded) throw ManifestError("the update manifest's signature is not base64");
  out.url = std::string(*url);
  out.signature = std::move(*decoded);
  out.raw_json = std::string(json_text);
  return out;
}

}  // namespace qm::shell
