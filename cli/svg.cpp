/*
 * Builds an SVG document as one string and finishes a command's report. The drawing calls append
 * finished elements to body_, with coordinates shortened by number and strings passed through
 * xml_escape; str then wraps what has been collected in the header, the size and a white
 * background. finish_report prints the report to stdout first and only then, if a path was given,
 * asks its callback for the picture and hands it to write_text_file.
 */
#include "cli/svg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace tarnwick::cli {
namespace {

std::string class_attribute(std::string_view css_class);

// Coordinates with two decimals at most, the same on every platform.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  // Trailing zeros go only while a point is left, so 12.50 becomes "12.5" and 100.00 becomes
  // "100", its whole-number zeros kept.
  while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
    const bool dot = out.back() == '.';
    out.pop_back();
    if (dot) break;
  }
  // A small negative such as -0.001 prints as "-0.00" and is trimmed to "-0", so the sign is
  // dropped here.
  return out == "-0" ? "0" : out;
}

// The leading space lets the result follow a tag name directly; an empty class yields no attribute
// at all.
std::string class_attribute(std::string_view css_class) {
  return css_class.empty() ? std::string() : " class=\"" + xml_escape(css_class) + "\"";
}

}  // namespace

// Works in a single pass over raw text. Escaping a string twice would turn "&amp;" into
// "&amp;amp;", so callers pass unescaped values.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // The unsigned cast keeps UTF-8 bytes from 0x80 up out of the control range where char is
      // signed; a carriage return does become a space.
      default:
        // Control characters other than tab and newline are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

SvgPicture::SvgPicture(double width, double height) : width_(width), height_(height) {}

void SvgPicture::rect(double x, double y, double width, double height, std::string_view fill,
                      std::string_view title, std::string_view css_class) {
  body_ += "<rect" + class_attribute(css_class) + " x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"" +
           xml_escape(fill) + "\"";
  // The tooltip is a child element, so a titled rect needs a closing tag while an untitled one
  // closes itself.
  if (title.empty()) {
    body_ += "/>\n";
  } else {
    body_ += "><title>" + xml_escape(title) + "</title></rect>\n";
  }
}

void SvgPicture::line(double x1, double y1, double x2, double y2, std::string_view stroke,
                      double stroke_width) {
  body_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
           "\" y2=\"" + number(y2) + "\" stroke=\"" + xml_escape(stroke) + "\" stroke-width=\"" +
           number(stroke_width) + "\"/>\n";
}

void SvgPicture::polyline(const std::vector<std::pair<double, double>>& points,
                          std::string_view stroke, double stroke_width,
                          std::string_view css_class) {
  // Pairs are joined as "x,y" with spaces between, so (0, 10) and (5.5, 2) give "0,10 5.5,2".
  std::string list;
  for (const auto& [x, y] : points) {
    if (!list.empty()) list += ' ';
    list += number(x) + "," + number(y);
  }
  // Without fill="none" SVG would fill the area under the line with black.
  body_ += "<polyline" + class_attribute(css_class) + " points=\"" + list +
           "\" fill=\"none\" stroke=\"" + xml_escape(stroke) + "\" stroke-width=\"" +
           number(stroke_width) + "\"/>\n";
}

void SvgPicture::text(double x, double y, std::string_view content, double size,
                      std::string_view anchor, std::string_view fill) {
  body_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) +
           "\" text-anchor=\"" + xml_escape(anchor) + "\" fill=\"" + xml_escape(fill) + "\">" +
           xml_escape(content) + "</text>\n";
}

void SvgPicture::caption(double x, double y, std::string_view title, std::string_view details,
                         std::string_view image_check) {
  // The baselines are fixed offsets from y: with y = 20 the lines sit at 20, 38 and 54.
  text(x, y, title, 13);
  text(x, y + 18, details, 11, "start", "#444");
  text(x, y + 34, image_check, 11, "start", "#444");
}

// Later elements paint over earlier ones, so the background rect precedes body_. Nothing is
// consumed, and more shapes may be added after a call.
std::string SvgPicture::str() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         number(width_) + "\" height=\"" + number(height_) + "\" viewBox=\"0 0 " + number(width_) +
         " " + number(height_) +
         "\" font-family=\"DejaVu Sans, Segoe UI, sans-serif\">\n"
         "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
         body_ + "</svg>\n";
}

bool write_text_file(const std::string& path, const std::string& text, std::string* error) {
  // Binary mode keeps "\n" as it is on Windows too.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose may change errno, so the reason for a failed write is kept before closing.
  const int saved = errno;
  // Buffered data may reach the disk only at the close, so its result counts as much as that of
  // fwrite.
  const bool closed = std::fclose(file) == 0;
  if ((!written || !closed) && error) *error = std::strerror(written ? errno : saved);
  return written && closed;
}

int finish_report(bool cancelled, const char* cancelled_note, bool json,
                  const std::string& json_text, const std::string& text,
                  const std::string& svg_path, const std::function<std::string()>& svg,
                  int exit_code) {
  if (cancelled) std::fprintf(stderr, "%s\n", cancelled_note);
  // JSON gets its final newline here, while plain text must bring its own.
  std::fputs((json ? json_text + "\n" : text).c_str(), stdout);
  // Flushed so that the report is out before any message about the picture.
  std::fflush(stdout);
  if (!svg_path.empty()) {
    std::string error;
    if (!write_text_file(svg_path, svg(), &error)) {
      std::fprintf(stderr, "tarnwick-cli: could not write %s: %s\n", svg_path.c_str(),
                   error.c_str());
      exit_code = kExitFailure;
    }
  }
  // Cancellation wins over kExitFailure, though the picture is still attempted and its error
  // printed.
  return cancelled ? kExitCancelled : exit_code;
}

}  // namespace tarnwick::cli
