#include "Verdanel/Files/LocalizedFormat.h"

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
        std::size_t end = i + 1;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h'))
            ++end;
        if (end < format.size() && (format[end] == 'd' || format[end] == 'i' || format[end] == 'u')) {
            if (next != numbers.end())
                text += std::to_string(*next++);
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
    return format.substr(0, at) + text + format.substr(at + 2);
}
