#pragma once
// Filling localized formats safely: a translation decides the words around the values, never what
// is read to fill them. Only the conversions named below take values; every other "%" sequence is
// printed as it stands.
#include <initializer_list>
#include <string>

class LocalizedFormat {
public:
    // The number conversions ("%ld", "%d", "%lu", "%i", with "l" or "h" lengths) take the numbers
    // in order; "%%" is a percent sign; a conversion beyond the numbers prints nothing.
    static std::string withNumbers(const std::string& format, std::initializer_list<long> numbers);
    // The first "%@" takes the text.
    static std::string withObject(const std::string& format, const std::string& text);
    // The first real conversion ("%f", "%e", "%g", with flags, a width and a precision of at most
    // two digits each) takes the value; "%%" is a percent sign.
    static std::string withReal(const std::string& format, double value);
};
