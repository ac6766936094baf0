/*
 * Applies a set of field edits to one layer value and hands back either the edited layer or the
 * error that stopped it. updateLayerFields runs the edits in a fixed order on a working copy:
 * name, transforms, size, then text or fill colour. The helpers take that copy by reference, so a
 * later step reads what an earlier one wrote. Transforms and sizes share one route: find the
 * property by name, read its value at the frame, merge the input into it and store the result
 * through writeProperty. Text and fill colour bypass that route and edit their own records.
 */
#include "engine/agent/layer_update.h"

#include <algorithm>
#include <cmath>

#include "engine/agent/properties.h"
#include "engine/model/colors.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"
#include "engine/model/text_keys.h"

namespace qm::agent {

namespace {

Error coded(const char* code, std::string message) { return Error{code, std::move(message), ""}; }
Error unsupported(std::string message) { return coded("UNSUPPORTED_PROPERTY", std::move(message)); }
Error invalid(std::string message) { return coded(core::kInvalidInput, std::move(message)); }

// On a match, path receives the property's location in the layer, which writeProperty needs later;
// without a match it stays untouched and the result is null.
const Value* findTransform(const Value& layer, std::string_view name, std::string& path) {
  for (const TransformProperty& p : transformProperties(layer))
    if (name == p.name) {
      path = p.path;
      return p.property;
    }
  return nullptr;
}

// The written value: the input completed from the current value v, or the
// rule the input breaks.
std::optional<Error> completeValue(std::string_view name, const std::vector<double>& v,
                                   const Value& given, std::vector<double>& out) {
  if (name == "rotation" || name == "opacity") {
    // A scalar edit needs a current value of exactly one component, so a property holding more or
    // fewer numbers is refused even when the input is a valid number.
    if (v.size() != 1 || !given.is_number())
      return invalid(std::string(name) + " requires one value.");
    out = {given.as_number()};
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // refused too.
    if (name == "opacity" && !(out[0] >= 0 && out[0] <= 100))
      return invalid("Opacity must be between 0 and 100.");
    return std::nullopt;
  }
  std::vector<double> numbers = model::numbersOf(given);
  // Between two numbers and as many as the property holds are accepted: a two-component position
  // refuses [1,2,3], a three-component one takes it.
  if (!given.is_array() || (v.size() != 2 && v.size() != 3) || numbers.size() < 2 ||
      numbers.size() > v.size())
    return invalid(std::string(name) +
                   " requires two values, with a third for a three-component transform.");
  out = numbers;
  // Components the input leaves out keep their current value: with v = {10,20,30} and an input of
  // [1,2], the result is {1,2,30}.
  for (std::size_t k = numbers.size(); k < v.size(); ++k) out.push_back(v[k]);
  return std::nullopt;
}

std::optional<Error> writeTransform(Value& layer, std::string_view name, const Value& given,
                                    const WriteAt& at) {
  std::string path;
  const Value* prop = findTransform(layer, name, path);
  if (!prop)
    return unsupported("This layer does not have an editable " + std::string(name) + " transform.");
  std::vector<double> value;
  // The missing components come from the value at the same frame that is written, so on an
  // animated property an omitted third number is the one in force there, not the one of some other
  // key.
  if (auto e = completeValue(name, model::valueAtFrame(*prop, at.frame), given, value)) return e;
  return writeProperty(layer, path, name, value, at);
}

// Width and height of the single native rectangle or ellipse; a static
// rectangle roundness shrinks to fit the new sides.
std::optional<Error> writeSize(Value& layer, const Value& input, const WriteAt& at) {
  std::string path;
  const Value* prop = findTransform(layer, "size", path);
  if (!prop) return unsupported("Width and height require a single editable rectangle or ellipse.");
  std::vector<double> v = model::valueAtFrame(*prop, at.frame);
  if (v.size() < 2)
    return unsupported("This shape does not have separate width and height values.");
  // Either side may be given alone. With a current size of {200,100} and only width 300, v becomes
  // {300,100} and the height is written back unchanged.
  if (const Value* w = input.find("width")) v[0] = w->as_number();
  if (const Value* h = input.find("height")) v[1] = h->as_number();
  // The check runs on the merged pair, so a side that was not given must be within range as well.
  // As a negation it refuses NaN too.
  if (!(v[0] >= 1 && v[0] <= 16384 && v[1] >= 1 && v[1] <= 16384))
    return invalid("Size requires [width,height] between 1 and 16384 pixels.");
  if (auto e = writeProperty(layer, path, "size", v, at)) return e;

  // The item's roundness sits beside its size: "shapes.0.it.0.s" -> "shapes.0.it.0.r".
  std::string roundPath = path.substr(0, path.size() - 1) + "r";
  // Looked up only after the size was written, because writeProperty replaced the layer and the
  // pointer has to refer to the new one. An animated roundness is left as it is.
  const Value* round = model::propertyAt(layer, roundPath);
  if (round && !model::isAnimated(*round) && model::isEditableProperty(round)) {
    // Only rectangles have a roundness; an ellipse has no `r`.
    std::vector<double> r = model::valueAtFrame(*round, at.frame);
    // A corner radius can be at most half the shorter side: a size of 300 x 40 gives a limit of
    // 20, so a roundness of 30 becomes 20 and one of 10 stays.
    double limit = std::min(v[0] / 2, v[1] / 2);
    if (!r.empty() && r[0] > limit) {
      r[0] = limit;
      // The right side is built in full before the assignment, so round is still valid while it is
      // read; it must not be used after this statement.
      layer = *model::setPropertyAt(layer, roundPath, model::setValueAtFrame(*round, at.frame, r));
    }
  }
  return std::nullopt;
}

std::optional<Error> writeText(Value& layer, const Value& input, const WriteAt& at) {
  auto target = model::writableTextDoc(layer, at.frame);
  if (!target) return unsupported("This layer does not have an editable text document.");
  // The three fields are applied to one copy of the document, each to the result of the one
  // before, and stored together at the end.
  Value doc = target->document;
  if (const Value* text = input.find("text")) doc = doc.set("t", *text);
  if (const Value* size = input.find("fontSize")) doc = resizeTextDocument(doc, size->as_number());
  if (const Value* color = input.find("color")) {
    auto rgb = model::colorFromHex(color->as_string(), model::numbersOf(doc["fc"]));
    doc = doc.set("fc", model::numberList(*rgb));
  }
  // The document goes into target->layer, not into the layer passed in, because keyIndex was
  // handed out together with that layer value.
  layer = model::storeTextDoc(target->layer, target->keyIndex, doc);
  return std::nullopt;
}

// The static colour of the solid fill of the simple shape form.
std::optional<Error> writeFillColour(Value& layer, std::string_view hex) {
  // One refusal serves the failed checks below, so the caller gets the same message whether the
  // fill is missing, animated or of another type.
  const Error refusal = unsupported("This layer does not have an editable static solid fill.");
  auto shape = model::editableShapeLayer(layer);
  if (!shape || !shape->fill) return refusal;
  const Value& fill = model::editableItems(layer)[*shape->fill];
  const Value& c = fill["c"];
  if (fill["ty"].as_string() != "fl" || !model::isEditableProperty(c) || model::isAnimated(c))
    return refusal;
  std::vector<double> previous = model::numbersOf(c["k"]);
  // A stored colour needs at least three components before it is passed on as the previous colour.
  if (previous.size() < 3) return refusal;
  auto rgb = model::colorFromHex(hex, previous);
  // The fill index counts within the items of the first shape group, hence the fixed start of the
  // path. Only the colour's value is replaced; the other fields of the fill stay.
  Value::Path at{"shapes", std::size_t{0}, "it", *shape->fill, "c", "k"};
  layer = layer.set_in(at, model::numberList(*rgb));
  return std::nullopt;
}

}  // namespace

std::string trimmed(std::string_view text) {
  auto space = [](char c) {
    // Plain comparison with these six characters does not depend on the locale and never matches a
    // byte of a multi-byte UTF-8 character. Text made only of white space comes out empty.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The path alone decides what is written; the name serves only the error messages. The layer is
// assigned once, after the checks, so a refusal leaves it as it was.
std::optional<Error> writeProperty(Value& layer, std::string_view path, std::string_view name,
                                   const std::vector<double>& value, const WriteAt& at) {
  const Value* prop = model::propertyAt(layer, path);
  if (!prop)
    return unsupported("This layer does not have an editable " + std::string(name) + " transform.");
  Value next = *prop;
  if (model::isAnimated(next) && !at.explicitFrame)
    return coded("FRAME_REQUIRED", "The " + std::string(name) +
                                       " property is animated. Supply an absolute frame or call "
                                       "add_keyframes.");
  layer = *model::setPropertyAt(layer, path, writtenAt(next, value, at));
  return std::nullopt;
}

Value resizeTextDocument(const Value& document, double size) {
  auto old = model::finiteNumber(document["s"]);
  double lineHeight = size * 1.2;
  // Scaling by new / old needs an old size to divide by: a document of size 0
  // would otherwise get an infinite or NaN line height.
  if (old && *old > 0) {
    // A document without a line height counts as having 1.2 x its old size: size 40 gives 48,
    // which becomes 24 when resized to 20.
    double current = model::finiteNumber(document["lh"]).value_or(*old * 1.2);
    // The ratio of line height to size is kept: size 20 with line height 30, resized to 40, gives
    // 30 * 40 / 20 = 60.
    lineHeight = current * size / *old;
  }
  return document.set("lh", lineHeight).set("s", size);
}

LayerUpdate updateLayerFields(const Value& original, const Value& input, const WriteAt& at) {
  Value layer = original;
  // Failure returns the original, not the working copy, so fields applied before the refused one
  // are dropped with it and the edit is all or nothing.
  auto fail = [&](Error e) { return LayerUpdate{original, std::move(e)}; };
  if (const Value* name = input.find("name")) layer = layer.set("nm", trimmed(name->as_string()));
  for (const char* field : {"position", "anchor", "scale", "rotation", "opacity"})
    if (const Value* given = input.find(field))
      if (auto e = writeTransform(layer, field, *given, at)) return fail(*e);
  // Width and height are two components of one property, so a single call merges and writes them
  // together.
  if (input.contains("width") || input.contains("height"))
    if (auto e = writeSize(layer, input, at)) return fail(*e);
  bool textFields = input.contains("text") || input.contains("fontSize");
  // The layer kind decides what color means: the fill colour inside the text document for a text
  // layer, the solid shape fill for the others.
  if (model::layerKind(layer) == model::kText) {
    if (textFields || input.contains("color"))
      if (auto e = writeText(layer, input, at)) return fail(*e);
  } else {
    // Text fields are refused before the colour is looked at, so an input with both fails on the
    // text.
    if (textFields) return fail(unsupported("This layer does not have an editable text document."));
    if (const Value* color = input.find("color"))
      if (auto e = writeFillColour(layer, color->as_string())) return fail(*e);
  }
  return {layer, std::nullopt};
}

}  // namespace qm::agent
