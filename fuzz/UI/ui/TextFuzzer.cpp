// The first byte chooses what reads the rest: a desktop entry (then made into command lines
// for three items), a file URL, or a number typed into a bounded, grouped number field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "UI/Desktop/DesktopEntry.h"
#include "UI/Formatters/NumberFormatter.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        if (const auto entry = ui::DesktopEntry::parse(text, "/fuzz/entry.desktop")) {
            (void)entry->isLaunchable();
            const auto commands = entry->commandsForItems({ "file:///a%20b.aif", "file:///c.wav", "http://x/y" });
            for (const auto& command : commands)
                if (command.empty())
                    __builtin_trap();
        }
        break;
    case 1:
        try {
            // A path read back from its own URL is the same path.
            const zeltrix::CURL url(text);
            if (zeltrix::CURL(url.getURLString()).getPath() != url.getPath())
                __builtin_trap();
        } catch (const zeltrix::CException&) {
        }
        break;
    default: {
        ui::NumberFormatter formatter;
        formatter.setHasThousandSeparators(true);
        formatter.setPositiveFormat(QStringLiteral("#,##0.00 dB"));
        formatter.setNegativeFormat(QStringLiteral("-#,##0.00 dB"));
        formatter.setMinimum(-96.0);
        formatter.setMaximum(12.0);
        QVariant value;
        QString description;
        if (formatter.getObjectValue(
                &value, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &description)
            && value.isValid()) {
            const double number = value.toDouble();
            if (!(number >= -96.0 && number <= 12.0))
                __builtin_trap();
            (void)formatter.stringForObjectValue(value);
        }
        break;
    }
    }
    return 0;
}
