/*
 * Turns a text node's measured runs into text documents in three passes. Runs are first grouped
 * into lines, then the pieces of a line with several runs are shifted so that they can be
 * left-justified, and finally a piece directly below the previous result is appended to it as
 * another line. The pieces point into the node's runs, so the node must outlive the conversion.
 * The size, width, line height and line count gathered on the way are what the bounds are later
 * computed from.
 */
#include "engine/model/svg_text.h"

#include <cmath>

#include "engine/model/json_access.h"
#include "engine/model/svg_paths.h"

namespace qm::model {

namespace {

struct Piece {
  const Value* run;
  double x, y;
  int justify;
};

// Start and end follow the reading direction: start in left-to-right text and end in right-to-left
// text both give left (0), the two other pairings give right (1).
int justifyOf(const Value& run) {
  std::string_view anchor = run["anchor"].as_string();
  if (anchor == "middle") return 2;
  bool end = anchor == "end";
  return end == run["rtl"].as_bool() ? 0 : 1;
}

// Compares the values that one document can hold only once; runs that differ in one of them cannot
// share it.
bool sameStyle(const Value& a, const Value& b) {
  for (const char* key :
       {"size", "tr", "family", "weight", "italic", "fill", "stroke", "strokeFirst"})
    if (!(a[key] == b[key])) return false;
  return true;
}

SvgTextResult resultOf(const Piece& p, const Value& node) {
  const Value& run = *p.run;
  SvgTextResult r;
  r.size = run["size"].as_number();
  r.lineHeight = run["lh"].as_number();
  r.width = run["width"].as_number();
  r.justify = p.justify;
  r.origin = {p.x, p.y};
  r.m = svgMatrix(node["m"]);
  r.alpha = node["opacity"].as_number(1);
  r.name = std::string(node["name"].as_string());
  r.font = {std::string(run["family"].as_string()), intOr(run["weight"], 400),
            run["italic"].as_bool()};
  std::vector<double> fill = numbersOf(run["fill"]);
  // A fill without four channels falls back to opaque black.
  if (fill.size() < 4) fill = {0, 0, 0, 1};
  std::vector<double> fc{fill[0], fill[1], fill[2]};
  // Alpha is written only below 1, so an opaque colour keeps three components.
  if (fill[3] < 1) fc.push_back(fill[3]);
  Value doc = Value::object({{"t", run["text"]},
                             {"s", r.size},
                             {"j", r.justify},
                             {"tr", run["tr"].as_number()},
                             {"lh", r.lineHeight},
                             {"ls", 0},
                             {"fc", numberList(fc)}});
  if (const Value* st = run.find("stroke")) {
    std::vector<double> sc = numbersOf((*st)["c"]);
    if (sc.size() >= 3) {
      // `of` puts the stroke over the fill, hence the negation of strokeFirst.
      doc = doc.set("sc", numberList({sc[0], sc[1], sc[2]}))
                .set("sw", (*st)["w"].as_number())
                .set("of", !run["strokeFirst"].as_bool());
    }
  }
  r.document = doc;
  return r;
}

}  // namespace

std::vector<SvgTextResult> svgTextResults(const Value& node, bool* partial) {
  const Matrix m = svgMatrix(node["m"]);
  // A nonzero dot product of the matrix columns means skew. The text is still produced, but
  // flagged as partial.
  if (std::abs(m.a * m.c + m.b * m.d) >= 1e-8) *partial = true;
  // Lines: a run with a new absolute position starts one.
  std::vector<std::vector<Piece>> lines;
  for (const Value& run : node["runs"].items()) {
    if (lines.empty() || run["newGroup"].as_bool()) lines.emplace_back();
    lines.back().push_back({&run, run["x"].as_number(), run["y"].as_number(), justifyOf(run)});
  }
  std::vector<Piece> pieces;
  std::vector<const Value*> owners;
  for (auto& line : lines) {
    if (line.size() > 1) {
      // The whole line follows the first piece's justification, as left-justified pieces.
      double total = 0;
      // The anchor applies to the line as a whole: a centred line at x 100 with widths 30 and 50
      // starts at 100 - 40 = 60, so its pieces move by -40 and keep their spacing.
      for (const Piece& p : line) total += (*p.run)["width"].as_number();
      double x0 = line.front().x;
      double start = line.front().justify == 2   ? x0 - total / 2
                     : line.front().justify == 1 ? x0 - total
                                                 : x0;
      for (Piece& p : line) {
        p.x += start - x0;
        p.justify = 0;
      }
    }
    pieces.insert(pieces.end(), line.begin(), line.end());
  }
  std::vector<SvgTextResult> out;
  const Value* previous = nullptr;
  double lastY = 0;
  for (const Piece& p : pieces) {
    if (!out.empty() && previous) {
      SvgTextResult& r = out.back();
      double step = p.y - lastY;
      // The first join sets the line height and later ones must repeat it: baselines 0, 20, 40
      // become one document, while with 0, 20, 45 the third starts a new one. The step must be
      // positive, so pieces on the same baseline stay separate.
      bool continues = std::abs(p.x - r.origin.x) < 1e-6 && p.justify == r.justify &&
                       sameStyle(*previous, *p.run) && step > 1e-9 &&
                       (r.lines == 1 || std::abs(step - r.lineHeight) < 1e-6);
      if (continues) {
        std::string text(r.document["t"].as_string());
        // A carriage return is the line break inside a Lottie text document.
        text += '\r';
        text += (*p.run)["text"].as_string();
        r.lineHeight = step;
        r.width = std::max(r.width, (*p.run)["width"].as_number());
        r.lines++;
        r.document = r.document.set("t", text).set("lh", step);
        lastY = p.y;
        continue;
      }
    }
    out.push_back(resultOf(p, node));
    previous = p.run;
    lastY = p.y;
  }
  return out;
}

Bounds svgTextBounds(const SvgTextResult& t) {
  double left = t.justify == 2 ? -t.width / 2 : t.justify == 1 ? -t.width : 0;
  double top = -t.size, bottom = (t.lines - 1) * t.lineHeight + 0.25 * t.size;
  std::optional<Bounds> b;
  for (Point corner : {Point{left, top}, Point{left + t.width, top}, Point{left, bottom},
                       Point{left + t.width, bottom}})
    unite(b, applyMatrix(t.m, t.origin + corner));
  return *b;
}

}  // namespace qm::model
