// The injected page script and the host-to-page scripts: names that the page interface
// declaration relies on, and safe quoting of what the host splices in.
#include "shell/page_script.h"

#include <gtest/gtest.h>

using namespace qm::shell;

TEST(PageScript, SplicesTheLabelAsAQuotedString) {
  const std::string script = page_script("ma\"in</script>");
  // The quote inside the label must come out escaped, or it would end the script's string early.
  // The label holds no '@' itself, so any '@' found next can only come from the template.
  EXPECT_NE(script.find(R"(label: "ma\"in</script>")"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left unreplaced";
}

TEST(PageScript, NamesTheWindowOperationsAndTheHandler) {
  const std::string script = page_script("main");
  for (const auto name : {kWindowIsMaximized, kWindowMinimize, kWindowToggleMaximize, kWindowClose,
                          kWindowStartDragging, kResizedEvent, kMessageHandlerName})
    EXPECT_NE(script.find("\"" + std::string(name) + "\""), std::string::npos) << name;
}

TEST(PageScript, DeliveryAndEventScripts) {
  // The payload is spliced in as JSON text without quoting, so callers must pass valid JSON. The
  // leading && makes the script do nothing on a page where window.__QUILLMOTE__ is not set.
  EXPECT_EQ(channel_delivery_script(7, R"([{"type":"call"},2])"),
            R"(window.__QUILLMOTE__&&window.__QUILLMOTE__.__receive(7,[{"type":"call"},2]);)");
  EXPECT_EQ(
      event_script("window:resized", R"({"width":900,"height":580})"),
      R"(window.__QUILLMOTE__&&window.__QUILLMOTE__.__emit("window:resized",{"width":900,"height":580});)");
  // Event names, unlike payloads, are quoted: the quote after x is escaped, so the rest stays
  // inside the string and is not run as code.
  EXPECT_EQ(event_script("x\");alert(1);//", "null"),
            R"(window.__QUILLMOTE__&&window.__QUILLMOTE__.__emit("x\");alert(1);//",null);)");
}

TEST(PageScript, NotFoundNamesTheCommand) {
  EXPECT_EQ(command_not_found("launch_rocket"), "Command launch_rocket not found.");
}

TEST(PageScript, TheCloseCallReachesTheScriptsBeforeCloseEntryPoint) {
  const std::string script = page_script("main");
  EXPECT_NE(script.find("defineProperty(host, '__beforeClose'"), std::string::npos);
  EXPECT_NE(script.find("onBeforeClose,"), std::string::npos);
  // The host's call and the page script agree only through the name __beforeClose in two separate
  // texts; renaming it in one place breaks closing without a compile error.
  EXPECT_NE(std::string(kBeforeCloseCall).find("host.__beforeClose()"), std::string::npos);
}
