/*
 * Fills formats by reading them character by character or by finding the one mark to replace, so
 * values are used only where a known conversion stands. Numbers are written out without any printf
 * call. Only reals go through snprintf, with a spec put together from checked characters.
 */
#include "Verdanel/Files/LocalizedFormat.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

std::string LocalizedFormat::withNumbers(const std::string& format, std::initializer_list<long> numbers)
{
    std::string text;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        // Skips the length letters, so "%ld of %ld" with 3 and 12 gives "3 of 12". A width is not
        // taken: "%5d" is printed unchanged.
        std::size_t end = i + 1;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h'))
            ++end;
        if (end < format.size() && (format[end] == 'd' || format[end] == 'i' || format[end] == 'u')) {
            if (next != numbers.end())
                text += std::to_string(*next++);
            // Also skipped when the numbers have run out, so the surplus conversion vanishes from
            // the text.
            i = end;
        } else
            text += format[i];
    }
    return text;
}

std::string LocalizedFormat::withObject(const std::string& format, const std::string& text)
{
    const std::size_t at = format.find("%@");
    if (at == std::string::npos)
        return format;
    // The inserted text is not searched again, so a "%@" inside it stays as it is.
    return format.substr(0, at) + text + format.substr(at + 2);
}

std::string LocalizedFormat::withReal(const std::string& format, double value)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string text;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        // The spec handed to the formatter is made of what was read here alone.
        std::size_t end = i + 1;
        std::string spec = "%";
        while (end < format.size() && std::string_view("-+ 0#").find(format[end]) != std::string_view::npos)
            spec += format[end++];
        // Stopping at two digits bounds the output. In "%100f" the third digit is then no
        // conversion letter, and the sequence is printed as it stands.
        for (int digits = 0; end < format.size() && isDigit(format[end]) && digits < 2; ++digits)
            spec += format[end++];
        if (end < format.size() && format[end] == '.') {
            spec += format[end++];
            for (int digits = 0; end < format.size() && isDigit(format[end]) && digits < 2; ++digits)
                spec += format[end++];
        }
        if (!used && end < format.size() && (format[end] == 'f' || format[end] == 'e' || format[end] == 'g')) {
            char buffer[512];
            const int written = std::snprintf(buffer, sizeof buffer, (spec + format[end]).c_str(), value);
            // snprintf returns the length it wanted, which can exceed the buffer; the last byte is
            // its terminator and is not copied.
            if (written > 0)
                text.append(buffer, std::min<std::size_t>(std::size_t(written), sizeof buffer - 1));
            used = true;
            i = end;
        } else {
            // Only the "%" is printed here; the rest of the sequence follows as ordinary
            // characters in the next rounds.
            text += format[i];
        }
    }
    return text;
}
