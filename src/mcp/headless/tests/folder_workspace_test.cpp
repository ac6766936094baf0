// The headless workspace on a real temporary folder: files as projects, saving after each call,
// files changed by someone else, .lottie packages, and the project tools' answers.
#include "mcp/headless/folder_workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef QM_HAVE_LIBZIP
#include <zip.h>
#endif

#include "mcp/headless/locale.h"
#include "mcp/headless/lottie_package.h"

namespace qm::mcp::headless {
namespace {

namespace fs = std::filesystem;
using json::Value;

// A scene with no layers, so a layer count in a test is exactly the number of layers its edits
// added.
constexpr const char* kScene =
    R"({"v":"5.7.0","nm":"Scene","fr":30,"ip":0,"op":60,"w":400,"h":300,"ddd":0,"assets":[],"layers":[]})";

// Gives each test its own folder and a fresh workspace on it. Tests act through the tools and then
// look at the files directly, so a check on the disk does not rely on what the workspace
// remembers.
class FolderWorkspaceTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::unique_ptr<FolderWorkspace> ws;

  void SetUp() override {
    std::string why;
    // Fixes the language before the workspace exists. A failed ASSERT in SetUp also keeps the test
    // body from running.
    ASSERT_TRUE(use_locale("en", why)) << why;
    // The process id and the test name keep test programs running side by side out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("qm-headless-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an aborted run may still be there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ws = std::make_unique<FolderWorkspace>(ProjectFolder(dir));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns the whole envelope: "ok" with "data" on success, or "error" with a code and a message.
  Value call(std::string_view name, std::string_view input = "{}") {
    return ws->call(name, json::parse(input).value);
  }
  Value data(std::string_view name, std::string_view input = "{}") {
    Value envelope = call(name, input);
    // EXPECT does not stop the test, so after a failure the caller goes on with whatever "data"
    // holds; the printed envelope shows the cause.
    EXPECT_TRUE(envelope["ok"].as_bool())
        << name << " " << input << " -> " << json::write(envelope);
    return envelope["data"];
  }
  // Joins code and message as "CODE: message" for comparison in one step. An unexpected success
  // returns "ok", which then shows up as a mismatch.
  std::string failure(std::string_view name, std::string_view input = "{}") {
    Value envelope = call(name, input);
    if (envelope["ok"].as_bool()) return "ok";
    return std::string(envelope["error"]["code"].as_string()) + ": " +
           std::string(envelope["error"]["message"].as_string());
  }
  // Reads from the disk, past the workspace. A missing file gives an empty string rather than an
  // error.
  std::string text(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Value document(const std::string& name) const { return json::parse(text(name)).value; }
  // Another program rewrites the file the way editors do: a new file renamed over the old one.
  void rewrite(const std::string& name, const std::string& content) const {
    fs::path temp = dir / (".other-" + name);
    // The stream is a temporary, closed and flushed at the end of this statement, so the rename
    // moves a complete file. The new file brings its own inode, so the stamp differs even when
    // size and times agree.
    std::ofstream(temp, std::ios::binary) << content;
    fs::rename(temp, dir / name);
  }
  // Lists the dot files, which is how ProjectFolder::write() names its temporary files.
  std::vector<std::string> hidden() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().front() == '.') out.push_back(e.path().filename());
    return out;
  }
  // The text is pasted in without JSON escaping, so project and name must hold no quotes or
  // backslashes.
  std::string addBox(std::string_view project, std::string_view name = "Box") {
    return R"({"projectId":")" + std::string(project) +
           R"(","compPath":[],"shape":"rect","name":")" + std::string(name) +
           R"(","x":100,"y":100,"width":50,"height":50})";
  }
};

TEST_F(FolderWorkspaceTest, NewAnimationWritesAFileAndEveryEditIsSavedBeforeTheAnswer) {
  Value state = data("new_animation", R"({"name":"Ball","fps":24,"durationSec":1.5})");
  EXPECT_EQ(state["projectId"].as_string(), "Ball.json");
  Value saved = document("Ball.json");
  // 1.5 seconds at 24 frames per second end at frame 36.
  EXPECT_EQ(saved["op"].as_number(), 36);
  EXPECT_EQ(saved["fr"].as_number(), 24);
  EXPECT_EQ(saved["nm"].as_string(), "Ball");

  EXPECT_EQ(
      failure("new_animation"),
      "PROJECT_ALREADY_OPEN: Use get_editor_state to edit the open project. Set createAnother "
      "only if the user explicitly requests a separate project.");
  // The name is taken, so the second project gets the number 2 in its file name and leaves the
  // first file alone.
  Value second = data("new_animation", R"({"name":"Ball","createAnother":true})");
  EXPECT_EQ(second["projectId"].as_string(), "Ball 2.json");

  // "Ball 2.json" was created last, yet the edit goes to the project the input names.
  data("add_shape_layer", addBox("Ball.json"));
  // An ASSERT, because the next line reads element 0. The file is read right after the answer,
  // which shows that the save came first.
  ASSERT_EQ(document("Ball.json")["layers"].size(), 1u);
  EXPECT_EQ(document("Ball.json")["layers"][0]["nm"].as_string(), "Box");
  // An undo is saved like any other edit: the file loses the layer again.
  data("edit_history", R"({"projectId":"Ball.json","compPath":[],"action":"undo"})");
  EXPECT_EQ(document("Ball.json")["layers"].size(), 0u);
  // A read changes nothing on disk.
  auto before = ws->folder().stamp("Ball.json");
  data("get_editor_state");
  // The stamps include inode and times, so even a rewrite with the same bytes would fail here.
  EXPECT_EQ(ws->folder().stamp("Ball.json"), before);
  EXPECT_TRUE(hidden().empty()) << "temporary files left behind";
}

TEST_F(FolderWorkspaceTest, AFileChangedOnDiskIsReloadedAndAnEditAimedAtItIsRefusedOnce) {
  rewrite("scene.json", kScene);
  data("open_project", R"({"id":"scene.json","source":"local"})");
  // Puts a layer into memory and onto the disk. The other program's version lacks it, so the later
  // count of 0 can come only from a reload.
  data("add_shape_layer", addBox("scene.json"));

  Value other = json::parse(kScene).value.set("nm", "Edited elsewhere");
  rewrite("scene.json", json::write(other));
  // The edit was aimed at content the agent has not seen, so it is refused instead of being
  // applied to the reloaded file.
  EXPECT_EQ(failure("add_shape_layer", addBox("scene.json", "Lost")),
            "FILE_CHANGED: The project file changed on disk and was reloaded. Read "
            "get_editor_state or get_layer_detail again before editing.");
  // Compares byte for byte, so a save that merely reformatted the same content would be noticed as
  // well.
  EXPECT_EQ(text("scene.json"), json::write(other)) << "the other program's file is kept";

  // Reads see the file's content; after that, edits go on from it.
  Value state = data("get_editor_state");
  // Neither "Box" from before the reload nor the refused "Lost" is left.
  EXPECT_EQ(state["layers"].size(), 0u);
  data("add_shape_layer", addBox("scene.json", "Next"));
  Value saved = document("scene.json");
  // The name comes from the other program and the layer from this one, so the save built on the
  // reloaded content.
  EXPECT_EQ(saved["nm"].as_string(), "Edited elsewhere");
  ASSERT_EQ(saved["layers"].size(), 1u);
  EXPECT_EQ(saved["layers"][0]["nm"].as_string(), "Next");
}

TEST_F(FolderWorkspaceTest, AWriteIsRefusedWhenTheFileChangesWhileTheCallRuns) {
  rewrite("scene.json", kScene);
  data("open_project", R"({"id":"scene.json","source":"local"})");
  std::string theirs = json::write(json::parse(kScene).value.set("nm", "Theirs"));
  // The hook runs after the call's edit and before its save, a moment that a test could not hit
  // reliably from outside. It replaces the file just then.
  ws->set_before_save([&](const std::string& file) { rewrite(file, theirs); });
  EXPECT_EQ(failure("add_shape_layer", addBox("scene.json")),
            "FILE_CHANGED: The project file changed on disk while the call ran, so its edit was "
            "not saved. The project now holds the file's content: read it again before retrying.");
  // Without this the hook would replace the file again at any later save, and it refers to a local
  // of this test.
  ws->set_before_save({});
  EXPECT_EQ(text("scene.json"), theirs);
  Value state = data("get_editor_state");
  // The refusal leaves the project open, now with the content from the disk.
  EXPECT_EQ(state["projectId"].as_string(), "scene.json");
  EXPECT_EQ(state["layers"].size(), 0u) << "the refused edit is gone from memory too";
}

TEST_F(FolderWorkspaceTest, ProjectToolsAnswerFromTheFolder) {
  // Written in the order b, a, so the listing below shows sorting rather than the order of
  // creation. The second scene has no "nm" and is listed under the fallback name, and the text
  // file is not counted.
  rewrite("b.json", kScene);
  rewrite("a.json", json::write(json::parse(kScene).value.erase("nm")));
  rewrite("notes.txt", "not a project");
  Value listed = data("list_projects");
  // Compares the written JSON as a whole, so the set of keys and their order are checked along
  // with the values.
  EXPECT_EQ(
      json::write(listed),
      R"({"activeProjectId":null,"projectCount":2,"nextOffset":null,"projects":[)"
      R"({"projectId":"a.json","name":"Untitled project","open":false,"syncState":"local","cloudProjectId":null,"cloudVersion":null},)"
      R"({"projectId":"b.json","name":"Scene","open":false,"syncState":"local","cloudProjectId":null,"cloudVersion":null}]})");

  Value opened = data("open_project", R"({"id":"b.json","source":"local"})");
  EXPECT_EQ(json::write(opened), R"({"projectId":"b.json","compPath":[],"name":"Scene"})");
  listed = data("list_projects");
  EXPECT_EQ(listed["activeProjectId"].as_string(), "b.json");
  // The open project comes first, although "a.json" sorts before it.
  EXPECT_EQ(listed["projects"][0]["projectId"].as_string(), "b.json");
  EXPECT_TRUE(listed["projects"][0]["open"].as_bool());

  Value closed = data("close_project", R"({"projectId":"b.json"})");
  EXPECT_EQ(json::write(closed), R"({"projectId":"b.json","kept":true,"activeProjectId":null})");
  EXPECT_TRUE(fs::exists(dir / "b.json")) << "closing keeps the file";

  struct Case {
    const char* tool;
    const char* input;
    const char* error;
  };
  // Each row is refused for a reason of its own. A path with "../" and a wrong extension get the
  // same answer as a missing file. "a.json" exists but is not open, so closing it fails. The
  // .lottie import fails because the "json" field serves .json names alone, and {"nope":1} is
  // well-formed JSON but no animation.
  const Case cases[] = {
      {"open_project", R"({"id":"missing.json","source":"local"})",
       "PROJECT_NOT_FOUND: No local project matches that ID."},
      {"open_project", R"({"id":"../b.json","source":"local"})",
       "PROJECT_NOT_FOUND: No local project matches that ID."},
      {"open_project", R"({"id":"notes.txt","source":"local"})",
       "PROJECT_NOT_FOUND: No local project matches that ID."},
      {"open_project", R"({"id":"x","source":"cloud"})",
       "DESKTOP_REQUIRED: Cloud projects need the QuillMote desktop app, signed in to an account."},
      {"close_project", R"({"projectId":"a.json"})",
       "PROJECT_NOT_OPEN: Choose an open tab from list_projects."},
      {"list_cloud_projects", "{}",
       "DESKTOP_REQUIRED: Cloud projects need the QuillMote desktop app, signed in to an account."},
      {"import_animation", R"({"fileName":"clip.lottie","json":"{}"})",
       "INVALID_FILE: Use a .json or .lottie file name. Supply json for a JSON file or base64 for "
       "either format."},
      {"import_animation", R"({"fileName":"clip.gif","base64":"AAAA"})",
       "INVALID_FILE: Use a .json or .lottie file name. Supply json for a JSON file or base64 for "
       "either format."},
      {"import_animation", R"({"fileName":"clip.json","base64":"not base64!"})",
       "INVALID_FILE: Supply valid base64-encoded file bytes."},
      {"import_animation", R"({"fileName":"clip.json","json":"{\"nope\":1}"})",
       "IMPORT_FAILED: $any"},
      {"add_image_layer",
       R"({"projectId":"a.json","compPath":[],"fileName":"a.png","dataUrl":"data:image/png;base64,AAAA"})",
       "DESKTOP_REQUIRED: Importing images needs the QuillMote desktop app, which decodes and "
       "prepares them."},
  };
  for (const Case& c : cases) {
    std::string got = failure(c.tool, c.input);
    std::string want = c.error;
    // "$any" at the end of an expected text stands for any rest: "IMPORT_FAILED: $any" compares
    // the first 15 characters and leaves the wording after them open.
    if (want.size() > 5 && want.substr(want.size() - 4) == "$any")
      EXPECT_EQ(got.substr(0, want.size() - 4), want.substr(0, want.size() - 4)) << c.input;
    else
      EXPECT_EQ(got, want) << c.tool << " " << c.input;
  }
  EXPECT_FALSE(fs::exists(dir / "clip.json")) << "a refused import writes nothing";
}

TEST_F(FolderWorkspaceTest, ImportWritesNewFilesAndPreviewWorksButCapture) {
  // The tool takes the animation as a JSON string, not as an object. Wrapping the scene in a Value
  // and writing it adds the quotes and escapes.
  Value imported = data("import_animation", std::string(R"({"fileName":"b.json","json":)") +
                                                json::write(Value(std::string(kScene))) + "}");
  EXPECT_EQ(json::write(imported),
            R"({"projectId":"b.json","compPath":[],"projectIds":["b.json"],"name":"Scene"})");
  EXPECT_TRUE(fs::exists(dir / "b.json"));
  imported = data("import_animation", std::string(R"({"fileName":"b.json","json":)") +
                                          json::write(Value(std::string(kScene))) + "}");
  EXPECT_EQ(imported["projectIds"][0].as_string(), "b 2.json") << "an import never replaces a file";

  // Seeking works without a window; the capture below is the preview action that needs the desktop
  // app.
  Value seek =
      data("preview", R"({"projectId":"b 2.json","compPath":[],"action":"seek","frame":12})");
  EXPECT_EQ(seek["frame"].as_number(), 12);
  // The code and its colon are 17 characters long; the rest of the message is not compared.
  EXPECT_EQ(failure("preview", R"({"projectId":"b 2.json","compPath":[],"action":"capture"})")
                .substr(0, 17),
            "DESKTOP_REQUIRED:");
  // A call naming another project of the folder works on that one.
  data("add_shape_layer", addBox("b.json"));
  // "b 2.json" was imported last, so the two counts show that the edit followed its projectId and
  // not the most recent project.
  EXPECT_EQ(document("b.json")["layers"].size(), 1u);
  EXPECT_EQ(document("b 2.json")["layers"].size(), 0u);
}

#ifdef QM_HAVE_LIBZIP
// A package as other tools write it: manifest, one animation with an image, the image file.
std::string package() {
  // Builds the archive in memory: libzip writes into a growing buffer source, and the finished
  // bytes are then read back out of it.
  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close() gives up the archive's reference to the source. This extra one keeps the buffer
  // alive so it can be read afterwards.
  zip_source_keep(source);
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  // zip_source_buffer() does not copy, so the strings must live until zip_close() has read them;
  // static storage ensures that.
  static const std::string manifest = R"({"version":"1","animations":[{"id":"intro"}]})";
  // The asset's "u" and "p" together point to the package entry images/dot.png, and "e":0 marks
  // the image as not embedded. This is the reference that reading the package has to inline.
  static const std::string animation =
      R"({"v":"5.7.0","nm":"Intro","fr":30,"ip":0,"op":60,"w":100,"h":100,"ddd":0,)"
      R"("assets":[{"id":"img_0","w":1,"h":1,"u":"/images/","p":"dot.png","e":0}],"layers":[)"
      R"({"ddd":0,"ind":1,"ty":2,"nm":"Dot","refId":"img_0","sr":1,"ks":{"o":{"a":0,"k":100},)"
      R"("r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
      R"("ao":0,"ip":0,"op":60,"st":0,"bm":0}]})";
  // Just the PNG signature without any picture data; the checks look at how the bytes are carried,
  // not at pixels.
  static const std::string image = "\x89PNG\r\n\x1a\n";
  zip_file_add(zip, "manifest.json", zip_source_buffer(zip, manifest.data(), manifest.size(), 0),
               0);
  zip_file_add(zip, "animations/intro.json",
               zip_source_buffer(zip, animation.data(), animation.size(), 0), 0);
  zip_file_add(zip, "images/dot.png", zip_source_buffer(zip, image.data(), image.size(), 0), 0);
  // The entries are written here, so the source holds the archive only from this call on.
  zip_close(zip);
  zip_source_open(source);
  zip_source_seek(source, 0, SEEK_END);
  // The position after seeking to the end is the size; the source is then rewound before it is
  // read.
  std::string out(static_cast<std::size_t>(zip_source_tell(source)), '\0');
  zip_source_seek(source, 0, SEEK_SET);
  zip_source_read(source, out.data(), out.size());
  zip_source_close(source);
  // Releases the extra reference taken above, and the buffer with it. The bytes are already copied
  // into the result.
  zip_source_free(source);
  return out;
}

TEST_F(FolderWorkspaceTest, ALottiePackageIsEditedInPlaceKeepingItsOtherEntries) {
  std::ofstream(dir / "clip.lottie", std::ios::binary) << package();
  Value listed = data("list_projects");
  // The name comes from the animation inside the package, not from the file name "clip".
  EXPECT_EQ(listed["projects"][0]["name"].as_string(), "Intro");
  // No open_project came before: naming a project of the folder is enough for an edit.
  data("add_shape_layer", addBox("clip.lottie"));

  std::string error;
  std::string bytes = text("clip.lottie");
  auto animations = read_lottie_package(bytes, error);
  // Stops here if the package cannot be read, since the checks below use element 0.
  ASSERT_EQ(animations.size(), 1u) << error;
  EXPECT_EQ(animations[0].entry, "animations/intro.json");
  Value saved = json::parse(animations[0].json).value;
  // The original "Dot" and the new "Box", which is put in front and so has index 0.
  ASSERT_EQ(saved["layers"].size(), 2u);
  EXPECT_EQ(saved["layers"][0]["nm"].as_string(), "Box");
  // The image came in as a data URL; the package still holds its manifest and image file.
  EXPECT_EQ(saved["assets"][0]["p"].as_string().substr(0, 22), "data:image/png;base64,")
      << json::write(saved["assets"]);
  zip_error_t zerror;
  // The source reads from bytes without owning it (the 0), so the string must outlive the archive
  // handle.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerror);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &zerror);
  ASSERT_NE(zip, nullptr);
  // zip_name_locate() returns the entry's index, or -1 when there is none, so 0 is a hit.
  EXPECT_GE(zip_name_locate(zip, "manifest.json", 0), 0);
  EXPECT_GE(zip_name_locate(zip, "images/dot.png", 0), 0);
  // Closes the archive without writing anything and releases the source with it.
  zip_discard(zip);

  // Imported as a package, it becomes a .json project named as the editor names it.
  std::string encoded;
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw = package();
  // Base64: three bytes form a 24-bit number that is cut into four 6-bit digits. A short last
  // group is padded, so one leftover byte gives two digits and "==", and two give three digits and
  // "=".
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(raw[i]) << 16;
    if (i + 1 < raw.size()) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) v |= static_cast<unsigned char>(raw[i + 2]);
    encoded += digits[(v >> 18) & 63];
    encoded += digits[(v >> 12) & 63];
    encoded += i + 1 < raw.size() ? digits[(v >> 6) & 63] : '=';
    encoded += i + 2 < raw.size() ? digits[v & 63] : '=';
  }
  Value imported =
      data("import_animation", R"({"fileName":"pack.lottie","base64":")" + encoded + R"("})");
  // The package was imported from "pack.lottie", yet the project file is a plain .json.
  EXPECT_EQ(json::write(imported["projectIds"]), R"(["pack.json"])");
  EXPECT_EQ(imported["name"].as_string(), "Intro");
  // "e" went from 0 to 1: a .json file has no entries beside it, so the image has to be embedded.
  EXPECT_EQ(document("pack.json")["assets"][0]["e"].as_number(), 1);

  // Begins with the letters a ZIP file starts with but has no archive structure, so looking at the
  // first bytes alone would not catch it.
  std::ofstream(dir / "broken.lottie", std::ios::binary) << "PK not really";
  EXPECT_EQ(failure("open_project", R"({"id":"broken.lottie","source":"local"})"),
            "IMPORT_FAILED: The file is not a readable .lottie package.");
}
#endif

}  // namespace
}  // namespace qm::mcp::headless
