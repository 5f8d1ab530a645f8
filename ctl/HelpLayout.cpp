#include "HelpLayout.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ostrid::ctl {

namespace {

// argp's layout: lines of at most 79 columns, option help from column 29,
// an option's header from column 2 (with a short key) or 6 (long only),
// continued usage lines indented by 12.
constexpr std::size_t kWidth = 79;
constexpr std::size_t kDocColumn = 29;
constexpr std::size_t kShortColumn = 2;
constexpr std::size_t kLongColumn = 6;
constexpr std::size_t kUsageIndent = 12;

bool IsShort(int key) { return key > 0 && key < 256 && std::isalnum(key); }

// Appends `text`, which starts at `column`, filled to the width as argp's
// stream fills it: a line that reaches the last column breaks at its last
// blank up to the column after it (so a broken line may fill the last
// column), or after its first word when that alone is too long; the next
// line starts `indent` columns in. The text's own line breaks stay, their
// next line starting at column 0.
void Fill(std::string &out, std::string_view text, std::size_t column, std::size_t indent)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        while (column + line.size() >= kWidth) {
            const auto blank = [&](std::size_t at) { return at < line.size() && line[at] == ' '; };
            std::size_t cut = kWidth - column;
            while (cut > 0 && !blank(cut))
                --cut;
            if (cut == 0) {
                cut = line.find(' ', kWidth - column);
                if (cut == std::string_view::npos)
                    break;
            }
            std::size_t kept = cut;
            while (kept > 0 && line[kept - 1] == ' ')
                --kept;
            out.append(line.substr(0, kept));
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            const std::size_t next = line.find_first_not_of(' ', cut);
            line.remove_prefix(next == std::string_view::npos ? line.size() : next);
        }
        out.append(line);
        if (end == text.size())
            return;
        out += '\n';
        column = 0;
        text.remove_prefix(end + 1);
    }
}

// A usage line's next item after a blank: on a line of its own, indented,
// where it would pass the last column (an option) or reach it (the
// arguments), as argp places them.
void UsageItem(std::string &out, std::size_t &column, std::string_view item, bool arguments)
{
    const std::size_t end = column + 1 + item.size();
    if (arguments ? end >= kWidth : end > kWidth) {
        out += '\n';
        out.append(kUsageIndent, ' ');
        column = kUsageIndent;
    } else {
        out += ' ';
        ++column;
    }
    out.append(item);
    column += item.size();
}

// The options in the order argp lists them: by group (0, 1, 2, ..., then the
// negative ones), then by short key or long name, ignoring case.
std::vector<Option> Sorted(const std::vector<Option> &options)
{
    std::vector<Option> sorted = options;
    const auto rank = [](int group) { return group < 0 ? 1 : 0; };
    const auto name = [](const Option &option) {
        std::string text = IsShort(option.key) ? std::string(1, static_cast<char>(option.key)) : option.name;
        for (char &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Option &a, const Option &b) {
        if (rank(a.group) != rank(b.group))
            return rank(a.group) < rank(b.group);
        if (a.group != b.group)
            return a.group < b.group;
        return name(a) < name(b);
    });
    return sorted;
}

} // namespace

std::string HelpText(const std::string &program, const std::vector<Option> &options, const HelpDoc &doc)
{
    std::string out = "Usage: " + program;
    std::size_t column = out.size();
    UsageItem(out, column, "[OPTION...]", false);
    if (doc.args != nullptr)
        UsageItem(out, column, doc.args, true);
    out += '\n';
    if (!doc.before.empty()) {
        Fill(out, doc.before, 0, 0);
        out += '\n';
    }
    out += '\n';
    for (const Option &option : Sorted(options)) {
        std::string header(IsShort(option.key) ? kShortColumn : kLongColumn, ' ');
        if (IsShort(option.key))
            header += std::string("-") + static_cast<char>(option.key) + ", ";
        header += std::string("--") + option.name;
        if (option.arg != nullptr)
            header += std::string("=") + option.arg;
        out += header;
        if (header.size() + 2 > kDocColumn) {
            out += '\n';
            out.append(kDocColumn, ' ');
        } else {
            out.append(kDocColumn - header.size(), ' ');
        }
        Fill(out, option.doc, kDocColumn, kDocColumn);
        out += '\n';
    }
    if (!doc.after.empty()) {
        out += '\n';
        Fill(out, doc.after, 0, 0);
        out += '\n';
    }
    return out;
}

std::string UsageText(const std::string &program, const std::vector<Option> &options, const char *args)
{
    const std::vector<Option> sorted = Sorted(options);
    std::string out = "Usage: " + program;
    std::size_t column = out.size();
    std::string shorts;
    for (const Option &option : sorted)
        if (IsShort(option.key) && option.arg == nullptr)
            shorts += static_cast<char>(option.key);
    if (!shorts.empty())
        UsageItem(out, column, "[-" + shorts + "]", false);
    for (const Option &option : sorted) {
        std::string item = std::string("[--") + option.name;
        if (option.arg != nullptr)
            item += std::string("=") + option.arg;
        UsageItem(out, column, item + "]", false);
    }
    if (args != nullptr)
        UsageItem(out, column, args, true);
    out += '\n';
    return out;
}

std::string SeeHelpText(const std::string &program)
{
    std::string out;
    Fill(out, "Try `" + program + " --help' or `" + program + " --usage' for more information.", 0, 0);
    out += '\n';
    return out;
}

} // namespace ostrid::ctl
