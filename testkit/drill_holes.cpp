// Reading holes back from a drill file and from gerbv's RS-274X export, for the real-file tests.
#include "testkit/drill_holes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

// The numbers of "a,bXcXd" after the shape letter.
std::vector<double> ApertureValues(const std::string& text) {
  std::vector<double> values;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('X', at);
    if (end == std::string::npos) end = text.size();
    values.push_back(std::stod(text.substr(at, end - at)));
    at = end + 1;
  }
  return values;
}

// The drill of one aperture definition of gerbv's export, in inch.
double DrillInch(char shape, const std::vector<double>& v) {
  // The hole of a pad is its last value: C's second, R's and O's third, P's fourth.
  const std::size_t holeAt = shape == 'C' ? 1 : shape == 'P' ? 3 : 2;
  if (v.size() == holeAt + 1 && v[holeAt] != 0) return v[holeAt];
  switch (shape) {
    case 'C':
      return v.at(0);
    case 'R':
    case 'O':
      return std::min(v.at(0), v.at(1));
    case 'P':
      return v.at(0) * std::cos(std::numbers::pi / v.at(1));
    default:
      throw std::runtime_error("gerbv wrote an aperture of shape " + std::string(1, shape));
  }
}

}  // namespace

bool ByPlace(const Hole& a, const Hole& b) {
  const auto grid = [](std::int64_t v) { return std::llround(static_cast<double>(v) / 100.0); };
  if (grid(a.x) != grid(b.x)) return grid(a.x) < grid(b.x);
  if (grid(a.y) != grid(b.y)) return grid(a.y) < grid(b.y);
  return a.mm < b.mm;
}

std::vector<Hole> DrlHoles(const std::string& drl) {
  std::vector<Hole> holes;
  double tool = 0;
  std::istringstream in(drl);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line[0] == 'T' && line.find('C') != std::string::npos) {
      tool = std::stod(line.substr(line.find('C') + 1));
    } else if (!line.empty() && line[0] == 'X') {
      const std::size_t y = line.find('Y');
      holes.push_back(
          {std::stoll(line.substr(1, y - 1)) * 100, std::stoll(line.substr(y + 1)) * 100, tool});
    }
  }
  return holes;
}

std::vector<Hole> GerbvFlashes(const std::string& gerber) {
  std::vector<Hole> holes;
  std::map<std::string, double> inch;
  std::string aperture;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::istringstream in(gerber);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("%ADD", 0) == 0) {
      std::size_t name = 4;
      while (name < line.size() && std::isdigit(static_cast<unsigned char>(line[name]))) ++name;
      const std::size_t comma = line.find(',', name);
      // A macro's aperture stays unsized: a flash of it ends the reading.
      if (comma != name + 1) continue;
      const std::size_t end = line.find('*', comma);
      inch[line.substr(4, name - 4)] =
          DrillInch(line[name], ApertureValues(line.substr(comma + 1, end - comma - 1)));
    } else if (line.rfind("G54D", 0) == 0) {
      aperture = line.substr(4, line.size() - 5);
    } else if (line.find("D03*") != std::string::npos) {
      const std::size_t xs = line.find('X');
      const std::size_t ys = line.find('Y');
      const std::size_t d = line.find("D03");
      if (xs != std::string::npos)
        x = std::stoll(line.substr(xs + 1, (ys != std::string::npos ? ys : d) - xs - 1));
      if (ys != std::string::npos) y = std::stoll(line.substr(ys + 1, d - ys - 1));
      holes.push_back({x, y, inch.at(aperture) * 25.4});
    }
  }
  return holes;
}

}  // namespace testkit
