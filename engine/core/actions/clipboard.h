// The keyboard and system clipboard: which copy or paste an event means, the
// text layer made from pasted text, and running the chosen copy or paste.
#pragma once

#include <string>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core {

// The longest SVG or text a paste carries (characters).
inline constexpr std::size_t kMaxSvgText = 15728640;

enum class CopyChoice { Ignored, Keys, Layer, Nothing };
enum class PasteChoice { Ignored, Svg, Text, Keys, Layers, Nothing };

// Copy: the selected keys when there are any, else the primary layer unless a
// shape path or group inside it is selected. Ignored while a modal is open,
// while drawing, and while another surface drives the editor.
CopyChoice clipboardCopyChoice(const Instance& in);
// Paste: SVG first, then non-blank text, then keys copied in this
// composition, then the layer clipboard from any document.
PasteChoice clipboardPasteChoice(const Instance& in, bool hasSvg, const std::string& plainText);

const char* copyChoiceName(CopyChoice c);
const char* pasteChoiceName(PasteChoice c);

bool isBlank(const std::string& text);
// Line breaks as "\n".
std::string normaliseLineBreaks(const std::string& text);

// A text layer with the text at the canvas centre, centred, in the default font.
Outcome pasteText(Instance& in, const std::string& text);

Outcome clipboardCopy(Instance& in, bool cut);
// `svg`: null, { tree, name? } as the page parsed it, or { error } with the catalogue key
// of why it could not be read.
Outcome clipboardPaste(Instance& in, const Value& token, const Value& svg,
                       const std::string& plainText);

}  // namespace qm::core
