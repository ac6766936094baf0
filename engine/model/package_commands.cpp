// The .lottie package commands: the page unzips and encodes, the engine
// decides which entries are images of which asset, how imported animations
// are named and reported, and which entries a written package holds.
#include "engine/commands/table.h"
#include "engine/model/acceptance.h"
#include "engine/model/dotlottie.h"
#include "engine/model/json_access.h"

namespace qm::model {

namespace {

using engine::CommandResult;
using engine::CommandTable;

using Handler = std::function<CommandResult(const Value&)>;

void add(CommandTable& table, const std::string& name, Handler handler) {
  table.add("model." + name, [name, handler](std::string_view text) {
    json::ParseResult parsed = json::parse(text);
    if (!parsed)
      return CommandResult::failure("model." + name +
                                    ": the input is not JSON: " + parsed.error->message);
    return handler(parsed.value);
  });
}

CommandResult ok(const Value& v) { return CommandResult::success(json::write(v)); }

std::vector<std::string> textList(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.items())
    if (v.is_string()) out.emplace_back(v.as_string());
  return out;
}

}  // namespace

void register_package_commands(CommandTable& table) {
  // {project, entries} -> {lottie, images: [{asset, entry, mime}]}
  add(table, "readPackageAnimation", [](const Value& in) {
    json::ArrayBuilder images;
    bool lottie = isLottieProject(in["project"]);
    if (lottie)
      for (const PackageImageMatch& m : matchPackageImages(in["project"], textList(in["entries"])))
        images.push(Value::object(
            {{"asset", static_cast<double>(m.asset)}, {"entry", m.entry}, {"mime", m.mime}}));
    return ok(Value::object({{"lottie", lottie}, {"images", images.build()}}));
  });
  // {project, images: [{asset, dataUrl}]} -> the project
  add(table, "inlinePackageImages", [](const Value& in) {
    std::vector<std::pair<std::size_t, std::string>> urls;
    for (const Value& image : in["images"].items())
      if (image["asset"].is_integer() && image["asset"].as_number() >= 0 &&
          image["dataUrl"].is_string())
        urls.emplace_back(static_cast<std::size_t>(image["asset"].as_number()),
                          std::string(image["dataUrl"].as_string()));
    return ok(inlinePackageImages(in["project"], urls));
  });
  // {name, fileName, position, count} -> the name
  add(table, "importedProjectName", [](const Value& in) {
    double position = in["position"].as_number(1), count = in["count"].as_number(1);
    return ok(Value(importedProjectName(in["name"], in["fileName"].as_string(),
                                        position < 1 ? 1 : static_cast<std::size_t>(position),
                                        count < 1 ? 1 : static_cast<std::size_t>(count))));
  });
  // {animations, fileName} -> {projects, notice}; no projects when none was readable
  add(table, "importPackage", [](const Value& in) {
    std::vector<Value> animations;
    for (const Value& a : in["animations"].items()) animations.push_back(a);
    PackageImport r = importPackageAnimations(animations, in["fileName"].as_string());
    return ok(
        Value::object({{"projects", Value::array(std::move(r.projects))}, {"notice", r.notice}}));
  });
  // {image: {dataUrl, width, height}, fileName} -> the project
  add(table, "imageProject", [](const Value& in) {
    if (!in["image"]["dataUrl"].is_string() || !in["image"]["width"].is_number() ||
        !in["image"]["height"].is_number())
      return CommandResult::failure(
          "model.imageProject: \"image\" needs a dataUrl, a width and a height.");
    return ok(imageProject(in["image"], in["fileName"].as_string()));
  });
  // {text, fileName} -> {project, notice}; project null and notice the refusal when refused
  add(table, "importJsonFile", [](const Value& in) {
    LottieImport r = importLottieText(in["text"].as_string());
    Value project;
    if (r.project)
      project = r.project->set(
          "nm", importedProjectName((*r.project)["nm"], in["fileName"].as_string(), 1, 1));
    return ok(Value::object({{"project", project}, {"notice", r.notice}}));
  });
  // {animations: [{id, document}]} -> [{path, text | base64, stored}]
  add(table, "packageFiles", [](const Value& in) {
    json::ArrayBuilder out;
    for (PackageFile& f : packageFiles(in["animations"])) {
      Value entry = Value::object({{"path", f.path}, {"stored", f.stored}});
      entry = f.base64.empty() && !f.text.empty() ? entry.set("text", f.text)
                                                  : entry.set("base64", f.base64);
      out.push(std::move(entry));
    }
    return ok(out.build());
  });
}

}  // namespace qm::model
