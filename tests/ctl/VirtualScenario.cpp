/*
 * Turns a text file into calls that set up the virtual bus, and writes what happened on that bus
 * back to a text file. LoadScenario resets the bus, then splits each line at its TABs and carries
 * it out at once, in file order; both the first word and the number of fields must fit, or it
 * throws. The helpers convert single fields to texts, signals, open problems and memory bytes.
 * WriteRecord reads the state that the run left in the bus, so it belongs after the tool's work.
 */
#include "VirtualScenario.h"

#include "OutputText.h"
#include "VirtualHid.h"

#include <csignal>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ctltest {

namespace {

// The TAB-separated fields of a line, an empty last one included.
std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Two TABs in a row give an empty field, so "a", TAB, TAB, "b" becomes three fields. At least
    // one field comes back, even for an empty line.
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// "-" means that the device has no such text, while an empty field stays a text of length zero.
// The two reach the bus as different values.
std::optional<std::string> Text(const std::string &field)
{
    if (field == "-")
        return std::nullopt;
    return field;
}

// A name not listed here becomes Other without an error, unlike in SignalOf, which throws.
ostrid::hid::OpenProblem Problem(const std::string &name)
{
    if (name == "permission")
        return ostrid::hid::OpenProblem::NoPermission;
    if (name == "gone")
        return ostrid::hid::OpenProblem::Gone;
    if (name == "busy")
        return ostrid::hid::OpenProblem::Busy;
    return ostrid::hid::OpenProblem::Other;
}

int SignalOf(const std::string &name)
{
    if (name == "INT")
        return SIGINT;
    if (name == "TERM")
        return SIGTERM;
    if (name == "HUP")
        return SIGHUP;
    if (name == "QUIT")
        return SIGQUIT;
    throw std::runtime_error("no such signal: " + name);
}

vhid::Memory MemoryOf(const std::string &hex)
{
    vhid::Memory memory{};
    // The length is checked first, so the substr calls below stay inside the text. Byte i comes
    // from digits 2i and 2i + 1: "80FF..." gives 128, then 255.
    if (hex.size() != 2 * memory.size())
        throw std::runtime_error("memory needs 256 hex digits");
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return memory;
}

} // namespace

void LoadScenario(const std::string &path)
{
    // Nothing set up earlier survives, so the bus depends on the scenario file alone.
    vhid::Reset();
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read the scenario " + path);
    std::string line;
    int timers = 0;
    while (std::getline(file, line)) {
        const std::vector<std::string> f = Fields(line);
        // Blank lines and comment lines are skipped before the word is looked at.
        if (f.empty() || f[0].empty() || f[0][0] == '#')
            continue;
        const std::string &what = f[0];
        if (what == "device" && f.size() == 1) {
            vhid::Plug();
        } else if (what == "interface" && (f.size() == 6 || f.size() == 7)) {
            // The vendor and product numbers are hexadecimal. The port is optional, and both a
            // missing seventh field and "-" mean none.
            vhid::AddInterface(f[1], {static_cast<std::uint16_t>(std::stoul(f[2], nullptr, 16)),
                                      static_cast<std::uint16_t>(std::stoul(f[3], nullptr, 16)), Text(f[4]),
                                      Text(f[5]), f.size() == 7 ? Text(f[6]) : std::nullopt});
        } else if (what == "timer" && f.size() == 3) {
            // Another timer: its own path, the device's identity and product.
            vhid::Description description = vhid::DeviceDescription();
            description.serial = Text(f[1]);
            description.port = Text(f[2]);
            // The counter keeps the paths apart: the first extra timer gets the device's path with
            // "-1" added, the next one "-2".
            vhid::AddInterface(vhid::DevicePath() + "-" + std::to_string(++timers), description);
        } else if (what == "fail-open" && f.size() == 5) {
            vhid::FailOpen(std::stoi(f[1]),
                           f[2] == "read" ? ostrid::hid::Access::Read : ostrid::hid::Access::Write,
                           Problem(f[3]), f[4]);
        } else if (what == "fail-write" && f.size() == 2) {
            vhid::FailWrite(std::stoi(f[1]));
        } else if (what == "fail-read" && f.size() == 2) {
            vhid::FailRead(std::stoi(f[1]));
        } else if (what == "silent" && f.size() == 1) {
            vhid::SetSilent(true);
        } else if (what == "busy" && f.size() == 1) {
            vhid::HoldLockElsewhere(true);
        } else if (what == "memory" && f.size() == 2) {
            vhid::SetMemory(MemoryOf(f[1]));
        } else if (what == "signal-while-waiting" && f.size() == 2) {
            vhid::RaiseWhileWaiting(SignalOf(f[1]));
        } else if (what == "lock-error" && f.size() == 2) {
            vhid::FailLock(std::stoi(f[1]));
        } else if (what == "ignored-at-start" && f.size() == 2) {
            // Before the tool runs, as a shell's nohup or background job does.
            std::signal(SignalOf(f[1]), SIG_IGN);
        } else if (what == "signal-at-write" && f.size() == 3) {
            vhid::RaiseAtWrite(std::stoi(f[1]), SignalOf(f[2]));
        } else {
            // A misspelt word or a wrong number of fields ends here, so a scenario cannot quietly
            // run without one of its lines.
            throw std::runtime_error("scenario line not understood: " + line);
        }
    }
}

void WriteRecord(const std::string &path)
{
    std::ofstream file(path, std::ios::binary);
    // The words and the order of the numbers must match what ParseRecord reads. Events come before
    // reports, but the reader sorts lines by their first word, so the order of the two groups
    // carries no meaning.
    file << "enumerations " << vhid::Enumerations() << '\n';
    for (const vhid::Event &event : vhid::Events()) {
        file << "event " << static_cast<int>(event.kind) << ' ' << event.handle << ' '
             << static_cast<int>(event.access) << ' ' << vhid::InterfaceOf(event.handle) << '\n';
    }
    for (const vhid::Report &report : vhid::Writes())
        file << "write " << ostrid::ctl::HexBytes(report.data(), report.size()) << '\n';
}

} // namespace ctltest
