// A small writer of plain SVG pictures: rectangles, lines, polylines and text, nothing a browser
// has to guess at. Every text and attribute value is escaped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::cli {

class SvgPicture {
 public:
  SvgPicture(double width, double height);

  // fill and stroke are any SVG colour ("#3a7bd5", "none"); title, when given, is shown as the
  // shape's tooltip; css_class names what the shape stands for.
  void rect(double x, double y, double width, double height, std::string_view fill,
            std::string_view title = {}, std::string_view css_class = {});
  void line(double x1, double y1, double x2, double y2, std::string_view stroke,
            double stroke_width = 1.0);
  void polyline(const std::vector<std::pair<double, double>>& points, std::string_view stroke,
                double stroke_width = 2.0, std::string_view css_class = {});
  // anchor: "start", "middle" or "end".
  void text(double x, double y, std::string_view content, double size = 12.0,
            std::string_view anchor = "start", std::string_view fill = "#222");

  // The three lines of a caption at (x, y) down: the title, the details and the image check.
  void caption(double x, double y, std::string_view title, std::string_view details,
               std::string_view image_check);

  // The whole document, with its XML declaration.
  std::string str() const;

 private:
  double width_, height_;
  std::string body_;
};

// Text with &, <, >, " and ' replaced by their entities.
std::string xml_escape(std::string_view text);

// Writes text to path; false with the system's reason in *error when it cannot.
bool write_text_file(const std::string& path, const std::string& text, std::string* error);

// The end of a command's report: `cancelled_note` on stderr if cancelled, the JSON or the text
// on stdout, and the SVG picture to `svg_path` if one was asked for. Returns the exit status:
// kExitCancelled when cancelled, kExitFailure when the picture could not be written, else
// `exit_code`.
int finish_report(bool cancelled, const char* cancelled_note, bool json,
                  const std::string& json_text, const std::string& text,
                  const std::string& svg_path, const std::function<std::string()>& svg,
                  int exit_code);

}  // namespace tarnwick::cli
