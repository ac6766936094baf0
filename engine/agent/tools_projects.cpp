// Project and import tools: new, update, import, images and SVG, the
// project list, open, close and cloud save. The animation settings, the image
// edits and the project list are document tools; the rest are platform tools
// whose checks run here and whose files, storage and cloud work the page does.
#include "engine/agent/animation_settings.h"
#include "engine/agent/family.h"
#include "engine/agent/image_layer_edit.h"
#include "engine/agent/project_imports.h"
#include "engine/agent/project_workspace.h"

namespace qm::agent {

using namespace family;

namespace {

// The account and its cloud list are the page's: the engine has nothing to check.
ToolOutcome listCloudProjectsPart(Instance&, const Value&) { return ToolOutcome::ok(); }

}  // namespace

// Tools that act on the current composition wrap their fields in scoped. Those that deal with
// whole projects use a plain field::object, so they carry no editor scope and name their project,
// where they need one, in a field of their own.
void registerProjectTools(ToolSet& tools) {
  // The limits are tighter than those of update_animation: sides up to 4096 instead of 16384, and
  // whole frame rates up to 60 instead of any rate up to 240. The shortest duration, 1/60 second,
  // is one frame at the default rate, and the longest, 120 seconds, is 7200 frames. The division
  // is written with doubles because 1 / 60 in integers would be 0.
  tools.push_back(platformTool(
      "new_animation",
      "Create and open one blank local animation. When a project is already open, use "
      "get_editor_state to edit it. Set createAnother only if the user explicitly requests a "
      "separate project. Returns the new projectId and compPath.",
      field::object(
          {{"name", opt(kind::displayName())},
           {"width", opt(whole("Canvas width in pixels. Default 512.", 2, 4096))},
           {"height", opt(whole("Canvas height in pixels. Default 512.", 2, 4096))},
           {"fps", opt(whole("Frames per second. Default 60.", 1, 60))},
           {"durationSec", opt(num("Duration in seconds. Default 2.", 1.0 / 60.0, 120))},
           {"createAnother", opt(flag("Set to true only if the user explicitly requests another "
                                      "project while one is open."))}}),
      newAnimationPart));

  // Length is given here as a frame count and not in seconds as for a new animation: 120 frames at
  // 60 fps play for 2 seconds. Each setting is optional, so a call can change one and leave out
  // the rest.
  tools.push_back(documentTool(
      "update_animation",
      "Change the current root animation\u2019s name, canvas dimensions, frame rate or total frame "
      "count. Optionally set the editor canvas background.",
      scoped({{"name", opt(kind::displayName())},
              {"width", opt(whole("Canvas width in pixels.", 2, 16384))},
              {"height", opt(whole("Canvas height in pixels.", 2, 16384))},
              {"fps", opt(num("Animation frames per second.", 1, 240))},
              {"totalFrames",
               opt(whole("Frame count measured from the composition in frame.", 1, 1000000))},
              {"background",
               opt(oneOf("Editor canvas background.", {"paper", "white", "dark", "checker"}))}}),
      updateAnimation));

  // Text and bytes are alternative ways to send the file, so both are optional and the schema does
  // not insist on either. The two limits describe the same size: 15 MB is 15728640 bytes, and
  // base64 writes 4 characters for every 3 bytes, which makes 20971520.
  tools.push_back(platformTool(
      "import_animation",
      "Import Lottie JSON or a .lottie package into new local project tabs and open the first "
      "animation. Supply JSON text or base64 file bytes.",
      field::object(
          {{"fileName", kind::fileName()},
           {"json", opt(str("Lottie JSON source text. Use with a .json file name.", 15728640))},
           {"base64",
            opt(str("Base64 file bytes for .json or .lottie, up to 15 MB decoded.", 20971520))}}),
      importAnimationPart));

  // x and y are optional because the default placement, fitted and centered, needs no position.
  tools.push_back(platformTool(
      "add_image_layer",
      "Import an image into the current composition using a base64 data URL. Defaults to fitting "
      "and centering the new image in the canvas.",
      scoped({{"fileName", kind::fileName()},
              {"dataUrl", kind::imageDataUrl()},
              {"x", opt(kind::transformNumber())},
              {"y", opt(kind::transformNumber())}}),
      addImagePart));

  // The source comes in one form only, so svg is required, unlike the json and base64 pair of
  // import_animation.
  tools.push_back(platformTool(
      "import_svg",
      "Import SVG source as editable shape or text layers in the current composition. Returns any "
      "partial-import status and the new layer IDs.",
      scoped({{"fileName", kind::fileName()},
              {"svg", str("SVG document source, up to 15 MB.", 15728640)}}),
      importSvgPart));

  // There are no position or size fields, since the layer keeps its transform and only its picture
  // is exchanged.
  tools.push_back(platformTool(
      "replace_image",
      "Replace an image layer\u2019s source from base64 data while retaining the layer, transform "
      "and keyframes.",
      scoped({{"layerId", kind::layerId()},
              {"fileName", kind::fileName()},
              {"dataUrl", kind::imageDataUrl()}}),
      replaceImagePart));

  // The crop rectangle belongs to the crop action, but the schema leaves it optional for all five
  // and does not tie the two together. Its numbers are fractions of the source: on an image 400
  // pixels wide, 0.25 stands for 100 pixels.
  tools.push_back(documentTool(
      "edit_image_layer",
      "Fit, reset scale, center, crop or clear an image\u2019s crop. Crop coordinates are "
      "normalized fractions of the source image.",
      scoped({{"layerId", kind::layerId()},
              {"action", oneOf("Image edit.", {"fit", "actual", "center", "crop", "clearCrop"})},
              {"frame", opt(kind::frame())},
              {"crop", opt(kind::cropRectangle())}}),
      editImageLayer));

  // Results come in pages: the first call can omit offset, and later ones send back the nextOffset
  // they received. Of the tools registered here, only the two listing tools pass the final true.
  tools.push_back(documentTool(
      "list_projects",
      "List local open tabs and kept projects in the current workspace. Returns IDs, names, and "
      "cloud-link state, without animation content.",
      field::object({{"offset", opt(kind::offset("Offset from nextOffset."))}}), listProjects,
      true));

  // The handler accepts at once without looking at its arguments, so the list itself comes
  // entirely from the page.
  tools.push_back(platformTool(
      "list_cloud_projects",
      "Refresh the signed-in account\u2019s cloud project list. Each result contains the ID, name, "
      "current version and update time. Use these values to identify a cloud save target.",
      field::object({}), listCloudProjectsPart, true));

  // Both fields are required because an id does not show which list it came from; source settles
  // whether it is read as a local or a cloud id.
  tools.push_back(platformTool(
      "open_project",
      "Open a kept local project or a cloud project in the editor. Use an ID from list_projects or "
      "list_cloud_projects. Local pending edits are preserved when opening their cloud project.",
      field::object({{"id", str("Local projectId or cloudProjectId, depending on source.", 128)},
                     {"source", oneOf("Where the project was listed.", {"local", "cloud"})}}),
      openProjectPart));

  // Closing and saving share this spec, so both take the same kind of id: a local one, even when
  // the save goes to the cloud.
  FieldSpec localId = str("Local projectId from list_projects.", 128);
  tools.push_back(platformTool(
      "close_project",
      "Close an open tab and keep the project in local storage. Closing the last tab returns to "
      "the workspace. This does not discard the project or export a file.",
      field::object({{"projectId", localId}}), closeProjectPart));

  // The plain call is projectId alone, so the other fields are optional. cloudProjectId and
  // expectedVersion belong together: the first names the target the user chose, the second the
  // version it had in list_cloud_projects, so both should be copied from the same listing.
  // Versions start at 1 in this schema, so 0 cannot be sent to mean that none is known; the field
  // is left out instead.
  tools.push_back(platformTool(
      "save_project_to_cloud",
      "Save a local project to the signed-in account\u2019s private cloud. Call only when the user "
      "asks to save to cloud. A linked project updates in place. If multiple or same-name targets "
      "are possible, obtain the user\u2019s choice before supplying cloudProjectId and "
      "expectedVersion. Set createCopy only when the user asks for a separate cloud copy. Returns "
      "metadata only.",
      field::object(
          {{"projectId", localId},
           {"cloudProjectId", opt(str("Cloud project ID from list_cloud_projects.", 128))},
           {"expectedVersion", opt(whole("Version of the user-chosen cloud project from "
                                         "list_cloud_projects.",
                                         1, kMaxSafe))},
           {"createCopy", opt(flag("Create a separate cloud copy when explicitly requested."))}}),
      saveProjectPart));
}

}  // namespace qm::agent
