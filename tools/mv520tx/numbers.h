// Numbers on mv520tx command lines: decimal only, so that "0x5", "1e1", "inf" and "nan"
// are refused rather than read the way the C library would read them.
#pragma once

#include <string>

namespace mvtool {

// A leading decimal number of `text` (optional blanks and sign, digits with an optional
// fraction) and what follows it, trimmed of blanks. False when the text does not start so.
bool leadingDecimal(const std::string &text, double &value, std::string &rest);
// `text` as a whole is a decimal number.
bool decimal(const std::string &text, double &value);
// `text` is a whole number of at most nine digits, no sign.
bool wholeNumber(const std::string &text, unsigned long &value);

}  // namespace mvtool
