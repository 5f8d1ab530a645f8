// The windows' pure rules: where the sequencer window goes, and the folder
// the file dialogs open in on each system.
#include "DialogFolder.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using ostrid::DialogStartFolder;
using ostrid::FolderRule;
using ostrid::KeptOnScreen;
using ostrid::SequencerPosition;

// The main window at its designed place: 570 by 479 at (10, 22), its frame's
// right edge at x = 579.
const QRect kMainFrame(10, 22, 570, 479);
// The two sizes differ only in width, by 165 pixels, so a placement that changes between them
// changes in x alone.
const QSize kSequencer(600, 478);
const QSize kWidened(765, 478);

struct PlacementCase {
    const char *what;
    QRect mainFrame;
    QSize frame;
    QRect available;
    QPoint expected;
};

TEST(SequencerPosition, BesideTheMainWindowOrMovedWhollyOntoTheScreen)
{
    // The wanted place is the main frame's left plus width, level with its top: 10 + 570 = 580, at
    // y = 22. An overhang pulls it back per axis, as in 1179 - 600 = 579, 1280 - 765 = 515 or 720
    // - 478 = 242. When the frame is larger than the area, the top-left limit wins: 640 - 765 is
    // negative, so x becomes 0. In the taskbar case y rises from 0 to 30 while x stays at 570.
    const PlacementCase cases[] = {
        {"fits beside on a 1920 screen", kMainFrame, kSequencer, {0, 0, 1920, 1040}, {580, 22}},
        {"fits exactly: right edge on the screen's", kMainFrame, kSequencer, {0, 0, 1180, 1024}, {580, 22}},
        {"widened, runs off a 1280 screen's right", kMainFrame, kWidened, {0, 0, 1280, 984}, {515, 22}},
        {"one pixel too wide", kMainFrame, kSequencer, {0, 0, 1179, 1024}, {579, 22}},
        {"runs off the bottom of a short screen",
         {10, 300, 570, 479},
         kSequencer,
         {0, 0, 1280, 720},
         {580, 242}},
        {"off right and bottom", {700, 500, 570, 479}, kSequencer, {0, 0, 1280, 800}, {680, 322}},
        {"screen smaller than the window: its top-left", kMainFrame, kWidened, {0, 0, 640, 400}, {0, 0}},
        {"available area not at the origin (taskbar left and top)",
         {0, 0, 570, 479},
         kSequencer,
         {60, 30, 1220, 994},
         {570, 30}},
        {"smaller than an offset area: the area's top-left",
         kMainFrame,
         kSequencer,
         {100, 50, 500, 300},
         {100, 50}},
        {"second screen to the right", {1930, 22, 570, 479}, kSequencer, {1920, 0, 1280, 1024}, {2500, 22}},
        {"main window off the left edge", {-300, 22, 570, 479}, kSequencer, {0, 0, 1280, 1024}, {270, 22}},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = SequencerPosition(c.mainFrame, c.frame, c.available);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
        // Wherever the frame fits at all, it lies wholly on the available area.
        if (c.frame.width() <= c.available.width() && c.frame.height() <= c.available.height()) {
            // QRect::contains accepts shared edges, so the exact fit passes: a 600 wide frame at
            // 580 has its last pixel at 1179, which is also the last one of a 1180 wide screen.
            EXPECT_TRUE(c.available.contains(QRect(at, c.frame)));
        }
    }
}

// Here the wanted point is given directly instead of being worked out from a main window.
TEST(KeptOnScreen, MovesOnlyAsFarAsNeeded)
{
    const QRect screen(0, 0, 1280, 1024);
    // Each axis is corrected by itself: 600 + 765 passes 1280, so x becomes 515 and y stays 22;
    // 900 + 478 passes 1024, so y becomes 546 and x stays 100.
    const struct {
        QPoint wanted;
        QSize frame;
        QPoint expected;
    } cases[] = {
        {{200, 100}, kWidened, {200, 100}},   // on the screen: stays
        {{600, 22}, kWidened, {515, 22}},     // widened past the right edge
        {{-40, -10}, kSequencer, {0, 0}},     // above and left of the screen
        {{100, 900}, kSequencer, {100, 546}}, // below
        {{0, 0}, {1300, 1100}, {0, 0}},       // larger than the screen
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeptOnScreen(c.wanted, c.frame, screen), c.expected) << c.wanted.x() << "," << c.wanted.y();
}

// The paths stand in the order in which DialogStartFolder takes them after the rule.
struct FolderCase {
    const char *what;
    FolderRule rule;
    const char *program;
    const char *started;
    const char *documents;
    const char *lastUsed;
    const char *expected;
};

TEST(DialogStartFolder, EachSystemsRule)
{
    // The rule is passed in as an argument, so the cases of both systems run whichever system the
    // test runs on.
    const auto windows = FolderRule::StartFolderElseDocuments;
    const auto unix = FolderRule::StartFolder;
    // The folder used last wins under both rules. Failing that, the Windows rule takes the start
    // folder unless it is the program's own, then Documents, and the start folder again if
    // Documents is unknown. The comparison must ignore case, slash direction and a trailing
    // separator, yet match whole paths: a subfolder of the program's folder counts as a different
    // one.
    const FolderCase cases[] = {
        // Windows: started in its own folder (Start menu, Explorer) opens Documents.
        {"Start menu", windows, "C:/Program Files/Ostrid Timer", "C:/Program Files/Ostrid Timer",
         "C:/Users/ann/Documents", "", "C:/Users/ann/Documents"},
        {"own folder, other case and separators", windows, "C:/Program Files/Ostrid Timer",
         "c:\\program files\\ostrid timer\\", "C:/Users/ann/Documents", "", "C:/Users/ann/Documents"},
        {"prompt in another folder", windows, "C:/Program Files/Ostrid Timer", "D:/work/relays",
         "C:/Users/ann/Documents", "", "D:/work/relays"},
        {"a subfolder of the program's is another folder", windows, "C:/Tools/Ostrid",
         "C:/Tools/Ostrid/sequences", "C:/Users/ann/Documents", "", "C:/Tools/Ostrid/sequences"},
        {"no Documents folder known", windows, "C:/Tools/Ostrid", "C:/Tools/Ostrid", "", "",
         "C:/Tools/Ostrid"},
        {"then the folder used last", windows, "C:/Program Files/Ostrid Timer",
         "C:/Program Files/Ostrid Timer", "C:/Users/ann/Documents", "E:/backup", "E:/backup"},
        {"used last even when it is the program's", windows, "C:/Tools/Ostrid", "D:/work", "C:/Users/ann",
         "C:/Tools/Ostrid", "C:/Tools/Ostrid"},
        // Linux: always the folder started from, then the folder used last.
        {"Linux, started in its own folder", unix, "/usr/lib/x86_64-linux-gnu/ostrid-timer",
         "/usr/lib/x86_64-linux-gnu/ostrid-timer", "/home/ann/Documents", "",
         "/usr/lib/x86_64-linux-gnu/ostrid-timer"},
        {"Linux, started from home", unix, "/usr/lib/ostrid-timer", "/home/ann", "/home/ann/Documents", "",
         "/home/ann"},
        {"Linux, then the folder used last", unix, "/usr/lib/ostrid-timer", "/home/ann",
         "/home/ann/Documents", "/tmp/seq", "/tmp/seq"},
    };
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Converting to std::string makes the check compare the characters with the expected
        // literal, and a failure prints both paths as readable text.
        EXPECT_EQ(DialogStartFolder(c.rule, QString::fromUtf8(c.program), QString::fromUtf8(c.started),
                                    QString::fromUtf8(c.documents), QString::fromUtf8(c.lastUsed))
                      .toStdString(),
                  c.expected);
    }
}

} // namespace
