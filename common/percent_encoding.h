#pragma once

#include <string>
#include <string_view>

namespace zandrel {

enum class HexCase { lower, upper };

// The value of a hex digit in either case; -1 for anything else.
int hexDigitValue(char c);

// Appends the byte as two hex digits.
void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::lower);

// The bytes as hex digits, two for each.
std::string hexText(std::string_view bytes, HexCase letters = HexCase::lower);

// A URI's unreserved characters (ASCII letters and digits, "-", ".", "_", "~"): what a
// query value or a path segment keeps as it is.
bool isUnreservedInUri(char c);

// Every byte that keep() refuses as '%' and two hex digits; the rest as it is.
std::string percentEncode(std::string_view text, bool (*keep)(char),
                          HexCase letters = HexCase::upper);

// What a '+' stands for in percent-encoded text: itself, or (in HTML form and query
// values) a blank.
enum class PlusSign { literal, blank };

// Turns each "%XX" (hex digits in either case) into its byte; a '%' without two hex digits
// after it stays as it is.
std::string percentDecode(std::string_view text, PlusSign plus);

}  // namespace zandrel
