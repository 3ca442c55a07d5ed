/*
 * Reads decimal numbers from command-line text. It scans the characters itself and hands only the
 * accepted span to strtod or strtoul, so exponents, hex prefixes and words never reach the C
 * library. leadingDecimal is the scanner, and decimal is leadingDecimal with nothing allowed after
 * the number. wholeNumber checks the digits and the length on its own.
 */
#include "numbers.h"

#include <cctype>
#include <cstdlib>

namespace mvtool {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool leadingDecimal(const std::string &text, double &value, std::string &rest) {
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && digit(text[i])) ++i, ++digits;
  }
  // A sign or point alone, as in "+" or "-.", counts no digits and is refused, while "5." and ".5"
  // are each accepted.
  if (digits == 0) return false;
  // strtod reads exactly these characters: they hold no exponent, hex prefix or word.
  value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
  size_t a = i, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  rest = text.substr(a, b - a);
  return true;
}

bool decimal(const std::string &text, double &value) {
  std::string rest;
  return leadingDecimal(text, value, rest) && rest.empty();
}

bool wholeNumber(const std::string &text, unsigned long &value) {
  // Nine digits keep the value below 10^9, which fits even a 32-bit unsigned long, so strtoul
  // cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!digit(c)) return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace mvtool
