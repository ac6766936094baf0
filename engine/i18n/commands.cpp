// The catalogue's engine commands: the page hands the engine the table of the
// language it switches to, so names written into documents follow the page.
//
//   i18n.set_language  {"code": "de", "table": {...}}  -> {"language": "de", "entries": 861}
//   i18n.language      (no input)                      -> {"language": "de"}
//   i18n.translate     {"key": "图层 {0}", "values": [3]} -> "Ebene 3"
#include "engine/commands/table.h"
#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace qm::i18n {

namespace {

using engine::CommandResult;

// Builds the reply of both language commands from the localiser's present state, so set_language
// must switch first and report afterwards.
std::string language_record(const Localiser& localiser, bool with_entries) {
  json::ObjectBuilder record;
  record.set("language", json::Value(localiser.language()));
  if (with_entries) record.set("entries", json::Value(localiser.catalogue().size()));
  return json::write(record.build());
}

// Every check and the loading of the table come before the localiser is touched, so a failed
// command leaves the previous language and its table in force.
CommandResult set_language(std::string_view input) {
  json::ParseResult parsed = json::parse(input);
  if (!parsed || !parsed.value.is_object())
    return CommandResult::failure(
        "i18n.set_language expects a JSON object with \"code\" and \"table\".");
  const json::Value& code = parsed.value["code"];
  if (!code.is_string() || !is_language(code.as_string()))
    return CommandResult::failure("Unknown language \"" + std::string(code.as_string()) + "\".");
  Catalogue table;
  // For the source language a `table` member is neither required nor read, and the reply then
  // counts 0 entries.
  if (code.as_string() != kSourceLanguage) {
    const json::Value* raw = parsed.value.find("table");
    if (!raw) return CommandResult::failure("i18n.set_language needs the language's \"table\".");
    Catalogue::Load load = Catalogue::from_json(*raw);
    if (!load.ok()) return CommandResult::failure(load.error);
    table = std::move(load.catalogue);
  }
  // The result can be ignored because the code has already passed is_language, the one condition
  // that makes the switch fail.
  active().set_language(code.as_string(), std::move(table));
  return CommandResult::success(language_record(active(), true));
}

CommandResult translate(std::string_view input) {
  json::ParseResult parsed = json::parse(input);
  if (!parsed || !parsed.value.is_object() || !parsed.value["key"].is_string())
    return CommandResult::failure("i18n.translate expects a JSON object with a \"key\" string.");
  std::vector<MessageValue> values;
  const json::Value& raw = parsed.value["values"];
  if (!raw.is_null() && !raw.is_array())
    return CommandResult::failure("i18n.translate: \"values\" must be a list.");
  // A null `values` leaves the list empty, and format_message then keeps the placeholders as they
  // are.
  for (const json::Value& value : raw.items()) {
    switch (value.kind()) {
      // A null still takes up its position. With [null, "b"], "{0}{1}" gives "b"; skipping the
      // null would move "b" to {0} and leave {1} empty.
      case json::Kind::Null:
        values.emplace_back();
        break;
      case json::Kind::Bool:
        values.emplace_back(value.as_bool());
        break;
      case json::Kind::Number:
        values.emplace_back(value.as_number());
        break;
      case json::Kind::String:
        values.emplace_back(value.as_string());
        break;
      // Lists and objects have no text form here, so one of them refuses the whole command.
      default:
        return CommandResult::failure(
            "i18n.translate: values must be strings, numbers, booleans or null.");
    }
  }
  std::string out;
  // The reply is a JSON string literal, quoted and escaped, so that it parses as JSON like the
  // records the other commands return.
  json::write_string(out, active().translate(parsed.value["key"].as_string(), values));
  return CommandResult::success(std::move(out));
}

}  // namespace

void register_commands(engine::CommandTable& table) {
  table.add("i18n.set_language", set_language);
  // The input is ignored, so whatever text comes with this command is accepted.
  table.add("i18n.language", [](std::string_view) {
    return CommandResult::success(language_record(active(), false));
  });
  table.add("i18n.translate", translate);
}

}  // namespace qm::i18n
