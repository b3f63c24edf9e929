/*
 * Checks that PropertyListSerialization writes and reads XML and binary property lists without
 * loss, in agreement with libplist, plistutil and Python's plistlib, and that it refuses bad input
 * with the right kind of PropertyListError. sampleTree() supplies the values for most round trips,
 * while the helpers of the second unnamed namespace build lists by hand that an ordinary writer
 * would not produce. Malformed is expected for bad input, Unwritable for values or trees a form
 * cannot hold, and FileError for unusable paths. Some tests run /usr/bin/python3 and plistutil
 * through a shell, so both must be installed.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::PropertyList;
using foundation::PropertyListError;
using foundation::PropertyListSerialization;
using Format = PropertyListSerialization::Format;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs a shell command and returns its standard output; errors show only when the command itself
// adds 2>&1. status receives what pclose returns, where 0 means a clean exit and other values are
// an encoded wait status rather than the plain exit code. When the pipe cannot be opened, status
// is left untouched, which is why callers start it at -1.
std::string runCommand(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

PropertyList::Date dateAt(std::int64_t unixSeconds, std::int64_t microseconds = 0)
{
    return PropertyList::Date(std::chrono::duration_cast<PropertyList::Date::duration>(
        std::chrono::seconds(unixSeconds) + std::chrono::microseconds(microseconds)));
}

// A tree with every type and the integer and real values that libplist stores awkwardly.
PropertyList sampleTree()
{
    PropertyList root;
    root.set("negative", -5);
    root.set("int64 min", INT64_MIN);
    root.set("int64 max", INT64_MAX);
    // 2^63, the first value that needs the unsigned type: a reader that went through int64 would
    // turn it negative.
    root.set("above int64 max", std::uint64_t(INT64_MAX) + 1);
    root.set("uint64 max", UINT64_MAX);
    root.set("tenth", 0.1);
    // Not the same number as the double above: widened, it is 0.10000000149011612, the text Python
    // is expected to print.
    root.set("real32", 0.1f);
    root.set("huge real", 1e300);
    root.set("yes", true);
    root.set("no", false);
    root.set("text", "Grüße <&> \"quoted\"\ttab");
    root.set("empty text", "");
    root.set("bytes", PropertyList::data("\0\1\2\xff", 4));
    root.set("date", dateAt(1700000000));
    // A default-constructed PropertyList is an empty dictionary, so plistlib shows this entry as
    // [[], {}, 7].
    root.set("nested", PropertyList::array({ PropertyList::array(), PropertyList(), 7 }));
    return root;
}

// What libplist writes, in the same form, of what it reads from the bytes; nothing when it reads nothing.
Bytes rewrittenByLibplist(const Bytes& bytes, Format format)
{
    const char* text = reinterpret_cast<const char*>(bytes.data());
    plist_t parsed = nullptr;
    if (format == Format::Binary)
        plist_from_bin(text, std::uint32_t(bytes.size()), &parsed);
    else
        plist_from_xml(text, std::uint32_t(bytes.size()), &parsed);
    // An empty result cannot equal the non-empty list it is compared with, so a parse failure
    // makes the caller's comparison fail.
    if (!parsed)
        return {};
    char* written = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(parsed, &written, &length);
    else
        plist_to_xml(parsed, &written, &length);
    plist_free(parsed);
    Bytes result(written, written + (written ? length : 0));
    if (format == Format::Binary)
        plist_to_bin_free(written);
    else
        plist_to_xml_free(written);
    return result;
}

// Prints what Python's plistlib reads from a file, one "key=repr(value)" line per entry.
std::string readWithPython(const std::filesystem::path& file)
{
    // The shell receives the script between double quotes, so it may use single quotes only, and
    // neither dollar signs nor backticks. Keys are sorted to give the output a fixed order
    // whatever the order in the file.
    std::string script = "import plistlib,sys\n"
                         "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                         "for k in sorted(d): print(k+'='+repr(d[k]))\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' 2>&1";
    return runCommand(command);
}

} // namespace

TEST(PropertyListSerialization, RoundTripsEveryTypeInBothForms)
{
    const PropertyList tree = sampleTree();
    for (Format format : { Format::XML, Format::Binary }) {
        Format detected {};
        PropertyList back = PropertyListSerialization::read(PropertyListSerialization::write(tree, format), &detected);
        EXPECT_EQ(detected, format);
        EXPECT_EQ(back, tree) << (format == Format::XML ? "XML" : "binary");
        EXPECT_EQ(back.valueForKey("negative").int32Value(), -5);
        EXPECT_EQ(back.valueForKey("uint64 max").uint64Value(), UINT64_MAX);
        EXPECT_EQ(back.valueForKey("real32").floatValue(), 0.1f) << "a real32 survives exactly";
        // 2^63 has no int64 form, so numberAs must come back empty instead of wrapping to a
        // negative number.
        EXPECT_FALSE(back.valueForKey("above int64 max").numberAs<std::int64_t>());
    }
}

TEST(PropertyListSerialization, BinaryKeepsMicrosecondsAndXMLKeepsWholeSeconds)
{
    // Binary dates are doubles counting seconds from 2001-01-01, which is 978307200 in Unix time;
    // the rows lie on both sides of it. At 978307199.5 the stored number is -0.5, and cutting that
    // toward zero would give 978307200, where the XML form must give 978307199. The last row
    // checks that .999999 is neither lost nor carried into the next second.
    const struct {
        std::int64_t seconds;
        std::int64_t microseconds;
    } dates[] = { { 946684800, 250000 }, { 978307199, 500000 }, { 978307200, 500000 }, { 1700000000, 999999 } };
    for (const auto& d : dates) {
        PropertyList root;
        root.set("date", dateAt(d.seconds, d.microseconds));
        auto binary = PropertyListSerialization::read(PropertyListSerialization::write(root, Format::Binary));
        EXPECT_EQ(binary.valueForKey("date").dateValue(), dateAt(d.seconds, d.microseconds)) << d.seconds;
        auto xml = PropertyListSerialization::read(PropertyListSerialization::write(root, Format::XML));
        EXPECT_EQ(xml.valueForKey("date").dateValue(), dateAt(d.seconds)) << d.seconds;
    }
}

TEST(PropertyListSerialization, FilesWeWriteAreReadByPlistutilAndPlistlib)
{
    testsupport::TemporaryDirectory folder;
    const PropertyList tree = sampleTree();
    // Listed in the key order that readWithPython sorts by. The doubled backslashes stand for
    // single ones in Python's repr, and 1700000000 is 2023-11-14 22:13:20 UTC.
    const std::string expectedPython = "above int64 max=9223372036854775808\n"
                                       "bytes=b'\\x00\\x01\\x02\\xff'\n"
                                       "date=datetime.datetime(2023, 11, 14, 22, 13, 20)\n"
                                       "empty text=''\n"
                                       "huge real=1e+300\n"
                                       "int64 max=9223372036854775807\n"
                                       "int64 min=-9223372036854775808\n"
                                       "negative=-5\n"
                                       "nested=[[], {}, 7]\n"
                                       "no=False\n"
                                       "real32=0.10000000149011612\n"
                                       "tenth=0.1\n"
                                       "text='Grüße <&> \"quoted\"\\ttab'\n"
                                       "uint64 max=18446744073709551615\n"
                                       "yes=True\n";
    for (Format format : { Format::XML, Format::Binary }) {
        SCOPED_TRACE(format == Format::XML ? "XML" : "binary");
        auto file = folder / (format == Format::XML ? "tree.xml.plist" : "tree.bin.plist");
        PropertyListSerialization::writeFile(tree, file, format);

        EXPECT_EQ(readWithPython(file), expectedPython);

        // plistutil converts our file to the other form; we read its output back unchanged.
        auto converted = folder / "converted.plist";
        int status = -1;
        std::string log = runCommand("plistutil -i '" + file.string() + "' -o '" + converted.string() + "' -f "
                + (format == Format::XML ? "bin" : "xml") + " 2>&1",
            &status);
        // Both rounds use the same converted path, so going on after a failure could read the file
        // of the round before.
        ASSERT_EQ(status, 0) << log;
        Format detected {};
        EXPECT_EQ(PropertyListSerialization::readFile(converted, &detected), tree);
        // Shows that a conversion took place: the file just read has the other form, not the one
        // we wrote.
        EXPECT_NE(detected, format);
    }
}

TEST(PropertyListSerialization, BinaryFormIsByteForByteWhatLibplistWrites)
{
    // The binary form is written by our own writer; files already written must not change. libplist
    // reads our bytes and writes them again: the same bytes come out. The trees hold every kind of
    // value, equal values shared, keys that are also strings, text of one, two, three and four bytes a
    // letter, counts below and above 15, and enough objects and bytes for references and offsets of
    // one, two and three bytes.
    auto big = [](int count) {
        PropertyList root;
        std::vector<PropertyList> items;
        for (int i = 0; i < count; ++i) {
            PropertyList record;
            record.set("$class", PropertyList::uid(std::uint64_t(i % 70000)));
            record.set("position", i * 0.25);
            record.set("value", float(i % 97) / 7.0f);
            record.set("curve", i % 4);
            record.set("locked", i % 3 == 0);
            record.set("name", "Point " + std::to_string(i % 1000));
            items.push_back(std::move(record));
        }
        root.set("items", PropertyList::array(std::move(items)));
        return root;
    };
    PropertyList kinds = sampleTree();
    kinds.set("position", "position");
    // The emoji lies outside the 16-bit range, so the binary form stores it as two UTF-16 units
    // and counts both.
    kinds.set("unicode", "h\u00e9 \u20ac \U0001F600 and more than fifteen letters");
    kinds.set("long ascii", std::string(300, 'x'));
    kinds.set("long data", PropertyList::data(std::string(70000, 'd').data(), 70000));
    // 0.0 and -0.0 compare equal but differ in their sign bit, so a writer that shared values by
    // == would store one for both.
    kinds.set("reals", PropertyList::array({ 0.0, -0.0, 0.5, 0.1, NAN, INFINITY, 1e-45, 3.25f }));
    // Pairs on either side of the limits of one, two and four bytes. There is no three-byte
    // integer, so 2^24 - 1 and 2^24 both take four; -300 takes eight, as negative numbers do.
    kinds.set("integers",
        PropertyList::array({ 255, 256, 65535, 65536, (1 << 24) - 1, 1 << 24, 4294967295LL, 4294967296LL, -300 }));
    kinds.set("uids",
        PropertyList::array(
            { PropertyList::uid(255), PropertyList::uid(256), PropertyList::uid(70000), PropertyList::uid(1 << 24) }));
    kinds.set("dates", PropertyList::array({ dateAt(-1000000000, 1), dateAt(1700000000, 999999) }));
    // The counts choose the reference size: 20 records come to fewer than 256 objects once equal
    // values are shared, 3,000 records need more than 255 but fewer than 65,536, and 40,000
    // records with a distinct UID each make at least 80,000, which takes three bytes.
    for (const auto& [name, tree] :
        { std::pair { "kinds", kinds }, { "few", big(20) }, { "many", big(3000) }, { "most", big(40000) } }) {
        SCOPED_TRACE(name);
        const Bytes written = PropertyListSerialization::write(tree, Format::Binary);
        const Bytes rewritten = rewrittenByLibplist(written, Format::Binary);
        EXPECT_TRUE(written == rewritten) << written.size() << " bytes written, " << rewritten.size() << " by libplist";
    }
}

TEST(PropertyListSerialization, XMLFormIsByteForByteWhatLibplistWrites)
{
    // The XML form is written by our own writer; files already written must not change. libplist reads
    // our text and writes it again: the same bytes come out. The trees hold every kind of value, reals
    // that print in every way, text to escape, and data at every depth its lines are indented to.
    PropertyList kinds = sampleTree();
    kinds.set("escapes", "a&b<c>d \"q\" 'a' ]]> \t\r\n \u00e9\U0001F600");
    kinds.set("a&<>key", "value");
    kinds.set("", "empty key");
    kinds.set("reals",
        PropertyList::array({ 0.0, -0.0, 1.0, -2.25, 0.1, 1e15, 1e16, 1e17, 1e-300, 5e-324, 3.0e-7, 123456789.125,
            1.0 / 3.0, 0.1f, NAN, INFINITY, -INFINITY }));
    // 2^40 is possible in XML only; the binary writer refuses UIDs beyond 32 bits, as
    // RefusesValuesTheFormatCannotHold checks.
    kinds.set("uids", PropertyList::array({ PropertyList::uid(0), PropertyList::uid(1ULL << 40) }));
    kinds.set("dates", PropertyList::array({ dateAt(-1000000000), dateAt(2000000000) }));
    PropertyList nested = PropertyList::data(std::string(200, 'z').data(), 200);
    std::vector<PropertyList> depths;
    // Each round stores the value so far and then wraps it in one more array: depths[0] is the
    // bare data and depths[10] holds it ten arrays down, so the long data appears at eleven
    // indentations.
    for (int depth = 0; depth < 11; ++depth) {
        depths.push_back(nested);
        nested = PropertyList::array({ nested, PropertyList::data("", 0), PropertyList::dictionary() });
    }
    kinds.set("nested data", PropertyList::array(std::move(depths)));
    std::vector<PropertyList> sizes;
    // Base64 turns three bytes into four characters, so the sizes go through every kind of
    // padding: 1 gives AQ==, 2 gives AgI=, 3 gives AwMD. The largest, 119 bytes, makes 160
    // characters.
    for (std::size_t size = 0; size < 120; ++size)
        sizes.push_back(PropertyList::data(std::string(size, char(size)).data(), size));
    kinds.set("data of every size", PropertyList::array(std::move(sizes)));
    for (const PropertyList& tree : { kinds, PropertyList("top"), PropertyList::uid(3), PropertyList::dictionary() }) {
        const Bytes written = PropertyListSerialization::write(tree, Format::XML);
        const Bytes rewritten = rewrittenByLibplist(written, Format::XML);
        EXPECT_EQ(std::string(written.begin(), written.end()), std::string(rewritten.begin(), rewritten.end()));
    }
}

TEST(PropertyListSerialization, ReadsWhatPlistlibWrites)
{
    testsupport::TemporaryDirectory folder;
    for (const char* form : { "FMT_XML", "FMT_BINARY" }) {
        SCOPED_TRACE(form);
        auto file = folder / "python.plist";
        // Python writes 2**64-1 to the binary form as a sixteen-byte integer, so the reader must
        // take that width as long as the upper half is zero. The doubled backslash leaves one for
        // Python to interpret, and the shell keeps it as it is between double quotes.
        std::string script = std::string("import plistlib,sys\n")
            + "d={'neg':-42,'min':-2**63,'big':2**64-1,'r':2.5,'s':'x','l':[True,b'\\x01']}\n"
              "plistlib.dump(d,open(sys.argv[1],'wb'),fmt=plistlib."
            + form + ")\n";
        int status = -1;
        std::string log = runCommand("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << log;
        PropertyList read = PropertyListSerialization::readFile(file);
        EXPECT_EQ(read.valueForKey("neg").int64Value(), -42);
        EXPECT_EQ(read.valueForKey("min").int64Value(), INT64_MIN);
        EXPECT_EQ(read.valueForKey("big").uint64Value(), UINT64_MAX);
        EXPECT_EQ(read.valueForKey("r").doubleValue(), 2.5);
        EXPECT_EQ(read.valueForKey("l"), PropertyList::array({ true, PropertyList::data("\x01", 1) }));
    }
}

namespace {

// A binary list whose objects are given as raw bytes; object 0 is the root.
Bytes binaryList(const std::vector<Bytes>& objects, std::uint8_t referenceSize = 1)
{
    // Builds header, objects, offset table and trailer in that order, as the format lays them out.
    // The objects are copied unchecked, so that callers can put in bad markers, counts and
    // references.
    Bytes out = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // Taken before the object is appended: object 0 starts at 8, right after the header.
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    std::uint64_t tableOffset = out.size();
    for (auto offset : offsets) {
        // Four bytes per offset, highest first; trailer[6] tells the reader that width and has to
        // change with this loop.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
    // The last 32 bytes, with numbers big-endian: offset width at 6, reference width at 7, object
    // count at 8, root index at 16, table position at 24. The root index is left at zero, which
    // makes object 0 the root.
    Bytes trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = referenceSize;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(objects.size()) >> (56 - 8 * i));
        trailer[24 + i] = static_cast<std::uint8_t>(tableOffset >> (56 - 8 * i));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Object i is an array holding object i + 1 (twice when doubled); the last object is "true".
Bytes nestedBinary(std::size_t depth, bool doubled)
{
    std::vector<Bytes> objects;
    for (std::size_t i = 0; i < depth; ++i) {
        // References take two bytes here, so depth must stay below 65,536; the 2 passed to
        // binaryList has to match.
        std::uint16_t next = static_cast<std::uint16_t>(i + 1);
        // 0xA0 marks an array and the low four bits give its count. Doubled, every level doubles
        // the values below it: depth 40 needs 41 objects but stands for 2^40 "true" when expanded.
        Bytes array = { static_cast<std::uint8_t>(doubled ? 0xA2 : 0xA1), std::uint8_t(next >> 8), std::uint8_t(next) };
        if (doubled) {
            array.push_back(std::uint8_t(next >> 8));
            array.push_back(std::uint8_t(next));
        }
        objects.push_back(array);
    }
    objects.push_back({ 0x09 });
    return binaryList(objects, 2);
}

// An array holding one megabyte of data 300 times over.
Bytes sharedDataBinary()
{
    // The low bits 0xF say that the count follows as an integer: 0x11 starts one of two bytes, and
    // 0x012C is 300. The 300 references 0x0001 then all name the data object.
    Bytes array = { 0xAF, 0x11, 0x01, 0x2C };
    for (int i = 0; i < 300; ++i) {
        array.push_back(0x00);
        array.push_back(0x01);
    }
    // 0x4F is data with a separate count, 0x12 starts a four-byte integer, and 0x00100000 is
    // 1,048,576 bytes, the same as the resize below adds.
    Bytes data = { 0x4F, 0x12, 0x00, 0x10, 0x00, 0x00 };
    data.resize(data.size() + 0x100000, 0xAB);
    return binaryList({ array, data }, 2);
}

// An array holding, 600 times, an array of 600 "true": 360,000 values from some 2,000 bytes.
Bytes sharedArrayBinary()
{
    // 0x0258 is 600 in both counts and has to agree with the loop. The outer array refers to
    // object 1, the inner one to object 2.
    Bytes outer = { 0xAF, 0x11, 0x02, 0x58 };
    Bytes inner = { 0xAF, 0x11, 0x02, 0x58 };
    for (int i = 0; i < 600; ++i) {
        outer.insert(outer.end(), { 0x00, 0x01 });
        inner.insert(inner.end(), { 0x00, 0x02 });
    }
    return binaryList({ outer, inner, { 0x09 } }, 2);
}

std::string nestedXML(std::size_t depth)
{
    std::string text = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text + "</plist>";
}

// The text goes in unescaped, so blanks, letters and an empty string reach the integer parser as
// given.
std::string xmlInteger(const std::string& text)
{
    return "<plist version=\"1.0\"><integer>" + text + "</integer></plist>";
}

} // namespace

TEST(PropertyListSerialization, HostileInputGivesAClearError)
{
    // Among the binary rows, { 0xA1, 0x00 } is an array whose only element is object 0, itself; {
    // 0xA1, 0x05 } names object 5 of a list that has one; 0xD1 is a dictionary with one entry, key
    // reference first; and in the sixteen-byte integer after 0x14 the upper half is 1, which makes
    // it 2^64.
    const struct {
        const char* label;
        // Counts must be checked against the bytes present: 0x6F counts two-byte units, and
        // 0x7FFFFFFF of them are 4,294,967,294 bytes, too many for a signed 32-bit length.
        Bytes bytes;
    } cases[] = {
        { "no bytes", {} },
        { "header only", bytesOf("bplist00") },
        { "garbage", bytesOf("this is not a property list") },
        { "unterminated XML", bytesOf("<plist><dict><key>a</key><string>b") },
        { "XML nested beyond the limit", bytesOf(nestedXML(100000)) },
        { "binary nested beyond the limit", nestedBinary(2000, false) },
        { "binary sharing that expands exponentially", nestedBinary(40, true) },
        { "binary data shared until it expands beyond the limit", sharedDataBinary() },
        { "binary array that holds itself", binaryList({ { 0xA1, 0x00 } }) },
        { "binary array shared by more parents than its size holds", sharedArrayBinary() },
        { "binary reference to a missing object", binaryList({ { 0xA1, 0x05 } }) },
        { "binary count larger than the file", binaryList({ { 0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 } }) },
        { "binary data longer than the file", binaryList({ { 0x4F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF } }) },
        { "binary string longer than the file", binaryList({ { 0x6F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x41 } }) },
        { "binary string holding NUL", binaryList({ { 0x52, 0x41, 0x00 } }) },
        { "binary string that is not UTF-8", binaryList({ { 0x52, 0x41, 0xE9 } }) },
        { "binary key that is not UTF-8", binaryList({ { 0xD1, 0x01, 0x02 }, { 0x51, 0xFF }, { 0x10, 0x05 } }) },
        { "binary key that is not a string", binaryList({ { 0xD1, 0x01, 0x01 }, { 0x10, 0x05 } }) },
        { "binary integer wider than 64 bits",
            binaryList({ { 0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } }) },
        { "integer below int64 min", bytesOf(xmlInteger("-9223372036854775809")) },
        { "integer above uint64 max", bytesOf(xmlInteger("18446744073709551616")) },
        { "integer with trailing text", bytesOf(xmlInteger("12abc")) },
        { "integer in exponent form", bytesOf(xmlInteger("1e3")) },
        { "empty integer", bytesOf(xmlInteger("")) },
        { "date that is no date", bytesOf("<plist><date>garbage</date></plist>") },
        { "date of a month that is none", bytesOf("<plist><date>2001-13-01T00:00:00Z</date></plist>") },
        { "element inside a string", bytesOf("<plist><string>a<b/>c</string></plist>") },
        { "unknown reference", bytesOf("<plist><string>&bogus;</string></plist>") },
        { "reference to NUL", bytesOf("<plist><string>&#0;</string></plist>") },
        { "unknown element", bytesOf("<plist><unknown/></plist>") },
        { "value without a key", bytesOf("<plist><dict><string>v</string></dict></plist>") },
        { "tag closed by another", bytesOf("<plist><array></dict></plist>") },
        { "comment never ended", bytesOf("<plist><string>a</string><!-- unterminated") },
    };
    for (const auto& c : cases) {
        try {
            // Only a PropertyListError is caught below, so another exception type escapes and
            // fails the test.
            PropertyListSerialization::read(c.bytes);
            ADD_FAILURE() << c.label << " was accepted";
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Kind::Malformed) << c.label;
            EXPECT_FALSE(error.reason().empty()) << c.label;
        }
    }
    // Within the limits the same shapes are read.
    EXPECT_NO_THROW(PropertyListSerialization::read(bytesOf(nestedXML(200))));
    EXPECT_NO_THROW(PropertyListSerialization::read(nestedBinary(200, false)));
    // Blanks around the digits, a sign and hexadecimal are accepted, while "12abc" above is
    // refused for what follows the number.
    EXPECT_EQ(PropertyListSerialization::read(bytesOf(xmlInteger(" -0x10 "))).int32Value(), -16);
    EXPECT_EQ(PropertyListSerialization::read(bytesOf(xmlInteger("18446744073709551615"))).uint64Value(), UINT64_MAX);
}

TEST(PropertyListSerialization, WhatTheWritersWriteTheReadersReadAndNoMore)
{
    // Containers nested as deep as the readers take are written and read back in both forms; one deeper
    // is refused by the writers as by the readers.
    auto nested = [](std::size_t depth) {
        // One empty array already counts as depth 1, so the loop starts at 1 and nested(3) is an
        // array in an array in an array.
        PropertyList value = PropertyList::array();
        for (std::size_t i = 1; i < depth; ++i) {
            std::vector<PropertyList> holder;
            holder.push_back(std::move(value));
            value = PropertyList::array(std::move(holder));
        }
        return value;
    };
    const std::size_t deepest = PropertyListSerialization::kMaximumDepth;
    const PropertyList deepestList = nested(deepest);
    const PropertyList tooDeep = nested(deepest + 1);
    for (Format format : { Format::XML, Format::Binary }) {
        SCOPED_TRACE(format == Format::XML ? "XML" : "binary");
        EXPECT_EQ(PropertyListSerialization::read(PropertyListSerialization::write(deepestList, format)), deepestList);
        try {
            PropertyListSerialization::write(tooDeep, format);
            ADD_FAILURE() << "a list the readers refuse was written";
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Kind::Unwritable);
        }
    }
    EXPECT_NO_THROW(PropertyListSerialization::read(bytesOf(nestedXML(deepest))));
    // Here the innermost array still holds a "true", so a plain value must not count as a level.
    EXPECT_NO_THROW(PropertyListSerialization::read(nestedBinary(deepest, false)));
    EXPECT_THROW(PropertyListSerialization::read(bytesOf(nestedXML(deepest + 1))), PropertyListError);
    EXPECT_THROW(PropertyListSerialization::read(nestedBinary(deepest + 1, false)), PropertyListError);

    // A text written once and referred to many times expands as the reader copies it for each reference:
    // beyond what the list's size allows, it is refused before a byte is written; within, it is written and
    // read back.
    const std::string text(16 * 1024, 't');
    // 1,100 references to 16,384 bytes expand to 18,022,400 bytes, past the limit; the 1,000 used
    // further down make 16,384,000 and are within it. Changing the text length or either count can
    // move the test off the limit.
    std::vector<PropertyList> references(1100, PropertyList(text));
    try {
        PropertyListSerialization::write(PropertyList::array(references), Format::Binary);
        ADD_FAILURE() << "a list the reader refuses was written";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), PropertyListError::Kind::Unwritable);
        // Checks the wording as well, because another limit could also give Unwritable.
        EXPECT_NE(error.reason().find("of text and data"), std::string::npos) << error.reason();
    }
    references.resize(1000);
    const Bytes written = PropertyListSerialization::write(PropertyList::array(std::move(references)), Format::Binary);
    EXPECT_EQ(PropertyListSerialization::read(written).count(), 1000u);
}

TEST(PropertyListSerialization, ReadsTheXMLFormsOtherWritersWrite)
{
    using Data = PropertyList::Data;
    auto bytes = [](std::string_view text) { return PropertyList(Data(text.begin(), text.end())); };
    // Of two equal keys the later value wins, and the last key, which has no value, is dropped.
    PropertyList repeated;
    repeated.set("a", "2");
    // Only whole Base64 groups count: YWJjZGU gives abc from its first four characters and drops
    // the other three, while YQ==YWJj goes on after the padding and gives a, then abc. An empty
    // date reads as 978307200, the start of 2001, and fractions of a second are dropped. A real
    // ignores trailing text, unlike an integer, and whatever follows the first value is ignored.
    const struct {
        const char* text;
        PropertyList expected;
    } cases[] = {
        { "<string>bare</string>", "bare" },
        { "<?xml version=\"1.0\"?><!-- a comment --><!DOCTYPE plist [ <!ELEMENT plist ANY> ]>"
          "<plist version=\"a>b\"><string>x</string></plist>",
            "x" },
        { "<plist><string>a &amp; &lt; &gt; &quot; &apos; &#65; &#x42; &#x1F600;</string></plist>",
            "a & < > \" ' A B \U0001F600" },
        { "<plist><string>a<![CDATA[<b>]]>c<!-- c -->d\r\n</string></plist>", "a<b>cd\r\n" },
        { "<plist><key>k</key></plist>", "k" },
        { "<plist><string/></plist>", "" },
        { "<plist><integer/></plist>", 0 },
        { "<plist><integer> -0x10 </integer></plist>", -16 },
        { "<plist><integer>0012</integer></plist>", 12 },
        { "<plist><real>1.5abc</real></plist>", 1.5 },
        { "<plist><real>0x10</real></plist>", 16.0 },
        { "<plist><real>+infinity</real></plist>", INFINITY },
        { "<plist><real/></plist>", 0.0 },
        { "<plist><date>2001-01-01T00:00:01</date></plist>", dateAt(978307201) },
        { "<plist><date> 2001-01-01T00:00:01.5Z </date></plist>", dateAt(978307201) },
        { "<plist><date/></plist>", dateAt(978307200) },
        { "<plist><data>\n\tYWJj ZGU=\n</data></plist>", bytes("abcde") },
        { "<plist><data>YWJjZGU</data></plist>", bytes("abc") },
        { "<plist><data>YQ==YWJj</data></plist>", bytes("aabc") },
        { "<plist><data/></plist>", bytes("") },
        { "<plist><true>x</true></plist>", true },
        { "<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string><key>b</key></dict></plist>",
            repeated },
        { "<plist><string>x</string><string>y</string></plist>trailing text", "x" },
        { "<plist><string>x</string>", "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const PropertyList read = PropertyListSerialization::read(c.text, std::strlen(c.text));
            if (c.expected.is(PropertyList::Type::Real) && std::isnan(c.expected.doubleValue()))
                EXPECT_TRUE(std::isnan(read.doubleValue()));
            else
                EXPECT_EQ(read, c.expected);
        } catch (const PropertyListError& error) {
            ADD_FAILURE() << error.reason();
        }
    }
}

TEST(PropertyListSerialization, EveryTruncationOfAValidListFailsCleanly)
{
    for (Format format : { Format::XML, Format::Binary }) {
        Bytes whole = PropertyListSerialization::write(sampleTree(), format);
        // Tries every prefix, from no bytes to one short of the whole. Success is allowed, since
        // some cuts lose nothing that matters: the XML reader accepts a list without its closing
        // plist tag. A PropertyListError, though, must be Malformed.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            try {
                PropertyListSerialization::read(whole.data(), length);
            } catch (const PropertyListError& error) {
                EXPECT_EQ(error.kind(), PropertyListError::Kind::Malformed);
            }
        }
    }
}

TEST(PropertyListSerialization, KeyedArchiveUIDReadsAsUID)
{
    // 0x80 marks a UID of one byte, here 5.
    PropertyList read = PropertyListSerialization::read(binaryList({ { 0x80, 0x05 } }));
    EXPECT_EQ(read, PropertyList::uid(5));
}

TEST(PropertyListSerialization, UIDSurvivesBothFormsAndXMLReferenceDictionaryReadsAsUID)
{
    PropertyList root;
    root.set("reference", PropertyList::uid(7));
    // 70000 exceeds 65,535, so this UID needs more than two bytes, where 7 fits in one.
    root.set("large", PropertyList::uid(70000));
    for (Format format : { Format::XML, Format::Binary })
        EXPECT_EQ(PropertyListSerialization::read(PropertyListSerialization::write(root, format)), root);

    // A dictionary whose one key is CF$UID becomes a UID when the value is an integer; with a
    // string, as under b, it stays a dictionary.
    const char* xml = "<plist version=\"1.0\"><dict><key>a</key><dict><key>CF$UID</key><integer>3</integer></dict>"
                      "<key>b</key><dict><key>CF$UID</key><string>3</string></dict></dict></plist>";
    PropertyList read = PropertyListSerialization::read(xml, std::strlen(xml));
    EXPECT_EQ(read.valueForKey("a"), PropertyList::uid(3));
    EXPECT_TRUE(read.valueForKey("b").is(PropertyList::Type::Dictionary));
}

TEST(PropertyListSerialization, RefusesValuesTheFormatCannotHold)
{
    // 0xC3 announces a continuation byte, which 0x28 is not, and ED A0 80 would be U+D800, half of
    // a surrogate pair. The length 3 keeps the first string from ending at its NUL. The date is
    // 2^31 + 10 seconds after the start of 2001. binaryToo is false just for the bell, which XML
    // 1.0 cannot represent but the binary form can.
    const struct {
        const char* label;
        PropertyList value;
        bool binaryToo;
    } cases[] = {
        { "NUL in a string", std::string("a\0b", 3), true },
        { "invalid UTF-8", "\xC3\x28", true },
        { "UTF-16 surrogate encoded in UTF-8", "\xED\xA0\x80", true },
        { "control character", "bell\x07", false },
        { "date beyond 2069", dateAt(978307200 + (std::int64_t(1) << 31) + 10), true },
    };
    for (const auto& c : cases) {
        PropertyList root;
        root.set("value", c.value);
        try {
            PropertyListSerialization::write(root, Format::XML);
            ADD_FAILURE() << c.label << " was written as XML";
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Kind::Unwritable) << c.label;
        }
        if (c.binaryToo)
            EXPECT_THROW(PropertyListSerialization::write(root, Format::Binary), PropertyListError) << c.label;
        else
            EXPECT_NO_THROW(PropertyListSerialization::write(root, Format::Binary)) << c.label;
    }
    // A UID beyond 32 bits (read from an XML file): the XML form carries it, the binary form would cut it
    // short to another and is refused.
    PropertyList wide;
    // Cut to 32 bits, 2^32 would become UID 0.
    wide.set("reference", PropertyList::uid(std::uint64_t(1) << 32));
    EXPECT_EQ(PropertyListSerialization::read(PropertyListSerialization::write(wide, Format::XML)), wide);
    EXPECT_THROW(PropertyListSerialization::write(wide, Format::Binary), PropertyListError);
}

TEST(PropertyListSerialization, FileWritesReplaceWholeFilesOnly)
{
    testsupport::TemporaryDirectory folder;
    auto file = folder / "state.plist";
    PropertyList first;
    first.set("generation", 1);
    PropertyListSerialization::writeFile(first, file, Format::XML);
    // A mode that a new file would hardly get by default, so the check below can tell kept
    // permissions from fresh ones.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    PropertyList second;
    second.set("generation", 2);
    PropertyListSerialization::writeFile(second, file, Format::Binary);
    EXPECT_EQ(PropertyListSerialization::readFile(file), second);
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";

    // A value that cannot be written leaves the old file in place and no temporary behind.
    PropertyList bad;
    // 0xFF cannot occur in UTF-8, so the write fails on the value and not on the path.
    bad.set("text", "\xFF");
    EXPECT_THROW(PropertyListSerialization::writeFile(bad, file, Format::XML), PropertyListError);
    EXPECT_EQ(PropertyListSerialization::readFile(file), second);
    // A temporary left by the failed write would make this 2.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    EXPECT_EQ(files, 1u);

    // Trouble with the path is FileError, distinct from Unwritable above; missing parent folders
    // are not created.
    try {
        PropertyListSerialization::writeFile(second, folder / "missing" / "x.plist", Format::XML);
        ADD_FAILURE() << "a write into a missing folder succeeded";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), PropertyListError::Kind::FileError);
    }
    try {
        PropertyListSerialization::readFile(folder / "absent.plist");
        ADD_FAILURE() << "reading a missing file succeeded";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), PropertyListError::Kind::FileError);
    }
}

TEST(PropertyListSerialization, FileNamesAsLongAsTheFolderAllowsAreWritten)
{
    testsupport::TemporaryDirectory folder;
    PropertyList value;
    value.set("generation", 1);
    // Plain letters, and letters of two bytes whose temporary name must not end inside one.
    for (std::size_t length = 240; length <= 255; ++length) {
        // Names run from 240 to 255 bytes: near the upper end there is no room for extra
        // characters, so a temporary name cannot simply be the file's own with something appended.
        std::string accented;
        // Leaves room for the six bytes of .plist and at least one x. At 255 the loop stops at 248
        // bytes and one x follows; at 254 it stops at 246 and two follow, so the letter boundaries
        // shift against the limit.
        while (accented.size() + 2 <= length - 7)
            accented += "\u00e9";
        accented += std::string(length - 6 - accented.size(), 'x') + ".plist";
        for (const std::string& name : { std::string(length - 6, 'p') + ".plist", accented }) {
            SCOPED_TRACE(name.size());
            ASSERT_EQ(name.size(), length);
            const auto file = folder / name;
            PropertyListSerialization::writeFile(value, file, Format::XML);
            PropertyListSerialization::writeFile(value, file, Format::Binary); // and over a file of that name
            EXPECT_EQ(PropertyListSerialization::readFile(file), value);
            // With the file itself gone, whatever remains in the folder is a leftover temporary.
            std::filesystem::remove(file);
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a temporary file was left behind";
        }
    }
}
