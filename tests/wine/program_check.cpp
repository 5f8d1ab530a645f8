// The device's side of program_test.sh, which drives Ostrid_Timer.exe under
// Wine against the emulated timer: the sequence file the test opens in the
// sequencer window, the check of what the program put on the wire, read
// from the emulator's record file and compared byte for byte with the device
// tests' tables (TimerPrograms.h), and the sequencer's file dialogs as
// Windows shows them to other programs.
//
//   program_check sequence FILE      writes the sequence file: the device tests'
//                                    24-step sequence with "Auto Start && Repeat"
//   program_check saved FILE KIND    FILE holds what the sequencer saves: KIND "new"
//                                    for its table as it opens, "sequence" for that
//                                    sequence
//   program_check dialog TITLE NAME  the system's file dialog (comdlg32's, window
//                                    class #32770) shows over the sequencer, titled
//                                    TITLE, offering NAME ("" for none) with the
//                                    choices "Text file" (chosen) and "All files",
//                                    while both program windows take no input;
//                                    prints "button X Y", the middle of its Save or
//                                    Open button on the screen
//   program_check unblocked          no such dialog is left and both windows take
//                                    input again
//   program_check reports RECORDS    the device took the mode 3 program (t1 1 h,
//                                    t2 100 ms), then that sequence, and nothing else
#include "DeviceRecords.h"
#include "ExpectedReports.h"
#include "SequenceFormat.h"
#include "TestReport.h"
#include "TimerPrograms.h"

#include <windows.h>

#include <dlgs.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using devtest::CommandAfter;
using devtest::Hex;
using devtest::Report;

// The sequence as the window sends it: its option rules leave one option.
devtest::SequenceProgram WindowSequence() { return devtest::FullSequence(0, 0, 1); }

const devtest::ProgramCase &ModeThree()
{
    for (const devtest::ProgramCase &c : devtest::kPrograms)
        if (std::string_view(c.name) == "Mode3")
            return c;
    std::abort();
}

// Through the program's own writer of the format; every time in the
// milliseconds cell.
std::string SequenceBytes()
{
    const devtest::SequenceProgram sequence = WindowSequence();
    ostrid::core::Table table{{"Timing", "Relay", "h", "min", "sec", "ms"}};
    for (std::size_t k = 0; k < 24; ++k) {
        // Appended, not "t" + text: GCC 12 takes that for an overlapping copy.
        std::string label = "t";
        label += std::to_string(k + 1);
        table.push_back(
            {label, sequence.states[k] ? "On" : "Off", "0", "0", "0", std::to_string(sequence.durations[k])});
    }
    table.push_back({});
    const ostrid::core::SequenceOptions options{sequence.repeat != 0, sequence.sustain != 0,
                                                sequence.autoStart != 0};
    return ostrid::core::FormatSequenceFile(options, table);
}

// The sequencer's table as it opens: the headings and one empty row, no
// option set.
std::string NewTableBytes()
{
    const ostrid::core::Table table{{"Timing", "Relay", "h", "min", "sec", "ms"}, {}};
    return ostrid::core::FormatSequenceFile({false, false, false}, table);
}

int WriteSequence(const char *path)
{
    const std::string bytes = SequenceBytes();
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    CHECK(file.good(), "could not write %s", path);
    return Finish("sequence file");
}

int CheckSaved(const char *path, std::string_view kind)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CHECK(file.is_open(), "could not read %s", path);
    const std::string expected = kind == "new" ? NewTableBytes() : SequenceBytes();
    CHECK(bytes == expected, "%s holds %zu bytes:\n%s\nexpected %zu bytes:\n%s", path, bytes.size(),
          bytes.c_str(), expected.size(), expected.c_str());
    return Finish("saved file");
}

// The program's windows by their captions, as the test finds them on the
// display; the sequencer's names the file opened last.
bool IsMainCaption(const std::wstring &caption) { return caption == L"Ostrid USB Controlled Timer v1.01"; }
bool IsSequencerCaption(const std::wstring &caption)
{
    return caption == L"Ostrid Timing Sequencer" || caption.rfind(L"Timing Sequencer -> ", 0) == 0;
}

std::string Utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

// Texts of another program's controls: messages, which Windows carries
// across programs, not the caption a window was created with.
std::wstring ControlText(HWND control)
{
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    if (control == nullptr ||
        !SendMessageTimeoutW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return L"<none>";
    return std::wstring(text, copied);
}

std::wstring ComboItem(HWND combo, WPARAM item)
{
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(combo, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             5000, &copied) ||
        static_cast<LRESULT>(copied) == CB_ERR)
        return L"<none>";
    return std::wstring(text, copied);
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The first visible top-level window for which `test` holds.
template <class Test> HWND FindWindowWhere(Test test)
{
    struct Search {
        Test test;
        HWND found;
    } search{test, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *search = reinterpret_cast<Search *>(data);
            if (IsWindowVisible(window) && search->test(window)) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring Caption(HWND window)
{
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

HWND MainWindow()
{
    return FindWindowWhere([](HWND window) { return IsMainCaption(Caption(window)); });
}

HWND Sequencer()
{
    return FindWindowWhere([](HWND window) { return IsSequencerCaption(Caption(window)); });
}

// The window owned by the sequencer: its modal dialog, whatever made it.
HWND SequencerDialog()
{
    const HWND sequencer = Sequencer();
    if (sequencer == nullptr)
        return nullptr;
    return FindWindowWhere([sequencer](HWND window) { return GetWindow(window, GW_OWNER) == sequencer; });
}

bool Enabled(HWND window) { return window != nullptr && IsWindowEnabled(window); }

int CheckDialog(const char *title, const char *name)
{
    HWND dialog = nullptr;
    for (int tries = 0; tries < 300 && dialog == nullptr; ++tries) {
        dialog = SequencerDialog();
        if (dialog == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CHECK(dialog != nullptr, "no window opened over the sequencer in 30 s");
    if (dialog == nullptr)
        return Finish("file dialog");
    // Let the dialog fill its fields.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // comdlg32's dialogs are dialog boxes of the system's class with its
    // controls (dlgs.h); Qt's own dialog is a window of a Qt class.
    const std::string windowClass = Utf8(ClassName(dialog));
    CHECK(windowClass == "#32770", "the dialog's window class is '%s', not the system dialogs' #32770",
          windowClass.c_str());
    const std::string caption = Utf8(ControlText(dialog));
    CHECK(caption == title, "the dialog's title is '%s', expected '%s'", caption.c_str(), title);
    // The name field is a drop-down (cmb13) in the dialog as it comes, a
    // plain field (edt1) in older ones.
    HWND nameField = GetDlgItem(dialog, cmb13);
    if (nameField == nullptr)
        nameField = GetDlgItem(dialog, edt1);
    const std::string offered = Utf8(ControlText(nameField));
    CHECK(offered == name, "the dialog's file name field holds '%s', expected '%s'", offered.c_str(), name);

    const HWND types = GetDlgItem(dialog, cmb1);
    CHECK(types != nullptr, "the dialog has no list of file types");
    if (types != nullptr) {
        DWORD_PTR count = 0, chosen = 0;
        SendMessageTimeoutW(types, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
        SendMessageTimeoutW(types, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &chosen);
        std::string shown;
        for (WPARAM item = 0; item < count; ++item) {
            if (item > 0)
                shown += '|';
            shown += Utf8(ComboItem(types, item));
        }
        CHECK(shown == "Text file|All files", "the file types are '%s', expected 'Text file|All files'",
              shown.c_str());
        CHECK(chosen == 0, "file type %u is chosen, expected the first", static_cast<unsigned>(chosen));
    }

    // Modal over the whole program, as Qt's modal dialogs are.
    CHECK(MainWindow() != nullptr && !Enabled(MainWindow()),
          "the main window takes input while the dialog shows");
    CHECK(!Enabled(Sequencer()), "the sequencer takes input while the dialog shows");

    RECT button{};
    const HWND ok = GetDlgItem(dialog, IDOK);
    CHECK(ok != nullptr && GetWindowRect(ok, &button), "the dialog has no OK button");
    printf("button %ld %ld\n", (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    return Finish("file dialog");
}

int CheckUnblocked()
{
    bool unblocked = false;
    for (int tries = 0; tries < 100 && !unblocked; ++tries) {
        unblocked = SequencerDialog() == nullptr && Enabled(MainWindow()) && Enabled(Sequencer());
        if (!unblocked)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CHECK(SequencerDialog() == nullptr, "a window over the sequencer is still open");
    CHECK(Enabled(MainWindow()), "the main window takes no input after the dialog closed");
    CHECK(Enabled(Sequencer()), "the sequencer takes no input after the dialog closed");
    return Finish("windows after the dialog");
}

int CheckReports(const char *records)
{
    const emuhid::DeviceRecords device(records);
    const devtest::ProgramCase &mode3 = ModeThree();
    const devtest::SequenceProgram sequence = WindowSequence();
    const Report mode3Report2 = devtest::ReportWith(mode3.report2);
    // A fresh library's first prologue carries zeros behind command 1; the
    // next carries the report before it.
    const std::vector<Report> expected{CommandAfter(Report{}, 1),
                                       devtest::HeadReport(mode3.report1Head),
                                       mode3Report2,
                                       CommandAfter(mode3Report2, 1),
                                       sequence.report1,
                                       sequence.report2};
    const char *const names[] = {"mode 3 prologue",   "mode 3 report 1",   "mode 3 report 2",
                                 "sequence prologue", "sequence report 1", "sequence report 2"};

    const std::string trace = device.Trace(0);
    CHECK(trace == "W W W W W W", "the device's writes: '%s', expected six that succeeded", trace.c_str());
    const std::vector<emuhid::Payload> writes = device.Payloads("W", 0);
    CHECK(writes.size() == expected.size(), "the device took %zu reports, expected %zu", writes.size(),
          expected.size());
    for (std::size_t i = 0; i < writes.size() && i < expected.size(); ++i) {
        const std::string got = Hex(devtest::ReportOf(writes[i].data()));
        CHECK(got == Hex(expected[i]), "%s\n  got      %s\n  expected %s", names[i], got.c_str(),
              Hex(expected[i]).c_str());
    }
    return Finish("program's reports");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "sequence" && argc == 3)
        return WriteSequence(argv[2]);
    if (command == "saved" && argc == 4)
        return CheckSaved(argv[2], argv[3]);
    if (command == "dialog" && argc == 4)
        return CheckDialog(argv[2], argv[3]);
    if (command == "unblocked" && argc == 2)
        return CheckUnblocked();
    if (command == "reports" && argc == 3)
        return CheckReports(argv[2]);
    std::fprintf(stderr, "usage: program_check sequence FILE | saved FILE new|sequence | dialog TITLE NAME | "
                         "unblocked | reports RECORDS\n");
    return 2;
}
