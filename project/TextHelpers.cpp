/*
 * Standard-library string helpers that keep no state: fixed-point formatting, two splitting rules,
 * the last path part after '/', and a bounded atoi.
 */
#include "project/TextHelpers.h"

#include <cstdio>

std::string FormatDouble(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // Two passes: this call only measures. For example, 3.14159 with 2 decimals gives n = 4, and
    // the second call writes "3.14" plus its terminator. A negative n gives an empty string.
    int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
    return out;
}

std::vector<std::string> SplitToVector(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    // The loop ends at the text's end, so "a,,b," split at "," gives "a", "", "b".
    while (pos < text.size()) {
        std::size_t hit = text.find(delimiter, pos);
        if (hit == std::string::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        pieces.push_back(text.substr(pos, hit - pos));
        // The search skips the whole delimiter, so a leading delimiter gives an empty first piece.
        pos = hit + delimiter.size();
    }
    return pieces;
}

std::vector<std::string> SplitToVector(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    std::size_t start = 0;
    for (std::size_t hit = text.find(delimiter); hit != std::string::npos;
         hit = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, hit - start));
        start = hit + 1;
    }
    // The piece after the last hit is always added, which gives the empty last piece for a
    // trailing delimiter.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string FileNameFromPath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int AtoiSaturated(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at 2^31 on every digit keeps long digit strings from overflowing and still
        // allows -2147483648. "-99999999999" gives INT_MIN; the same digits without the sign end
        // at 2147483647.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    return static_cast<int>(value);
}
