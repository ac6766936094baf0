/*
 * Turns a project into Lottie text and builds a file name for it. Before writing,
 * stripEditorFields removes editor-only fields from the layers of the project and of its assets,
 * and puts animated path values into the list form used for keyframes. The helpers hand back the
 * identical value when nothing changed, and their callers use that to avoid rebuilding the
 * parents. File naming is separate and works on the project's name only.
 */
#include "engine/model/lottie_writer.h"

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

// Recognises a path by its vertex and tangent lists and its closed flag. A value already wrapped
// in a list fails the test, so wrapping twice has no effect.
bool isBarePathShape(const Value& v) {
  return v.is_object() && v["v"].is_array() && v["i"].is_array() && v["o"].is_array() &&
         v["c"].is_bool();
}

// Animated path property: each key's bare `s` / `e` becomes a one-element list.
Value wrapPathKeys(const Value& prop) {
  if (!prop.is_object()) return prop;
  const Value& keys = prop["k"];
  // A static path keeps its bare object in `k`; only keyframes need the list.
  if (!(prop["a"].is_number() && prop["a"].as_number() == 1) || !keys.is_array()) return prop;
  Value wrapped = mapItems(keys, [](const Value& key, std::size_t) {
    Value out = key;
    for (const char* field : {"s", "e"})
      if (isBarePathShape(out[field])) out = out.set(field, Value::array({out[field]}));
    return out;
  });
  return wrapped.identical(keys) ? prop : prop.set("k", std::move(wrapped));
}

// Follows groups down to nested paths and leaves other shape items as they are. Past 256 levels
// the items are returned unchanged, which bounds the recursion.
Value wrapShapeItems(const Value& items, int depth) {
  if (depth > 256) return items;
  return mapItems(items, [depth](const Value& item, std::size_t) {
    if (!item.is_object()) return item;
    std::string_view ty = item["ty"].as_string();
    if (ty == "sh" && item.contains("ks")) {
      Value ks = wrapPathKeys(item["ks"]);
      return ks.identical(item["ks"]) ? item : item.set("ks", std::move(ks));
    }
    if (ty == "gr" && item["it"].is_array()) {
      Value it = wrapShapeItems(item["it"], depth + 1);
      return it.identical(item["it"]) ? item : item.set("it", std::move(it));
    }
    return item;
  });
}

Value stripLayer(const Value& layer) {
  if (!layer.is_object()) return layer;
  // `crop` and `locked` go from each layer object; the paths in masks and shapes are converted
  // afterwards.
  Value out = layer.erase("crop").erase("locked");
  if (out["masksProperties"].is_array()) {
    Value masks = mapItems(out["masksProperties"], [](const Value& mask, std::size_t) {
      if (!mask.is_object() || !mask.contains("pt")) return mask;
      Value pt = wrapPathKeys(mask["pt"]);
      return pt.identical(mask["pt"]) ? mask : mask.set("pt", std::move(pt));
    });
    if (!masks.identical(out["masksProperties"]))
      out = out.set("masksProperties", std::move(masks));
  }
  if (out["shapes"].is_array()) {
    Value shapes = wrapShapeItems(out["shapes"], 0);
    if (!shapes.identical(out["shapes"])) out = out.set("shapes", std::move(shapes));
  }
  return out;
}

Value stripLayers(const Value& layers) {
  return mapItems(layers, [](const Value& layer, std::size_t) { return stripLayer(layer); });
}

}  // namespace

Value stripEditorFields(const Value& project) {
  if (!project.is_object()) return project;
  Value out = project;
  if (out["layers"].is_array()) {
    Value layers = stripLayers(out["layers"]);
    if (!layers.identical(out["layers"])) out = out.set("layers", std::move(layers));
  }
  if (out["assets"].is_array()) {
    Value assets = mapItems(out["assets"], [](const Value& asset, std::size_t) {
      if (!asset.is_object()) return asset;
      // `_sig` is dropped from each asset object, including those without layers.
      Value a = asset.erase("_sig");
      if (a["layers"].is_array()) {
        Value layers = stripLayers(a["layers"]);
        if (!layers.identical(a["layers"])) a = a.set("layers", std::move(layers));
      }
      return a;
    });
    if (!assets.identical(out["assets"])) out = out.set("assets", std::move(assets));
  }
  return out;
}

std::string writeLottie(const Value& project) {
  return json::write(stripEditorFields(project), {2, false});
}

// Keeps ASCII letters, digits, underscore, hyphen, space and the characters U+4E00 to U+9FA5, and
// puts underscores in place of the rest. Path separators and dots are replaced too, so "logo/v2.1"
// becomes "logo_v2_1". An empty name gives an empty result.
std::string safeFileBaseName(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == ' ';
      out += keep ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; malformed bytes count as one character each.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the name is handled as a single malformed byte, so the loop
    // below cannot read past the end.
    if (i + len > name.size()) len = 1;
    char32_t cp = 0;
    bool valid = len > 1;
    if (valid) {
      // Keeps the payload bits of the lead byte: for three bytes the mask is 0xFF >> 4, or 0x0F.
      // The bytes E4 B8 AD give 4, then 0x138, then 0x4E2D, which is in the kept range.
      cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(name[i + k]);
        if ((cc & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (!valid) {
      out += '_';
      // Advances by one byte only, so a valid character right after a broken one is still read.
      ++i;
      continue;
    }
    if (cp >= 0x4E00 && cp <= 0x9FA5) {
      out.append(name.substr(i, len));
    } else {
      // One replacement per UTF-16 unit, as the page's regular expression does.
      out += cp > 0xFFFF ? "__" : "_";
    }
    i += len;
  }
  return out;
}

// `extension` is given without its dot. The fallback applies to an empty name only; one made up of
// replaced characters stays as underscores.
std::string exportFileName(const Value& project, std::string_view extension) {
  std::string_view name = project["nm"].as_string();
  std::string base = safeFileBaseName(name.empty() ? std::string_view("animation") : name);
  return base + "." + std::string(extension);
}

}  // namespace qm::model
