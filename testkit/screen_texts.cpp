// The program's screen texts as tests build them.
#include "testkit/screen_texts.h"

#include <regex>

#include "base/messages.h"

namespace testkit {

std::string Rule(int n) {
  return std::string(static_cast<std::size_t>(n), '\xC4');
}

std::string Banner() {
  std::string banner(tavrin::BannerMessage());
  return banner.substr(0, banner.find('$'));
}

std::string Pair(std::string left, std::string_view right) {
  left.resize(34, ' ');
  return left + std::string(right);
}

std::string OptionsBlock(const std::vector<std::string>& lines) {
  std::string text = "\r\n" + Rule(29) + " Options " + Rule(32) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + Rule(70) + "\r\n";
}

std::string ToolTable(const std::string& rows, std::string_view total) {
  return Rule(26) + " File Information " + Rule(26) + "\r\n" +
         "\t\t  N     DIAMETER           COUNT\r\n\r\n" + rows + (rows.empty() ? "" : "\r\n") +
         "\tTOTAL   \t\t\t" + std::string(total) + "\r\n" + Rule(70) + "\r\n";
}

std::string WithoutElapsedTime(const std::string& output) {
  static const std::regex kElapsed(" within ([0-9]+ seconds?|1 minute [0-9]* ?seconds?)(\r?\n)");
  return std::regex_replace(output, kElapsed, " within <time>$2");
}

}  // namespace testkit
