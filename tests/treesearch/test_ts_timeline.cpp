// The timeline files of a search and the base status lines.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

namespace fs = std::filesystem;


// Keeps empty fields, so a line ending in a semicolon has an empty last field: "A;;" gives "A", ""
// and "". Commas are left alone because node paths contain them.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1) {
        fields.push_back(line.substr(from, at - from));
    }
    fields.push_back(line.substr(from));
    return fields;
}

// Ten columns, in the order in which the tests below index the split fields.
const char* kTasksHeader = "TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA";

// The label ends up in the TASK column and the extra text in EXTRA.
Script labelled(const std::string& label, const std::string& extra = "") {
    Script s;
    s.label = label;
    s.extra = extra;
    return s;
}

// The root runs at stamp 0 and targets 1; its children run at 1 and target 2. The second file
// therefore has two entries, for stamps 1 and 2: stamp 0 is where the search begins and is never
// entered.
TEST(Timeline, FilesOfASearchListTasksAndEnteredStamps) {
    const std::string prefix = freshTestDir("timeline") + "/search";
    Parameters p = threads(1);
    p.gantt_file_prefix = prefix;
    Script root = labelled("root");
    root.children = {labelled("A", "x=1"), labelled("B")};
    {
        ToyScheduler s(p);
        runScript(s, root);
    }
    const std::vector<std::string> tasks = readLines(prefix + "_tasks.csv");
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[0], kTasksHeader);
    // Task, position, thread, stamps, node, father, extra; the times apart.
    const std::vector<std::vector<std::string>> expected = {{"root", "0", "0", "0", "1", "0", "", ""},
                                                            {"A", "1", "0", "1", "2", "0,0", "0", "x=1"},
                                                            {"B", "2", "0", "1", "2", "0,1", "0", ""}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string> f = split(tasks[i + 1]);
        ASSERT_EQ(f.size(), 10u) << tasks[i + 1];
        EXPECT_EQ((std::vector<std::string>{f[0], f[1], f[4], f[5], f[6], f[7], f[8], f[9]}), expected[i]);
        EXPECT_LE(std::stod(f[2]), std::stod(f[3])) << "a task ends after it starts";
    }
    const std::vector<std::string> changes = readLines(prefix + "_time_stamp_changes.csv");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], "TIME_STAMP;START");
    EXPECT_EQ(split(changes[1])[0], "1");
    EXPECT_EQ(split(changes[2])[0], "2");
}

// Fills the records by hand and writes them without a run, so the times are known exactly. With
// six significant digits 0.00012 stays in fixed form, 1.5e6 becomes 1.5e+06 and 2.0 becomes 2. The
// position is not part of the record: the 0 in the second column is its index in the list.
TEST(Timeline, SecondsAreWrittenAsWithPercentG) {
    const std::string prefix = freshTestDir("format") + "/f";
    Parameters p = threads(1);
    p.gantt_file_prefix = prefix;
    ToyScheduler s(p);
    AbstractMachineGlobalData::GanttTask g;
    g.task = "t";
    g.start = 0.00012;
    g.end = 1.5e6;
    g.thread = 3;
    g.time_stamp = 4;
    g.targeted_time_stamp = 6;
    g.node_id = "0,1";
    g.father_node_id = "0";
    g.extra = "e";
    s.gantt().push_back(g);
    s.stamp_changes().emplace_back(7, 1.5e6);
    s.stamp_changes().emplace_back(8, 2.0);
    s.write_gantt_files();
    EXPECT_EQ(readLines(prefix + "_tasks.csv"),
              (std::vector<std::string>{kTasksHeader, "t;0;0.00012;1.5e+06;3;4;6;0,1;0;e"}));
    EXPECT_EQ(readLines(prefix + "_time_stamp_changes.csv"),
              (std::vector<std::string>{"TIME_STAMP;START", "7;1.5e+06", "8;2"}));
}

// Both files are written even if nothing ran, so a reader finds the header in any case.
TEST(Timeline, SearchWithoutTasksWritesHeadersOnly) {
    const std::string prefix = freshTestDir("empty") + "/e";
    Parameters p = threads(1);
    p.gantt_file_prefix = prefix;
    {
        ToyScheduler s(p);
        s.run();
    }
    EXPECT_EQ(readLines(prefix + "_tasks.csv"), std::vector<std::string>{kTasksHeader});
    EXPECT_EQ(readLines(prefix + "_time_stamp_changes.csv"), std::vector<std::string>{"TIME_STAMP;START"});
}

// The tasks file is written first, and its failure reaches the caller of the run as an exception
// that names the path. The changes file must then not exist, which shows that writing ended at the
// first error.
TEST(Timeline, UnwritableFileEndsTheRunAndSkipsTheSecondFile) {
    const std::string prefix = freshTestDir("unwritable") + "/u";
    fs::create_directory(prefix + "_tasks.csv");  // a directory cannot be opened as a file
    Parameters p = threads(1);
    p.gantt_file_prefix = prefix;
    ToyScheduler s(p);
    try {
        runScript(s, labelled("root"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Unable to open file \"" + prefix + "_tasks.csv\".");
    }
    EXPECT_FALSE(fs::exists(prefix + "_time_stamp_changes.csv"));
}

// With an empty prefix any file would land in the working directory. The test therefore moves into
// a fresh one and checks that it stays empty. The working directory belongs to the whole process,
// so it is saved first and restored before the check.
TEST(Timeline, EmptyPrefixKeepsNoRecordAndWritesNoFile) {
    const std::string dir = freshTestDir("no_prefix");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        ToyScheduler s(threads(1));
        Script root = labelled("root");
        root.children = {labelled("A")};
        runScript(s, root);
        EXPECT_TRUE(s.gantt().empty());
        EXPECT_TRUE(s.stamp_changes().empty());
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

// One subtree task on a root with two children, which it hands off.
TEST(StatusLines, BaseStatusPassPrintsTasksAndNodes) {
    // At stamp 1 the root's task has finished: three nodes created, one processed, two waiting as
    // current tasks. At stamp 2 all three tasks and nodes are done, and the final pass repeats
    // those figures without a new stamp.
    auto shared = std::make_shared<ToySubtreeTask::Shared>();
    shared->limits = {0, -1, -1, -1, -1, -1};
    shared->tree_depth = 1;
    shared->delay = 1;
    ToyScheduler s(threads(1));
    s.print_base_status = true;
    s.add_task(nullptr, std::make_unique<ToySubtreeTask>(&s, makeRoot(), shared));
    // Capturing begins just before the run, so nothing from the setup mixes with the status lines.
    testing::internal::CaptureStdout();
    s.run();
    const std::string out = testing::internal::GetCapturedStdout();

    // The time varies: "Pass to time stamp <s>; Time: <seconds>." is checked
    // apart, "<seconds>" as a whole number in the stream's format.
    const std::vector<std::string> expected = {
        "Pass to time stamp 1",
        "Tasks - Not yet: 0; Task manager: 0; Current: 2; Running: 0; Finished: 1.",
        "Nodes - Created nodes: 3; Processed nodes: 1; Unprocessed nodes: 2.",
        "Pass to time stamp 2",
        "Tasks - Not yet: 0; Task manager: 0; Current: 0; Running: 0; Finished: 3.",
        "Nodes - Created nodes: 3; Processed nodes: 3; Unprocessed nodes: 0.",
        // The final pass after the workers ended.
        "Pass to time stamp 2",
        "Tasks - Not yet: 0; Task manager: 0; Current: 0; Running: 0; Finished: 3.",
        "Nodes - Created nodes: 3; Processed nodes: 3; Unprocessed nodes: 0.",
    };
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each pass prints three lines, and only the first of them, at index 0, 3 and 6, contains
        // a time.
        if (i % 3 != 0) {
            EXPECT_EQ(lines[i], expected[i]);
            continue;
        }
        const std::string head = expected[i] + "; Time: ";
        ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        ASSERT_EQ(lines[i].back(), '.') << lines[i];
        // Cuts off the known head and the closing full stop, which leaves the bare number.
        const std::string seconds = lines[i].substr(head.size(), lines[i].size() - head.size() - 1);
        size_t used = 0;
        EXPECT_GE(std::stod(seconds, &used), 0.0);
        // std::stod stops quietly at the first character that does not fit. Only a full match of
        // the length shows that nothing but a number stood there.
        EXPECT_EQ(used, seconds.size()) << lines[i];
    }
}

}  // namespace
}  // namespace tstest
