// Small text functions shared by the whole program. Folders are separated by '/' only.
#pragma once

#include <string>
#include <vector>

// value in fixed-point notation with exactly `decimals` digits after the '.'.
std::string FormatDouble(double value, int decimals);

// Splits at each occurrence of a delimiter string: a trailing delimiter gives no empty last
// piece, an empty text no piece. An empty delimiter gives the text as one piece.
std::vector<std::string> SplitToVector(const std::string& text, const std::string& delimiter);

// Splits at each occurrence of one character: a trailing delimiter does give an empty last
// piece ("a,b," gives a, b and ""), an empty text no piece.
std::vector<std::string> SplitToVector(const std::string& text, char delimiter);

// The text after the last '/'; the whole path when it holds none.
std::string FileNameFromPath(const std::string& path);

// The number at the start of text as C's atoi reads it (leading white space, a sign, digits;
// 0 when there is none), held to the int range instead of overflowing.
int AtoiSaturated(const std::string& text);
