// The timeline files of a search and the base status lines.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "treesearch/ts_scheduler.h"

namespace treesearch {

namespace {

// Writes the recorded task runs and stamp changes to two semicolon-separated files, and prints a
// short progress report to standard output. Both files go through the same pair of helpers, so a
// file that cannot be opened or fully written ends in an exception that names it. The report only
// reads counters and changes nothing in the search.
std::ofstream openTimelineFile(const std::string& file_name) {
    std::ofstream out(file_name, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Unable to open file \"" + file_name + "\".");
    return out;
}

void closeTimelineFile(std::ofstream& out, const std::string& file_name) {
    // Closing flushes the buffer, so a full disk may show only here. The stream also keeps the
    // error state of earlier writes, so one check after the close covers the whole file.
    out.close();
    if (!out) throw std::runtime_error("Unable to write file \"" + file_name + "\".");
}

}  // namespace

void AbstractMachineGlobalData::write_gantt_files() {
    // Seconds in the stream's default format: six significant digits, fixed or
    // scientific as "%g" chooses (0.00012, 1.5e+06).
    const std::string tasks_name = parameters.gantt_file_prefix + "_tasks.csv";
    std::ofstream tasks = openTimelineFile(tasks_name);
    // The ten column titles must stay in the order of the ten fields written in the loop below.
    tasks << "TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA\n";
    for (const GanttTask& g : gantt_tasks_) {
        tasks << g.task << ';' << g.position << ';' << g.start << ';' << g.end << ';' << g.thread << ';'
              << g.time_stamp << ';' << g.targeted_time_stamp << ';' << g.node_id << ';' << g.father_node_id << ';'
              << g.extra << '\n';
    }
    // A failure here throws before the second file is opened, so an existing file of that name is
    // left as it was.
    closeTimelineFile(tasks, tasks_name);

    const std::string changes_name = parameters.gantt_file_prefix + "_time_stamp_changes.csv";
    std::ofstream changes = openTimelineFile(changes_name);
    changes << "TIME_STAMP;START\n";
    for (const std::pair<int64_t, double>& c : time_stamp_changes_) changes << c.first << ';' << c.second << '\n';
    closeTimelineFile(changes, changes_name);
}

void AbstractMachineGlobalData::report_status() {
    const AbstractTimeStampData& current = get_current_time_stamp_data();
    // Without a task manager the queue counts as empty.
    const int64_t queued = task_manager_ ? task_manager_->size() : 0;
    std::ostringstream lines;
    lines << "Pass to time stamp " << current_time_stamp_ << "; Time: " << elapsed_seconds() << ".\n";
    lines << "Tasks -"
          << " Not yet: " << not_yet_available_tasks_.size() << "; Task manager: " << queued
          << "; Current: " << current_time_stamp_tasks_.size() << "; Running: " << running_count_
          << "; Finished: " << finished_count_ << ".\n";
    // These counts come from the current stamp's record, so a task's nodes show up only once its
    // target stamp has been entered. With 3 created and 1 processed, 2 are reported as
    // unprocessed.
    lines << "Nodes -"
          << " Created nodes: " << current.created_nodes << "; Processed nodes: " << current.processed_nodes
          << "; Unprocessed nodes: " << current.created_nodes - current.processed_nodes << ".\n";
    std::cout << lines.str() << std::flush;
}

}  // namespace treesearch
