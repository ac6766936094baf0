/*
 * Reads the animations out of a .lottie package, which is a zip archive, and writes one animation
 * back into it, all in memory. Archive wraps libzip for both directions: reading picks the
 * entries, loads their text and embeds their images, while replacing adds the new text and takes
 * the rewritten bytes from finish(). Failures come back as an empty result with `error` set.
 * Without QM_HAVE_LIBZIP the same functions exist but only report that packages cannot be read.
 */
#include "lottie_package.h"

#include <map>

#include "engine/json/value.h"
#include "engine/model/dotlottie.h"

#ifdef QM_HAVE_LIBZIP
#include <zip.h>
#endif

namespace qm::mcp::headless {

namespace json = qm::json;

#ifndef QM_HAVE_LIBZIP

bool lottie_packages_supported() { return false; }

namespace {
constexpr const char* kNoZip = "This build of quillmote-mcp cannot read .lottie packages.";
}

std::vector<PackagedAnimation> read_lottie_package(std::string_view, std::string& error) {
  error = kNoZip;
  return {};
}
std::optional<std::string> replace_packaged_animation(std::string_view, std::string_view,
                                                      std::string_view, std::string& error) {
  error = kNoZip;
  return std::nullopt;
}
#else

bool lottie_packages_supported() { return true; }

namespace {

constexpr const char* kNotPackage = "The file is not a readable .lottie package.";

// An archive over a copy of some bytes, or over an empty buffer to write into. The source is
// kept alive past zip_close so the written archive can be read back out of it.
class Archive {
 public:
  // The source reads straight from bytes_ and does not free it (the 0 argument), so the copy has
  // to live as long as source_. When opening fails zip_ stays null, which callers must test
  // through get() before using the archive.
  Archive(std::string_view bytes, int flags) : bytes_(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(bytes_.empty() ? nullptr : bytes_.data(), bytes_.size(), 0,
                                       &error);
    if (source_) {
      zip_source_keep(source_);
      zip_ = zip_open_from_source(source_, flags, &error);
    }
    zip_error_fini(&error);
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
    if (source_) zip_source_free(source_);
  }
  // A copy would release the same libzip handles a second time, and its source would still point
  // into the other object's bytes_.
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  zip_t* get() const { return zip_; }

  std::optional<std::string> entry(const std::string& name) const {
    zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    return entry(static_cast<zip_uint64_t>(index));
  }
  std::optional<std::string> entry(zip_uint64_t index) const {
    zip_stat_t st;
    if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return std::nullopt;
    // Entries beyond what a project may hold are refused rather than inflated.
    if (st.size > 256u * 1024 * 1024) return std::nullopt;
    zip_file_t* file = zip_fopen_index(zip_, index, 0);
    if (!file) return std::nullopt;
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t got = zip_fread(file, out.data(), out.size());
    zip_fclose(file);
    // A short read or a read error gives no entry at all, so a caller does not mistake truncated
    // content for the whole.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
    return out;
  }

  // Closes the archive (writing it into the source) and returns the archive's bytes.
  std::optional<std::string> finish(std::string& error) {
    if (zip_close(zip_) != 0) {
      error = std::string("Could not write the .lottie package: ") + zip_strerror(zip_);
      return std::nullopt;
    }
    // A successful zip_close has freed the handle, so it is cleared to keep the destructor from
    // discarding it again. After a failed close the handle is still valid, which is why
    // zip_strerror can use it above and the destructor discards it.
    zip_ = nullptr;
    if (zip_source_open(source_) != 0) return fail(error);
    zip_source_seek(source_, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(source_);
    zip_source_seek(source_, 0, SEEK_SET);
    // If the size could not be told it is -1: the string stays empty, got is 0, and the comparison
    // below reports the failure.
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    zip_int64_t got = out.empty() ? 0 : zip_source_read(source_, out.data(), out.size());
    zip_source_close(source_);
    if (got != size) return fail(error);
    return out;
  }

 private:
  std::optional<std::string> fail(std::string& error) {
    error = "Could not write the .lottie package.";
    return std::nullopt;
  }
  std::string bytes_;
  zip_source_t* source_ = nullptr;
  zip_t* zip_ = nullptr;
};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over the other
    // bits of the group.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes remain, and the missing ones count as zero bits. "Ma" gives v = 0x4D6100,
    // whose six-bit groups 19, 22 and 4 make "TWE" plus one '='; "M" alone gives "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The animation with the package's image files put inside it as data URLs, so the project is
// self-contained like any other Lottie file. Which entry an asset names is the engine's rule,
// the same the editor page follows.
std::string inline_images(const Archive& archive, const std::string& text) {
  json::ParseResult parsed = json::parse(text);
  // Text that does not parse or has no assets array is handed back untouched, as is one where no
  // image was found, so only an animation that gains an image is written anew.
  if (!parsed || !parsed.value["assets"].is_array()) return text;
  std::vector<std::string> entries;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0))
      entries.emplace_back(name);
  std::vector<std::pair<std::size_t, std::string> > urls;
  for (const model::PackageImageMatch& match : model::matchPackageImages(parsed.value, entries))
    if (auto bytes = archive.entry(match.entry))
      urls.emplace_back(match.asset, "data:" + match.mime + ";base64," + base64(*bytes));
  if (urls.empty()) return text;
  return json::write(model::inlinePackageImages(parsed.value, urls));
}

}  // namespace

std::vector<PackagedAnimation> read_lottie_package(std::string_view bytes, std::string& error) {
  Archive archive(bytes, ZIP_RDONLY);
  if (!archive.get()) {
    error = kNotPackage;
    return {};
  }
  std::vector<std::string> entries;
  if (auto manifest = archive.entry("manifest.json")) {
    json::ParseResult parsed = json::parse(*manifest);
    if (parsed)
      for (const json::Value& a : parsed.value["animations"].items()) {
        if (!a["id"].is_string()) continue;
        std::string id(a["id"].as_string());
        // Both folder layouts are tried and the first hit wins: id "intro" looks for
        // animations/intro.json, then a/intro.json. The break keeps one id from adding both. An id
        // with neither file is passed over.
        for (const std::string& candidate : {"animations/" + id + ".json", "a/" + id + ".json"})
          if (zip_name_locate(archive.get(), candidate.c_str(), 0) >= 0) {
            entries.push_back(candidate);
            break;
          }
      }
  }
  // With no manifest, an unreadable one, or one whose ids match no file, the archive's own order
  // decides: JSON entries under either folder are taken.
  if (entries.empty()) {
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
      std::string_view n = name ? name : "";
      if ((n.rfind("animations/", 0) == 0 || n.rfind("a/", 0) == 0) && ends_with(n, ".json"))
        entries.emplace_back(n);
    }
  }
  std::vector<PackagedAnimation> out;
  for (const std::string& entry : entries) {
    auto text = archive.entry(entry);
    // One unreadable entry does not fail the package; the error is set only when nothing could be
    // read.
    if (!text) continue;
    out.push_back({entry, inline_images(archive, *text)});
  }
  if (out.empty()) error = "The .lottie package holds no animation.";
  return out;
}

std::optional<std::string> replace_packaged_animation(std::string_view bytes,
                                                      std::string_view entry, std::string_view text,
                                                      std::string& error) {
  Archive archive(bytes, 0);
  if (!archive.get()) {
    error = kNotPackage;
    return std::nullopt;
  }
  std::string name(entry);
  // libzip reads the buffer when the archive is closed, so it must outlive finish().
  std::string content(text);
  zip_source_t* source = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
  // ZIP_FL_OVERWRITE replaces an entry of the same name, or adds it when there is none. On success
  // the archive owns the source, so it is freed here only when adding failed.
  if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
    if (source) zip_source_free(source);
    error = "Could not write the .lottie package.";
    return std::nullopt;
  }
  return archive.finish(error);
}

#endif

}  // namespace qm::mcp::headless
