#include "SequenceFormat.h"

#include "CoreError.h"
#include "FileAccess.h"
#include "IntegerConversion.h"
#include "MessageText.h"

namespace ostrid::core {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = 26; // Ctrl-Z
constexpr int kOptionLines = 3;
constexpr int kDefaultRowCount = 2;

// Hands out the lines of a file's bytes the way the sequence file is read,
// refusing a line longer than the limit.
class LineReader {
  public:
    LineReader(std::string_view bytes, std::string_view fileName) : fileName_(fileName)
    {
        const std::size_t stop = bytes.find(kEndOfFile);
        bytes_ = stop == std::string_view::npos ? bytes : bytes.substr(0, stop);
    }

    // The next line without its CR, as UTF-8; the empty text once the bytes
    // are used up.
    std::string Next()
    {
        ++number_;
        const std::string_view rest = bytes_.substr(pos_);
        const std::size_t cr = rest.find(kCr);
        const std::string_view line = cr == std::string_view::npos ? rest : rest.substr(0, cr);
        if (line.size() > kMaxLineBytes)
            throw Refusal(TooLong(line));
        if (cr == std::string_view::npos) {
            pos_ = bytes_.size();
        } else {
            pos_ += cr + 1;
            if (pos_ < bytes_.size() && bytes_[pos_] == kLf)
                ++pos_;
        }
        return Latin1ToUtf8(line);
    }

    // The number of the line Next() returned last.
    int Number() const { return number_; }

    // The refusal of the file, for the reason given.
    Error Refusal(const std::string &reason) const
    {
        return Error("\"" + QuotedText(fileName_) + "\" cannot be opened as a sequence: " + reason);
    }

    // The refusal of the number on the line Next() returned last, `text`:
    // one holding an LF is lines that end in LF alone and so ran together,
    // which is said as that, however short the file; any other gets the
    // conversion error, carrying the line's number.
    Error NumberRefusal(const std::string &text) const
    {
        if (text.find(kLf) != std::string::npos)
            return Refusal(LfOnly());
        return Error(InvalidIntegerMessage(text), number_);
    }

  private:
    std::string LfOnly() const
    {
        return (number_ == 1 ? "its lines" : "from line " + std::to_string(number_) + " on, its lines") +
               std::string(" end in LF only, where a sequence file ends each line with CR LF.");
    }

    // Why the line, longer than the limit, is refused. One that holds an LF
    // is most likely lines that end in LF alone and so run together: saying
    // so tells how to mend the file.
    std::string TooLong(std::string_view line) const
    {
        if (line.find(kLf) == std::string_view::npos)
            return "line " + std::to_string(number_) + " is longer than " + std::to_string(kMaxLineBytes) +
                   " characters.";
        return LfOnly();
    }

    std::string_view bytes_;
    std::string_view fileName_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

bool RowCountAllowed(std::int32_t rows) { return rows >= kMinTableRows && rows <= kMaxTableRows; }

} // namespace

std::string FormatSequenceFile(const SequenceOptions &checked, const Table &table)
{
    std::string out;
    const auto line = [&out](std::string_view text) {
        out.append(text);
        out.append("\r\n");
    };
    line(checked.repeat ? "1" : "0");
    line(checked.sustain ? "1" : "0");
    line(checked.autoStart ? "1" : "0");
    line(std::to_string(table.size()));
    for (const TableRow &row : table)
        for (const std::string &cell : row)
            line(Utf8ToLatin1(cell));
    return out;
}

SequenceFile ParseSequenceFile(std::string_view bytes, std::string_view fileName)
{
    LineReader lines(bytes, fileName);
    SequenceFile data;
    bool *const options[kOptionLines] = {&data.options.repeat, &data.options.sustain,
                                         &data.options.autoStart};
    for (bool *option : options) {
        const std::string line = lines.Next();
        const std::optional<std::int32_t> value = ParseInteger(line);
        if (!value)
            throw lines.NumberRefusal(line);
        *option = (static_cast<std::uint32_t>(*value) & 0xFFu) != 0;
    }

    // The row count defaults where it is no number, but not where the
    // number is followed by the lines after it.
    const std::string count = lines.Next();
    if (!ParseInteger(count) && count.find(kLf) != std::string::npos)
        throw lines.NumberRefusal(count);
    const std::int32_t rows = StrToIntDef(count, kDefaultRowCount);
    if (!RowCountAllowed(rows)) {
        throw Error("\"" + QuotedText(fileName) + "\" cannot be opened as a sequence: its row count is " +
                    std::to_string(rows) + ", but a sequence table has " + std::to_string(kMinTableRows) +
                    " to " + std::to_string(kMaxTableRows) + " rows.");
    }
    data.table.resize(static_cast<std::size_t>(rows));
    for (TableRow &row : data.table)
        for (std::string &cell : row)
            cell = lines.Next();
    return data;
}

SequenceOptions OptionsInEffect(const SequenceOptions &inFile)
{
    if (inFile.autoStart)
        return {false, false, true};
    if (inFile.sustain)
        return {false, true, false};
    return {inFile.repeat, false, false};
}

SequenceFile ReadSequenceFile(const std::filesystem::path &path, FileNaming naming)
{
    const std::string bytes = ReadRegularFileHead(path, kMaxNeededBytes, naming);
    return ParseSequenceFile(bytes, FileDisplayName(path));
}

} // namespace ostrid::core
