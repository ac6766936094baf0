#include "shell/file_names.h"

namespace qm::shell {

std::string plain_file_name(std::string_view suggested, std::string_view fallback) {
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (unsigned char c : suggested) name += (c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
  // Trailing spaces make names other programs trip over.
  while (!name.empty() && (name.back() == ' ')) name.pop_back();
  if (name.empty() || name == "." || name == "..") return std::string(fallback);
  // File systems limit a name to 255 bytes; keep the extension when shortening.
  if (name.size() > 200) {
    const auto dot = name.rfind('.');
    std::string ext =
        (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ? name.substr(dot) : "";
    std::string stem = name.substr(0, 200 - ext.size());
    // Do not cut a UTF-8 sequence in half.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
      stem.pop_back();
    if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    name = stem + ext;
  }
  return name;
}

}  // namespace qm::shell
