// Build step: packs the web build output into the asset table compiled into the desktop
// program. Every regular file under the given roots becomes one entry (request path = its
// path under the root); when a path exists under several roots, the first root wins.
//
//   qm-pack-assets <out.cpp> <out.bin> <depfile> <root> [<root>...]
//
// Names starting with a dot are left out. The first root must exist (it is the web build
// output); later ones are optional. Writes a Ninja depfile that names every packed file and
// folder, so the table is rebuilt when the web build adds, removes or changes a file.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mime_for(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".lottie", "application/zip"},
      {".webmanifest", "application/manifest+json"},
  };
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (auto it = types.find(ext); it != types.end()) return it->second;
  // Hosting rules such as _headers and _redirects are plain text.
  if (ext.empty()) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string depfile_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

struct Input {
  std::string request_path;
  fs::path file;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: qm-pack-assets <out.cpp> <out.bin> <depfile> <root> [<root>...]\n";
    return 2;
  }
  const fs::path out_cpp = argv[1], out_bin = argv[2], depfile = argv[3];
  const fs::path web_root = argv[4];
  if (!fs::is_directory(web_root)) {
    std::cerr
        << "error: the web build output " << web_root.string()
        << " does not exist. Build the editor page first: run ./dev build from the project root.\n";
    return 1;
  }
  try {
    std::map<std::string, Input> inputs;
    std::vector<std::string> watched;
    for (int i = 4; i < argc; ++i) {
      const fs::path root = argv[i];
      if (!fs::is_directory(root)) continue;
      watched.push_back(fs::absolute(root).string());
      for (auto it = fs::recursive_directory_iterator(root);
           it != fs::recursive_directory_iterator(); ++it) {
        // Dot files (.gitkeep, editor droppings) are not part of the front end.
        if (it->path().filename().string().starts_with(".")) {
          if (it->is_directory()) it.disable_recursion_pending();
          continue;
        }
        if (it->is_directory()) {
          watched.push_back(fs::absolute(it->path()).string());
          continue;
        }
        if (!it->is_regular_file()) continue;
        std::string request = "/" + fs::relative(it->path(), root).generic_string();
        inputs.try_emplace(request, Input{request, it->path()});
      }
    }
    if (inputs.empty()) {
      std::cerr << "error: " << web_root.string()
                << " is empty. Run ./dev build from the project root.\n";
      return 1;
    }

    std::vector<Input> ordered;
    for (auto& [path, input] : inputs) ordered.push_back(input);
    std::vector<std::future<std::pair<std::size_t, std::string>>> jobs;
    for (const auto& input : ordered)
      jobs.push_back(std::async(std::launch::async, [file = input.file] {
        const std::string data = read_file(file);
        return std::make_pair(data.size(), compress(data));
      }));

    std::ofstream bin(out_bin, std::ios::binary | std::ios::trunc);
    std::ostringstream table;
    std::uint64_t offset = 0, total = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      auto [size, packed] = jobs[i].get();
      bin.write(packed.data(), static_cast<std::streamsize>(packed.size()));
      table << "    {" << c_string(ordered[i].request_path) << ", "
            << c_string(mime_for(ordered[i].file)) << ", " << offset << "u, " << packed.size()
            << "u, " << size << "u},\n";
      offset += packed.size();
      total += size;
    }
    bin.close();
    if (!bin) throw std::runtime_error("cannot write " + out_bin.string());

    std::ofstream cpp2(out_cpp, std::ios::trunc);
    std::string bin_path = fs::absolute(out_bin).string();
    std::string escaped;
    for (char c : bin_path) {
      // Backslash-escaped once for the assembler and once more for the C++ string literal.
      if (c == '"' || c == '\\') escaped += "\\\\\\";
      escaped += c;
    }
    cpp2 << "// Generated by qm-pack-assets from the web build output. Do not edit.\n"
         << "#include \"shell/asset_table.h\"\n\n"
         << "__asm__(\".pushsection .rodata\\n\"\n"
         << "        \".balign 16\\n\"\n"
         << "        \"qm_asset_blob_begin:\\n\"\n"
         << "        \".incbin \\\"" << escaped << "\\\"\\n\"\n"
         << "        \"qm_asset_blob_end:\\n\"\n"
         << "        \".popsection\\n\");\n\n"
         << "extern \"C\" const char qm_asset_blob_begin[];\n"
         << "extern \"C\" const char qm_asset_blob_end[];\n\n"
         << "namespace {\n"
         << "const qm::shell::AssetEntry kEntries[] = {\n"
         << table.str() << "};\n"
         << "}  // namespace\n\n"
         << "namespace qm::shell {\n"
         << "const AssetTable& compiled_assets() {\n"
         << "  static const AssetTable table(kEntries, std::string_view(qm_asset_blob_begin, "
         << "static_cast<std::size_t>(qm_asset_blob_end - qm_asset_blob_begin)));\n"
         << "  return table;\n"
         << "}\n"
         << "}  // namespace qm::shell\n";
    cpp2.close();
    if (!cpp2) throw std::runtime_error("cannot write " + out_cpp.string());

    std::ofstream dep(depfile, std::ios::trunc);
    dep << depfile_escape(out_cpp.string()) << ":";
    for (const auto& input : ordered)
      dep << " \\\n  " << depfile_escape(fs::absolute(input.file).string());
    for (const auto& dir : watched) dep << " \\\n  " << depfile_escape(dir);
    dep << "\n";

    std::cout << "asset table: " << ordered.size() << " files, " << total << " bytes, " << offset
              << " bytes compressed\n";
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
