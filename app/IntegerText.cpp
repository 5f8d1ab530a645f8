#include "IntegerText.h"

#include "AppError.h"
#include "IntegerConversion.h"

namespace ostrid {

std::optional<std::int32_t> ParseInteger(const QString &text)
{
    // Only ASCII counts as blank, sign or digit, so UTF-8 gives the same
    // answer as the characters themselves.
    const QByteArray utf8 = text.toUtf8();
    return core::ParseInteger(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::int32_t StrToInt(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (const auto value = core::ParseInteger(view))
        return *value;
    throw AppError(QString::fromStdString(core::InvalidIntegerMessage(view)));
}

std::int32_t StrToIntDef(const QString &text, std::int32_t fallback)
{
    return ParseInteger(text).value_or(fallback);
}

} // namespace ostrid
